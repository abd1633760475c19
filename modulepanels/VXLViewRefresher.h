// View changes asked for from any thread, carried out on the GUI thread.
//
// Scripts, control periodicals and the learn filters run on the render
// thread but must redraw, hide, show, move or minimise views. Each request
// becomes a command appended to a waiting list under the refresher's lock;
// the render thread's flush (every third document tick) moves the waiting
// commands to the execution list, and a 0.025 s timer on the GUI thread
// carries them out in order. A command holds its view weakly: a view gone
// meanwhile is skipped.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <mutex>
#include <vector>

class QTimer;
class VXLUIInstance;

struct VXLViewCommand {
    enum Code : int { Redraw = 0, Hide = 1, Show = 2, SetFrame = 3, Minimize = 4 };
    QPointer<QWidget> view;
    int command = Redraw;
    QRectF rect;  // the new y-up frame in the parent for SetFrame
};

class VXLViewRefresher : public QObject {
    Q_OBJECT
public:
    // Creates the shared refresher and its timer; on the GUI thread, once
    // (later calls do nothing).
    static void initViewRefresher();
    // Ends the timer and drops every command (tests, and the end of the
    // program).
    static void shutdown();
    static VXLViewRefresher* sharedViewRefresher();

    // Posting, from any thread; nothing before initViewRefresher.
    static void refreshView(QWidget* view);
    static void hideView(QWidget* view);
    static void showView(QWidget* view);
    // frame: y-up, in the view's parent.
    static void setFrame(QWidget* view, const QRectF& frame);
    // The panel is minimized unless its module window was restored by the
    // time the GUI thread gets to it.
    static void minimizeUIInstance(VXLUIInstance* instance);
    // Makes the commands posted so far visible to the timer (render thread).
    static void flush();

    void addViewRefresher(VXLViewCommand command);
    // Carries out the flushed commands (the timer's work).
    void update();

signals:
    // A view the timer marked as needing display (the view of a redraw,
    // show or move, the parent of a hide or move), once per marking.
    void marked(QWidget* view);

private:
    VXLViewRefresher();
    static void post(QWidget* view, int code, const QRectF& rect = QRectF());
    void mark(QWidget* view);

    std::mutex lock;
    std::vector<VXLViewCommand> viewsToRefreshWaiting;  // guarded by lock
    std::vector<VXLViewCommand> viewsToRefresh;         // guarded by lock
    QTimer* timer = nullptr;
};
