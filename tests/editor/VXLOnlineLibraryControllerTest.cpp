// The online library window on the binary's X server, against the test
// tree's HTTP server, with the module manager on a temporary Modules folder:
// loads and their take-over, filter and sort, the buttons, and the install,
// share and unshare flows with their sheets.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OnlineLibraryTestServer.h"
#include "StandardErrorFile.h"
#include "TestFiles.h"
#include "VXLCtrlSupport.h"
#include "VXLModule.h"
#include "VXLModuleFolders.h"
#include "VXLModuleManager.h"
#include "VXLOnlineLibraryController.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"
#include "WaitFor.h"

namespace {

using Protocol = VXLOnlineLibraryProtocol;

// Writes each hook call down as text, in order, so that a test can compare the whole sequence at
// once. The name is copied during the call, so the record stays valid when the module is replaced
// afterwards.
struct RecordingHooks : VXLOnlineLibraryEditorHooks {
    void flushUIToData() override { calls.push_back("flush"); }
    void moduleWillBeReplaced(VXLModule* module) override
    {
        calls.push_back("replace " + VXLCtrlSupport::toQString(module->name).toStdString());
    }
    void moduleInstalled(VXLModule* module) override
    {
        calls.push_back("installed " + VXLCtrlSupport::toQString(module->name).toStdString());
    }
    std::vector<std::string> calls;
};

// One directory row as a test states it. The version is missing because directory() writes "1.0"
// for every row.
struct Entry {
    QString name, author, shortDescription, description, date;
};

// Builds a directory reply: for each row a "_VXL_ROW_", five encoded fields each closed by
// "_VXL_CL_", then the date. No entries give the two markers with nothing between them, which is a
// valid empty library. The html tags lie outside the markers, so the parser has to skip them.
std::string directory(const std::vector<Entry>& entries)
{
    QByteArray body = "<html>_VXL_START_";
    for (const Entry& e : entries) {
        body += "_VXL_ROW_";
        for (const QString& text : {e.name, e.author, QString("1.0"), e.shortDescription, e.description})
            body += Protocol::encodeString(text) + "_VXL_CL_";
        // The date is the last field: it goes out as plain text, not encoded, and has no
        // "_VXL_CL_" behind it.
        body += e.date.toUtf8();
    }
    body += "_VXL_END_</html>";
    return body.toStdString();
}

// An install reply holding the module dictionary of XML text.
std::string installReply(const std::string& xml)
{
    return "_VXL_START_" + Protocol::encodeString(QString::fromStdString(xml)).toStdString() + "_VXL_END_";
}

// Fills a real module and lets it write its own dictionary, so the keys are those the program
// uses. No name is set here: when a test later finds the module as "Strobe", that name came from
// the directory row.
std::string moduleXML(const char* description)
{
    VXLModule module;
    module.description = description;
    module.author = "someone";
    module.scripts[vxl_INIT] = "x = 1\n";
    VexaloPlist dict(plist_new_dict());
    module.copyToLocalDataStruct(dict.get());
    return VexaloPropertyList::toXML(dict.get());
}

// Returns "(none)" for a missing key as well as for a value that is not a string, so a failed
// comparison shows up as text instead of a crash.
std::string stringIn(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return "(none)";
    char* text = nullptr;
    // libplist hands out a copy that the caller must free, hence the std::string made before the
    // free below.
    plist_get_string_val(node, &text);
    std::string out = text;
    std::free(text);
    return out;
}

// The member order matters. The temporary folder comes first because the environment variables are
// built from its path, and it is removed last. The server and the hooks are declared before the
// window, which uses both.
class OnlineLibraryWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(server.port(), 0);
        // The path of the user defaults is shared by the whole process, so it is kept here and put
        // back in TearDown. In between, settings are read from and written to the temporary folder
        // only.
        savedDefaults = VexaloUserDefaults::standardUserDefaults().path();
        VexaloUserDefaults::standardUserDefaults().setPath((home.path / "UserDefaults.plist").string());
        // The environment variables are members and so are already set by now; the module manager
        // therefore finds its Modules folder under the temporary one.
        VXLModuleManager::init();
        library = std::make_unique<VXLOnlineLibraryController>();
        library->setEditorHooks(&hooks);
        // Replies that come are never late, however loaded the machine.
        library->client().setTimeout(testwait::patienceMs);
        VXLOnlineLibrarySettings settings;
        settings.address = QString::fromStdString(server.base());
        settings.onlineName = "me";
        library->applySettings(settings);
    }

    void TearDown() override
    {
        // The window goes first, while the modules it lists still exist. The defaults path is put
        // back last, so anything written during the teardown still lands in the temporary folder.
        library.reset();
        VXLModuleManager::cleanup();
        VexaloUserDefaults::standardUserDefaults().setPath(savedDefaults);
    }

    // Serves both directories and shows the window, until both are taken over.
    void showWith(const std::vector<Entry>& publicRows, const std::vector<Entry>& privateRows)
    {
        // The replies must be in place before show(), which starts the loads.
        server.set("directorycomp.php", directory(publicRows));
        server.set("ky3directorycomp.php", directory(privateRows));
        library->show();
        ASSERT_TRUE(settled());
    }

    // Every load and request ended and taken over.
    bool settled()
    {
        // A load outlasts its HTTP request, because the reply must still be parsed and taken over,
        // so an idle client alone is not enough. busy() covers install, share and unshare. With
        // nothing started this is true at once, so call it after the action it should wait for.
        return QTest::qWaitFor(
            [&] { return !library->loading(true) && !library->loading(false) && !library->busy() &&
                         library->client().running() == 0; },
            testwait::patienceMs);
    }

    // Adds a module, saves it to the Modules folder and shows it in the window. With complete
    // false the description, author and version stay unset, which is what makes a share ask for
    // them. The returned pointer is the one held in VXLModuleManager::modules.
    VXLModule* localModule(const char* name, bool complete = true)
    {
        VXLModule* module = VXLModuleManager::newModule(name);
        if (complete) {
            module->description = "does things";
            module->shortDescription = "things";
            module->author = "me";
            module->version = "2";
        }
        EXPECT_TRUE(module->save());
        // Sorting moves modules to other indices, so the table is reloaded right after it;
        // selectLocal() relies on both having the same order.
        VXLModuleManager::sortModules();
        library->reloadLocalModules();
        return module;
    }

    // Row i of the local table stands for modules[i], so the module's index serves as its row. A
    // module that is not in the list leaves the selection as it was.
    void selectLocal(VXLModule* module)
    {
        for (std::size_t i = 0; i < VXLModuleManager::modules.size(); ++i)
            if (VXLModuleManager::modules[i] == module)
                library->moduleTableView->selectRow(static_cast<int>(i));
    }

    // The table of the library now selected. Ask again after selectLibrary(), since the other
    // library has a table of its own.
    QTableWidget* table() const
    {
        return library->publicLibrary() ? library->onlinePublicModuleTableView
                                        : library->onlineModulePrivateTableView;
    }

    // The names of the selected library in display order, after filter and sort, so one comparison
    // checks both.
    std::vector<QString> shownNames() const
    {
        std::vector<QString> names;
        for (const VXLOnlineLibraryRow& row : library->shownRows(library->publicLibrary()))
            names.push_back(row.name);
        return names;
    }

    // The name includes its extension, as in "Strobe.vxm". The folder follows from XDG_DATA_HOME
    // as set by the fixture.
    std::filesystem::path moduleFile(const char* name) const { return home.path / "data/vexalo/Modules" / name; }

    TempFolder home{"vexalo-library"};
    ScopedEnvironment data{"XDG_DATA_HOME", (home.path / "data").string()};
    ScopedEnvironment bundle{"VEXALO_BUNDLE", (home.path / "bundle").string()};
    std::string savedDefaults;
    OnlineLibraryTestServer server;
    RecordingHooks hooks;
    std::unique_ptr<VXLOnlineLibraryController> library;
};

TEST_F(OnlineLibraryWindowTest, OneLoadPerLibraryAtATimeAndATakeOverByTheTimer)
{
    // The public library fails while the private one succeeds, which shows that the two loads end
    // independently of each other.
    server.set("directorycomp.php", {500, "", OnlineLibraryTestServer::Mode::whole});
    server.set("ky3directorycomp.php", directory({{"Strobe", "rgb", "s", "d", "2007-01-01 10:00:00"}}));
    library->show();
    // The second show() comes while the first loads are still running and must not start more; the
    // counts of 1 below depend on it.
    library->show();
    ASSERT_TRUE(settled());
    EXPECT_EQ(server.count("directorycomp.php"), 1u);
    EXPECT_EQ(server.count("ky3directorycomp.php"), 1u);
    // The window opens on the private library, so this is the list served by ky3directorycomp.php.
    // It is an ASSERT because the next line reads a cell of row 0, which must exist.
    ASSERT_EQ(shownNames(), std::vector<QString>{"Strobe"});
    EXPECT_EQ(table()->item(0, 4)->text(), "1 January 2007");

    // The public load failed: the next refresh of that library tries again.
    server.set("directorycomp.php", directory({{"Tunnel", "x", "s", "d", "2007-01-01 10:00:00"}}));
    // Index 1 is the public library and 0 the private one. Its list is still empty, as the failed
    // load left nothing to take over.
    library->selectLibrary(1);
    EXPECT_TRUE(shownNames().empty());
    library->refreshDirectory();
    ASSERT_TRUE(settled());
    EXPECT_EQ(server.count("directorycomp.php"), 2u);
    EXPECT_EQ(shownNames(), std::vector<QString>{"Tunnel"});
}

// A parser that holds a reply naming "Held" until the test lets it go.
struct HeldParse {
    // Guards both flags below, which are shared between the thread that parses and the test's own
    // thread.
    std::mutex mutex;
    std::condition_variable changed;
    // Neither flag is ever set back, so a reply is held only until the first release(); from then
    // on parse() runs straight through for the rest of the process.
    bool entered = false, released = false;

    // The parser is installed as a static function and has no object to keep state in, so the
    // state lives in this one shared instance.
    static HeldParse& the()
    {
        static HeldParse held;
        return held;
    }
    static bool parse(const QByteArray& reply, std::vector<VXLOnlineLibraryRow>& rows)
    {
        // Names travel encoded, so the encoded form of "Held" is looked for. Other replies skip
        // the wait and go straight to the real parser.
        if (reply.contains(Protocol::encodeString("Held"))) {
            HeldParse& held = the();
            std::unique_lock<std::mutex> hold(held.mutex);
            held.entered = true;
            held.changed.notify_all();
            // The wait gives up the mutex while it blocks, so hasEntered() and release() can take
            // it meanwhile. With the predicate, a release that came first lets the parse through
            // at once.
            held.changed.wait(hold, [&] { return held.released; });
        }
        return Protocol::parseDirectory(reply, rows);
    }
    // Polled by the test from its event loop, which thus keeps serving the window and its timer
    // while the parser is blocked.
    bool hasEntered()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return entered;
    }
    void release()
    {
        std::lock_guard<std::mutex> hold(mutex);
        released = true;
        changed.notify_all();
    }
};

// A loader parses with no lock held: while the public library's reply is
// still being parsed, the private library's reply is parsed and its list
// taken over by the window's timer.
TEST_F(OnlineLibraryWindowTest, AParseInProgressHoldsUpNoOtherLibrary)
{
    showWith({{"Strobe", "a", "s", "d", "2007-01-01 10:00:00"}}, {{"Blur", "b", "s", "d", "2007-01-01 10:00:00"}});
    // Works from a destructor so that it also runs when an ASSERT leaves the test early. Without
    // the release the parsing thread would stay blocked, and without the second step later tests
    // would get the holding parser.
    struct Restore {
        ~Restore()
        {
            HeldParse::the().release();
            VXLOnlineLibraryController::directoryParser = Protocol::parseDirectory;
        }
    } restore;
    VXLOnlineLibraryController::directoryParser = HeldParse::parse;

    server.set("directorycomp.php", directory({{"Held", "a", "s", "d", "2007-01-01 10:00:00"}}));
    library->selectLibrary(1);
    library->refreshDirectory();
    // Only once the public reply is known to be stuck in its parser does a private load prove
    // anything about the two being independent.
    ASSERT_TRUE(QTest::qWaitFor([] { return HeldParse::the().hasEntered(); }, testwait::patienceMs));

    server.set("ky3directorycomp.php", directory({{"Tunnel", "c", "s", "d", "2007-01-01 10:00:00"}}));
    library->selectLibrary(0);
    library->refreshDirectory();
    // Waits for the private library alone; settled() could not become true while the public parse
    // is held.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !library->loading(false); }, testwait::patienceMs));
    EXPECT_EQ(shownNames(), std::vector<QString>{"Tunnel"});
    // The public load is still under way, so the private list really did overtake it.
    EXPECT_TRUE(library->loading(true));

    HeldParse::the().release();
    ASSERT_TRUE(settled());
    library->selectLibrary(1);
    EXPECT_EQ(shownNames(), std::vector<QString>{"Held"});
}

TEST_F(OnlineLibraryWindowTest, ABrokenDirectoryLeavesTheListAsItWas)
{
    showWith({{"Strobe", "a", "s", "d", "2007-01-01 10:00:00"}}, {});
    library->selectLibrary(1);
    // Two kinds of broken reply: status 200 with the markers in the wrong order, and a well-formed
    // directory sent with status 500. In both cases "Strobe" must stay; "Other" appearing would
    // mean that the error status was ignored.
    for (const auto& reply : {OnlineLibraryTestServer::Reply{200, "_VXL_END_ _VXL_START_"},
                              OnlineLibraryTestServer::Reply{500, directory({{"Other", "", "", "", ""}})}}) {
        server.set("directorycomp.php", reply);
        library->refreshDirectory();
        ASSERT_TRUE(settled());
        EXPECT_EQ(shownNames(), std::vector<QString>{"Strobe"});
    }
}

// A library that cannot be reached, or answers with an error or a damaged
// directory, is said in the window's status line (not only in the log),
// until a directory is taken over again.
TEST_F(OnlineLibraryWindowTest, WhatFailsIsSaidInTheStatusLine)
{
    showWith({{"Strobe", "a", "s", "d", "2007-01-01 10:00:00"}}, {});
    // Kept for the comparison further down, where a good directory must bring back exactly this
    // text in place of the error.
    const QString serverLine = library->serverLabel->text();
    EXPECT_TRUE(serverLine.startsWith("Library server: ")) << serverLine.toStdString();
    library->selectLibrary(1);
    // Needed for the reply that never comes, which ends only by this time-out. It is set after
    // showWith(), so the first loads still had the long one.
    library->client().setTimeout(500);
    using Mode = OnlineLibraryTestServer::Mode;
    // The first three cases fail in the request, the fourth only in the parser, and each must give
    // a message of its own. The texts are compared as beginnings, since the first one goes on with
    // further detail.
    const struct {
        OnlineLibraryTestServer::Reply reply;
        const char* said;
    } cases[] = {
        {{200, "", Mode::close}, "The public library could not be loaded: the online library cannot be reached"},
        {{500, "oops"}, "The public library could not be loaded: the online library answered with status 500."},
        {{200, "", Mode::hang}, "The public library could not be loaded: the online library did not answer in time."},
        {{200, "_VXL_END_ _VXL_START_"}, "The public library could not be loaded: its directory is damaged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        server.set("directorycomp.php", c.reply);
        library->refreshDirectory();
        ASSERT_TRUE(settled());
        // Runs the window's timer step by hand, so the check does not depend on when the next tick
        // comes.
        library->onlineLibraryTimer();
        EXPECT_TRUE(library->serverLabel->text().startsWith(c.said)) << library->serverLabel->text().toStdString();
        EXPECT_EQ(shownNames(), std::vector<QString>{"Strobe"});
    }
    server.set("directorycomp.php", directory({{"Tunnel", "x", "s", "d", "2007-01-01 10:00:00"}}));
    library->refreshDirectory();
    ASSERT_TRUE(settled());
    EXPECT_EQ(library->serverLabel->text(), serverLine);

    // An install that fails says so too.
    server.set("installcomp.php", {404, "gone"});
    table()->selectRow(0);
    library->install();
    ASSERT_TRUE(settled());
    // The text names the module that was selected, so the user can tell which install failed. Here
    // the whole line is compared, not just its beginning.
    EXPECT_EQ(library->serverLabel->text().toStdString(),
              "Tunnel was not installed: the online library answered with status 404.");
}

TEST_F(OnlineLibraryWindowTest, FilterAndSortByColumn)
{
    // Rows for the filter and the sorts. "RGB" is in the name of the first row but only in the
    // description of "Blur", and nowhere in "Tunnel", so the filter must look beyond the name.
    showWith({{"RGB split", "rgb lab", "b", "first", "2007-01-01 00:00:00"},
              {"Blur", "x", "a", "holds RGB", "2006-12-31 00:00:00"},
              {"Tunnel", "y", "c", "none", "2005-05-05 00:00:00"}},
             {});
    library->selectLibrary(1);
    EXPECT_EQ(shownNames(), (std::vector<QString>{"Blur", "RGB split", "Tunnel"}));
    QTest::keyClicks(library->searchField, "RGB");
    EXPECT_EQ(shownNames(), (std::vector<QString>{"Blur", "RGB split"}));
    // A click on the date header: oldest first.
    QHeaderView* header = table()->horizontalHeader();
    library->searchField->clear();
    // The header's sections lie in its viewport, so the click goes there, 5 pixels into column 4.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(4) + 5, header->height() / 2));
    EXPECT_EQ(VXLOnlineLibraryController::sortMode(), 4);
    // The order is by date, not by the text shown: 2005-05-05, 2006-12-31, 2007-01-01. Sorted as
    // text, "1 January 2007" would have come before "31 December 2006" and "5 May 2005".
    EXPECT_EQ(shownNames(), (std::vector<QString>{"Tunnel", "Blur", "RGB split"}));
    // Column 3 is the short description, whose values a, b and c belong to Blur, RGB split and
    // Tunnel.
    library->sortByColumn(3);
    EXPECT_EQ(shownNames(), (std::vector<QString>{"Blur", "RGB split", "Tunnel"}));
    // There is no column 9; the call must leave the mode at 3.
    library->sortByColumn(9);
    EXPECT_EQ(VXLOnlineLibraryController::sortMode(), 3);
    // The sort mode is static and outlives this window, so it goes back to the name column for the
    // tests that follow in the same process.
    library->sortByColumn(0);
}

TEST_F(OnlineLibraryWindowTest, ButtonsFollowTheSelectionAndTheLibrary)
{
    VXLModule* module = localModule("Mine");
    showWith({{"Pub", "a", "s", "public text", "2007-01-01 00:00:00"}},
             {{"Priv", "a", "s", "private text", "2007-01-01 00:00:00"}});
    library->show();
    ASSERT_FALSE(library->publicLibrary());
    EXPECT_EQ(library->descriptionField->toPlainText(), "No Module Selected...");
    EXPECT_FALSE(library->installButton->isEnabled());
    // With both a local module and an online row selected, only the install is open in the private
    // library. Share and unshare there need administrator rights, as the next steps show.
    selectLocal(module);
    table()->selectRow(0);
    EXPECT_EQ(library->descriptionField->toPlainText(), "private text");
    EXPECT_TRUE(library->installButton->isEnabled());
    EXPECT_FALSE(library->shareButton->isEnabled());
    EXPECT_FALSE(library->unshareButton->isEnabled());

    // Administrator mode needs its key.
    VXLOnlineLibrarySettings settings = library->settings();
    settings.administratorMode = true;
    library->applySettings(settings);
    // The mode alone changes nothing; both buttons open only once a key is set as well.
    EXPECT_FALSE(library->shareButton->isEnabled());
    settings.administratorKey = "secret";
    library->applySettings(settings);
    EXPECT_TRUE(library->shareButton->isEnabled());
    EXPECT_TRUE(library->unshareButton->isEnabled());

    settings.administratorMode = false;
    library->applySettings(settings);
    // Clicks the real tab instead of calling selectLibrary(), so the link from the tab bar to the
    // buttons is tested too.
    QTest::mouseClick(library->libraryTab->tabBar(), Qt::LeftButton, {},
                      library->libraryTab->tabBar()->tabRect(1).center());
    ASSERT_TRUE(library->publicLibrary());
    // In the public library share follows the local selection, which is still there from before.
    // Unshare needs an online row, and the public table has none selected yet.
    EXPECT_TRUE(library->shareButton->isEnabled());
    EXPECT_FALSE(library->unshareButton->isEnabled());
    table()->selectRow(0);
    EXPECT_TRUE(library->unshareButton->isEnabled());
    EXPECT_EQ(library->descriptionField->toPlainText(), "public text");
}

TEST_F(OnlineLibraryWindowTest, InstallsANewModuleIntoTheModulesFolder)
{
    showWith({{"Strobe", "a", "s", "d", "2007-01-01 00:00:00"}}, {});
    library->selectLibrary(1);
    // Registered under the full query, so the test also pins down how the name is sent: encoded,
    // as the only parameter.
    server.set("installcomp.php?name=" + Protocol::encodeString("Strobe").toStdString(),
               installReply(moduleXML("flashes")));
    table()->selectRow(0);
    QTest::mouseClick(library->installButton, Qt::LeftButton);
    // The window is busy from the click on, and the button goes off with it, so a second install
    // cannot be started over the first.
    EXPECT_TRUE(library->busy());
    EXPECT_FALSE(library->installButton->isEnabled());
    ASSERT_TRUE(settled());
    VXLModule* module = VXLModuleManager::findByName("Strobe");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(VXLCtrlSupport::toQString(module->description), "flashes");
    // The flush comes before the module is stored, so edits still held in the editor's fields are
    // not lost. There is no "replace" entry, since no local module had this name.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"flush", "installed Strobe"}));
    VexaloPlist stored;
    std::string error;
    // Reads the file back from disk: the checks above saw only the module in memory, which would
    // look right even if it had never been saved.
    ASSERT_EQ(VexaloPropertyList::readFile(moduleFile("Strobe.vxm").string(), stored, error),
              VexaloPropertyList::ReadResult::ok);
    EXPECT_EQ(stringIn(stored.get(), "DESCRIPTION"), "flashes");
    EXPECT_EQ(stringIn(stored.get(), "SCRIPT_INIT"), "x = 1\n");
    EXPECT_EQ(library->moduleTableView->rowCount(), 1);
}

TEST_F(OnlineLibraryWindowTest, ANameClashAsksThenReplacesTheLocalModule)
{
    // Differs from the library's "Strobe" only in case, and must still count as the same module.
    localModule("strobe");
    showWith({{"Strobe", "a", "s", "d", "2007-01-01 00:00:00"}}, {});
    library->selectLibrary(1);
    server.set("installcomp.php", installReply(moduleXML("new one")));
    table()->selectRow(0);

    // No: nothing asked of the server.
    library->install();
    ASSERT_TRUE(library->installReplacePanel->isVisible());
    library->installReplacePanel->button(QMessageBox::No)->click();
    // Neither opening the sheet nor answering No may start the download; it waits for the Yes.
    EXPECT_EQ(server.count("installcomp.php"), 0u);

    library->install();
    ASSERT_TRUE(library->installReplacePanel->isVisible());
    library->installReplacePanel->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(settled());
    EXPECT_EQ(server.count("installcomp.php"), 1u);
    // One module, not two: the download took the place of "strobe" and brought its own spelling of
    // the name.
    ASSERT_EQ(VXLModuleManager::modules.size(), 1u);
    EXPECT_EQ(VXLCtrlSupport::toQString(VXLModuleManager::modules[0]->name), "Strobe");
    EXPECT_EQ(VXLCtrlSupport::toQString(VXLModuleManager::modules[0]->description), "new one");
    // The editor is told of the replacement under the old name before it hears of the new module,
    // so it can let go of the old one in time.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"flush", "replace strobe", "installed Strobe"}));
    // The file name follows the module name, so a replacement that changes the case must also
    // remove the old file; otherwise both spellings would be found in the folder.
    EXPECT_FALSE(std::filesystem::exists(moduleFile("strobe.vxm")));
    EXPECT_TRUE(std::filesystem::exists(moduleFile("Strobe.vxm")));
}

TEST_F(OnlineLibraryWindowTest, ABadDownloadLeavesTheLocalModuleAlone)
{
    VXLModule* mine = localModule("Strobe");
    // The bytes of the file before any attempt, so that even a rewrite with other content would
    // show.
    const std::string before = readText(moduleFile("Strobe.vxm"));
    showWith({{"Strobe", "a", "s", "d", "2007-01-01 00:00:00"}}, {});
    library->selectLibrary(1);
    // Each reply arrives as a good HTTP answer and breaks only when it is read. The last one has a
    // well-formed reply in its middle and must be refused all the same.
    const std::string replies[] = {
        installReply("<plist><dict><key>A</key>"),                     // no property list
        installReply("<plist version=\"1.0\"><array/></plist>"),      // no module
        "_VXL_START_FFFFFFFF7fffffff00000001ab_VXL_END_",             // a field that does not decode
        "_VXL_END_" + installReply(moduleXML("x")) + "_VXL_START_",  // markers the wrong way round
    };
    for (const std::string& reply : replies) {
        server.set("installcomp.php", reply);
        table()->selectRow(0);
        // A new capture for each reply, so that the message of an earlier round cannot satisfy the
        // check of a later one.
        testsupport::StandardErrorFile log;
        library->install();
        ASSERT_TRUE(library->installReplacePanel->isVisible());
        library->installReplacePanel->button(QMessageBox::Yes)->click();
        ASSERT_TRUE(settled());
        EXPECT_NE(log.text().find("not installed"), std::string::npos) << log.text();
        ASSERT_EQ(VXLModuleManager::modules.size(), 1u);
        // Compares the pointer, not the content: the very same module object must still be there,
        // since the editor may hold on to it.
        EXPECT_EQ(VXLModuleManager::modules[0], mine);
        EXPECT_EQ(readText(moduleFile("Strobe.vxm")), before);
    }
    // Not even "flush" was called. The reply is thus read and checked before the editor is
    // touched, even though the user had already agreed to the replacement.
    EXPECT_TRUE(hooks.calls.empty());
}

TEST_F(OnlineLibraryWindowTest, ShareAsksForTheFieldsThenPostsAndReplacesOnYes)
{
    VXLModule* unfinished = localModule("Draft", false);
    VXLModule* module = localModule("Strobe");
    showWith({}, {});
    library->selectLibrary(1);

    selectLocal(unfinished);
    // An unfinished module brings up the sheet that asks for the fields and sends nothing; the
    // count of 0 below confirms it.
    QTest::mouseClick(library->shareButton, Qt::LeftButton);
    EXPECT_TRUE(library->fillFieldPanel->isVisible());
    library->fillFieldPanel->button(QMessageBox::Ok)->click();
    EXPECT_EQ(server.count("postcomp.php"), 0u);

    selectLocal(module);
    // A header line of 3000 bytes makes the head of the reply long, and the split mode sends it in
    // pieces, so the client must collect the head as well as the body.
    server.set("postcomp.php", {200, "VXLRESULT_CONFIRMREPLACE", OnlineLibraryTestServer::Mode::split,
                                "X-Long: " + std::string(3000, 'h') + "\r\n"});
    library->share();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(library->confirmReplacePanel->isVisible());
    // The answer is changed before the Yes is clicked, because the click sends the second POST.
    server.set("postcomp.php", "VXLRESULT_OK");
    library->confirmReplacePanel->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(settled());
    const auto requests = server.requests();
    std::vector<std::string> overwrite;
    for (const auto& request : requests)
        if (request.path == "postcomp.php") {
            // Splitting at '|' leaves the fields at even positions and a "VXL" at each odd one: 8
            // fields and 7 separators make 15 pieces. Position 12 is thus the seventh field, the
            // overwrite flag, and 14 the eighth, the module's XML.
            const QList<QByteArray> fields = QByteArray::fromStdString(request.body).split('|');
            ASSERT_EQ(fields.size(), 15);  // eight fields between seven "|VXL|"
            EXPECT_EQ(Protocol::decodeString(fields[0]), "me");
            EXPECT_EQ(Protocol::decodeString(fields[2]), "Strobe");
            overwrite.push_back(fields[12].toStdString());
            VexaloPlist dict = VexaloPropertyList::fromXML(Protocol::decodeString(fields[14]).toStdString());
            ASSERT_TRUE(dict);
            EXPECT_EQ(stringIn(dict.get(), "DESCRIPTION"), "does things");
        }
    // The first POST must not overwrite; only the one sent after the Yes may.
    EXPECT_EQ(overwrite, (std::vector<std::string>{"NO", "YES"}));
    // The library is loaded again after the yes, and again after the OK.
    EXPECT_GE(server.count("directorycomp.php"), 2u);
}

TEST_F(OnlineLibraryWindowTest, ResultSheetsAndTheUnknownReply)
{
    VXLModule* module = localModule("Strobe");
    showWith({}, {});
    library->selectLibrary(1);
    selectLocal(module);
    // A refusal is told in a sheet of its own, with no question to answer.
    server.set("postcomp.php", "VXLRESULT_NOPERMISSION");
    library->share();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(library->cannotReplacePannel->isVisible());
    library->cannotReplacePannel->button(QMessageBox::Ok)->click();

    // Counted from here, since the window has already loaded the directory by this point.
    const std::size_t loads = server.count("directorycomp.php");
    server.set("postcomp.php", "who knows");
    library->share();
    ASSERT_TRUE(settled());
    // A reply that is none of the known words opens no further step, but the directory is loaded
    // once more, as the server may have taken the module.
    EXPECT_EQ(server.count("directorycomp.php"), loads + 1);

    // A share without a reply ends without a sheet or a load.
    server.set("postcomp.php", {500, "VXLRESULT_OK"});
    library->share();
    ASSERT_TRUE(settled());
    EXPECT_EQ(server.count("directorycomp.php"), loads + 1);
}

TEST_F(OnlineLibraryWindowTest, UnshareSendsTheKeyAndReadsTheReply)
{
    showWith({{"Strobe", "a", "s", "d", "2007-01-01 00:00:00"}}, {{"Priv", "a", "s", "d", ""}});
    library->selectLibrary(1);
    table()->selectRow(0);
    server.set("unsharecomp.php", "VXLRESULT_NOPERMISSIONUNSHARE");
    QTest::mouseClick(library->unshareButton, Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(library->cannotUnsharePanel->isVisible());
    library->cannotUnsharePanel->button(QMessageBox::Ok)->click();
    const std::string name = Protocol::encodeString("Strobe").toStdString();
    // The last request is the reload that follows the unshare, even a refused one. The first 15
    // characters are enough to tell the public directory from the private one, whose name starts
    // with "ky3".
    EXPECT_EQ(server.paths().back().substr(0, 15), "directorycomp.p");
    EXPECT_TRUE(server.count("unsharecomp.php") == 1);
    bool sent = false;
    // In the public library the key sent is the user's online name, in encoded form. The
    // administrator key further down goes out as it is.
    for (const std::string& path : server.paths())
        sent = sent || path == "unsharecomp.php?name=" + name + "&key=" + Protocol::encodeString("me").toStdString();
    EXPECT_TRUE(sent);

    // Administrator mode in the private library: the key, and no reply
    // counts as done (a load follows). The key appears in no log line.
    VXLOnlineLibrarySettings settings = library->settings();
    settings.administratorMode = true;
    settings.administratorKey = "K3Y-of-admin";
    library->applySettings(settings);
    library->selectLibrary(0);
    table()->selectRow(0);
    server.set("ky3unsharecomp.php", {200, "", OnlineLibraryTestServer::Mode::close});
    const std::size_t loads = server.count("ky3directorycomp.php");
    // Starts before the unshare and stays until the end of the test, so it catches the lines of
    // the request, of its failure and of the load after it.
    testsupport::StandardErrorFile log;
    library->unshare();
    ASSERT_TRUE(settled());
    EXPECT_EQ(server.count("ky3directorycomp.php"), loads + 1);
    EXPECT_EQ(log.text().find("K3Y"), std::string::npos);
    // The log does name the request, so the missing key is not just the result of an empty log.
    EXPECT_NE(log.text().find("ky3unsharecomp.php"), std::string::npos);
    sent = false;
    for (const std::string& path : server.paths())
        sent = sent || path == "ky3unsharecomp.php?name=" + Protocol::encodeString("Priv").toStdString() +
                                   "&key=K3Y-of-admin";
    EXPECT_TRUE(sent);
}

TEST_F(OnlineLibraryWindowTest, SettingsSheetAndNoServer)
{
    // Default settings have no address. The window must then say so and start no load, though the
    // fixture's server is running.
    library->applySettings(VXLOnlineLibrarySettings());
    library->show();
    EXPECT_TRUE(library->serverLabel->text().contains("No library server is set"));
    EXPECT_FALSE(library->loading(true));
    EXPECT_TRUE(server.requests().empty());

    QTest::mouseClick(library->settingsButton, Qt::LeftButton);
    ASSERT_TRUE(library->settingsPanel->isVisible());
    auto* key = library->settingsPanel->findChild<QLineEdit*>("administratorKey");
    // The key is masked while it is typed.
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    QTest::keyClicks(library->settingsPanel->findChild<QLineEdit*>("address"), QString::fromStdString(server.base()));
    QTest::keyClicks(library->settingsPanel->findChild<QLineEdit*>("onlineName"), "vj");
    library->settingsPanel->findChild<QCheckBox*>("administratorMode")->setChecked(true);
    QTest::keyClicks(key, "adm1n-key");
    server.set("directorycomp.php", directory({{"Strobe", "a", "s", "d", ""}}));
    server.set("ky3directorycomp.php", directory({}));
    // Accepting the sheet saves the settings and, as the window is open, starts the loads with no
    // refresh from the user.
    library->settingsPanel->accept();
    ASSERT_TRUE(settled());
    EXPECT_EQ(server.count("directorycomp.php"), 1u);
    // Read back from storage rather than taken from the window, so the values are known to have
    // been saved.
    const VXLOnlineLibrarySettings stored = VXLOnlineLibrarySettings::load();
    EXPECT_EQ(stored.address.toStdString(), server.base());
    EXPECT_EQ(stored.onlineName, "vj");
    EXPECT_TRUE(stored.administrator());
    EXPECT_EQ(stored.administratorKey, "adm1n-key");
    // The hidden sheet must not keep the key in its field once it has been accepted.
    EXPECT_TRUE(key->text().isEmpty());
    // The key is kept out of the user defaults, in a file only the user may read.
    EXPECT_EQ(readText(home.path / "UserDefaults.plist").find("adm1n"), std::string::npos);
    // The key file lies in the same folder as the user defaults, whose path the fixture moved to
    // the temporary folder.
    const std::filesystem::path keyFile = home.path / "OnlineLibraryKey";
    EXPECT_EQ(readText(keyFile), "adm1n-key");
    // The mask leaves only the permission bits, which must be exactly read and write for the owner
    // (0600).
    EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(OnlineLibraryWindowTest, TheAdministratorKeyFileIsTheUsersAloneOrGone)
{
    const std::filesystem::path keyFile = home.path / "OnlineLibraryKey";
    writeText(keyFile, "old");
    // Starts from a key file that others may read (0644). Loading still accepts it; the save below
    // has to tighten it, and not just keep the mode of the file it finds.
    std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    EXPECT_EQ(VXLOnlineLibrarySettings::load().administratorKey, "old");
    VXLOnlineLibrarySettings settings;
    settings.administratorMode = true;
    settings.administratorKey = "new";
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(readText(keyFile), "new");
    EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Saving an empty key removes the file instead of leaving an empty one behind.
    settings.administratorKey.clear();
    ASSERT_TRUE(settings.save());
    EXPECT_FALSE(std::filesystem::exists(keyFile));
    // The administrator mode was saved as on, but without a key it does not count.
    EXPECT_FALSE(VXLOnlineLibrarySettings::load().administrator());
}

}  // namespace
