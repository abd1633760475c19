// The front end's windows on Qt Widgets: the menu window "Vexalo Menus" with
// every menu action, the launch splash, the about panel and the confirmation
// panels. Each action is a QAction whose objectName is the action's name,
// each panel a widget whose objectName is its outlet's name, each panel
// button one whose objectName is the answer's action. Main thread only.
//
// Menu states come from VXLClientExt::validate: applied when a menu is about
// to show and again before a key press can run a shortcut. The menu keys
// work in every widget window of the program, those of the menus other
// parts add to the menu bar too; key presses on output windows (Ky3Window,
// no widget) are offered to the menu shortcuts first, as Qt fires a
// QAction's shortcut only while a widget window is active.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QKeyEvent;
class VXLClientExt;

// A frameless translucent window centred on the first screen.
class VXLTranspWindow : public QWidget {
    Q_OBJECT
public:
    explicit VXLTranspWindow(const QSize& size, const QString& text);
    // Centres the window on the first screen (its size kept).
    void centre();
};

// The same, above every other window; with hideWithClick any click on it
// hides it.
class VXLTranspFrontWindow : public VXLTranspWindow {
    Q_OBJECT
public:
    VXLTranspFrontWindow(const QSize& size, const QString& text);
    bool hideWithClick = false;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The window that holds the menu bar. A close by the window manager asks to
// quit; the application's own close as it quits goes through.
// It is the program's menu bar: as wide as all its menus, and no window
// opens under it (Ky3Window::setMenuWindowFrame).
class VXLMenuWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit VXLMenuWindow(VXLClientExt& extension);
    ~VXLMenuWindow() override;
    // Widens the window until every menu of its bar shows (none behind the
    // bar's extension button).
    void showAllMenus();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    VXLClientExt& extension;
};

class VXLFrontWindows : public QObject {
    Q_OBJECT
public:
    explicit VXLFrontWindows(VXLClientExt& extension);
    ~VXLFrontWindows() override;

    VXLMenuWindow* menuWindow() const { return menus; }
    // The menu action of that name, or null.
    QAction* action(const std::string& name) const;
    // A panel (outlet) by name, or null.
    QWidget* panel(const std::string& name) const;

    void showSplash();
    void hideSplash();
    void showAbout();
    void showPanel(const std::string& name);
    void hidePanel(const std::string& name);
    // The check box of the full-screen confirmation.
    bool dontShowFullScreenMessageAgain() const;
    // Every action's enabled state and check mark from validate.
    void refreshStates();
    // Offers a key press to the menu shortcuts; true when an action ran.
    bool runShortcut(QKeyEvent* event);
    // The outer frames (y-up screen points) of the output windows on
    // screen, not minimized nor full screen: what new module windows open
    // clear of (VXLFrontEndWindows).
    static std::vector<QRectF> outputFrames();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves a window that shows into the usable area of its screen.
    void keepOnScreen(QWidget* window) const;
    // Whether object is the menu bar or lies under it (its menus and theirs).
    bool reachesMenuBar(const QObject* object) const;
    QDialog* makePanel(const char* name, const QString& text,
                       std::initializer_list<std::pair<const char*, const char*>> buttons);

    VXLClientExt& extension;
    QPointer<VXLMenuWindow> menus;
    std::map<std::string, QAction*> actions;
    std::map<std::string, QPointer<QWidget>> panels;
    QPointer<QCheckBox> dontShowAgain;
};
