// The panel instance view and the module window base.
//
// A panel instance shows one panel of a module: a black rectangle with a
// 22-point title bar (title, hide box, minimize box, pause and play boxes)
// and one control view per control description of the module. Module
// windows show one at a time; the pool recycles them; the editor keeps one
// in edit mode as its editing surface. Everything runs on the GUI thread
// except the play-transition queue (any thread, under th_lock) and the
// control lookup by id (any thread, under reverseMap_Lock).
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VXLModuleViews.h"

class QTimer;
class VXLCtrl;
class VXLFocusView;
class VXLModule;
class VXLModuleControl;
class VXLModuleEditorServices;
class VXLModuleInstance;
class VXLSelectView;

class VXLUIInstance : public QWidget, public VXLModulePanelView {
    Q_OBJECT
public:
    // Starts in edit mode, layer -1, with the 0.1 s play-transition timer.
    explicit VXLUIInstance(QWidget* parent = nullptr);
    ~VXLUIInstance() override;

    // The running module instance the panel shows, or null (the null
    // instance, the editor's panel, a sleeping pooled panel). Set under the
    // module lock.
    VXLModuleInstance* moduleInstance = nullptr;
    VXLModule* module = nullptr;
    // Set only on the editor's own panel: drops are accepted only then.
    VXLModuleEditorServices* editor = nullptr;
    bool editMode = true;
    std::atomic<bool> playMode{false};
    bool textFieldMode = false;
    // Told on the GUI thread whenever a panel's text field mode changes
    // (the module editor publishes it to the render thread's key filter).
    static std::function<void()> textFieldModeChanged;
    bool contextualDeleteMe = false;
    bool highlight = false;
    int layerID = -1;

    // The kinds of the control palette, in their order ("slider", "knob",
    // ...).
    static std::vector<QString> paletteKinds();
    // The message new controls that send values are given.
    static constexpr const char* kNewControlMessage = "changed";
    // A new description of a palette kind (letter case ignored) with the
    // kind's settings: TYPE, caption, defaults, exclusive group, toggle and
    // preview-media flags, autoserialize, and kNewControlMessage as the
    // message of the kinds that send values or mouse reports; no frame and no
    // id yet. Null for an unknown kind. The caller owns it.
    static VXLModuleControl* newPaletteControl(const QString& kind);

    // The control view for a description, by TYPE code; null for code 0, a
    // code above 31 or no description.
    VXLCtrl* addNewView(VXLModuleControl* description);
    // Rebuilds every control view for the module's descriptions.
    void updateAllForModule(VXLModule* newModule);
    // The control views stacked in the order of the module's descriptions
    // (the last one on top), each shown or hidden as its description says;
    // the views, their values and the frames above them stay, and a
    // description without a view gets a new one.
    void arrangeViews();
    // The title, drawn with the built-in font; "" draws none.
    void setTitle(const std::string& title);
    const QImage& titleImage() const { return titleTextImage; }

    // The view this panel built for the description, or null.
    virtual VXLCtrl* controlToView(VXLModuleControl* description);
    // The view of a control id from the reverse dictionary, or null (any
    // thread).
    VXLCtrl* findControl(int controlID);
    // Empties the key and MIDI learn texts of every registered view (any
    // thread).
    void clearAllControlMaps();

    // The child views (controls, focus and selection frames), in order.
    std::vector<QWidget*> subviews() const;

    // To every control view, in order.
    void resetAllToDefaults();
    // Every control a project keeps back to its defaults, then given the
    // values of an instance state's "__AUTO_SERIALIZE" (may be null),
    // sending nothing; a control that keeps nothing in a project (not
    // autoserialized, a push button) goes on showing what it showed; a
    // drawing area keeps the drawing a state names for the instance that
    // takes the state as it starts. The panel then shows the state held for
    // the instance of layer (-1: the module's single instance) until
    // heldStateShown is cleared as its module plays. Module lock held.
    void showValuesHandedBack(PyObject* automatic, int layer);
    // A control the user moved (not an automatic change) while the panel
    // shows a held state: its values go into that state's
    // "__AUTO_SERIALIZE" (a held state made for them where the project gave
    // none, for an instance that takes no other: a layer of the shown set or
    // the single instance), which a save writes and the instance that takes
    // the state gets as it starts, and the project changed. The state's
    // other keys and the held drawing stay. Takes the module lock and the
    // interpreter lock; nothing else for a panel that shows no held state or
    // a control that keeps no value. Any thread.
    void keepMovedValue(VXLCtrl* view);
    std::atomic<bool> heldStateShown{false};
    // The layer of the held state shown (module lock).
    int heldLayer() const { return heldStateLayer; }
    void flushAllValues();
    void moduleNameChanged();
    void releaseAllPendingMouseEvents();
    void applyOffsetToAllSubViewsPosition(const QPointF& offset);
    // Moves every subview back inside the panel, below the title bar.
    virtual void checkAllSubViewsPosition();
    // The rubber band: every shown control meeting the y-up rectangle is
    // selected.
    void selectCtrlInRect(const QRectF& rect);
    void initSelectView();
    VXLSelectView* selectView() const { return selectFrame; }
    // Ends the timer, kills the controls, drops the reverse dictionary.
    void killNow();

    // Play transitions: queued from any thread, replayed in order by the
    // timer (periodical).
    void noteEnterExitPlay(int playing) override;
    void periodical();
    void updateEnterPlay();
    void updateExitPlay();
    void resetAllPendingCommands() {}

    // Minimizes (maximizes) the controls; without keepWindowFrame also the
    // window, keeping its top edge. Nothing in edit mode.
    virtual void minimize(bool keepWindowFrame);
    void maximize(bool keepWindowFrame);
    void removeFocusBox();

    void pyAutoserialize(PyObject* outDict) override;
    void pyAutodeserialize(PyObject* value) override;
    bool exportControlContent(int control, PexaMemStream& stream) override;

    // Reverse dictionary: "%d" of a control id to its view.
    std::recursive_mutex reverseMap_Lock;
    std::map<std::string, VXLCtrl*> ctrlDesc2CtrlDict;  // guarded by reverseMap_Lock

signals:
    // A play or pause click changed the module's wanted state.
    void wantedStateChanged(int state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::vector<VXLCtrl*> controlViews() const;
    void setMinimized(bool on, bool keepWindowFrame);
    void bringSelectViewToFront();
    bool isKeyWindow() const;

    std::recursive_mutex th_lock;
    std::vector<bool> enterExitCmdStack;  // guarded by th_lock
    QTimer* timer = nullptr;
    QImage titleTextImage;
    VXLSelectView* selectFrame = nullptr;
    // The layer of the held state shown (module lock).
    int heldStateLayer = -1;
    bool dragMode = false;
    QPointF dragMousePosInit, dragWindowPosInit;
    QPointF mouseSelectO;
};

#include "VXLModuleWindow.h"
