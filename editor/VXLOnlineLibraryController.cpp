/*
 * Shows the local modules beside a private and a public online directory, and installs, shares and
 * unshares modules through the network client. A directory reply is parsed on one loader thread
 * per library, which leaves the rows under libraryLock; a GUI timer takes them over, and filtering
 * and sorting then build the rows the table shows. Array index 1 stands for the public library and
 * 0 for the private one throughout. Table rows are used as indexes into the shown rows or the
 * module list, so a table must be refilled whenever its list changes. One install, share or
 * unshare runs at a time, while directory loads run beside it.
 */
#include "VXLOnlineLibraryController.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PexaSafeFile.h"
#include "VXLCtrl.h"
#include "VXLCtrlSupport.h"
#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleFolders.h"
#include "VXLModuleManager.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"

// The number of the column last clicked, handed to the rows' lessThan. It is static, so the order
// is common to both libraries and to every controller.
int VXLOnlineLibraryController::vxl_libSortMode = 0;
// Called on the loader threads, possibly for both libraries at once, so a replacement must not
// touch widgets or unguarded shared state.
VXLOnlineLibraryController::DirectoryParser VXLOnlineLibraryController::directoryParser =
    VXLOnlineLibraryProtocol::parseDirectory;

namespace {

// The first controller constructed and still alive, or null; a later controller does not take its
// place.
VXLOnlineLibraryController* shared = nullptr;

const char* const addressKey = "VXL_ONLINE_LIBRARY_ADDRESS";
const char* const onlineNameKey = "VXL_ONLINE_LIBRARY_NAME";
const char* const administratorModeKey = "VXL_ONLINE_LIBRARY_ADMINISTRATOR";
// The administrator key lives beside the user defaults in a file of its own
// that only the user may read.
const char* const administratorKeyFile = "OnlineLibraryKey";

std::string keyPath()
{
    // Defaults at "/home/u/settings" give "/home/u/OnlineLibraryKey"; a path without a slash gives
    // "./OnlineLibraryKey".
    const std::string defaults = VexaloUserDefaults::standardUserDefaults().path();
    const std::size_t slash = defaults.rfind('/');
    return (slash == std::string::npos ? std::string(".") : defaults.substr(0, slash)) + "/" + administratorKeyFile;
}

QString readKey()
{
    // A file that cannot be opened reads as an empty key, which fits writeKey removing the file
    // when the key is empty. At most 4096 bytes are taken.
    std::FILE* file = std::fopen(keyPath().c_str(), "rb");
    if (file == nullptr)
        return QString();
    char buffer[4096];
    const std::size_t size = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    return QString::fromUtf8(buffer, static_cast<qsizetype>(size));
}

// The key written (through a temporary file and a rename) into a file of mode
// 0600; an empty key removes the file.
bool writeKey(const QString& key)
{
    const std::string path = keyPath();
    // A file that is already absent counts as removed, so saving settings without a key succeeds
    // the first time as well.
    if (key.isEmpty())
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    // The new file takes the mode of the one it replaces: make that one the user's alone first.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // The mode given to open applies only when it creates the file, so one that already exists
    // needs fchmod. The file is opened without truncation, which keeps the old key in place until
    // the new one is written.
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        if (fd >= 0)
            ::close(fd);
        std::fprintf(stderr, "Vexalo - the online library's administrator key cannot be stored in %s: %s\n",
                     path.c_str(), std::strerror(errno));
        return false;
    }
    ::close(fd);
    const QByteArray bytes = key.toUtf8();
    if (!PexaSafeFile::write_whole(path, [&](std::FILE* file) {
            return std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file) ==
                   static_cast<std::size_t>(bytes.size());
        })) {
        std::fprintf(stderr, "Vexalo - the online library's administrator key cannot be stored in %s: %s\n",
                     path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Column identifiers of the library tables, in their order.
const char* const columnIds[] = {"name", "author", "version", "description", "date"};

QString storedString(VexaloUserDefaults& defaults, const char* key)
{
    // A missing value and a value of another type both read as an empty string. The text from
    // plist_get_string_val is a copy that the caller has to free.
    VexaloPlist value = defaults.objectForKey(key);
    if (!value || plist_get_node_type(value.get()) != PLIST_STRING)
        return QString();
    char* text = nullptr;
    plist_get_string_val(value.get(), &text);
    QString out = QString::fromUtf8(text != nullptr ? text : "");
    std::free(text);
    return out;
}

bool storeString(VexaloUserDefaults& defaults, const char* key, const QString& text)
{
    // The property list node lives only for this call; the result tells whether the defaults
    // accepted the value.
    VexaloPlist value(plist_new_string(text.toUtf8().constData()));
    return defaults.setObject(value.get(), key);
}

// No editor: the module menu and the workspace through the editor services.
class BuiltInHooks : public VXLOnlineLibraryEditorHooks {
public:
    // Without an editor there are no pending edits to move into the module.
    void flushUIToData() override {}
    // Runs while the old module still exists, so that the control selection is dropped before the
    // module and its controls go.
    void moduleWillBeReplaced(VXLModule*) override { VXLCtrl::deselectAll(); }
    void moduleInstalled(VXLModule*) override
    {
        VXLModuleEditorServices::get().updateShowModuleMenu();
        VXLModuleEditorServices::get().saveWorkspaceState();
    }
};

// The module keys an installed module must have.
bool isModuleDictionary(plist_t dict)
{
    // Requires a dictionary with an array under "CONTROLS" and an item of whatever type under
    // "SCRIPT_INIT". Nothing inside them is examined here.
    if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT)
        return false;
    plist_t controls = plist_dict_get_item(dict, "CONTROLS");
    return controls != nullptr && plist_get_node_type(controls) == PLIST_ARRAY &&
           plist_dict_get_item(dict, "SCRIPT_INIT") != nullptr;
}

VXLModule* localModuleNamed(const QString& name)
{
    // The first module whose name matches by VXLModuleFolders::sameName, the comparison used both
    // for the replace question and for the replacement itself. Null when none matches.
    const PexaUniString wanted = VXLCtrlSupport::fromQString(name);
    for (VXLModule* module : VXLModuleManager::modules)
        if (VXLModuleFolders::sameName(module->name, wanted))
            return module;
    return nullptr;
}

QTableWidget* makeTable(const QStringList& headers)
{
    // Whole rows are selected and one at a time, which is why the selection readers need only the
    // first selected item. Cells cannot be edited, so a table never differs from the list behind
    // it through typing.
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

}  // namespace

VXLOnlineLibrarySettings VXLOnlineLibrarySettings::load()
{
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    VXLOnlineLibrarySettings settings;
    settings.address = storedString(defaults, addressKey);
    settings.onlineName = storedString(defaults, onlineNameKey);
    settings.administratorKey = readKey();
    VexaloPlist mode = defaults.objectForKey(administratorModeKey);
    // A stored value that is no boolean is ignored and the struct's default stays.
    if (mode && plist_get_node_type(mode.get()) == PLIST_BOOLEAN) {
        uint8_t on = 0;
        plist_get_bool_val(mode.get(), &on);
        settings.administratorMode = on != 0;
    }
    return settings;
}

bool VXLOnlineLibrarySettings::save() const
{
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    VexaloPlist mode(plist_new_bool(administratorMode ? 1 : 0));
    // In this and the next steps the store call stands before "&& saved", so that one failure does
    // not keep the remaining settings from being written. The result is true only when all four
    // were stored.
    bool saved = storeString(defaults, addressKey, address);
    saved = storeString(defaults, onlineNameKey, onlineName) && saved;
    saved = writeKey(administratorKey) && saved;
    return defaults.setObject(mode.get(), administratorModeKey) && saved;
}

VXLOnlineLibraryController::VXLOnlineLibraryController(QWidget* parent)
    : QWidget(parent), builtInHooks(std::make_unique<BuiltInHooks>())
{
    hooks = builtInHooks.get();
    setWindowTitle(tr("Online Library"));

    moduleTableView = makeTable({tr("Local Modules")});
    const QStringList headers = {tr("Name"), tr("Author"), tr("Version"), tr("Description"), tr("Date")};
    onlineModulePrivateTableView = makeTable(headers);
    onlinePublicModuleTableView = makeTable(headers);
    libraryTab = new QTabWidget;
    // The order of the tabs matters: selectLibrary takes index 1 as the public library.
    libraryTab->addTab(onlineModulePrivateTableView, tr("Private Library"));
    libraryTab->addTab(onlinePublicModuleTableView, tr("Public Library"));

    installButton = new QPushButton(tr("Install"));
    shareButton = new QPushButton(tr("Share"));
    unshareButton = new QPushButton(tr("Unshare"));
    refreshButton = new QPushButton(tr("Refresh"));
    settingsButton = new QPushButton(tr("Settings..."));
    searchField = new QLineEdit;
    searchField->setPlaceholderText(tr("Search"));
    searchField->setClearButtonEnabled(true);
    progressIndicator = new QProgressBar;
    // A range of 0 to 1 shows an idle bar; startProgressTime sets 0 to 0, which Qt draws as a busy
    // indicator.
    progressIndicator->setRange(0, 1);
    progressIndicator->setTextVisible(false);
    progressIndicator->setMaximumWidth(120);
    descriptionField = new QPlainTextEdit;
    descriptionField->setReadOnly(true);
    descriptionField->setMaximumHeight(90);
    serverLabel = new QLabel;
    // The status line names the library's modules and what its server
    // answered: shown as they are, never taken for markup.
    serverLabel->setTextFormat(Qt::PlainText);

    auto* top = new QHBoxLayout;
    top->addWidget(serverLabel, 1);
    top->addWidget(searchField);
    top->addWidget(progressIndicator);
    auto* lists = new QHBoxLayout;
    lists->addWidget(moduleTableView, 1);
    lists->addWidget(libraryTab, 3);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {shareButton, unshareButton, installButton, refreshButton})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(settingsButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(lists, 1);
    layout->addWidget(descriptionField);
    layout->addLayout(buttons);
    resize(820, 480);

    confirmReplacePanel = makePanel(
        tr("The library already holds a module of this name. Do you want to replace it?"), true);
    cannotReplacePannel = makePanel(tr("You are not allowed to replace this module of the library."), false);
    fillFieldPanel = makePanel(
        tr("Please fill in the module's description, short description, author and version before sharing it."),
        false);
    cannotUnsharePanel = makePanel(tr("You are not allowed to remove this module from the library."), false);
    installReplacePanel = makePanel(
        tr("A local module of this name exists. Do you want to replace it with the module of the library?"), true);
    // The panels are opened without waiting, so the action goes on from the accepted signal. The
    // row to install was kept in installing when the question was asked.
    connect(installReplacePanel, &QMessageBox::accepted, this, [this] { doInstallModule(); });
    connect(confirmReplacePanel, &QMessageBox::accepted, this, [this] {
        // The second half of a share: the first post went out with overwrite false and the library
        // asked for confirmation. The module is taken from the table again, and postModule ignores
        // a null one.
        postModule(selectedModule(), true);
        launchLoadPublicLibrary(publicMode);
    });
    makeSettingsPanel();

    connect(installButton, &QPushButton::clicked, this, [this] { install(); });
    connect(shareButton, &QPushButton::clicked, this, [this] { share(); });
    connect(unshareButton, &QPushButton::clicked, this, [this] { unshare(); });
    connect(refreshButton, &QPushButton::clicked, this, [this] { refreshDirectory(); });
    connect(settingsButton, &QPushButton::clicked, this, [this] { showSettings(); });
    connect(searchField, &QLineEdit::textChanged, this, [this] { filterChanged(); });
    // Connected after the tabs were added, so adding them does not call selectLibrary.
    connect(libraryTab, &QTabWidget::currentChanged, this, [this](int index) { selectLibrary(index); });
    for (QTableWidget* table : {moduleTableView, onlinePublicModuleTableView, onlineModulePrivateTableView})
        connect(table, &QTableWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    for (QTableWidget* table : {onlinePublicModuleTableView, onlineModulePrivateTableView})
        connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this,
                [this](int column) { sortByColumn(column); });
    // Up to 200 ms pass between a parsed directory and its display. The timer is not started until
    // the window is first shown.
    timer.setInterval(200);
    connect(&timer, &QTimer::timeout, this, [this] { onlineLibraryTimer(); });

    // Comes after the widgets are built, because it writes the server label and updates the
    // buttons, which read both tables' selections.
    applySettings(VXLOnlineLibrarySettings::load());
    if (shared == nullptr)
        shared = this;
}

// The loaders use this object's lock, flags and rows, and destroying a joinable std::thread ends
// the program, so both are joined before the members go. Another controller's registration as the
// shared one is left alone.
VXLOnlineLibraryController::~VXLOnlineLibraryController()
{
    if (shared == this)
        shared = nullptr;
    // A loader only parses what arrived: it ends on its own.
    for (std::thread& loader : loaders)
        if (loader.joinable())
            loader.join();
}

VXLOnlineLibraryController* VXLOnlineLibraryController::sharedController()
{
    return shared;
}

void VXLOnlineLibraryController::setEditorHooks(VXLOnlineLibraryEditorHooks* given)
{
    // Null brings back the built-in hooks, so hooks can be called without a test. The given object
    // is not owned and must outlive its use here.
    hooks = given != nullptr ? given : builtInHooks.get();
}

QMessageBox* VXLOnlineLibraryController::makePanel(const QString& text, bool question)
{
    // The panel is a child of this window and is kept for reuse. A question offers Yes and No, a
    // warning only OK.
    auto* panel = new QMessageBox(question ? QMessageBox::Question : QMessageBox::Warning, tr("Online Library"),
                                  text, question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, this);
    panel->setWindowModality(Qt::WindowModal);
    return panel;
}

void VXLOnlineLibraryController::makeSettingsPanel()
{
    settingsPanel = new QDialog(this);
    settingsPanel->setWindowTitle(tr("Online Library Settings"));
    settingsPanel->setWindowModality(Qt::WindowModal);
    auto* address = new QLineEdit;
    address->setObjectName("address");
    address->setPlaceholderText("http://host[:port]/");
    auto* name = new QLineEdit;
    name->setObjectName("onlineName");
    auto* administrator = new QCheckBox(tr("Administrator mode"));
    administrator->setObjectName("administratorMode");
    auto* key = new QLineEdit;
    key->setObjectName("administratorKey");
    key->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout(settingsPanel);
    form->addRow(tr("Library server:"), address);
    form->addRow(tr("Online name:"), name);
    form->addRow(QString(), administrator);
    form->addRow(tr("Administrator key:"), key);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(box);
    connect(box, &QDialogButtonBox::accepted, settingsPanel, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, settingsPanel, &QDialog::reject);
    connect(settingsPanel, &QDialog::accepted, this, [this, address, name, administrator, key] {
        // A fresh struct is filled from all four fields, then stored and applied. It takes effect
        // for this session even if storing fails.
        VXLOnlineLibrarySettings settings;
        settings.address = address->text().trimmed();
        settings.onlineName = name->text();
        settings.administratorMode = administrator->isChecked();
        settings.administratorKey = key->text();
        settings.save();
        applySettings(settings);
        // Before the window was first shown there is nothing to reload, since show starts both
        // loads itself.
        if (directoryLoadedOnce) {
            launchLoadPublicLibrary(true);
            launchLoadPublicLibrary(false);
        }
    });
    // Emitted after OK and Cancel alike, so the key does not stay in the hidden field;
    // showSettings fills it in again.
    connect(settingsPanel, &QDialog::finished, this, [key] { key->clear(); });
}

void VXLOnlineLibraryController::showSettings()
{
    // The fields are found by the object names given in makeSettingsPanel. Both places must use
    // the same names, as the results are used without a null test.
    settingsPanel->findChild<QLineEdit*>("address")->setText(currentSettings.address);
    settingsPanel->findChild<QLineEdit*>("onlineName")->setText(currentSettings.onlineName);
    settingsPanel->findChild<QCheckBox*>("administratorMode")->setChecked(currentSettings.administratorMode);
    settingsPanel->findChild<QLineEdit*>("administratorKey")->setText(currentSettings.administratorKey);
    settingsPanel->open();
}

void VXLOnlineLibraryController::applySettings(const VXLOnlineLibrarySettings& settings)
{
    // The address goes to the client before the label and the buttons are refreshed, because both
    // ask the client whether it has a server.
    currentSettings = settings;
    net.setBaseAddress(settings.address);
    showServer();
    updateButtons();
}

void VXLOnlineLibraryController::showServer()
{
    // The client has no server both for an empty and for a rejected address; the stored text tells
    // the two apart. The label is shared with showStatus, so this also replaces an earlier failure
    // message.
    if (!net.hasServer())
        serverLabel->setText(currentSettings.address.isEmpty()
                                 ? tr("No library server is set: choose one in the settings.")
                                 : tr("The library server address is not valid: choose one in the settings."));
    else
        serverLabel->setText(tr("Library server: %1").arg(net.host()));
}

void VXLOnlineLibraryController::showStatus(const QString& text)
{
    serverLabel->setText(text);
}

void VXLOnlineLibraryController::show()
{
    // Only the first call starts the timer, which then keeps running. Without it, parsed
    // directories would never reach the tables.
    if (!directoryLoadedOnce) {
        timer.start();
        directoryLoadedOnce = true;
    }
    updateButtons();
    reloadLocalModules();
    // Named with its class because this method hides QWidget::show; a plain call would recurse.
    QWidget::show();
    raise();
    activateWindow();
    launchLoadPublicLibrary(true);
    launchLoadPublicLibrary(false);
}

void VXLOnlineLibraryController::refreshDirectory()
{
    launchLoadPublicLibrary(publicMode);
}

void VXLOnlineLibraryController::launchLoadPublicLibrary(bool publicLibrary)
{
    const int side = publicLibrary ? 1 : 0;
    // At most one load per library: a call during a load does nothing. The flag outlasts the
    // network reply and is cleared on failure, or when the timer has taken over the rows.
    if (!net.hasServer() || threadLoadingDirectory[side])
        return;
    threadLoadingDirectory[side] = true;
    startProgressTime();
    net.get(VXLOnlineLibraryProtocol::directoryPath(publicLibrary),
            [this, publicLibrary](bool ok, const QByteArray& body) {
                // The bar counts only the network part, so it may stop before the rows appear.
                stopProgressTime();
                if (!ok) {
                    threadLoadingDirectory[publicLibrary ? 1 : 0] = false;
                    showStatus(tr("The %1 library could not be loaded: %2.")
                                   .arg(publicLibrary ? tr("public") : tr("private"), net.lastFailure()));
                    return;
                }
                // The loading flag stays set here; the loader thread or the timer clears it.
                loaded(publicLibrary, body);
            });
}

void VXLOnlineLibraryController::loaded(bool publicLibrary, const QByteArray& body)
{
    const int side = publicLibrary ? 1 : 0;
    // The loader before ended: it cleared the loading flag or its list was
    // taken over, which both come before this load could start.
    if (loaders[side].joinable())
        loaders[side].join();
    // The previous thread was joined just above because assigning to a joinable std::thread ends
    // the program. The body is captured by value, so it outlives the network reply.
    loaders[side] = std::thread([this, side, body] {
        // The reply is parsed outside the lock; the lock only hands the rows over.
        std::vector<VXLOnlineLibraryRow> rows;
        if (directoryParser(body, rows)) {
            // The flag is set under the same lock as the swap, so when the timer clears it there
            // it has the rows that belong to it.
            std::lock_guard<std::recursive_mutex> guard(libraryLock);
            threadedLibraryRows[side].swap(rows);
            threadLibraryModified[side] = true;
        } else {
            std::fprintf(stderr, "Vexalo - the directory of the %s online library has no start or end marker\n",
                         side == 1 ? "public" : "private");
            // The timer clears the loading flag only for rows that arrived, so a damaged directory
            // must do it here. The rows loaded earlier stay as they are.
            threadLibraryDamaged[side] = true;
            threadLoadingDirectory[side] = false;
        }
    });
}

void VXLOnlineLibraryController::onlineLibraryTimer()
{
    for (bool publicLibrary : {true, false}) {
        const int side = publicLibrary ? 1 : 0;
        // exchange reads and clears the flag in one step, so each damaged load is reported once.
        // The message is shown from here because the loader thread must not touch widgets.
        if (threadLibraryDamaged[side].exchange(false))
            showStatus(tr("The %1 library could not be loaded: its directory is damaged.")
                           .arg(publicLibrary ? tr("public") : tr("private")));
        if (!threadLibraryModified[side])
            continue;
        {
            std::lock_guard<std::recursive_mutex> guard(libraryLock);
            threadLibraryModified[side] = false;
            // The swap leaves the old rows in the handover vector; the loader's next swap moves
            // them into its local vector, which frees them.
            fullLibraryRows[side].swap(threadedLibraryRows[side]);
            // Cleared after the swap, so that no new load can start before these rows are taken
            // over.
            threadLoadingDirectory[side] = false;
        }
        showServer();
        // The library not on view keeps its new rows in fullLibraryRows; selectLibrary filters and
        // shows them when its tab is chosen.
        if (publicLibrary == publicMode) {
            applyFilters();
            updateButtons();
        }
    }
}

void VXLOnlineLibraryController::applyFilters()
{
    // Rebuilds the shown rows from the complete directory each time, so shortening the search text
    // brings rows back without a request. With three rows of which two match, the table gets two,
    // and table row 1 is shown[1].
    const int side = publicMode ? 1 : 0;
    std::vector<VXLOnlineLibraryRow>& shown = publicMode ? publicLibraryRows : privateLibraryRows;
    const QString filter = searchField->text();
    shown.clear();
    for (const VXLOnlineLibraryRow& row : fullLibraryRows[side])
        if (filter.isEmpty() || row.matches(filter))
            shown.push_back(row);
    const int mode = vxl_libSortMode;
    // lessThan must be a strict ordering for every mode, as std::sort requires. Rows that compare
    // equal may come out in either order.
    std::sort(shown.begin(), shown.end(),
              [mode](const VXLOnlineLibraryRow& a, const VXLOnlineLibraryRow& b) { return a.lessThan(b, mode); });
    // The table is filled in the same step as the sort, because selectedRow uses the table's row
    // number as an index into these rows.
    fillTable(currentTable(), shown);
}

void VXLOnlineLibraryController::fillTable(QTableWidget* table, const std::vector<VXLOnlineLibraryRow>& rows)
{
    // The table's own signals are held back while it is refilled, so itemSelectionChanged does not
    // reach updateButtons. Callers therefore call updateButtons afterwards.
    const QSignalBlocker blocker(table);
    // A selected row number would point at another module after the refill, so the selection is
    // dropped.
    table->clearSelection();
    table->setRowCount(static_cast<int>(rows.size()));
    const QLocale english(QLocale::English);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const VXLOnlineLibraryRow& row = rows[static_cast<std::size_t>(i)];
        // An impossible date, such as one with month 0, leaves the cell empty; year 2020, month 5,
        // day 2 gives "2 May 2020". The English locale keeps the month names independent of the
        // system's language.
        const QDate date(row.year, row.month, row.day);
        const QString texts[] = {row.name, row.author, row.version, row.shortDescription,
                                 date.isValid() ? english.toString(date, "d MMMM yyyy") : QString()};
        // The table owns the items and deletes the one a new item replaces.
        for (int column = 0; column < 5; ++column)
            table->setItem(i, column, new QTableWidgetItem(texts[column]));
    }
}

void VXLOnlineLibraryController::filterChanged()
{
    applyFilters();
    updateButtons();
}

void VXLOnlineLibraryController::sortByColumn(int column)
{
    // The limit matches the five columns. A second click on the same column sorts the same way
    // again, as there is no reversed order.
    if (column < 0 || column >= 5)
        return;
    vxl_libSortMode = column;
    applyFilters();
    updateButtons();
}

void VXLOnlineLibraryController::selectLibrary(int index)
{
    // Set before the tab is changed: setCurrentIndex emits currentChanged, which calls this method
    // again with the same index. The tab then already matches, so the nesting ends there.
    publicMode = index == 1;
    if (libraryTab->currentIndex() != index)
        libraryTab->setCurrentIndex(index);
    applyFilters();
    updateButtons();
}

QTableWidget* VXLOnlineLibraryController::currentTable() const
{
    return publicMode ? onlinePublicModuleTableView : onlineModulePrivateTableView;
}

const VXLOnlineLibraryRow* VXLOnlineLibraryController::selectedRow() const
{
    // The result points into the shown rows and holds only until applyFilters next rebuilds them.
    // Code that needs the row later must copy it, as install does.
    const std::vector<VXLOnlineLibraryRow>& shown = shownRows(publicMode);
    const QList<QTableWidgetItem*> items = currentTable()->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int row = items.first()->row();
    // The bounds test turns a table row without a matching entry into no selection.
    if (row < 0 || row >= static_cast<int>(shown.size()))
        return nullptr;
    return &shown[static_cast<std::size_t>(row)];
}

VXLModule* VXLOnlineLibraryController::selectedModule() const
{
    const QList<QTableWidgetItem*> items = moduleTableView->selectedItems();
    if (items.isEmpty())
        return nullptr;
    // The row number indexes VXLModuleManager::modules directly, so the local table has to follow
    // the order of that list. Null when nothing is selected or the row lies beyond the list.
    const int row = items.first()->row();
    if (row < 0 || row >= static_cast<int>(VXLModuleManager::modules.size()))
        return nullptr;
    return VXLModuleManager::modules[static_cast<std::size_t>(row)];
}

void VXLOnlineLibraryController::reloadLocalModules()
{
    // Signals are held back during the refill, so the buttons are updated once at the end instead
    // of for each selection change.
    const QSignalBlocker blocker(moduleTableView);
    VXLModule* selected = selectedModule();
    moduleTableView->clearSelection();
    moduleTableView->setRowCount(static_cast<int>(VXLModuleManager::modules.size()));
    for (int i = 0; i < static_cast<int>(VXLModuleManager::modules.size()); ++i) {
        VXLModule* module = VXLModuleManager::modules[static_cast<std::size_t>(i)];
        moduleTableView->setItem(i, 0, new QTableWidgetItem(VXLCtrlSupport::toQString(module->name)));
        // The selection is found again by comparing pointers, so it follows a module to its new
        // row; the old pointer is not dereferenced here.
        if (module == selected)
            moduleTableView->selectRow(i);
    }
    updateButtons();
}

void VXLOnlineLibraryController::updateButtons()
{
    // The one place that derives the buttons and the description from the selection, the running
    // action and the settings. It has to be called after each change to one of these.
    const VXLOnlineLibraryRow* row = selectedRow();
    const bool idle = !actionRunning;
    installButton->setEnabled(idle && row != nullptr);
    // The private library can be changed only with administrator settings; installing from it
    // stays possible.
    if (!publicMode && !currentSettings.administrator()) {
        shareButton->setEnabled(false);
        unshareButton->setEnabled(false);
    } else {
        shareButton->setEnabled(idle && selectedModule() != nullptr);
        unshareButton->setEnabled(idle && row != nullptr);
    }
    // Refresh does not depend on a running action, since directory loads have their own flags.
    refreshButton->setEnabled(net.hasServer());
    descriptionField->setPlainText(row != nullptr ? row->description : QStringLiteral("No Module Selected..."));
}

void VXLOnlineLibraryController::startProgressTime()
{
    // Starts and stops are counted: two loads take the count from 0 to 2, and only the stop that
    // brings it back to 0 makes the bar idle. Each start needs one stop.
    if (progressBarCount++ == 0)
        progressIndicator->setRange(0, 0);
}

void VXLOnlineLibraryController::stopProgressTime()
{
    // The test for a positive count keeps a surplus stop from driving it below zero, where the
    // next start would not show the bar.
    if (progressBarCount > 0 && --progressBarCount == 0)
        progressIndicator->setRange(0, 1);
}

void VXLOnlineLibraryController::setActionRunning(bool running)
{
    // Set before updateButtons, which disables the three action buttons while it is true. Each
    // call with true must be followed by one with false, or the bar and the buttons stay as they
    // are.
    actionRunning = running;
    if (running)
        startProgressTime();
    else
        stopProgressTime();
    updateButtons();
}

void VXLOnlineLibraryController::install()
{
    const VXLOnlineLibraryRow* row = selectedRow();
    if (row == nullptr || actionRunning)
        return;
    // Copied, because the question leaves the event loop running and a directory load may rebuild
    // the shown rows before it is answered.
    installing = *row;
    // Compared under the safe form of the name, since installReply stores the module under that
    // form and would replace the module that has it.
    if (localModuleNamed(VXLOnlineLibraryProtocol::safeModuleName(installing.name)) != nullptr)
        installReplacePanel->open();
    else
        doInstallModule();
}

void VXLOnlineLibraryController::doInstallModule()
{
    // Tested again because this also runs when the replace question is answered, some time after
    // install made its test.
    if (actionRunning)
        return;
    setActionRunning(true);
    // The callback carries its own copy of the row, so it does not depend on what installing holds
    // when the reply arrives.
    const VXLOnlineLibraryRow row = installing;
    net.get(VXLOnlineLibraryProtocol::installPath(publicMode, row), [this, row](bool ok, const QByteArray& body) {
        // The action ends before the reply is handled, so the buttons are usable again on the
        // failure path too.
        setActionRunning(false);
        if (ok)
            installReply(row, body);
        else
            showStatus(tr("%1 was not installed: %2.").arg(row.name.left(200), net.lastFailure()));
    });
}

void VXLOnlineLibraryController::installReply(const VXLOnlineLibraryRow& row, const QByteArray& body)
{
    QByteArray inside;
    // The stages go from raw reply to marked payload, decoded text, property list and module
    // check. A failure at one of them returns before a local module is touched.
    if (!VXLOnlineLibraryProtocol::payload(body, inside)) {
        std::fprintf(stderr, "Vexalo - the module %s of the online library was not installed: its reply has no start "
                             "or end marker\n",
                     row.name.toUtf8().constData());
        showStatus(tr("%1 was not installed: the library's reply is damaged.").arg(row.name.left(200)));
        return;
    }
    const QString text = VXLOnlineLibraryProtocol::decodeString(inside);
    VexaloPlist dict = VexaloPropertyList::fromXML(text.toUtf8().toStdString());
    if (!dict || !isModuleDictionary(dict.get())) {
        std::fprintf(stderr, "Problem while decoding module data : %s\n",
                     !dict ? "the text is no property list" : "the property list is no module");
        std::fprintf(stderr, "Vexalo - the module %s of the online library was not installed\n",
                     row.name.toUtf8().constData());
        showStatus(tr("%1 was not installed: what the library sent is no module.").arg(row.name.left(200)));
        return;
    }
    // Pending edits are moved into the modules before the list changes, while the module they
    // belong to still exists.
    hooks->flushUIToData();
    const PexaUniString name = VXLCtrlSupport::fromQString(VXLOnlineLibraryProtocol::safeModuleName(row.name));
    // Looked up again, as the module list may have changed while the request was running.
    if (VXLModule* old = localModuleNamed(VXLCtrlSupport::toQString(name))) {
        // The hook comes before the removal, so it can still use the module; after remove the
        // pointer must not be used.
        hooks->moduleWillBeReplaced(old);
        VXLModuleManager::remove(old);
    }
    VXLModule* module = VXLModuleManager::newModule(name);
    VXLModuleManager::renameModule(module, name);
    // The module's data is filled in under the module lock, so code that takes the lock does not
    // meet a half-filled module.
    VXLModuleManager::lock();
    module->initWithLocalDataStruct(dict.get(), false);
    VXLModuleManager::unlock();
    // Sorting moves modules to other indexes, so the local table is reloaded after it.
    VXLModuleManager::sortModules();
    // A failed save is only logged: the module stays installed in memory, and the table and the
    // hooks still learn of it.
    if (!module->save())
        std::fprintf(stderr, "Vexalo - the installed module %s is not stored yet\n",
                     VXLCtrlSupport::toQString(module->name).toUtf8().constData());
    reloadLocalModules();
    // Called last, when the module is filled, sorted in and listed; the built-in hook then updates
    // the module menu and captures the workspace.
    hooks->moduleInstalled(module);
}

void VXLOnlineLibraryController::share()
{
    VXLModule* module = selectedModule();
    if (module == nullptr || actionRunning)
        return;
    // Comes before the test of the fields, so that text just typed in the editor counts and is
    // what gets sent.
    hooks->flushUIToData();
    if (module->description.length == 0 || module->shortDescription.length == 0 || module->author.length == 0 ||
        module->version.length == 0) {
        fillFieldPanel->open();
        return;
    }
    // The first attempt does not overwrite. If the library answers that confirmation is needed,
    // processResult opens the question, and Yes posts again with overwrite true.
    postModule(module, false);
}

void VXLOnlineLibraryController::postModule(VXLModule* module, bool overwrite)
{
    // Null can arrive from the replace question, when no local module is selected any more.
    if (module == nullptr || actionRunning)
        return;
    if (currentSettings.onlineName.isEmpty()) {
        std::fprintf(stderr, "Vexalo - no online name is set: the module is not shared\n");
        return;
    }
    VexaloPlist dict(plist_new_dict());
    // The lock covers only the copy into the dictionary; the XML is made from that copy after the
    // lock is released.
    VXLModuleManager::lock();
    module->copyToLocalDataStruct(dict.get());
    VXLModuleManager::unlock();
    VXLOnlineLibraryProtocol::Upload upload;
    upload.onlineName = currentSettings.onlineName;
    upload.name = VXLCtrlSupport::toQString(module->name);
    upload.shortDescription = VXLCtrlSupport::toQString(module->shortDescription);
    upload.description = VXLCtrlSupport::toQString(module->description);
    upload.version = VXLCtrlSupport::toQString(module->version);
    upload.author = VXLCtrlSupport::toQString(module->author);
    upload.overwrite = overwrite;
    upload.moduleXML = QByteArray::fromStdString(VexaloPropertyList::toXML(dict.get()));
    // Set once the upload is complete, so the early returns above leave no action marked as
    // running.
    setActionRunning(true);
    net.post(VXLOnlineLibraryProtocol::sharePath(publicMode), VXLOnlineLibraryProtocol::shareBody(upload),
             [this, name = upload.name](bool ok, const QByteArray& reply) {
                 setActionRunning(false);
                 if (ok)
                     processResult(reply);
                 else
                     showStatus(tr("%1 was not shared: %2.").arg(name.left(200), net.lastFailure()));
             });
}

void VXLOnlineLibraryController::unshare()
{
    const VXLOnlineLibraryRow* row = selectedRow();
    if (row == nullptr || actionRunning)
        return;
    // An administrator identifies with the stored key, others with their encoded online name.
    const QByteArray key = currentSettings.administrator()
                               ? currentSettings.administratorKey.toUtf8()
                               : VXLOnlineLibraryProtocol::encodeString(currentSettings.onlineName);
    setActionRunning(true);
    // The row is read here to build the path, before control returns to the event loop, so the
    // pointer into the shown rows needs no copy.
    net.get(VXLOnlineLibraryProtocol::unsharePath(publicMode, *row, key), [this](bool ok, const QByteArray& reply) {
        setActionRunning(false);
        // No reply counts as done.
        processResult(ok ? reply : QByteArrayLiteral("VXLRESULT_OK"));
        // Needed for the answers that only open a panel. Where processResult has already started a
        // load, the loading flag makes this call return at once.
        launchLoadPublicLibrary(publicMode);
    });
}

void VXLOnlineLibraryController::processResult(const QByteArray& reply)
{
    // Handles the answers to both share and unshare. The panels open without waiting, so this
    // returns before the user responds.
    switch (VXLOnlineLibraryProtocol::result(reply)) {
    case VXLOnlineLibraryProtocol::Result::ok:
        launchLoadPublicLibrary(publicMode);
        break;
    case VXLOnlineLibraryProtocol::Result::confirmReplace:
        confirmReplacePanel->open();
        break;
    case VXLOnlineLibraryProtocol::Result::noPermissionUnshare:
        cannotUnsharePanel->open();
        break;
    case VXLOnlineLibraryProtocol::Result::noPermission:
        cannotReplacePannel->open();
        break;
    case VXLOnlineLibraryProtocol::Result::unknown:
        // It is not known whether the library changed, so the directory is loaded again to show
        // its present state.
        QApplication::beep();
        launchLoadPublicLibrary(publicMode);
        break;
    }
}
