// The online library window: the user's local modules beside the
// directories of the two libraries of the online module library (public and
// private), with a filter, sorting by column, and the install, share and
// unshare actions.
//
// What fails (a library that cannot be reached or answers with damage, an
// install or a share that did not happen) is said in the window's status
// line as well as in the log, until the next directory is taken over.
//
// Threads: a directory's reply arrives on the GUI thread; its body is parsed
// on a loader thread of that library (at most one load per library runs)
// into rows of its own, which it swaps into the library's thread list under
// libraryLock before it sets the modified flag; a 0.2 s timer on the GUI
// thread swaps a finished list out under the same lock. Both hold the lock
// only for those swaps, never over a parse or the network. Install, share
// and unshare are requests of the GUI thread: the window's actions are
// disabled until their reply.
//
// Settings (user defaults): the server's base address (none is built in:
// without one the window says so and loads nothing), the online name and
// administrator mode; the administrator key in a file of its own beside the
// user defaults ("OnlineLibraryKey", mode 0600). An empty key means no
// administrator mode; the key is never logged or shown, and travels in clear
// as the server's protocol has it.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VXLOnlineLibraryClient.h"
#include "VXLOnlineLibraryProtocol.h"

class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class VXLModule;

// What the library asks of the module editor around an installation.
class VXLOnlineLibraryEditorHooks {
public:
    virtual ~VXLOnlineLibraryEditorHooks() = default;
    // The editor writes what its pages hold back into the modules.
    virtual void flushUIToData() = 0;
    // module is about to be replaced: the editor drops its selection and
    // closes the module's window.
    virtual void moduleWillBeReplaced(VXLModule* module) = 0;
    // module was installed and the module list sorted: the editor reloads its
    // module list and pages, rebuilds the module menu, brings the module's
    // window to the front and stores the workspace.
    virtual void moduleInstalled(VXLModule* module) = 0;
};

struct VXLOnlineLibrarySettings {
    QString address, onlineName, administratorKey;
    bool administratorMode = false;

    // Administrator mode with a key.
    bool administrator() const { return administratorMode && !administratorKey.isEmpty(); }

    static VXLOnlineLibrarySettings load();
    // false when the user defaults could not be written.
    bool save() const;
};

class VXLOnlineLibraryController : public QWidget {
    Q_OBJECT
public:
    explicit VXLOnlineLibraryController(QWidget* parent = nullptr);
    ~VXLOnlineLibraryController() override;

    // The process's window, or null while none was made.
    static VXLOnlineLibraryController* sharedController();

    // Not owned; null: the built-in hooks (no editor: the module menu and
    // the workspace through the module editor services).
    void setEditorHooks(VXLOnlineLibraryEditorHooks* hooks);

    // Actions.
    void show();
    void install();
    void share();
    void unshare();
    void refreshDirectory();
    void filterChanged();
    void sortByColumn(int column);
    // index: 0 private, 1 public.
    void selectLibrary(int index);
    void showSettings();

    // The settings in use (after load or the settings sheet).
    const VXLOnlineLibrarySettings& settings() const { return currentSettings; }
    void applySettings(const VXLOnlineLibrarySettings& settings);

    // Internal steps, open to the tests.
    void launchLoadPublicLibrary(bool publicLibrary);
    void onlineLibraryTimer();
    void applyFilters();
    void updateButtons();
    void reloadLocalModules();
    void doInstallModule();
    void postModule(VXLModule* module, bool overwrite);
    void processResult(const QByteArray& reply);

    VXLOnlineLibraryClient& client() { return net; }
    bool publicLibrary() const { return publicMode; }
    bool loading(bool publicLibrary) const { return threadLoadingDirectory[publicLibrary ? 1 : 0]; }
    // A request of an action runs.
    bool busy() const { return actionRunning; }
    const std::vector<VXLOnlineLibraryRow>& shownRows(bool publicLibrary) const
    {
        return publicLibrary ? publicLibraryRows : privateLibraryRows;
    }
    static int sortMode() { return vxl_libSortMode; }

    // What a loader parses a directory reply with (tests put in one that
    // waits); VXLOnlineLibraryProtocol::parseDirectory unless set.
    using DirectoryParser = bool (*)(const QByteArray& reply, std::vector<VXLOnlineLibraryRow>& rows);
    static DirectoryParser directoryParser;

    QTableWidget* moduleTableView;
    QTableWidget* onlinePublicModuleTableView;
    QTableWidget* onlineModulePrivateTableView;
    QPushButton *shareButton, *unshareButton, *installButton, *refreshButton, *settingsButton;
    QPlainTextEdit* descriptionField;
    QTabWidget* libraryTab;
    QLabel* serverLabel;
    QMessageBox* confirmReplacePanel;
    QMessageBox* cannotReplacePannel;
    QMessageBox* fillFieldPanel;
    QMessageBox* cannotUnsharePanel;
    QMessageBox* installReplacePanel;
    QDialog* settingsPanel;
    QProgressBar* progressIndicator;
    QLineEdit* searchField;

private:
    QTableWidget* currentTable() const;
    const VXLOnlineLibraryRow* selectedRow() const;
    VXLModule* selectedModule() const;
    void startProgressTime();
    void stopProgressTime();
    void setActionRunning(bool running);
    void fillTable(QTableWidget* table, const std::vector<VXLOnlineLibraryRow>& rows);
    void loaded(bool publicLibrary, const QByteArray& body);
    void installReply(const VXLOnlineLibraryRow& row, const QByteArray& body);
    void makeSettingsPanel();
    // The status line: the server in use (or why there is none), or what
    // last failed.
    void showServer();
    void showStatus(const QString& text);
    QMessageBox* makePanel(const QString& text, bool question);

    VXLOnlineLibraryClient net;
    VXLOnlineLibrarySettings currentSettings;
    VXLOnlineLibraryEditorHooks* hooks;
    std::unique_ptr<VXLOnlineLibraryEditorHooks> builtInHooks;
    QTimer timer;
    std::recursive_mutex libraryLock;
    // GUI thread only.
    bool directoryLoadedOnce = false;
    bool publicMode = false;
    int progressBarCount = 0;
    bool actionRunning = false;
    // The row being installed (kept over the request and its sheet).
    VXLOnlineLibraryRow installing;

    // Per library, [0] private and [1] public.
    std::vector<VXLOnlineLibraryRow> fullLibraryRows[2];
    std::vector<VXLOnlineLibraryRow> publicLibraryRows, privateLibraryRows;
    std::vector<VXLOnlineLibraryRow> threadedLibraryRows[2];  // libraryLock
    std::atomic<bool> threadLoadingDirectory[2] = {false, false};
    std::atomic<bool> threadLibraryModified[2] = {false, false};
    // A loader found a directory it could not read (the timer says so).
    std::atomic<bool> threadLibraryDamaged[2] = {false, false};
    std::thread loaders[2];

    static int vxl_libSortMode;
};
