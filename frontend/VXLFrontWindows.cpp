/*
 * Builds the menu window, the splash, the about panel and the question panels, and turns menu
 * picks, panel buttons and key presses into action names that the client extension runs. Those
 * names tie everything together: they key the actions map and are what validate and runAction
 * receive. The constructor fills the maps first and then puts an event filter on the whole
 * application. From then on the filter refreshes states before shortcuts are matched, offers
 * output windows' keys to the menus and moves opening windows on screen. The menu window reports
 * its frame to Ky3Window whenever it shows, moves, resizes or hides.
 */
#include "VXLFrontWindows.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "Ky3PlayerClient.h"
#include "Ky3PlayerSystemDialogs.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3Window.h"
#include "VXLClientExt.h"
#include "VexaloVersion.h"

namespace {

// The action string becomes the QAction's objectName, its key in the actions map and the argument
// of validate and runAction, so changing it here alone breaks the link to the extension.
struct MenuItem {
    const char* action;
    const char* text;
    QKeySequence shortcut;
};

struct Menu {
    const char* title;
    std::vector<MenuItem> items;
};

// The shortcuts listed here are all different. Keep them so: runShortcut takes the first match in
// the map's name order, and a second item with the same keys would not be reached.
const std::vector<Menu>& menuLayout()
{
    static const std::vector<Menu> layout = {
        {"Vexalo",
         {{"showAbout", "About Vexalo", {}},
          {"showPreferences", "Preferences...", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
          {"showHelp", "Vexalo Help", {}},
          {"showModulesManual", "Modules Manual", {}},
          {"showOnlineForum", "Online Forum", {}},
          {"showInfoPanel", "Info", {}},
          {"showSoundAnalysisConfigPanel", "Sound Analysis Settings", {}},
          {"showThreadBalance", "Thread Balance", {}},
          {"askQuit", "Quit Vexalo", QKeySequence(Qt::CTRL | Qt::Key_Q)}}},
        {"File",
         {{"askNew", "New", QKeySequence(Qt::CTRL | Qt::Key_N)},
          {"open", "Open...", QKeySequence(Qt::CTRL | Qt::Key_O)},
          {"save", "Save", QKeySequence(Qt::CTRL | Qt::Key_S)},
          {"saveAs", "Save As...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
          {"importMedia", "Import Media...", QKeySequence(Qt::CTRL | Qt::Key_I)},
          {"reimportAllMedias", "Reimport All Media", {}},
          {"showLogicalRecord", "Render Logical Record...", {}},
          {"showRecordToDisk", "Record to Disk...", {}},
          {"saveLogicalRecord", "Save Logical Record...", {}},
          {"openLogicalRecord", "Open Logical Record...", {}},
          {"stopRecordToDisk", "Stop Recording to Disk", {}},
          {"screenshotOutput", "Screenshot of the Output", {}},
          {"screenshotPreview", "Screenshot of the Preview", {}}}},
        {"Edit",
         {{"duplicate", "Duplicate", QKeySequence(Qt::CTRL | Qt::Key_D)},
          {"clear", "Clear", {}},
          {"askCopyLayerSetPanel", "Copy Layer Set...", {}},
          {"askClearLayerSetPanel", "Clear Layer Set...", {}},
          {"addLayer", "Add Layer", {}},
          {"duplicateLayer", "Duplicate Layer", {}},
          {"removeLayer", "Remove Layer", {}},
          {"clearLayerMedia", "Clear Layer Media", {}}}},
        {"Mapping",
         {{"setInputModeNormal", "Normal Input", {}},
          {"setInputModeMidi", "MIDI Mapping", QKeySequence(Qt::CTRL | Qt::Key_M)},
          {"setInputModeKeyboard", "Keyboard Mapping", QKeySequence(Qt::CTRL | Qt::Key_K)},
          {"askSaveMapAsDefaultSettings", "Save Mapping as Default...", {}},
          {"askResetMapSettings", "Reset Mapping...", {}},
          {"askClearMapSettings", "Clear Mapping...", {}},
          {"exportMidiMap", "Export MIDI Mapping...", {}},
          {"importMidiMap", "Import MIDI Mapping...", {}},
          {"exportKeyMap", "Export Key Mapping...", {}},
          {"importKeyMap", "Import Key Mapping...", {}}}},
        {"Output",
         {{"setWindowed", "Windowed", {}},
          {"askconfirmFullScreenPanel", "Full Screen", QKeySequence(Qt::CTRL | Qt::Key_F)},
          {"setSyphonscreen", "Syphon", {}},
          {"setFullscreenAtStartup", "Full Screen at Startup", {}},
          {"setMouseModeFree", "Free Mouse", {}},
          {"setMouseModeLocked", "Desk Mouse", {}},
          {"setMouseModeLockedCircular", "Circular Desk Mouse", {}},
          {"resetLocations", "Reset Window Locations", {}},
          {"showMultiOutput", "Multi-Output Setup...", {}}}},
    };
    return layout;
}

// A question of the program: it opens on the screen the alerts show on,
// centred there as they are, once its size is known (the check that keeps
// windows off the menu window has placed it before, which leaves Qt's own
// centring out).
class QuestionPanel : public QDialog {
public:
    // Chooses a screen only on the change from hidden to shown; isVisible() must be asked before
    // the base call changes it.
    void setVisible(bool visible) override
    {
        // Before its window is on screen: screens that are X screens of
        // their own all start at 0, 0, and the place alone chooses none.
        if (QScreen* screen = visible && !isVisible() ? Ky3PlayerWindowPanel::alertScreen() : nullptr)
            setScreen(screen);
        QDialog::setVisible(visible);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        Ky3PlayerSystemDialogs::centreOn(this, Ky3PlayerWindowPanel::alertScreen());
    }
};

}  // namespace

// The window itself is translucent and the label paints the rounded box, so whatever lies behind
// shows at the corners.
VXLTranspWindow::VXLTranspWindow(const QSize& size, const QString& text)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(size);
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("QLabel { background: rgba(20, 20, 24, 220); color: white; border-radius: 12px; "
                         "font-size: 15px; }");
    // The label takes the window's size once and no layout follows it, so a later resize has to
    // set the label's geometry too.
    label->setGeometry(rect());
    centre();
}

void VXLTranspWindow::centre()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    const QSize screen = screens.front()->geometry().size();
    // A 360 by 160 window on a 1920 by 1080 screen goes to (780, 460). Without any screen the
    // function has returned above and the window keeps its place.
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
}

VXLTranspFrontWindow::VXLTranspFrontWindow(const QSize& size, const QString& text)
    : VXLTranspWindow(size, text)
{
    // setWindowFlags replaces the whole set, so the base's flags are carried over; otherwise the
    // window would get its frame back.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

void VXLTranspFrontWindow::mousePressEvent(QMouseEvent* event)
{
    VXLTranspWindow::mousePressEvent(event);
    if (hideWithClick)
        hide();
}

VXLMenuWindow::VXLMenuWindow(VXLClientExt& owner)
    : extension(owner)
{
    setObjectName("menuWindow");
    setWindowTitle("Vexalo Menus");
    setCentralWidget(new QWidget(this));
    // The bar is the window's real content, so the central widget takes just one pixel of height.
    centralWidget()->setFixedHeight(1);
}

// Once the base destructors run, the hideEvent override is out of reach, so the reported frame is
// cleared here.
VXLMenuWindow::~VXLMenuWindow()
{
    Ky3Window::setMenuWindowFrame(QRect());
}

// Adds up the width the style gives each visible menu title and compares the sum with the window.
// It only ever widens: with 520 pixels wanted, a window of 400 grows to 520 and one of 600 stays
// as it is.
void VXLMenuWindow::showAllMenus()
{
    QMenuBar* bar = menuBar();
    QStyle* style = bar->style();
    const int spacing = style->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, bar);
    // Margin and panel width occur at both ends of the bar, hence the factor of two.
    int wanted = 2 * (style->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, bar) +
                      style->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, bar));
    for (QAction* action : bar->actions()) {
        if (!action->isVisible())
            continue;
        QStyleOptionMenuItem option;
        option.initFrom(bar);
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.text = action->text();
        // TextShowMnemonic keeps the ampersand that marks a mnemonic out of the measured width.
        const QSize text = bar->fontMetrics().size(Qt::TextShowMnemonic, action->text());
        wanted += style->sizeFromContents(QStyle::CT_MenuBarItem, &option, text, bar).width() + spacing;
    }
    if (width() < wanted)
        resize(wanted, height());
}

void VXLMenuWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    Ky3Window::setMenuWindowFrame(frameGeometry(), screen());
}

void VXLMenuWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // An empty frame replaces the last one, so a hidden menu window no longer claims its old place
    // on the screen.
    Ky3Window::setMenuWindowFrame(QRect());
}

// While the window is hidden nothing is reported; showEvent hands over the frame once it shows.
void VXLMenuWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (isVisible())
        Ky3Window::setMenuWindowFrame(frameGeometry(), screen());
}

void VXLMenuWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (isVisible())
        Ky3Window::setMenuWindowFrame(frameGeometry(), screen());
}

void VXLMenuWindow::closeEvent(QCloseEvent* event)
{
    // The application's own close of every window as its event loop ends
    // goes through.
    if (!event->spontaneous())
        return;
    // The window stays open while the quit is asked for, so the menus are still there if the user
    // cancels.
    event->ignore();
    Ky3PlayerClient::requestTermination(true);
}

VXLFrontWindows::VXLFrontWindows(VXLClientExt& owner)
    : extension(owner)
{
    menus = new VXLMenuWindow(extension);
    for (const Menu& layout : menuLayout()) {
        QMenu* menu = menus->menuBar()->addMenu(QString::fromUtf8(layout.title));
        // The client hears of the menu before the states are read, so whatever it updates in that
        // call is already counted by validate.
        connect(menu, &QMenu::aboutToShow, this, [this] {
            Ky3PlayerClient::menuNeedsUpdate();
            refreshStates();
        });
        connect(menu, &QMenu::aboutToHide, this, [] { Ky3PlayerClient::menuExited(); });
        for (const MenuItem& item : layout.items) {
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            action->setObjectName(QString::fromUtf8(item.action));
            // Its own text, when validate has nothing more to say.
            action->setProperty("ownTitle", QString::fromUtf8(item.text));
            action->setShortcut(item.shortcut);
            // The program's menu keys work from every window of the program.
            action->setShortcutContext(Qt::ApplicationShortcut);
            const std::string name = item.action;
            // The modes' items carry check marks.
            action->setCheckable(name.rfind("set", 0) == 0 || name == "askconfirmFullScreenPanel" ||
                                 name == "showRecordToDisk");
            // Qt has already flipped a checkable action's mark when this slot runs. The first
            // refreshStates puts back what validate says, even if the action is then refused, and
            // the second shows the result of the action that ran.
            connect(action, &QAction::triggered, this, [this, name] {
                Ky3PlayerClient::menuDidSendAction();
                // The state may have changed since the menu last showed.
                const bool enabled = extension.validate(name).enabled;
                refreshStates();
                if (enabled)
                    extension.runAction(name);
                refreshStates();
            });
            actions[name] = action;
        }
    }
    refreshStates();

    auto* splash = new VXLTranspWindow(QSize(360, 160), QString("Vexalo %1\nStarting...").arg(vexalo::versionString()));
    splash->setObjectName("splashPanel");
    // The panels have no parent widget; the destructor finds them through this map, so each one
    // created must be entered here.
    panels["splashPanel"] = splash;
    auto* about = new VXLTranspFrontWindow(QSize(360, 160),
                                           QString("Vexalo %1\nReal-time video mixing").arg(vexalo::versionString()));
    about->setObjectName("aboutPanel");
    panels["aboutPanel"] = about;

    // Each button list ends with its Cancel answer, because makePanel also uses the last entry for
    // Escape and for closing the window.
    makePanel("askQuitPanel", "Quit Vexalo?", {{"doQuit", "Quit"}, {"abortQuit", "Cancel"}});
    makePanel("askQuitPanelSaveModule", "Some modules have unsaved changes. Save them before quitting?",
              {{"doQuitSaveModules", "Save"}, {"doQuitDontSaveModules", "Don't Save"}, {"abortQuitSaveModule", "Cancel"}});
    makePanel("askSaveProjectPanel", "The project has changes that were not saved. Save them first?",
              {{"doSaveProject", "Save"}, {"doDontSaveProject", "Don't Save"}, {"abortSaveProject", "Cancel"}});
    makePanel("askNewPanel", "Start a new set? The current set is cleared.", {{"doNew", "New"}, {"abortNew", "Cancel"}});
    // Panel names and action names are separate sets: the menu action is askCopyLayerSetPanel,
    // while the panel is called askCopyLayerSet.
    makePanel("askCopyLayerSet", "Copy the layer set?", {{"doCopyLayerSetPanel", "Copy"}, {"abortCopyLayerSetPanel", "Cancel"}});
    makePanel("askClearLayerSet", "Clear the layer set?",
              {{"doClearLayerSetPanel", "Clear"}, {"abortClearLayerSetPanel", "Cancel"}});
    makePanel("askSaveMapAsDefaultPanel", "Save the current mapping as the default?",
              {{"doSaveMapAsDefaultSettings", "Save"}, {"abortSaveMapAsDefaultSettings", "Cancel"}});
    makePanel("askResetMapPanel", "Reset the mapping to the default?",
              {{"doResetMapSettings", "Reset"}, {"abortResetMapSettings", "Cancel"}});
    makePanel("askClearMapPanel", "Clear the mapping?", {{"doClearMapSettings", "Clear"}, {"abortClearMapSettings", "Cancel"}});
    QDialog* confirm = makePanel("confirmFullScreen", "Switch the output to full screen?",
                                 {{"doConfirmFullScreenPanel", "Full Screen"}, {"abortconfirmFullScreenPanel", "Cancel"}});
    // A child of the dialog, so it goes when the dialog is deleted; the QPointer member then turns
    // null.
    dontShowAgain = new QCheckBox("Don't show this message again", confirm);
    dontShowAgain->setObjectName("confirmFullScreenDontShowMessageAgain");
    confirm->layout()->addWidget(dontShowAgain);

    if (const QList<QScreen*> screens = QGuiApplication::screens(); !screens.isEmpty())
        menus->move(screens.front()->availableGeometry().topLeft());
    // Widened before it shows, so the first frame that showEvent reports already has the full
    // width.
    menus->showAllMenus();
    menus->show();
    // Installed last, so the events sent while the menus were built did not pass through the
    // filter. That is why the loop above sets the shortcut context itself and showAllMenus is
    // called by hand.
    qApp->installEventFilter(this);
}

VXLFrontWindows::~VXLFrontWindows()
{
    // qApp is null once the application object is gone.
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
    // A panel deleted elsewhere has left a null QPointer, and deleting null does nothing.
    for (auto& [name, widget] : panels)
        delete widget.data();
    // The menus and their actions are children of this window and go with it, so the raw pointers
    // in the actions map are not deleted one by one.
    delete menus.data();
}

// Builds a question with one button per answer and registers it under its name. A click only runs
// the answer's action; it does not close the dialog, so hiding it is left to a call of hidePanel.
QDialog* VXLFrontWindows::makePanel(const char* name, const QString& text,
                                    std::initializer_list<std::pair<const char*, const char*>> buttons)
{
    auto* dialog = new QuestionPanel();
    dialog->setObjectName(name);
    dialog->setWindowTitle("Vexalo");
    // A question stays above the program's other windows until it is
    // answered: a click on an output must not hide it or its Cancel.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(text, dialog));
    auto* row = new QHBoxLayout();
    for (const auto& [action, title] : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(title), dialog);
        button->setObjectName(action);
        // Push buttons in a QDialog are auto-default, which would let Enter press one of them.
        // Switched off, a stray Enter gives no answer.
        button->setAutoDefault(false);
        const std::string answer = action;
        connect(button, &QPushButton::clicked, this, [this, answer] { extension.runAction(answer); });
        row->addWidget(button);
    }
    layout->addLayout(row);
    // Escape or the window manager's close: the panel's last answer (Cancel).
    const std::string cancel = std::data(buttons)[buttons.size() - 1].first;
    connect(dialog, &QDialog::rejected, this, [this, cancel] { extension.runAction(cancel); });
    panels[name] = dialog;
    return dialog;
}

QAction* VXLFrontWindows::action(const std::string& name) const
{
    const auto found = actions.find(name);
    return found != actions.end() ? found->second : nullptr;
}

// The result is also null when the panel was registered but its widget has been deleted since.
QWidget* VXLFrontWindows::panel(const std::string& name) const
{
    const auto found = panels.find(name);
    return found != panels.end() ? found->second.data() : nullptr;
}

void VXLFrontWindows::showSplash()
{
    if (QWidget* splash = panel("splashPanel"))
        splash->show();
}

void VXLFrontWindows::hideSplash()
{
    if (QWidget* splash = panel("splashPanel"))
        splash->hide();
}

void VXLFrontWindows::showAbout()
{
    auto* about = qobject_cast<VXLTranspFrontWindow*>(panel("aboutPanel"));
    if (about == nullptr)
        return;
    // The panel starts with this off; from its first showing here a click dismisses it.
    about->hideWithClick = true;
    about->show();
    about->raise();
    about->activateWindow();
}

void VXLFrontWindows::showPanel(const std::string& name)
{
    QWidget* widget = panel(name);
    if (widget == nullptr)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        // open() returns at once, unlike exec(), so no answer is known when showPanel returns; it
        // comes later through the button's or the rejection's runAction.
        dialog->open();
    } else {
        widget->show();
    }
    widget->raise();
    widget->activateWindow();
}

void VXLFrontWindows::hidePanel(const std::string& name)
{
    QWidget* widget = panel(name);
    if (widget == nullptr || !widget->isVisible())
        return;
    // Hidden without a rejection: the answer ran already.
    const QSignalBlocker quiet(widget);
    widget->hide();
}

bool VXLFrontWindows::dontShowFullScreenMessageAgain() const
{
    return dontShowAgain != nullptr && dontShowAgain->isChecked();
}

// Copies validate's answer into every QAction. Neither setEnabled nor setChecked emits triggered,
// so refreshing never runs an action and may be done from inside the triggered slot.
void VXLFrontWindows::refreshStates()
{
    for (const auto& [name, action] : actions) {
        const VXLClientExt::MenuState state = extension.validate(name);
        action->setEnabled(state.enabled);
        if (action->isCheckable())
            action->setChecked(state.checked);
        // The text shown may be one that validate supplied earlier, so the item's own text is read
        // from the property and not from the action.
        action->setText(state.title.empty() ? action->property("ownTitle").toString()
                                            : QString::fromStdString(state.title));
    }
}

// Looks first among the actions made here, then among the others on the bar. The first match
// decides: if it is disabled the search ends with false and the key goes on to the window.
bool VXLFrontWindows::runShortcut(QKeyEvent* event)
{
    // The key is compared together with its modifiers, so Ctrl+Shift+S matches "saveAs" and not
    // "save".
    const QKeySequence pressed(event->keyCombination());
    for (const auto& [name, action] : actions) {
        if (action->shortcut().isEmpty() || action->shortcut() != pressed)
            continue;
        if (!extension.validate(name).enabled)
            return false;
        // trigger() does nothing on a disabled action, and this one may still hold the state of an
        // earlier refresh; validate has just allowed it.
        action->setEnabled(true);
        action->trigger();
        return true;
    }
    // The menus other parts of the program added to the bar (the module
    // editor's): Qt matches their keys only while a widget window is active.
    if (menus == nullptr)
        return false;
    // The search is recursive and finds this class's own actions too, but a match among those has
    // already returned above.
    for (QAction* item : menus->menuBar()->findChildren<QAction*>()) {
        // An action with a menu only opens a submenu and has nothing to run.
        if (item->shortcut().isEmpty() || item->shortcut() != pressed || item->menu() != nullptr)
            continue;
        // These actions are not in the actions map, so the state their owner gave them is what
        // counts.
        if (!item->isEnabled())
            return false;
        item->trigger();
        return true;
    }
    return false;
}

std::vector<QRectF> VXLFrontWindows::outputFrames()
{
    std::vector<QRectF> frames;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        const auto* output = qobject_cast<Ky3Window*>(window);
        // Either flag excludes the window; a maximized one still counts.
        if (output != nullptr && output->isVisible() &&
            (output->windowStates() & (Qt::WindowMinimized | Qt::WindowFullScreen)) == 0)
            frames.push_back(Ky3Window::flipScreenRect(QRectF(output->frameGeometry())));
    }
    return frames;
}

void VXLFrontWindows::keepOnScreen(QWidget* window) const
{
    // Popups, tool tips and splash screens have other window types and end in the default branch.
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        break;
    default:
        return;
    }
    // The menu window is the one the others are kept clear of, so it must not be moved away from
    // its own frame.
    if (window == menus)
        return;
    QRect frame = window->frameGeometry();
    // Only the corner of the adjusted frame is used, the size is left alone. move() places a
    // window by its outer frame, which is why the rectangle comes from frameGeometry().
    if (Ky3Window::fitInsideScreen(frame, window->screen()))
        window->move(frame.topLeft());
}

// Climbs the chain of QObject parents, starting with the object itself. The bar therefore counts
// as reached from itself, and a null object gives false.
bool VXLFrontWindows::reachesMenuBar(const QObject* object) const
{
    if (menus == nullptr)
        return false;
    const QMenuBar* bar = menus->menuBar();
    for (; object != nullptr; object = object->parent())
        if (object == bar)
            return true;
    return false;
}

// Sees the events of the application's objects before they do. True is returned only for a key
// press that was used here; everything else travels on to its receiver.
bool VXLFrontWindows::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Before Qt looks for a shortcut: the states as they are now.
        refreshStates();
        break;
    case QEvent::KeyPress:
        // Output windows are QWindows and not widgets; the cheap type test comes first and spares
        // other objects the comparison of class names.
        if (watched->isWindowType() && watched->inherits("Ky3Window")) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Escape in an output window leaves full screen, the output's
            // and the multi-output screens' alike, as Output > Windowed does.
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
                (extension.fullscreenMode == 1 || Ky3PlayerWindowPanel::mainDocumentShowsFullScreen())) {
                // Runs without asking validate, so Escape works even if the menu item is disabled
                // at that moment.
                extension.runAction("setWindowed");
                return true;
            }
            if (runShortcut(key))
                return true;
        }
        break;
    case QEvent::ActionAdded:
        // The menus other parts of the program add to the menu bar (the
        // module editor's) answer their keys in every window too, and show
        // on the bar.
        if (reachesMenuBar(watched)) {
            // Qt's default context covers only the window that holds the action, which here would
            // be the menu window.
            static_cast<QActionEvent*>(event)->action()->setShortcutContext(Qt::ApplicationShortcut);
            if (menus != nullptr && watched == menus->menuBar())
                QTimer::singleShot(0, menus, [window = menus] {
                    if (window != nullptr)
                        window->showAllMenus();
                });
        }
        break;
    case QEvent::Show:
        // Every window of the program opens inside its screen, off the
        // menu window (a window of the menu bar's own, a menu or a tip,
        // goes where Qt puts it).
        if (auto* window = qobject_cast<QWidget*>(watched); window != nullptr && window->isWindow())
            keepOnScreen(window);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
