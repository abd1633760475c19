// Text that comes from outside the program (project, module and setup files,
// file and device names, scripts, the online library) shown as it is by every
// widget that shows it, as real widgets on the binary's X server: a name that
// looks like markup is neither formatted nor taken for an image to read, one
// naming a FIFO of the test's own, which counts every reader that opens it.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Ky3FlashTools.h"
#include "Ky3PlayerSystemDialogs.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3VideoCaptureBackend.h"
#include "OnlineLibraryTestServer.h"
#include "TestFiles.h"
#include "VXLCtrlText.h"
#include "VXLErrorDesc.h"
#include "VXLInfoController.h"
#include "VXLModuleControl.h"
#include "VXLModuleManager.h"
#include "VXLMultiProjSetup.h"
#include "VXLOnlineLibraryController.h"
#include "VXLOnlineLibraryProtocol.h"
#include "VXLPreferences.h"
#include "VXLRecordSettings.h"
#include "VXLScriptErrorsController.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"
#include "WaitFor.h"

namespace {

// A FIFO that counts the readers that open it. A thread opens its writing
// end again and again, counts each open that met a reader and closes it, so
// that a reader reads an empty file at once rather than waiting for ever.
class WatchedFifo {
public:
    explicit WatchedFifo(std::filesystem::path place) : path(std::move(place))
    {
        made = ::mkfifo(path.c_str(), 0600) == 0;
        if (made)
            writer = std::thread([this] { serve(); });
    }
    ~WatchedFifo()
    {
        if (!writer.joinable())
            return;
        stopping = true;
        // A reader of the test's own lets the writer's last open through.
        const int last = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();
        if (last >= 0)
            ::close(last);
    }
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    bool ready() const { return made; }
    int opens() const { return count.load(); }

private:
    void serve()
    {
        for (;;) {
            const int end = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (end < 0 && errno == EINTR)
                continue;
            const bool stop = stopping.load();
            // Counted before the reader can see its end of file.
            if (end >= 0 && !stop)
                ++count;
            if (end >= 0)
                ::close(end);
            if (stop || end < 0)
                return;
        }
    }

    std::filesystem::path path;
    bool made = false;
    std::atomic<bool> stopping{false};
    std::atomic<int> count{0};
    std::thread writer;
};

// What a label shows, as Qt's accessibility reads it to the user: the text
// of the document it made of its text when it took it for rich text, else
// its text as it is.
QString shown(QWidget* label)
{
    QAccessibleInterface* accessible = label != nullptr ? QAccessible::queryAccessibleInterface(label) : nullptr;
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QStringLiteral("(no label)");
}

QLabel* messageLabel(QMessageBox* box, const char* name)
{
    return box != nullptr ? box->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
}

// The visible top-level message box with that object name, or null.
QMessageBox* visibleBox(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible() &&
                                                             box->objectName() == QLatin1String(name))
            return box;
    return nullptr;
}

bool onScreen(QWidget* window)
{
    return window != nullptr && QTest::qWaitForWindowExposed(window, testwait::patienceMs);
}

class OutsideText : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fifo.ready()) << "no FIFO at " << (folder.path / "fifo");
        // "<img src=fifo>" names the FIFO from the working folder, so that a
        // file name can hold it as well as a text.
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder.path);
        previousDefaults = VexaloUserDefaults::standardUserDefaults().path();
        VexaloUserDefaults::standardUserDefaults().setPath((folder.path / "UserDefaults.plist").string());
    }
    void TearDown() override
    {
        VexaloUserDefaults::standardUserDefaults().setPath(previousDefaults);
        std::filesystem::current_path(previousFolder);
    }

    TempFolder folder{"vexalo-outside-text"};
    WatchedFifo fifo{folder.path / "fifo"};
    std::filesystem::path previousFolder;
    std::string previousDefaults;
};

}  // namespace

// Each place puts a text from outside through the program's own code into
// its widgets, on screen, and answers what they show of it; each text must
// be shown whole as it is (not "Bold module", not "if ad:"), and no widget
// may open the FIFO the image names.
TEST_F(OutsideText, IsShownAsItIsInEveryWidget)
{
    const std::filesystem::path here = folder.path;
    const QString texts[] = {QStringLiteral("<b>Bold</b> module"), QStringLiteral("<img src=fifo>"),
                             QStringLiteral("if a<b and c>d:")};
    const struct Place {
        const char* where;
        std::function<std::vector<QString>(const QString&)> show;
        // The text names a file of the test's folder, shown by its name: the
        // text's part after its last "/" ("b> module" of "<b>Bold</b> module").
        bool fileName = false;
    } places[] = {
        {"the alert of a project's missing modules (a script's alert)",
         [](const QString& text) {
             Ky3PlayerSystemDialogs::showAlert(
                 "These modules of show.vxp are not installed; the project keeps their state: " + text.toStdString());
             QMessageBox* box = nullptr;
             std::vector<QString> said;
             if (QTest::qWaitFor([&] { return (box = visibleBox("alertPanel")) != nullptr; }, testwait::patienceMs) &&
                 onScreen(box))
                 said = {shown(messageLabel(box, "qt_msgbox_label"))};
             Ky3PlayerSystemDialogs::closeAlerts();
             return said;
         }},
        {"Script Errors' message and source line",
         [](const QString& text) {
             VXLScriptErrorsController errors;
             VXLErrorDescC error;
             error.title = u"Compile error in \"Strobe\" (INIT) at line 2";
             error.desc = text.toStdU16String();
             error.line1 = text.toStdU16String();
             error.line2 = u"    ^";
             errors.addErrors({error});
             errors.periodical();
             errors.table()->setCurrentRow(0);
             if (!onScreen(&errors))
                 return std::vector<QString>{};
             return std::vector<QString>{shown(errors.titleField()), shown(errors.textField())};
         }},
        {"a module's text caption",
         [](const QString& text) {
             VXLModuleControl description;
             description.type = vxl_CtrlTextCaptionG;
             description.caption = PexaUniString(text.toStdString());
             QWidget panel;
             panel.resize(240, 40);
             auto* view = new VXLCtrlTextCaption(QRectF(10, 10, 220, 16), &description, &panel);
             panel.show();
             if (!onScreen(&panel))
                 return std::vector<QString>{};
             return std::vector<QString>{shown(view->findChild<QLabel*>())};
         }},
        {"the online library's status line naming a module of the library",
         [here](const QString& text) {
             ScopedEnvironment data("XDG_DATA_HOME", (here / "data").string());
             ScopedEnvironment bundle("VEXALO_BUNDLE", (here / "bundle").string());
             OnlineLibraryTestServer server;
             QByteArray directory = "<html>_VXL_START__VXL_ROW_";
             for (const QString& field : {text, QString("someone"), QString("1.0"), QString("s"), QString("d")})
                 directory += VXLOnlineLibraryProtocol::encodeString(field) + "_VXL_CL_";
             directory += "2007-01-01 10:00:00_VXL_END_</html>";
             server.set("directorycomp.php", directory.toStdString());
             server.set("ky3directorycomp.php", directory.toStdString());
             server.set("installcomp.php", {404, "gone"});
             VXLModuleManager::init();
             std::vector<QString> said;
             {
                 VXLOnlineLibraryController library;
                 library.client().setTimeout(testwait::patienceMs);
                 VXLOnlineLibrarySettings settings;
                 settings.address = QString::fromStdString(server.base());
                 settings.onlineName = "me";
                 library.applySettings(settings);
                 const auto settled = [&] {
                     return QTest::qWaitFor(
                         [&] { return !library.loading(true) && !library.loading(false) && !library.busy() &&
                                      library.client().running() == 0; },
                         testwait::patienceMs);
                 };
                 library.show();
                 QTableWidget* table = library.publicLibrary() ? library.onlinePublicModuleTableView
                                                               : library.onlineModulePrivateTableView;
                 if (settled() && onScreen(&library) && table->rowCount() == 1) {
                     table->selectRow(0);
                     library.install();
                     if (settled())
                         said = {shown(library.serverLabel)};
                 }
             }
             VXLModuleManager::cleanup();
             return said;
         }},
        {"the multi-output setup's message naming a setup file",
         [here](const QString& text) {
             VXLMultiProjSetup setup;
             EXPECT_FALSE(setup.importFileSetup((here / text.toStdString()).string()));
             QMessageBox* box = setup.window()->findChild<QMessageBox*>(QStringLiteral("multiOutputMessage"));
             std::vector<QString> said;
             if (onScreen(box))
                 said = {shown(messageLabel(box, "qt_msgbox_label"))};
             delete box;
             return said;
         }},
        {"Record's question before it replaces a movie",
         [here](const QString& text) {
             const std::filesystem::path movie = here / (text.toStdString() + ".mov");
             writeText(movie, "an earlier take");
             VXLRecordToDiskController panel;
             panel.show();
             panel.widthField->setText("640");
             panel.heightField->setText("480");
             panel.fpsField->setText("25");
             panel.outputPathField->setText(QString::fromStdString(movie.string()));
             QTest::mouseClick(panel.recordButton, Qt::LeftButton);
             QMessageBox* question = panel.replaceQuestion();
             std::vector<QString> said;
             if (onScreen(question)) {
                 said = {shown(messageLabel(question, "qt_msgbox_label")),
                         shown(messageLabel(question, "qt_msgbox_informativelabel"))};
                 question->reject();
             }
             std::filesystem::remove(movie);
             return said;
         },
         true},
        {"the preferences' capture device and the screenshot folder's tooltip",
         [here](const QString& text) {
             const std::filesystem::path screenshots = here / text.toStdString();
             std::filesystem::create_directories(screenshots);
             VexaloPlist preferences(plist_new_dict());
             plist_dict_set_item(preferences.get(), "SCREENSHOT_FOLDER", plist_new_string(screenshots.c_str()));
             VexaloUserDefaults::standardUserDefaults().setObject(preferences.get(), VXLPreferences::preferencesKey);
             Ky3PlayerVideoCaptureManager capture(std::make_unique<Ky3LavfiCaptureBackend>(
                 std::vector<Ky3LavfiCaptureBackend::Device>{
                     {text.toStdString(), {{"testsrc 160x120", "testsrc=size=160x120:rate=30"}}}},
                 false));
             VXLPreferences panel([](const std::string&) { return true; });
             panel.show();
             std::vector<QString> said;
             if (!onScreen(panel.panel()))
                 return said;
             said.push_back(shown(panel.panel()->findChild<QLabel*>(QStringLiteral("videoCaptureDeviceName"))));
             // Shown as the pop-up's list shows an item's tooltip.
             auto* popup = panel.panel()->findChild<QComboBox*>(QStringLiteral("screenshotPopup"));
             QToolTip::showText(popup->mapToGlobal(QPoint(4, 4)), popup->itemData(0, Qt::ToolTipRole).toString(),
                                popup);
             QWidget* tip = nullptr;
             for (QWidget* widget : QApplication::topLevelWidgets())
                 if (widget->inherits("QTipLabel") && widget->isVisible())
                     tip = widget;
             said.push_back(tip != nullptr ? shown(tip) : QStringLiteral("(no tooltip)"));
             QToolTip::hideText();
             panel.panel()->hide();
             return said;
         }},
        {"the info window's Flash plug-in path",
         [here](const QString& text) {
             ScopedEnvironment bundle("VEXALO_BUNDLE", (here / text.toStdString()).string());
             writeText(Ky3FlashTools::pluginPath(), "not really a plug-in");
             VXLInfoController info;
             info.show();
             if (!onScreen(&info))
                 return std::vector<QString>{};
             return std::vector<QString>{shown(info.mFlashVersion)};
         }},
    };
    for (const Place& place : places) {
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(place.where) + ": " + text.toStdString());
            const int opensBefore = fifo.opens();
            const std::vector<QString> said = place.show(text);
            const QString expected = place.fileName ? text.section('/', -1) : text;
            EXPECT_FALSE(said.empty()) << "nothing was shown";
            for (const QString& one : said)
                EXPECT_TRUE(one.contains(expected)) << "shown: " << one.toStdString();
            EXPECT_EQ(fifo.opens(), opensBefore) << "a widget opened " << (folder.path / "fifo") << " to read an image";
        }
    }
}
