/*
 * Runs the module editor: the list of modules in VXLModuleManager beside the pages that show and
 * change the selected one. updateAll copies that module into the widgets with filling set, which
 * makes the change handlers ignore the signals this causes. flushUIToData copies the texts and the
 * handler script back, and runs before an action changes the selection or the order. List rows are
 * indices into the manager's vector, so a sort is followed by reloadLists and selectModule. A 100
 * ms timer does the refreshes that were only flagged.
 */
#include "VXLMEditorController.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "Ky3PlayerTools.h"
#include "Ky3Window.h"
#include "VXLClientExt.h"
#include "VXLCtrl.h"
#include "VXLCtrlSupport.h"
#include "VXLFrontWindows.h"
#include "VXLMEditorInspector.h"
#include "VXLMEditorPalette.h"
#include "VXLMEditorWorkspaces.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"
#include "VXLScriptEditController.h"
#include "VXLScriptKeywordBrowserController.h"
#include "VXLScriptOutputController.h"
#include "VXLUIInstance.h"
#include "VXLViewGeometry.h"

using VXLCtrlSupport::fromQString;
using VXLCtrlSupport::toQString;

namespace {

// Set by the constructor; the destructor clears it only while it still points at the editor being
// destroyed.
VXLMEditorController* sharedEdCtrlPtr = nullptr;

std::string utf8(const PexaUniString& text) { return toQString(text).toStdString(); }

// The whole number a field's text begins with (blanks, then an optional
// sign and digits), 0 when it begins with none.
int leadingInt(const QString& text)
{
    const std::string bytes = text.trimmed().toStdString();
    std::size_t i = 0;
    bool negative = false;
    if (i < bytes.size() && (bytes[i] == '-' || bytes[i] == '+'))
        negative = bytes[i++] == '-';
    // The loop caps the value at 2^31, so however many digits follow, the product cannot overflow.
    // "12px" gives 12, "-5" gives -5, and "99999999999" ends at 2147483647 after the clamp.
    long long value = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (bytes[i] - '0'), 1LL << 31);
    return static_cast<int>(std::clamp<long long>(negative ? -value : value, INT32_MIN, INT32_MAX));
}

}  // namespace

// Qt shows its mark for unsaved changes in place of "[*]" while setDocumentEdited has the window
// marked as modified.
VXLMEditorWindow::VXLMEditorWindow() { setWindowTitle("Module Editor[*]"); }

// Reads the manager's vector directly, not shownModules, so the count can change before reload has
// told the views. A valid parent has no rows, since the table is flat.
int VXLMEditorModuleList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(VXLModuleManager::modules.size());
}

int VXLMEditorModuleList::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

// The edit role answers with the name as well, so the cell's editor opens with the present name. A
// row out of range gives an empty text.
QVariant VXLMEditorModuleList::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const auto& modules = VXLModuleManager::modules;
    if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= modules.size())
        return QString();
    return toQString(modules[static_cast<std::size_t>(index.row())]->name);
}

QVariant VXLMEditorModuleList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Modules");
    return QVariant();
}

Qt::ItemFlags VXLMEditorModuleList::flags(const QModelIndex& index) const
{
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

// A successful rename sorts the list, so afterwards the index's row may hold another module.
bool VXLMEditorModuleList::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !value.isValid())
        return false;
    return editor.setModuleName(index.row(), value.toString());
}

// Only remembers the cell, the text and the model. storeTyped passes them on once the editor is
// closed or destroyed.
void VXLMEditorNameDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* field = qobject_cast<QLineEdit*>(editor);
    if (field == nullptr)
        return;
    typedCell = index;
    typedName = field->text();
    typedModel = model;
    hasTyped = true;
    // A click on another row closes the editor without the delegate's
    // closeEditor: the name goes once the editor is gone.
    connect(editor, &QObject::destroyed, this, &VXLMEditorNameDelegate::storeTyped, Qt::UniqueConnection);
}

// Reached from closeEditor and from the editor's destruction, whichever comes first; hasTyped lets
// one commit through once.
void VXLMEditorNameDelegate::storeTyped() const
{
    if (!hasTyped)
        return;
    // Cleared before setData, because the rename reloads the list and a signal arriving meanwhile
    // must find nothing left to store.
    hasTyped = false;
    if (typedModel != nullptr && typedCell.isValid())
        typedModel->setData(typedCell, typedName, Qt::EditRole);
}

// Tells the views that the manager's vector has changed since the last reload. shownModules keeps
// the order the views last saw, which is what lets a row be traced to its module's new place.
void VXLMEditorModuleList::reload()
{
    const std::vector<VXLModule*>& modules = VXLModuleManager::modules;
    const int rows = rowCount();
    // Another number of modules resets the model, which drops the selection and the views'
    // persistent indexes; reloadLists selects the row again.
    if (static_cast<std::size_t>(rows) != shownModules.size()) {
        beginResetModel();
        shownModules = modules;
        endResetModel();
        return;
    }
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    // With the same number of modules the indexes move with them: if A, B, C became B, C, A, an
    // index on row 0 goes to row 2. A module that is gone gets an invalid index.
    for (const QModelIndex& was : before) {
        const std::size_t row = static_cast<std::size_t>(was.row());
        const auto found = row < shownModules.size() ? std::find(modules.begin(), modules.end(), shownModules[row])
                                                     : modules.end();
        after.push_back(found != modules.end() ? index(static_cast<int>(found - modules.begin()), was.column())
                                               : QModelIndex());
    }
    changePersistentIndexList(before, after);
    shownModules = modules;
    emit layoutChanged();
    // Names can change while the order stays, so the rows are announced as changed too.
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0));
}

// The module windows are made on demand: for a module whose file keeps its
// window's place, to run, stop or show a module; shown once the launch
// splash is gone, or by whoever asked.
VXLMEditorController::VXLMEditorController() : VXLModuleWindowServices(Windows::OnDemand)
{
    // Comes first, because updateAll and the services set up below use the widgets it makes.
    buildWindow();
    sharedEdCtrlPtr = this;
    // Before the program's menu, whose "Show Module" list it keeps.
    setUpRunning();
    if (VXLClientExt* frontEnd = VXLClientExt::sharedClientExt(); frontEnd != nullptr && frontEnd->windows() != nullptr)
        addModulesMenu(frontEnd->windows()->menuWindow()->menuBar());
    // The timer has the controller as its parent, so it ends with it and cannot call a deleted
    // editor.
    auto* timer = new QTimer(this);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &VXLMEditorController::editorPeriodical);
    timer->start();
    VXLScriptErrorsController* errors = VXLScriptErrorsController::sharedScriptErrorsController();
    if (errors != nullptr)
        errors->setTarget(this);
    if (VXLScriptKeywordBrowserController* browser = VXLScriptKeywordBrowserController::sharedController())
        browser->setTarget(this);
    updateAll();
    // Installed on the application, so that eventFilter sees the activation of windows the editor
    // did not make, too.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->installEventFilter(this);
}

VXLMEditorController::~VXLMEditorController()
{
    if (sharedEdCtrlPtr == this)
        sharedEdCtrlPtr = nullptr;
    // A browser that outlives the editor keeps no target of it.
    if (VXLScriptKeywordBrowserController* browser = VXLScriptKeywordBrowserController::sharedController();
        browser != nullptr && browser->target() == this)
        browser->setTarget(nullptr);
    delete onlineLibraryController;
    delete screenNoticeBox;
    // Holds only the windows that makeToolWindows made itself; those that existed before are left
    // to their owners.
    for (QWidget* tool : toolWindows)
        delete tool;
    // An errors window made elsewhere may still exist, and it must not keep the editor as its
    // target.
    if (VXLScriptErrorsController* errors = VXLScriptErrorsController::sharedScriptErrorsController())
        errors->setTarget(nullptr);
    // The selected controls and the panel's module are let go while the panel still exists; it is
    // a child of the window deleted last.
    VXLCtrl::deselectAll();
    if (uibackground != nullptr) {
        uibackground->killNow();
        uibackground->updateAllForModule(nullptr);
    }
    delete window;
}

VXLMEditorController* VXLMEditorController::shareEditorController() { return sharedEdCtrlPtr; }

// --- The window ------------------------------------------------------------------------------

void VXLMEditorController::buildWindow()
{
    window = new VXLMEditorWindow();
    auto* central = new QWidget(window);
    auto* splitter = new QSplitter(central);
    auto* centralLayout = new QHBoxLayout(central);
    centralLayout->addWidget(splitter);
    window->setCentralWidget(central);

    // The list and its three buttons.
    auto* listSide = new QWidget(splitter);
    auto* listLayout = new QVBoxLayout(listSide);
    moduleList = new VXLMEditorModuleList(*this);
    // A view does not own its model, so the model gets the controller as its parent.
    moduleList->setParent(this);
    moduleTableView = new QTableView(listSide);
    moduleTableView->setObjectName("moduleTableView");
    moduleTableView->setModel(moduleList);
    moduleTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    moduleTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    moduleTableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // A name typed into the cell is stored once the view has closed the
    // cell's editor: the rename sorts the list and selects a row again, which
    // the view must not see while it still commits that editor.
    auto* names = new VXLMEditorNameDelegate(moduleTableView);
    // Here the view connects its own slots to the delegate. Qt calls slots in the order they were
    // connected, so this has to stay ahead of the connect below, or the rename would run while the
    // cell's editor is still open.
    moduleTableView->setItemDelegate(names);
    // After the view's own answer to closeEditor, which closes the editor.
    connect(names, &QAbstractItemDelegate::closeEditor, names, &VXLMEditorNameDelegate::storeTyped);
    moduleTableView->horizontalHeader()->setStretchLastSection(true);
    moduleTableView->verticalHeader()->hide();
    listLayout->addWidget(moduleTableView);
    auto* buttons = new QHBoxLayout();
    addModuleButton = new QPushButton("+", listSide);
    addModuleButton->setObjectName("addModule");
    removeModuleButton = new QPushButton("-", listSide);
    removeModuleButton->setObjectName("removeModule");
    duplicateModuleButton = new QPushButton("Duplicate", listSide);
    duplicateModuleButton->setObjectName("duplicateModule");
    buttons->addWidget(addModuleButton);
    buttons->addWidget(removeModuleButton);
    buttons->addWidget(duplicateModuleButton);
    listLayout->addLayout(buttons);
    connect(addModuleButton, &QPushButton::clicked, this, &VXLMEditorController::addModule);
    connect(removeModuleButton, &QPushButton::clicked, this, &VXLMEditorController::removeModule);
    connect(duplicateModuleButton, &QPushButton::clicked, this, &VXLMEditorController::duplicateModule);
    // A change of row stores the pages into the module still selected first.
    connect(moduleTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection&, const QItemSelection& deselected) {
                // selectModule and reloadLists change the selection with filling set. They skip
                // this handler, so their callers flush and update themselves.
                if (filling)
                    return;
                const auto& modules = VXLModuleManager::modules;
                // By now the selection already names the new module, so the module to store into
                // is found from the deselected row. Asking selectionToModule would write the old
                // texts into the new module.
                for (const QModelIndex& was : deselected.indexes())
                    if (was.row() >= 0 && static_cast<std::size_t>(was.row()) < modules.size()) {
                        flushPagesInto(modules[static_cast<std::size_t>(was.row())]);
                        break;
                    }
                VXLCtrl::deselectAll();
                updateAll();
            });

    // The module's pages, or the page shown without a module.
    mainTabView = new QStackedWidget(splitter);
    mainTabView->setObjectName("mainTabView");
    editorTabView = new QTabWidget();
    editorTabView->setObjectName("editorTabView");
    auto* noModule = new QLabel("No module selected", mainTabView);
    noModule->setAlignment(Qt::AlignCenter);
    // pages reports the object names of the pages shown, and findInsertState compares them: "1" is
    // the module's tabs, "2" the page without a module. This replaces the name given above.
    editorTabView->setObjectName("1");
    noModule->setObjectName("2");
    mainTabView->addWidget(editorTabView);
    mainTabView->addWidget(noModule);

    // The keyword browser's buttons follow the pages shown.
    connect(mainTabView, &QStackedWidget::currentChanged, this, [this] { refreshKeywordBrowser(); });
    connect(editorTabView, &QTabWidget::currentChanged, this, [this] { refreshKeywordBrowser(); });

    auto* layoutPage = new QWidget();
    layoutPage->setObjectName("1");
    buildLayoutPage(layoutPage);
    editorTabView->addTab(layoutPage, "Module");
    // The script page: the handler pop-up over the handler's text.
    auto* scriptPage = new QWidget();
    // The name "2" is what isScriptPageKey and findInsertState look for; the layout page is "1".
    scriptPage->setObjectName("2");
    auto* scriptLayout = new QVBoxLayout(scriptPage);
    scriptController = new VXLScriptEditController(scriptPage);
    scriptController->setObjectName("scriptController");
    scriptController->setEditor(this);
    scriptLayout->addWidget(scriptController->scriptPopup());
    scriptLayout->addWidget(scriptController, 1);
    // A running module goes on with the handlers it was started with.
    restartNote = new QLabel("This module is running: changes to its handlers take effect after Restart Module "
                             "(or Resync Handler for the handler shown).",
                             scriptPage);
    restartNote->setObjectName("restartNote");
    restartNote->setWordWrap(true);
    restartNote->hide();
    scriptLayout->addWidget(restartNote);
    editorTabView->addTab(scriptPage, "Script");

    // Removing a module always asks first.
    deleteModuleConfirmPanel = new QMessageBox(QMessageBox::Warning, "Remove Module",
                                               "Do you really want to remove this module?",
                                               QMessageBox::NoButton, window);
    deleteModuleConfirmPanel->setObjectName("deleteModuleConfirmPanel");
    deleteModuleConfirmPanel->setInformativeText("Its file is deleted; this cannot be undone.");
    QPushButton* removeAnswer = deleteModuleConfirmPanel->addButton("Remove", QMessageBox::DestructiveRole);
    removeAnswer->setObjectName("doRemoveModule");
    QPushButton* cancelAnswer = deleteModuleConfirmPanel->addButton("Cancel", QMessageBox::RejectRole);
    cancelAnswer->setObjectName("abortRemoveModule");
    // Enter answers with Cancel, so a module is not removed by a stray key.
    deleteModuleConfirmPanel->setDefaultButton(cancelAnswer);
    deleteModuleConfirmPanel->setWindowModality(Qt::WindowModal);
    // The panel is shown with open, which returns at once, so the answer arrives through these two
    // slots.
    connect(removeAnswer, &QPushButton::clicked, this, &VXLMEditorController::doRemoveModule);
    connect(cancelAnswer, &QPushButton::clicked, this, &VXLMEditorController::abortRemoveModule);

    // Room gained when the window grows goes to the pages, not to the list.
    splitter->setStretchFactor(1, 1);
    window->resize(1140, 640);
    // The module's panel gets the room the list does not need.
    splitter->setSizes({180, 960});
    buildMenus();
}

void VXLMEditorController::buildLayoutPage(QWidget* page)
{
    auto* pageLayout = new QHBoxLayout(page);
    // The control palette: a kind dragged onto the panel makes a new control.
    auto* paletteSide = new QVBoxLayout();
    paletteSide->addWidget(new QLabel("Controls", page));
    controlPalette = new VXLMEditorPalette(page);
    paletteSide->addWidget(controlPalette, 1);
    pageLayout->addLayout(paletteSide);
    auto* left = new QVBoxLayout();
    pageLayout->addLayout(left, 1);

    // The module's panel in edit mode.
    auto* scroll = new QScrollArea(page);
    uibackground = new VXLUIInstance();
    uibackground->setObjectName("uibackground");
    uibackground->editMode = true;
    uibackground->editor = this;
    uibackground->initSelectView();
    scroll->setWidget(uibackground);
    // The panel keeps the size of the module's window, set by updateAll and
    // windowSizeFieldChanged, and scrolls when the page is smaller.
    scroll->setWidgetResizable(false);
    left->addWidget(scroll, 1);

    auto* form = new QFormLayout();
    left->addLayout(form);
    auto* sizeRow = new QHBoxLayout();
    windowWidthField = new QLineEdit(page);
    windowWidthField->setObjectName("windowWidthField");
    windowHeightField = new QLineEdit(page);
    windowHeightField->setObjectName("windowHeightField");
    sizeRow->addWidget(windowWidthField);
    sizeRow->addWidget(new QLabel("x", page));
    sizeRow->addWidget(windowHeightField);
    form->addRow("Window size", sizeRow);
    // Waits for the end of the edit. Acting on each key would take the "1" and "12" on the way to
    // "120" as sizes and raise both to the minimum of 64.
    connect(windowWidthField, &QLineEdit::editingFinished, this, &VXLMEditorController::windowSizeFieldChanged);
    connect(windowHeightField, &QLineEdit::editingFinished, this, &VXLMEditorController::windowSizeFieldChanged);

    moduleAutoFlushMode = new QCheckBox("Auto flush", page);
    moduleAutoFlushMode->setObjectName("moduleAutoFlushMode");
    moduleResetDirectKeysWhenPaused = new QCheckBox("Reset direct keys when paused", page);
    moduleResetDirectKeysWhenPaused->setObjectName("moduleResetDirectKeysWhenPaused");
    moduleLayerContextual = new QCheckBox("Layer contextual", page);
    moduleLayerContextual->setObjectName("moduleLayerContextual");
    moduleTitleBarColor = new QPushButton(page);
    moduleTitleBarColor->setObjectName("moduleTitleBarColor");
    moduleTitleBarColor->setFixedWidth(48);
    for (QCheckBox* box : {moduleAutoFlushMode, moduleResetDirectKeysWhenPaused, moduleLayerContextual}) {
        form->addRow(box);
        // toggled is emitted for setChecked too, so without the test updateAll would write
        // half-filled pages back into the module and mark it as changed.
        connect(box, &QCheckBox::toggled, this, [this] {
            if (!filling)
                moduleAttributesChanged();
        });
    }
    form->addRow("Title bar", moduleTitleBarColor);
    connect(moduleTitleBarColor, &QPushButton::clicked, this, &VXLMEditorController::chooseTitleBarColour);

    auto* gridRow = new QHBoxLayout();
    snapgrid_enabled = new QCheckBox("Snap to grid", page);
    snapgrid_enabled->setObjectName("snapgrid_enabled");
    snapgrid_x = new QLineEdit("8", page);
    snapgrid_x->setObjectName("snapgrid_x");
    snapgrid_y = new QLineEdit("8", page);
    snapgrid_y->setObjectName("snapgrid_y");
    gridRow->addWidget(snapgrid_enabled);
    gridRow->addWidget(snapgrid_x);
    gridRow->addWidget(snapgrid_y);
    form->addRow(gridRow);

    info_author = new QLineEdit(page);
    info_author->setObjectName("info_author");
    info_version = new QLineEdit(page);
    info_version->setObjectName("info_version");
    info_shortDescription = new QLineEdit(page);
    info_shortDescription->setObjectName("info_shortDescription");
    info_description = new QPlainTextEdit(page);
    info_description->setObjectName("info_description");
    info_description->setMaximumHeight(80);
    form->addRow("Author", info_author);
    form->addRow("Version", info_version);
    form->addRow("Short description", info_shortDescription);
    form->addRow("Description", info_description);
    // textEdited comes only from the user's typing, not from setText. The description below has
    // just textChanged, which setPlainText also emits, and so it has to test filling.
    for (QLineEdit* field : {info_author, info_version, info_shortDescription})
        connect(field, &QLineEdit::textEdited, this, &VXLMEditorController::controlTextDidChange);
    connect(info_description, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling)
            controlTextDidChange();
    });

    inspectorSlot = new QWidget(page);
    inspectorSlot->setObjectName("inspectorSlot");
    auto* inspectorLayout = new QVBoxLayout(inspectorSlot);
    inspectorSlot->setMinimumWidth(240);
    inspector = new VXLMEditorInspector(nullptr, inspectorSlot);
    inspector->useServices(this);
    inspectorLayout->addWidget(inspector);
    pageLayout->addWidget(inspectorSlot);

    // The group commands, on the inspector's page of several controls.
    auto* groups = new QWidget();
    groups->setObjectName("groupCommands");
    auto* groupLayout = new QFormLayout(groups);
    attr_group_GroupName = new QLineEdit(groups);
    attr_group_GroupName->setObjectName("attr_group_GroupName");
    groupLayout->addRow("Group name", attr_group_GroupName);
    auto* groupButtons = new QHBoxLayout();
    // Each pair joins a button's title to the member function it calls; a new group command needs
    // only another line here.
    const std::pair<const char*, void (VXLMEditorController::*)()> commands[] = {
        {"Group", &VXLMEditorController::group},
        {"Ungroup", &VXLMEditorController::ungroup},
        {"Hide", &VXLMEditorController::groupHide},
        {"Show", &VXLMEditorController::groupShow},
    };
    for (const auto& [title, command] : commands) {
        auto* button = new QPushButton(title, groups);
        groupButtons->addWidget(button);
        connect(button, &QPushButton::clicked, this, command);
    }
    groupLayout->addRow(groupButtons);
    if (QLayout* several = inspector->multipleSelectionPage()->layout())
        several->addWidget(groups);
}

// Selects the same row again, not the same module. A caller that has sorted the list must follow
// with selectModule, or the selection ends on whatever module now stands in that row.
void VXLMEditorController::reloadLists()
{
    if (onlineLibraryController != nullptr)
        onlineLibraryController->reloadLocalModules();
    // The list keeps the selected row, as a table reloaded in place does.
    const QModelIndexList rows = moduleTableView->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    // Saved and restored rather than simply cleared, so a call made while filling is already set
    // does not end it early.
    const bool wasFilling = filling;
    filling = true;
    moduleList->reload();
    // After a removal the module that moved up into the row is selected. With four modules and row
    // 3 removed, 3 < 3 fails, nothing is selected, and updateAll shows the page without a module.
    if (row >= 0 && row < moduleList->rowCount())
        moduleTableView->selectionModel()->setCurrentIndex(
            moduleList->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    filling = wasFilling;
}

// --- The module list -------------------------------------------------------------------------

VXLModule* VXLMEditorController::selectionToModule()
{
    // Set only while scriptPageToModule runs, when the script page has to store into a module that
    // may no longer be the selected one.
    if (flushTarget != nullptr)
        return flushTarget;
    if (moduleTableView == nullptr)
        return nullptr;
    const QModelIndexList rows = moduleTableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    const int row = rows.first().row();
    const auto& modules = VXLModuleManager::modules;
    // The vector may already be shorter than the list the view shows, so the row is checked
    // against the vector itself.
    if (row < 0 || static_cast<std::size_t>(row) >= modules.size())
        return nullptr;
    return modules[static_cast<std::size_t>(row)];
}

VXLModule* VXLMEditorController::nameToModule(const PexaUniString& name) { return VXLModuleManager::findByName(name); }

// Returns the module's row, or -1 for null or a module not in the list. It neither stores nor
// refills the pages, because filling silences the selection handler; callers flush before it and
// arrange an update after it.
int VXLMEditorController::selectModule(VXLModule* module)
{
    const auto& modules = VXLModuleManager::modules;
    const auto found = std::find(modules.begin(), modules.end(), module);
    if (module == nullptr || found == modules.end())
        return -1;
    const int row = static_cast<int>(found - modules.begin());
    const bool wasFilling = filling;
    filling = true;
    moduleTableView->selectionModel()->setCurrentIndex(
        moduleList->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    filling = wasFilling;
    return row;
}

// An empty string means that the name is accepted; otherwise it is the text shown to the user.
std::string VXLMEditorController::refusedNameReason(const QString& name)
{
    if (name.trimmed().isEmpty())
        return "A module needs a name.";
    // "|" begins the separator in compiled handler names, so a module name holding it could make
    // readScriptName split at the wrong place.
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c == QChar('|'))
            return "A module name cannot hold control characters or \"|\".";
    // The limit counts UTF-8 bytes, not characters: "é" takes two.
    if (static_cast<std::size_t>(name.toUtf8().size()) > maxNameBytes)
        return "A module name cannot be longer than " + std::to_string(maxNameBytes) + " bytes.";
    return std::string();
}

bool VXLMEditorController::setModuleName(int row, const QString& typed)
{
    const auto& modules = VXLModuleManager::modules;
    if (row < 0 || static_cast<std::size_t>(row) >= modules.size())
        return false;
    VXLModule* module = modules[static_cast<std::size_t>(row)];
    const std::string refused = refusedNameReason(typed);
    if (!refused.empty()) {
        std::fprintf(stderr, "Vexalo - module %s keeps its name: %s\n", utf8(module->name).c_str(), refused.c_str());
        // Replaces the panel of an earlier refusal, so they do not pile up. open does not wait for
        // an answer, and false is returned while the panel is still showing.
        delete renameRefusedPanel;
        renameRefusedPanel = new QMessageBox(QMessageBox::Warning, "Rename Module",
                                             QString::fromStdString(refused), QMessageBox::Ok, window);
        renameRefusedPanel->setObjectName("renameRefusedPanel");
        renameRefusedPanel->setWindowModality(Qt::WindowModal);
        renameRefusedPanel->open();
        return false;
    }
    // The module selected stays so (another row when a click ended the edit).
    VXLModule* selected = selectionToModule();
    // Stores the typed texts now, because selectModule below skips the handler that would do it
    // and the later updateAll overwrites the pages.
    flushUIToData();
    // The name is read before and after the rename, since the manager may store something other
    // than what was typed.
    const std::string before = utf8(module->name);
    VXLModuleManager::renameModule(module, fromQString(typed));
    // The key and MIDI maps that drive its controls follow its name.
    if (utf8(module->name) != before)
        mapping.moduleRenamed(before, utf8(module->name));
    // The window shows the name the module now has (cleaned, made unique).
    if (VXLModuleWindow* moduleWindow = windowOf(module)) {
        moduleWindow->setTitle(utf8(module->name));
        moduleWindow->moduleNameChanged();
    }
    // The new name may move the module to another row, so sort, reload and select have to run in
    // this order; the row is looked up in the sorted vector.
    VXLModuleManager::sortModules();
    reloadLists();
    selectModule(selected != nullptr ? selected : module);
    // Leaves refilling the pages and the menu to the next editorPeriodical instead of doing it
    // while the view is still handling the edit.
    updateAllAndModuleMenu = true;
    return true;
}

// --- Module actions --------------------------------------------------------------------------

void VXLMEditorController::addModule()
{
    // The pages still hold the old module's texts, and selectModule below will not store them, so
    // without this call they would be lost.
    flushUIToData();
    VXLModule* module = VXLModuleManager::newModule();
    // Its file keeps a place clear of the others now; shown later (Show
    // Module), its window takes one clear of the windows on screen then.
    VXLModuleWindow::placeNewWindow(module);
    module->windowUnplaced = true;
    markChanged(module);
    VXLModuleManager::sortModules();
    reloadLists();
    // Looked up after the sort, since the new module need not be last.
    const int row = selectModule(module);
    updateAll();
    if (row >= 0) {
        const QModelIndex cell = moduleList->index(row, 0);
        moduleTableView->scrollTo(cell);
        // The name cell opens with its text selected.
        moduleTableView->edit(cell);
    }
    updateShowModuleMenu();
}

// Only asks the question. The texts are stored first, so answering Cancel loses nothing;
// doRemoveModule does the work.
void VXLMEditorController::removeModule()
{
    if (selectionToModule() == nullptr)
        return;
    flushUIToData();
    deleteModuleConfirmPanel->open();
}

void VXLMEditorController::abortRemoveModule() { deleteModuleConfirmPanel->hide(); }

// The window is taken out of the services under the manager's lock, so from then on this function
// owns it, and it is closed after the lock is released. It is destroyed on return; a module
// without a window needs nothing.
void VXLMEditorController::moduleWindowWillClose(VXLModule* module)
{
    VXLModuleManager::lock();
    std::unique_ptr<VXLModuleWindow> moduleWindow = takeWindow(module);
    VXLModuleManager::unlock();
    if (moduleWindow)
        moduleWindow->closeWindow();
}

void VXLMEditorController::doRemoveModule()
{
    deleteModuleConfirmPanel->hide();
    // The selected controls belong to the module about to go, so the selection is emptied before
    // anything is deleted.
    VXLCtrl::deselectAll();
    if (VXLModule* module = selectionToModule()) {
        // Neither the window nor the editor's panel outlives the module.
        moduleWindowWillClose(module);
        // The panel shows the module's controls and has to let go of them before remove; updateAll
        // then fills it again from the new selection.
        uibackground->updateAllForModule(nullptr);
        VXLModuleManager::remove(module);
        reloadLists();
    }
    updateAll();
    updateShowModuleMenu();
}

void VXLMEditorController::duplicateModule()
{
    VXLModule* module = selectionToModule();
    if (module == nullptr)
        return;
    // Stored before copying, so the duplicate includes texts that were typed but not yet written
    // to the module.
    flushUIToData();
    VXLModule* copy = VXLModuleManager::duplicate(module);
    setDocumentEdited(true);
    VXLModuleManager::sortModules();
    reloadLists();
    const int row = selectModule(copy);
    updateAll();
    if (row >= 0)
        moduleTableView->scrollTo(moduleList->index(row, 0));
    updateShowModuleMenu();
}

// Accepts null, so callers can pass on a selection that may be empty.
void VXLMEditorController::markChanged(VXLModule* module)
{
    if (module == nullptr)
        return;
    module->dirty = true;
    module->noteDirty();
}

// --- The module page -------------------------------------------------------------------------

void VXLMEditorController::windowSizeFieldChanged()
{
    VXLModule* module = selectionToModule();
    // updateAll sets these fields itself; with filling set that must not count as a change of
    // size.
    if (module == nullptr || filling)
        return;
    // A field that holds no number counts as 0, so the smallest size.
    const float width = std::max(64.0f, static_cast<float>(leadingInt(windowWidthField->text())));
    const float height = std::max(16.0f, static_cast<float>(leadingInt(windowHeightField->text())));
    // y is measured from the bottom edge, so keeping the distance from the top means adding the
    // growth. From height 200 to 260 dy is 60, and a control at y 150 goes to 210, still 50 below
    // the top.
    const float dy = height - module->windowHeight;
    module->windowWidth = width;
    module->windowHeight = height;
    // The descriptions move with their views, so the module keeps the
    // distances when its panels are built again and in its file.
    VXLModuleManager::lock();
    for (VXLModuleControl* description : module->controls)
        description->y += dy;
    VXLModuleManager::unlock();
    markChanged(module);
    // The controls keep their distance from the top edge.
    uibackground->resize(static_cast<int>(width), static_cast<int>(height));
    uibackground->applyOffsetToAllSubViewsPosition(QPointF(0, dy));
    uibackground->checkAllSubViewsPosition();
    uibackground->update();
    if (VXLModuleWindow* moduleWindow = windowOf(module)) {
        // Width and height change while x and y of the flipped rectangle stay, so the edge that y
        // measures keeps its place on the screen.
        const QRectF was = Ky3Window::flipScreenRect(QRectF(moduleWindow->geometry()));
        moduleWindow->setFrameToAll(QRectF(was.x(), was.y(), width, height));
        moduleWindow->applyOffsetToAllSubViewsPosition(QPointF(0, dy));
        moduleWindow->checkAllSubViewsPosition();
    }
}

// Writes all of the page's attributes whichever one changed. The widgets must therefore show this
// module's values already, which is why handlers do not call it while filling is set.
void VXLMEditorController::moduleAttributesChanged()
{
    VXLModule* module = selectionToModule();
    if (module == nullptr)
        return;
    module->autoflush = moduleAutoFlushMode->isChecked();
    module->resetDirectKeyPaused = moduleResetDirectKeysWhenPaused->isChecked();
    const bool contextual = moduleLayerContextual->isChecked();
    VXLModuleWindow* moduleWindow = windowOf(module);
    // The window is told only about a real change, since this method also runs for the other boxes
    // and the colour.
    if (contextual != module->layerContextual) {
        module->layerContextual = contextual;
        if (moduleWindow != nullptr) {
            VXLModuleManager::lock();
            moduleWindow->contextualModeChanged();
            VXLModuleManager::unlock();
        }
    }
    const QColor rgb = titleBarColourValue.toRgb();
    module->titleBarR = static_cast<float>(rgb.redF());
    module->titleBarG = static_cast<float>(rgb.greenF());
    module->titleBarB = static_cast<float>(rgb.blueF());
    if (moduleWindow != nullptr)
        moduleWindow->update();
    uibackground->update();
    markChanged(module);
}

// Receives the dialog's choice. An invalid colour is ignored, and the alpha is forced to 1 because
// the module keeps only red, green and blue.
void VXLMEditorController::setTitleBarColour(const QColor& colour)
{
    if (!colour.isValid())
        return;
    titleBarColourValue = colour.toRgb();
    titleBarColourValue.setAlphaF(1.0f);
    showTitleBarColour();
    if (!filling)
        moduleAttributesChanged();
}

void VXLMEditorController::showTitleBarColour()
{
    moduleTitleBarColor->setStyleSheet(QString("background-color: %1;").arg(titleBarColourValue.name(QColor::HexRgb)));
}

// open does not block, so the dialog deletes itself on closing. colorSelected comes only when a
// colour is accepted; cancelling leaves the module as it is.
void VXLMEditorController::chooseTitleBarColour()
{
    auto* dialog = new QColorDialog(titleBarColourValue, window);
    dialog->setObjectName("titleBarColourDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QColorDialog::colorSelected, this, &VXLMEditorController::setTitleBarColour);
    dialog->open();
}

// Only marks the module. The text stays in the widgets until the next flushPagesInto, so code that
// needs the current text has to flush first.
void VXLMEditorController::controlTextDidChange()
{
    VXLModule* module = selectionToModule();
    if (module == nullptr || filling)
        return;
    markChanged(module);
}

void VXLMEditorController::flushUIToData() { flushPagesInto(selectionToModule()); }

// Takes the module as a parameter because the selection may already have moved on. The pages must
// still show that module's texts, or they would overwrite another's. It does not mark the module
// as changed; the edit handlers did that while typing.
void VXLMEditorController::flushPagesInto(VXLModule* module)
{
    if (module == nullptr)
        return;
    module->description = fromQString(info_description->toPlainText());
    module->shortDescription = fromQString(info_shortDescription->text());
    module->author = fromQString(info_author->text());
    module->version = fromQString(info_version->text());
    scriptPageToModule(module);
}

// Fills the widgets from the selected module and overwrites what was typed there, so callers flush
// first when the pages hold changes to keep.
void VXLMEditorController::updateAll()
{
    reloadLists();
    addModuleButton->setEnabled(true);
    // The list was just reloaded, so the selected row and the manager's vector agree here.
    VXLModule* module = VXLModuleManager::modules.empty() ? nullptr : selectionToModule();
    filling = true;
    if (module != nullptr) {
        mainTabView->setCurrentIndex(0);
        removeModuleButton->setEnabled(true);
        duplicateModuleButton->setEnabled(true);
        windowWidthField->setText(QString::number(static_cast<int>(module->windowWidth)));
        windowHeightField->setText(QString::number(static_cast<int>(module->windowHeight)));
        moduleAutoFlushMode->setChecked(module->autoflush);
        moduleResetDirectKeysWhenPaused->setChecked(module->resetDirectKeyPaused);
        moduleLayerContextual->setChecked(module->layerContextual);
        titleBarColourValue = QColor::fromRgbF(module->titleBarR, module->titleBarG, module->titleBarB, 1.0f);
        showTitleBarColour();
        uibackground->resize(static_cast<int>(module->windowWidth), static_cast<int>(module->windowHeight));
        uibackground->updateAllForModule(module);
        uibackground->setTitle(utf8(module->name));
        uibackground->update();
        info_description->setPlainText(toQString(module->description));
        info_shortDescription->setText(toQString(module->shortDescription));
        info_author->setText(toQString(module->author));
        info_version->setText(toQString(module->version));
        scriptPageFromModule(module);
    } else {
        // With no module selected the panel gives up the controls it showed, and the actions that
        // need a module are disabled.
        uibackground->updateAllForModule(nullptr);
        mainTabView->setCurrentIndex(1);
        removeModuleButton->setEnabled(false);
        duplicateModuleButton->setEnabled(false);
    }
    // Set to false, not back to an earlier value, so a caller that had set filling itself finds it
    // cleared after this call.
    filling = false;
    updateObjAttr();
    showRestartNote();
}

// Called every 100 ms. It is where changes flagged elsewhere reach the widgets, so a flag takes
// effect after at most about one tick.
void VXLMEditorController::editorPeriodical()
{
    showRestartNote();
    if (screenNoticesShown)
        showScreenNotices();
    if (updateAllAndModuleMenu) {
        // Cleared before the work, so a request made during updateAll is kept for the next tick.
        // The menu's own flag goes too, since the menu is rebuilt here anyway.
        updateAllAndModuleMenu = false;
        updateModuleMenu = false;
        updateAll();
        updateShowModuleMenu();
    }
    // exchange reads and clears the flag in one step, so a request set between the two cannot be
    // lost.
    if (updateModuleMenu.exchange(false))
        updateShowModuleMenu();
}

// Checked on each tick as well as in updateAll, because a module can start or stop without any
// change in the editor.
void VXLMEditorController::showRestartNote()
{
    VXLModule* module = selectionToModule();
    restartNote->setVisible(module != nullptr && module->currentState != vxl_ModuleStopped);
}

void VXLMEditorController::show()
{
    // A window already open keeps its pages as they are; filling them again would overwrite text
    // being typed.
    if (!window->isVisible())
        updateAll();
    bringWindowToFront();
}

void VXLMEditorController::bringWindowToFront()
{
    window->show();
    window->raise();
    window->activateWindow();
    refreshKeywordBrowser();
}

void VXLMEditorController::refreshKeywordBrowser()
{
    if (VXLScriptKeywordBrowserController* browser = VXLScriptKeywordBrowserController::sharedController())
        browser->updateButtons();
}

// Describes the editor to findInsertState by page names. Without an inspector both inner tabs stay
// empty, which rules out connecting.
VXLEditorPages VXLMEditorController::pages()
{
    const auto shown = [](QWidget* page) { return page != nullptr ? page->objectName().toStdString() : std::string(); };
    VXLEditorPages result;
    result.windowVisible = window != nullptr && window->isVisible();
    result.mainTab = shown(mainTabView->currentWidget());
    result.editorTab = shown(editorTabView->currentWidget());
    if (inspector != nullptr) {
        // The output map is always on the inspector's page of one control.
        result.attrConnScriptTab = "2";
        // Tab indexes start at 0 and the identifiers at 1, so the second tab, index 1, is reported
        // as "2", the value that allows connecting.
        result.objectAttrTab = std::to_string(inspector->objectAttrTabView->currentIndex() + 1);
    }
    return result;
}

// Inserting through the cursor replaces any text selected in the script.
void VXLMEditorController::insertIntoScript(const std::string& keyword)
{
    // Typed at the cursor: the text's change marks the module as typing does.
    scriptController->textCursor().insertText(QString::fromStdString(keyword));
}

void VXLMEditorController::connectKeyword(const std::string& keyword)
{
    if (inspector != nullptr)
        inspector->setDestKeyword(QString::fromStdString(keyword));
}

// --- Menus and errors ------------------------------------------------------------------------

QWidget* VXLMEditorController::keyWindow() const
{
    // While the menus' window is active, the window used before it counts as the key window.
    // Otherwise choosing a command from the menu would lose the module it is meant for.
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active == menusWindow)
        return lastKeyWindow;
    return active;
}

// Notes each top-level window that becomes active, except the menus' window, for keyWindow. Child
// widgets receive the event too and are passed over. The event goes on to the base class and is
// not swallowed.
bool VXLMEditorController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget != menusWindow)
            lastKeyWindow = widget;
    }
    return QObject::eventFilter(watched, event);
}

// The editor's window stands for the module selected in its list, a module window for its own
// module, and any other window for none.
VXLModule* VXLMEditorController::selectedWindowToModule()
{
    QWidget* key = keyWindow();
    if (key == nullptr)
        return nullptr;
    if (key == window)
        return selectionToModule();
    // inherits compares the class name, which makes the static_cast below valid.
    if (key->inherits("VXLModuleWindow"))
        return static_cast<VXLModuleWindow*>(key)->windowModule();
    return nullptr;
}

VXLMEditorController::MenuState VXLMEditorController::validateMenuItem(const std::string& action)
{
    MenuState state;
    if (action == "paste") {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        state.enabled = data != nullptr && data->hasFormat(VXLModuleControl::pasteboardMimeType);
    } else if (action == "copy" || action == "cut") {
        state.enabled = VXLCtrl::nSelected() != 0;
    } else if (action.rfind("setWorkspace", 0) == 0 && action.size() == 13 && action[12] >= '1' && action[12] <= '8') {
        // The digit at index 12 follows the twelve letters of "setWorkspace", and workspaces count
        // from 0: "setWorkspace3" is checked when currentWorkSpace is 2.
        state.checked = currentWorkSpace == action[12] - '1';
    } else if (action == "restartScript" || action == "stopScript") {
        state.enabled = selectedWindowToModule() != nullptr;
    } else if (action == "resyncScript") {
        state.enabled = selectedWindowToModule() != nullptr && isScriptPageKey();
    } else if (action == "saveAllModules") {
        // Follows the modified mark that setDocumentEdited keeps on the window.
        state.enabled = window->isWindowModified();
    }
    return state;
}

void VXLMEditorController::showScriptError(const std::u16string& module, int scriptType, int line)
{
    PexaUniString name;
    // The length has to be set first, because the loop writes straight into ustring.
    name.set_length(static_cast<int>(module.size()));
    for (std::size_t i = 0; i < module.size(); ++i)
        name.ustring[i] = static_cast<uint16_t>(module[i]);
    showScriptError(name, scriptType, line);
}

// Brings the user from an error to its line. A name that matches no module, say one renamed since
// the error, is ignored, and the editor stays as it is.
void VXLMEditorController::showScriptError(const PexaUniString& moduleName, int scriptType, int line)
{
    VXLModule* module = nameToModule(moduleName);
    if (module == nullptr)
        return;
    // What the pages hold is stored before they show the module again.
    flushUIToData();
    selectModule(module);
    updateAll();
    // Tab 1 is the script page; the handler and line are chosen after the pages were filled, since
    // updateAll would refill the script page.
    editorTabView->setCurrentIndex(1);
    // The window opens (or comes to the front, over the error window) before
    // the line is selected: the page then has its size to show the line in.
    bringWindowToFront();
    scriptPageShowError(scriptType, line);
    scriptController->setFocus();
}

// --- Editor services -------------------------------------------------------------------------

void VXLMEditorController::setDocumentEdited(bool edited)
{
    // A call from another thread is queued with the window as its context object, so Qt drops it
    // if the window is deleted first; the lambda holds only the window, not the controller.
    if (window == nullptr)
        return;
    // The window changes on the GUI thread only.
    if (QThread::currentThread() != window->thread())
        QMetaObject::invokeMethod(window, [w = window, edited] { w->setWindowModified(edited); }, Qt::QueuedConnection);
    else
        window->setWindowModified(edited);
}

// Goes through keyWindow, so it stays true while the user picks a command in the menus' window.
bool VXLMEditorController::isEditorKeyWindow() { return window != nullptr && keyWindow() == window; }

void VXLMEditorController::updateObjAttr() { inspector->updateObjAttr(); }

// The three snap settings are read straight from the widgets; they are not stored in a module, and
// the spacings are passed on as typed, unchecked.
bool VXLMEditorController::snapGridEnabled() { return snapgrid_enabled->isChecked(); }

std::string VXLMEditorController::snapGridXText() { return snapgrid_x->text().toStdString(); }

std::string VXLMEditorController::snapGridYText() { return snapgrid_y->text().toStdString(); }

void VXLMEditorController::setGroupNameField(const PexaUniString& name) { attr_group_GroupName->setText(toQString(name)); }

// --- The script page -------------------------------------------------------------------------

void VXLMEditorController::scriptPageToModule(VXLModule* module)
{
    // The page stores into the module the editor names: this one.
    VXLModule* const was = flushTarget;
    // Makes selectionToModule answer with this module while the page stores its text. The earlier
    // value is put back afterwards, so a nested call does not lose the outer target.
    flushTarget = module;
    scriptController->UItoScript();
    flushTarget = was;
}

// The module is not passed on, so the selection must already name the module to show when this is
// called.
void VXLMEditorController::scriptPageFromModule(VXLModule*) { scriptController->scriptToUI(); }

void VXLMEditorController::scriptPageShowError(int scriptType, int line)
{
    scriptController->showScriptError(scriptType, line);
}

bool VXLMEditorController::isScriptPageKey()
{
    return isEditorKeyWindow() && editorTabView->currentWidget() != nullptr &&
           editorTabView->currentWidget()->objectName() == "2";
}

// --- The online library window ---------------------------------------------------------------

VXLOnlineLibraryController* VXLMEditorController::makeOnlineLibrary()
{
    // Made at the first request and then kept, so later calls show the same window; the destructor
    // deletes it.
    if (onlineLibraryController == nullptr) {
        onlineLibraryController = new VXLOnlineLibraryController();
        onlineLibraryController->setEditorHooks(this);
    }
    return onlineLibraryController;
}

void VXLMEditorController::showOnlineLibrary() { makeOnlineLibrary()->show(); }

// Drops the editor's hold on a module about to be replaced: the selected controls, the panel, the
// list's selection and the module's window.
void VXLMEditorController::moduleWillBeReplaced(VXLModule* module)
{
    VXLCtrl::deselectAll();
    if (module != nullptr && selectionToModule() == module) {
        uibackground->updateAllForModule(nullptr);
        const bool wasFilling = filling;
        // With filling set, clearing the selection does not store the pages into the module that
        // is going away.
        filling = true;
        moduleTableView->clearSelection();
        filling = wasFilling;
    }
    moduleWindowWillClose(module);
}

void VXLMEditorController::moduleInstalled(VXLModule* module)
{
    reloadLists();
    updateAll();
    updateShowModuleMenu();
    if (module != nullptr) {
        // Sees to the module's window first; windowOf may still give null, so the result is tested
        // before it is shown.
        checkWindowReadyForModule(module);
        if (VXLModuleWindow* moduleWindow = windowOf(module)) {
            moduleWindow->show();
            moduleWindow->raise();
        }
    }
    // The arrangement into the current workspace (kept in memory).
    if (workspaces != nullptr)
        workspaces->saveWorkspaceState();
}

// --- The script tool windows -----------------------------------------------------------------

void VXLMEditorController::makeToolWindows()
{
    // Each window is made only when no shared one exists, so a repeated call adds nothing. Those
    // made here go into toolWindows for the destructor to delete.
    if (VXLScriptOutputController::sharedScriptOutputController() == nullptr)
        toolWindows.push_back(new VXLScriptOutputController());
    if (VXLScriptErrorsController::sharedScriptErrorsController() == nullptr)
        toolWindows.push_back(new VXLScriptErrorsController());
    if (VXLScriptKeywordBrowserController::sharedController() == nullptr)
        toolWindows.push_back(new VXLScriptKeywordBrowserController());
    // Set outside the test above, so a window that existed before also gets this editor as its
    // target.
    if (VXLScriptKeywordBrowserController* browser = VXLScriptKeywordBrowserController::sharedController())
        browser->setTarget(this);
    if (VXLScriptErrorsController* errors = VXLScriptErrorsController::sharedScriptErrorsController())
        errors->setTarget(this);
}
