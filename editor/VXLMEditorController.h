// The module editor: one controller, made at launch in place of the built-in
// module window services (it keeps its module windows in their map, but
// makes a window only on demand) and reached everywhere through
// shareEditorController().
//
// Its window lists the modules (sorted by name, names edited in place) and
// shows the pages of the selected one: the layout page with the module's
// panel in edit mode (uibackground), the module's window size, flags,
// title-bar colour and descriptive texts, the control palette whose kinds
// are dragged onto the panel, the inspector's slot; and the handler script
// page. Edits mark the module as changed and the window as
// edited (its modified mark is the program's sign of unsaved module
// changes); renaming and reordering controls mark nothing.
//
// Everything here runs on the GUI thread. The module list changes only
// inside the module manager's operations, under the module lock; the
// editor's own reads of the list on the GUI thread take no lock. Control
// descriptions change under the module lock, views never do.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QString>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "PexaUniString.h"
#include "VXLMEditorMapping.h"
#include "VXLModuleWindowServices.h"
#include "VXLOnlineLibraryController.h"
#include "VXLScriptEditController.h"
#include "VXLScriptErrorsController.h"
#include "VXLScriptKeywordBrowserController.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QWidget;
class VXLCtrl;
class VXLMEditorController;
class VXLMEditorInspector;
class VXLMEditorPalette;
class VXLMEditorRunning;
class VXLMEditorWorkspaces;
class Ky3PureCompileScriptContext;
class VXLModule;
class VXLModuleControl;
class VXLModuleWindow;
class VXLScriptEditController;
class VXLUIInstance;

// The editor's window: its modified mark is the program's sign of unsaved
// module changes.
class VXLMEditorWindow : public QMainWindow {
    Q_OBJECT
public:
    VXLMEditorWindow();
};

// The module list's cells: a typed name is kept when the cell commits it
// and goes to the list (setData) by storeTyped once the view has closed the
// cell's editor: at the delegate's closeEditor (Return, Tab, focus lost), or
// when the editor is gone (a click on another row).
class VXLMEditorNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // The name last committed, once; nothing when none waits.
    void storeTyped() const;

private:
    mutable QPersistentModelIndex typedCell;
    mutable QString typedName;
    mutable QPointer<QAbstractItemModel> typedModel;
    mutable bool hasTyped = false;
};

// The module list: one column of the modules' names in the manager's order
// (sorted by name), edited in place through the editor's rename.
class VXLMEditorModuleList : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit VXLMEditorModuleList(VXLMEditorController& editor) : editor(editor) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // The manager changed the rows. Rows only renamed or reordered keep the
    // view's open editor and selection: their persistent indexes follow
    // their modules to their new rows.
    void reload();

private:
    VXLMEditorController& editor;
    // The modules of the rows as last shown.
    std::vector<VXLModule*> shownModules;
};

class VXLMEditorController : public VXLModuleWindowServices,
                             public VXLScriptErrorTarget,
                             public VXLOnlineLibraryEditorHooks,
                             public VXLScriptPageEditor,
                             public VXLKeywordEditorTarget {
    Q_OBJECT
public:
    // GUI thread: builds the window (hidden) and registers as the shared
    // instance. Installing it as the editor services is the caller's.
    VXLMEditorController();
    ~VXLMEditorController() override;

    // The shared instance, or null before one is made (callers then drop
    // their request).
    static VXLMEditorController* shareEditorController();

    // --- The module list ----------------------------------------------------
    // The module of the selected row, or null (while the pages are stored
    // into the module of a row being left: that module).
    VXLModule* selectionToModule() override;
    // The editor's window is key and shows its script page.
    bool isScriptPageKey() override;
    // The module of exactly that name, or null.
    VXLModule* nameToModule(const PexaUniString& name);
    // Selects the module's row alone; its index, or -1 (selection kept) when
    // it is not listed.
    int selectModule(VXLModule* module);
    // The list's rename of a row (the cell's edit): false, and nothing
    // changed, for a row outside the list or a name refused (empty or blank,
    // control characters or "|", more than maxNameBytes of UTF-8), which is
    // said in a message.
    bool setModuleName(int row, const QString& typed);
    static constexpr std::size_t maxNameBytes = 200;
    // Why a name is refused, or "" when it may be used.
    static std::string refusedNameReason(const QString& name);

    // --- Module actions (interface actions) ----------------------------------
    void addModule();
    // Asks first (a window-modal sheet); its two answers.
    void removeModule();
    void doRemoveModule();
    void abortRemoveModule();
    void duplicateModule();
    // The module page: the size fields, the three flags and the colour, the
    // descriptive texts.
    void windowSizeFieldChanged();
    void moduleAttributesChanged();
    void controlTextDidChange();
    // The title-bar colour well's colour (what the colour dialog gives).
    void setTitleBarColour(const QColor& colour);
    QColor titleBarColour() const { return titleBarColourValue; }

    // Stores the module page's texts and the script page into the selected
    // module (marks nothing).
    void flushUIToData() override;
    // Refreshes the whole editor for the selected module.
    void updateAll();
    // The menu action: refreshes a hidden editor, shows it in front.
    void show();
    // The keyword browser's buttons again (the editor's pages changed).
    void refreshKeywordBrowser();
    // The keyword browser's target: the window's visibility and the pages
    // shown (main "1" module pages, "2" none; editor "1" layout, "2" script;
    // the inspector's output map counts as its connection page "2", and the
    // page of one selected control is "2"); a keyword typed at the script
    // page's cursor; a keyword stored as the selected control's output
    // target.
    VXLEditorPages pages() override;
    void insertIntoScript(const std::string& keyword) override;
    void connectKeyword(const std::string& keyword) override;

    // Menu states by action name ("paste", "copy", "resyncScript",
    // "setWorkspace3", ...).
    struct MenuState {
        bool enabled = true;
        bool checked = false;
    };
    MenuState validateMenuItem(const std::string& action);
    // The module addressed by the key window: the list's selection while the
    // editor is key, a module window's module, else null.
    VXLModule* selectedWindowToModule();
    // The key window: the active one, or while the program's menu window is
    // active (its menus are chosen there) the window active before it.
    QWidget* keyWindow() const;

    // Goes to a handler's line: the pages stored, the module selected, the
    // window shown in front (opened when closed) and its script page at the
    // line, selected, with the keyboard. Nothing for a name of no module.
    void showScriptError(const std::u16string& module, int scriptType, int line) override;
    void showScriptError(const PexaUniString& module, int scriptType, int line);
    // The script error window opens beside this one.
    QWidget* editorWindow() override { return window; }

    // --- Editing the control layout (on uibackground) -----------------------
    void selectAll();
    void bringToFront() { moveSelection(true); }
    void sendToBack() { moveSelection(false); }
    void moveSelection(bool toFront);
    void copy();
    void cut();
    void paste();
    void clear() override;
    void hide();
    void showAll();
    void group();
    void ungroup();
    void groupHide();
    void groupShow();
    // At most this many controls come from one paste.
    static constexpr std::size_t maxPastedControls = 1000;

    // --- Editor services -----------------------------------------------------
    void setDocumentEdited(bool edited) override;
    bool isEditorKeyWindow() override;
    void updateObjAttr() override;
    bool snapGridEnabled() override;
    std::string snapGridXText() override;
    std::string snapGridYText() override;
    void setGroupNameField(const PexaUniString& name) override;
    void saveAllModules() override;
    void updateShowModuleMenu() override;
    // A module changed its state (any thread): the next timer pass rebuilds
    // the module menu.
    void setUpdateModuleMenu() override { updateModuleMenu = true; }

    // The module is changed and the editor window edited.
    void markChanged(VXLModule* module);
    // The window of a module taken out of the map and closed (the module
    // removed); nothing without one.
    void moduleWindowWillClose(VXLModule* module);

    // --- Menus -------------------------------------------------------------------------------
    // The editor window's menu actions by action name ("copy", "bringToFront",
    // ...), or null. A menu about to show takes its items' states from
    // validateMenuItem; a chosen item (or its key) runs only when valid.
    QAction* action(const std::string& name) const;
    // Adds the "Modules" menu (its "Module Editor..." item shows the editor)
    // to a menu bar; made at launch in the front end's menu window.
    QMenu* addModulesMenu(QMenuBar* bar);
    QMenu* modulesMenu = nullptr;

protected:
    // Notes the last window activated other than the menu window.
    bool eventFilter(QObject* watched, QEvent* event) override;

public:

    // --- The script tool windows ---------------------------------------------------------
    // The program's script output, script error and keyword browser windows,
    // made hidden unless they exist (their shared instances serve the
    // services); the error window goes to errors through the editor. Owned.
    void makeToolWindows();
    std::vector<QWidget*> toolWindows;

    // --- The online library window -------------------------------------------------------
    // Made on first use, with the editor as its hooks; its list of local
    // modules follows the editor's.
    VXLOnlineLibraryController* makeOnlineLibrary();
    void showOnlineLibrary();
    // Around an installation: the replaced module loses the editor's
    // selection and its window; the installed one is listed, shown in its
    // window, and the workspace stored.
    void moduleWillBeReplaced(VXLModule* module) override;
    void moduleInstalled(VXLModule* module) override;
    VXLOnlineLibraryController* onlineLibraryController = nullptr;

    // --- Run time, workspaces, the tool windows (VXLMEditorControllerRunning.cpp)
    // Made by the constructor: the run-time side over this editor's module
    // windows and timer, the workspaces read from the user defaults.
    void setUpRunning();
    // The actions on the module the key window addresses.
    void stopScript();
    void restartScript();
    void resyncScript();
    void stopAllModules();
    // The workspace menu's item k (1 to 8) chooses index k - 1.
    void setWorkspace(int index);
    void showInitiallyVisibleWindows() override;
    // The capture at quit (also stored in the user defaults).
    void saveWorkspaceState() override;
    void mainThreadPeriodical() override;
    // Windows are made on demand; a window made asks the next module pass
    // (render thread) to show the key and MIDI maps on its controls too, as
    // do the panels a window's pool makes (counted by the pools).
    void checkWindowReadyForModule(VXLModule* module) override;
    void pythonThreadPeriodical() override;
    std::atomic<bool> mapsToApply{false};
    uint64_t panelsMapped = 0;  // render thread
    // The inspector's pick toggle: pressed, the next keyword picked in the
    // main interface becomes the selected control's destination keyword
    // (and the toggle is released); released, it stops waiting.
    void keywordPicked();
    void newkeywordSelectedInUI(const std::string& keyword) override;
    void setupKeywords(const std::vector<std::string>& keywords) override;
    void keywordBrowserPeriodical() override;
    bool addString(const std::string& text) override;
    void addContextErrors(VXLModule* module, int kind, const Ky3PureCompileScriptContext& context) override;
    // Owned by a child object of this one.
    VXLMEditorRunning* running = nullptr;
    VXLMEditorWorkspaces* workspaces = nullptr;

    // --- Key and MIDI mapping (VXLMEditorMapping) -------------------------------------------
    // The filters (render thread): keys and MIDI of the main document drive
    // and learn the controls' mappings and reach the running modules.
    bool eventFilter(Ky3PurePlayEvent* event) override { return mapping.eventFilter(event); }
    bool filterMidiPacket(Ky3PlayerMidiPacket* packet) override { return mapping.filterMidiPacket(packet); }
    void applyMapsToUI() override { mapping.applyMapsToUI(); }
    void setMapMode(int mode) override { mapping.setMapMode(mode); }
    VXLMEditorMapping mapping{this};

    // --- The window and its outlets -----------------------------------------
    VXLMEditorWindow* window = nullptr;
    VXLScriptEditController* scriptController = nullptr;
    QMessageBox* deleteModuleConfirmPanel = nullptr;
    // The last refusal of a rename, or null.
    QMessageBox* renameRefusedPanel = nullptr;
    // Item 0 (identifier "1"): the module's pages; item 1 ("2"): no module.
    QStackedWidget* mainTabView = nullptr;
    QTableView* moduleTableView = nullptr;
    VXLMEditorModuleList* moduleList = nullptr;
    // Item 0 ("1"): the layout page; item 1 ("2"): the handler script page.
    QTabWidget* editorTabView = nullptr;
    // The inspector's place beside the panel, and the control inspector in it.
    QWidget* inspectorSlot = nullptr;
    VXLMEditorInspector* inspector = nullptr;
    VXLUIInstance* uibackground = nullptr;
    // The control palette beside it, whose cells are dragged onto it.
    VXLMEditorPalette* controlPalette = nullptr;
    QPushButton* addModuleButton = nullptr;
    QPushButton* removeModuleButton = nullptr;
    QPushButton* duplicateModuleButton = nullptr;
    QLineEdit* windowWidthField = nullptr;
    QLineEdit* windowHeightField = nullptr;
    QCheckBox* moduleAutoFlushMode = nullptr;
    QCheckBox* moduleResetDirectKeysWhenPaused = nullptr;
    QCheckBox* moduleLayerContextual = nullptr;
    QPushButton* moduleTitleBarColor = nullptr;
    QLineEdit* snapgrid_x = nullptr;
    QLineEdit* snapgrid_y = nullptr;
    QCheckBox* snapgrid_enabled = nullptr;
    QLineEdit* attr_group_GroupName = nullptr;
    QLineEdit* info_author = nullptr;
    QLineEdit* info_shortDescription = nullptr;
    QPlainTextEdit* info_description = nullptr;
    QLineEdit* info_version = nullptr;

    // The editor's 0.1 s timer pass: the note of a running module, the
    // refresh and the module menu asked for by updateAllAndModuleMenu and
    // updateModuleMenu.
    void editorPeriodical();
    // Under the script page, shown while the selected module runs: its
    // handlers change only when it restarts or a handler is resynced.
    QLabel* restartNote = nullptr;
    void showRestartNote();
    // Failures to be seen on screen (VexaloScreenNotices), shown in one
    // message box once the launch splash is gone (showInitiallyVisibleWindows),
    // later ones by the timer, joining the box while it is open; the box is
    // centred on its screen as the alerts are.
    void showScreenNotices();
    bool screenNoticesShown = false;
    QPointer<QMessageBox> screenNoticeBox;
    // Work asked of the next timer pass.
    bool updateAllAndModuleMenu = false;
    std::atomic<bool> updateModuleMenu{false};
    // The workspace slot in use, 0 to 7.
    int currentWorkSpace = 0;

private:
    void buildMenus();
    // Shows the window (as it is) in front of the others, active.
    void bringWindowToFront();
    // The pages' texts into module (the one they show).
    void flushPagesInto(VXLModule* module);
    // The script page: stores its text into the module, shows the module's
    // handler, goes to a handler's line.
    void scriptPageToModule(VXLModule* module);
    void scriptPageFromModule(VXLModule* module);
    void scriptPageShowError(int scriptType, int line);
    void buildWindow();
    void buildLayoutPage(QWidget* page);
    void reloadLists();
    void showTitleBarColour();
    void chooseTitleBarColour();
    // The descriptions of the selected views, in selection order.
    static std::vector<VXLModuleControl*> selectedDescriptions(bool clearSelection);
    // uibackground rebuilds its views; the module's window orders, shows and
    // hides the views of every panel instance as the descriptions say,
    // keeping each instance's values.
    void rebuildViews(VXLModule* module);
    void setGroupName(const PexaUniString& name);
    void setGroupHidden(bool hidden);

    QColor titleBarColourValue;
    QPointer<QWidget> menusWindow;
    QPointer<QWidget> lastKeyWindow;
    // The module the pages are being stored into, while they are.
    VXLModule* flushTarget = nullptr;
    // While updateAll fills the fields, their signals change nothing.
    bool filling = false;
};
