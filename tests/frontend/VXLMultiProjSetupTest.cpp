// The multi-output setup: the default and the stored setup, the window read
// into the dictionary and back, the clip pop-ups, adding and removing
// clips, ratios, the exchange with the scripts (a render thread of the
// test's own), and ".vxo" files read back with libplist.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileDialogListing.h"
#include "Ky3Window.h"
#include "VXLMultiProjSetup.h"
#include "VXLMultiProjValues.h"
#include "VXLPlistValues.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"
#include "WaitFor.h"

using namespace VXLMultiProjValues;

namespace {

// The scripts' side: what they were sent, and the windows they report.
class RecordingScripts : public VXLMultiProjScripts {
public:
    VexaloPlist getMultiPanelDict() override
    {
        std::lock_guard<std::mutex> hold(mutex);
        ++windowRequests;
        return VexaloPlist(windows ? plist_copy(windows.get()) : nullptr);
    }
    void screenClipUpdate(plist_t setup) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        sent.emplace_back(plist_copy(setup));
    }
    std::vector<VexaloPlist> takeSent()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return std::exchange(sent, {});
    }

    std::mutex mutex;
    VexaloPlist windows;
    int windowRequests = 0;
    std::vector<VexaloPlist> sent;
};

plist_t screenOf(plist_t setup, int i)
{
    return plist_array_get_item(plist_dict_get_item(setup, "SCREENS"), static_cast<uint32_t>(i));
}

plist_t clipOf(plist_t setup, int i)
{
    return plist_array_get_item(plist_dict_get_item(setup, "CLIPS"), static_cast<uint32_t>(i));
}

int countOf(plist_t setup, const char* key)
{
    return static_cast<int>(plist_array_get_size(plist_dict_get_item(setup, key)));
}

class MultiProjSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        defaults.setPath(folder.filePath(QStringLiteral("UserDefaults.plist")).toStdString());
    }
    void TearDown() override
    {
        setup.reset();
        defaults.setPath(savedPath);
    }
    VXLMultiProjSetup& make()
    {
        setup = std::make_unique<VXLMultiProjSetup>(&scripts);
        return *setup;
    }
    VexaloPlist stored() { return defaults.objectForKey(VXLMultiProjSetup::prefsKey); }
    std::string path(const char* name) const { return folder.filePath(QLatin1String(name)).toStdString(); }
    // Types into a field as the user does.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // The message boxes in front of the window now, closed.
    int takeMessages()
    {
        int count = 0;
        for (QMessageBox* box : setup->window()->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                ++count;
            box->close();
            delete box;
        }
        return count;
    }

    QTemporaryDir folder;
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    const std::string savedPath = VexaloUserDefaults::standardUserDefaults().path();
    RecordingScripts scripts;
    std::unique_ptr<VXLMultiProjSetup> setup;
};

// First launch: eight screens, the first showing the one 640 x 480 clip at
// the centre, stored at once; a stored setup without screens or clips is
// replaced, a usable one kept.
TEST_F(MultiProjSetup, DefaultAndStoredSetups)
{
    VXLMultiProjSetup& s = make();
    EXPECT_EQ(VXLMultiProjSetup::sharedSetup(), &s);
    VexaloPlist first = stored();
    ASSERT_TRUE(first);
    ASSERT_EQ(countOf(first.get(), "SCREENS"), 8);
    ASSERT_EQ(countOf(first.get(), "CLIPS"), 1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(integer(screenOf(first.get(), i), "CLIP", 99), i == 0 ? 0 : -1) << i;
        EXPECT_EQ(integer(screenOf(first.get(), i), "TYPE", 99), 0);
    }
    plist_t c = clipOf(first.get(), 0);
    EXPECT_EQ(number(c, "X", 0), -320);
    EXPECT_EQ(number(c, "Y", 0), -240);
    EXPECT_EQ(number(c, "WIDTH", 0), 640);
    EXPECT_EQ(number(c, "HEIGHT", 0), 480);
    EXPECT_DOUBLE_EQ(number(c, "COLOR_ALPHA", 0), 0.6);
    EXPECT_TRUE(truth(first.get(), "SNAP", false));
    EXPECT_EQ(s.nclipsCaption->text(), QStringLiteral("1 Clip(s)"));
    EXPECT_EQ(s.clipPosWidth->text(), QStringLiteral("640"));

    // A stored setup without "SCREENS" is replaced by the default entirely.
    VexaloPlist broken(plist_copy(first.get()));
    plist_dict_remove_item(broken.get(), "SCREENS");
    setReal(clipOf(broken.get(), 0), "WIDTH", 100);
    defaults.setObject(broken.get(), VXLMultiProjSetup::prefsKey);
    make();
    EXPECT_EQ(countOf(stored().get(), "SCREENS"), 8);
    EXPECT_EQ(number(clipOf(stored().get(), 0), "WIDTH", 0), 640);

    // A usable one is kept as it was.
    VexaloPlist kept(plist_copy(first.get()));
    setReal(clipOf(kept.get(), 0), "X", 12.5);
    plist_array_append_item(plist_dict_get_item(kept.get(), "CLIPS"), VXLMultiProjSetup::newClip().release());
    defaults.setObject(kept.get(), VXLMultiProjSetup::prefsKey);
    VXLMultiProjSetup& again = make();
    EXPECT_EQ(again.clipCount(), 2);
    EXPECT_EQ(again.clipPosX->text(), QStringLiteral("12.5"));
    EXPECT_EQ(again.nclipsCaption->text(), QStringLiteral("2 Clip(s)"));
}

// The window back into the dictionary: two decimals, halves away from zero;
// the pop-ups of 25 clip choices with "None" (-1) and a separator (-2).
TEST_F(MultiProjSetup, WindowAndDictionaryAndPopups)
{
    VXLMultiProjSetup& s = make();
    s.clipRatio->setCurrentIndex(5);  // Free
    s.updateClipRatio();
    type(s.clipPosX, QStringLiteral("10.125"));
    type(s.clipPosWidth, QStringLiteral("333.3333"));
    s.UIToDict();
    s.dictToUI();
    s.UIToDict();
    plist_t c = s.currentClipDict();
    EXPECT_DOUBLE_EQ(number(c, "X", 0), 10.13);
    EXPECT_DOUBLE_EQ(number(c, "WIDTH", 0), 333.33);
    EXPECT_EQ(VXLPlistReader::stringValue(plist_dict_get_item(c, "RATIO")), "Free");

    s.addClip();
    s.addClip();
    EXPECT_EQ(s.nclipsCaption->text(), QStringLiteral("3 Clip(s)"));
    EXPECT_EQ(s.currentClipIndex(), 2);
    EXPECT_EQ(s.currentClip->count(), 3);
    EXPECT_EQ(s.currentClip->itemText(1), QStringLiteral("Clip 2"));
    for (QComboBox* box : {s.clipToOutput[0], s.clipToOutputB[7], s.clipToOutputC[3]}) {
        ASSERT_EQ(box->count(), 5);
        EXPECT_EQ(box->itemText(0), QStringLiteral("None"));
        EXPECT_EQ(box->itemData(0).toInt(), -1);
        EXPECT_FALSE(box->itemData(1).isValid());  // the separator
        EXPECT_EQ(box->itemText(4), QStringLiteral("Clip 3"));
        EXPECT_EQ(box->itemData(4).toInt(), 2);
    }
    EXPECT_FALSE(s.clipToOutputB[0]->isVisibleTo(s.window()));
    EXPECT_FALSE(s.output[0]->isVisibleTo(s.window()));
    EXPECT_EQ(s.outputText[0]->text(), QStringLiteral("1 Clip"));

    // Screen 2 shows clip 3, screen 3 clip 2; the check boxes.
    s.clipToOutput[1]->setCurrentIndex(s.clipToOutput[1]->findData(2));
    s.clipToOutput[2]->setCurrentIndex(s.clipToOutput[2]->findData(1));
    s.enabled->setChecked(true);
    s.snapToGridBox->setChecked(false);
    s.clipPosNeedsUpdate();
    VexaloPlist saved = stored();
    EXPECT_EQ(integer(screenOf(saved.get(), 1), "CLIP", 99), 2);
    EXPECT_EQ(integer(screenOf(saved.get(), 2), "CLIP", 99), 1);
    EXPECT_TRUE(truth(saved.get(), "ENABLED", false));
    EXPECT_FALSE(truth(saved.get(), "SNAP", true));

    // Removing takes the last clip: the screen that showed it reads none;
    // the current clip was the last, so the one before becomes current and
    // keeps its own rectangle.
    setReal(clipOf(s.setup(), 1), "X", 77);
    s.removeClip();
    EXPECT_EQ(s.clipCount(), 2);
    EXPECT_EQ(s.currentClipIndex(), 1);
    EXPECT_EQ(number(clipOf(s.setup(), 1), "X", 0), 77);
    EXPECT_EQ(s.clipPosX->text(), QStringLiteral("77"));
    s.UIToDict();
    EXPECT_EQ(integer(screenOf(s.setup(), 1), "CLIP", 99), -1);
    EXPECT_EQ(integer(screenOf(s.setup(), 2), "CLIP", 99), 1);
    s.removeClip();
    s.removeClip();
    EXPECT_EQ(s.clipCount(), 1);
    EXPECT_EQ(countOf(stored().get(), "CLIPS"), 1);
    EXPECT_EQ(s.nclipsCaption->text(), QStringLiteral("1 Clip(s)"));

    // Hide all / show all.
    s.addClip();
    s.hideAllClipPreview();
    EXPECT_EQ(number(clipOf(s.setup(), 0), "SHOW_IN_PREVIEW", 9), 0);
    EXPECT_EQ(number(clipOf(s.setup(), 1), "SHOW_IN_PREVIEW", 9), 0);
    EXPECT_FALSE(s.showInPreview->isChecked());
    s.showAllClipPreview();
    EXPECT_EQ(number(clipOf(s.setup(), 0), "SHOW_IN_PREVIEW", 9), 1);

    // The well's colour, as the colour dialog gives it.
    s.setWellColor(QColor::fromRgbF(1, 0, 0.5f, 1));
    EXPECT_DOUBLE_EQ(number(s.currentClipDict(), "COLOR_RED", 0), 1);
    EXPECT_NEAR(number(s.currentClipDict(), "COLOR_BLUE", 0), 0.5, 1e-4);
    EXPECT_DOUBLE_EQ(number(s.currentClipDict(), "COLOR_ALPHA", 0), 1);
}

// Ratios: the height follows the width (the height field leads when it is
// typed), never below 1 x 1; a lone "-" changes nothing.
TEST_F(MultiProjSetup, Ratios)
{
    VXLMultiProjSetup& s = make();
    struct Case {
        int tag;
        QLineEdit* VXLMultiProjSetup::*field;
        const char* typed;
        double width, height;
    };
    const Case cases[] = {
        {0, &VXLMultiProjSetup::clipPosWidth, "800", 800, 600},
        {1, &VXLMultiProjSetup::clipPosWidth, "1600", 1600, 900},
        {2, &VXLMultiProjSetup::clipPosWidth, "160", 160, 100},
        {3, &VXLMultiProjSetup::clipPosWidth, "800", 800, 300},
        {4, &VXLMultiProjSetup::clipPosWidth, "400", 400, 100},
        {0, &VXLMultiProjSetup::clipPosHeight, "300", 400, 300},
        {1, &VXLMultiProjSetup::clipPosHeight, "90", 160, 90},
        {5, &VXLMultiProjSetup::clipPosWidth, "0", 1, 90},
        {5, &VXLMultiProjSetup::clipPosHeight, "-2", 1, 1},
        {5, &VXLMultiProjSetup::clipPosWidth, "123.456", 123.46, 1},
    };
    for (const Case& c : cases) {
        s.clipRatio->setCurrentIndex(c.tag);
        s.updateClipRatio();
        type(s.*c.field, QLatin1String(c.typed));
        EXPECT_NEAR(number(s.currentClipDict(), "WIDTH", 0), c.width, 0.01) << c.tag << " " << c.typed;
        EXPECT_NEAR(number(s.currentClipDict(), "HEIGHT", 0), c.height, 0.01) << c.tag << " " << c.typed;
    }
    EXPECT_EQ(s.currentRatio(), -1);

    // A lone minus sign in Y changes nothing until a digit follows.
    setReal(s.currentClipDict(), "Y", 40);
    s.dictToUI();
    type(s.clipPosY, QStringLiteral("-"));
    EXPECT_EQ(number(s.currentClipDict(), "Y", 0), 40);
    QTest::keyClicks(s.clipPosY, QStringLiteral("7"));
    EXPECT_EQ(number(s.currentClipDict(), "Y", 0), -7);
}

// The scripts get a copy after every change, once per change, on the
// render thread; the one-shot flags go out exactly once.
TEST_F(MultiProjSetup, ScriptsGetEachChangeOnce)
{
    VXLMultiProjSetup& s = make();
    std::thread([&] { s.pyUpdate(); }).join();
    std::vector<VexaloPlist> sent = scripts.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(countOf(sent[0].get(), "CLIPS"), 1);
    std::thread([&] { s.pyUpdate(); }).join();
    EXPECT_TRUE(scripts.takeSent().empty());

    s.resetWindowsLocation();
    s.addClip();  // a later change before the render thread's turn
    std::thread([&] {
        s.pyUpdate();
        s.pyUpdate();
    }).join();
    sent = scripts.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(integer(sent[0].get(), "RESET_WIN_LOCATION", 0), 1);
    EXPECT_EQ(countOf(sent[0].get(), "CLIPS"), 2);
    EXPECT_EQ(plist_dict_get_item(s.setup(), "RESET_WIN_LOCATION"), nullptr);
    s.setDirty();
    std::thread([&] { s.pyUpdate(); }).join();
    sent = scripts.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(plist_dict_get_item(sent[0].get(), "RESET_WIN_LOCATION"), nullptr);
}

// While the window shows, what the scripts get holds its frame (y-up, as
// they place their windows), so that they open windows clear of it; a hidden
// window's is not sent, and the stored setup never holds one.
TEST_F(MultiProjSetup, TheScriptsGetTheFrameOfTheShownWindow)
{
    VXLMultiProjSetup& s = make();
    const auto sentFrame = [&]() -> std::vector<double> {
        std::thread([&] { s.pyUpdate(); }).join();
        std::vector<VexaloPlist> sent = scripts.takeSent();
        EXPECT_EQ(sent.size(), 1u);
        std::vector<double> frame;
        plist_t place = sent.empty() ? nullptr : plist_dict_get_item(sent.back().get(), "SETUP_WINDOW");
        for (uint32_t i = 0; place != nullptr && i < plist_array_get_size(place); ++i) {
            double value = -1;
            plist_get_real_val(plist_array_get_item(place, i), &value);
            frame.push_back(value);
        }
        return frame;
    };
    EXPECT_TRUE(sentFrame().empty());  // the setup made at launch, the window hidden
    s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.window(), testwait::patienceMs));
    s.window()->move(40, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.window()->frameGeometry().topLeft() == QPoint(40, 60); },
                                testwait::patienceMs));
    s.resetWindowsLocation();
    const QRectF shown = Ky3Window::flipScreenRect(QRectF(s.window()->frameGeometry()));
    EXPECT_EQ(sentFrame(), (std::vector<double>{shown.x(), shown.y(), shown.width(), shown.height()}));
    s.window()->hide();
    s.addClip();
    EXPECT_TRUE(sentFrame().empty());
    s.saveToPrefs();
    EXPECT_EQ(plist_dict_get_item(stored().get(), "SETUP_WINDOW"), nullptr);
}

// Export asks the render thread for the output windows and waits for them;
// the file, read back with libplist, holds them. Importing it hands the
// scripts "WIN_LOCATION" once.
TEST_F(MultiProjSetup, ExportWithWindowsAndImport)
{
    VXLMultiProjSetup& s = make();
    scripts.windows.reset(plist_new_dict());
    plist_dict_set_item(scripts.windows.get(), "panel1", plist_new_string("0 0 640 480"));
    std::atomic<bool> stop{false};
    std::thread render([&] {
        while (!stop)
            s.pyUpdate();
    });
    s.addClip();
    setReal(clipOf(s.setup(), 1), "X", 5);
    const std::string file = path("setup.vxo");
    // The export waits a moment for the render thread's answer; a loaded
    // machine may not run that thread within it, and the export is made again.
    bool written = false;
    EXPECT_TRUE(testwait::until([&] {
        written = s.exportFileSetup(file);
        return !written || !s.dirty2;
    }, testwait::patience, std::chrono::milliseconds(0)));
    stop = true;
    render.join();
    ASSERT_TRUE(written);
    EXPECT_FALSE(s.dirty2);

    VexaloPlist read;
    std::string error;
    ASSERT_EQ(VexaloPropertyList::readFile(file, read, error), VexaloPropertyList::ReadResult::ok);
    plist_t windows = plist_dict_get_item(read.get(), "WINDOWS");
    ASSERT_NE(windows, nullptr);
    ASSERT_NE(plist_dict_get_item(windows, "panel1"), nullptr);
    EXPECT_EQ(countOf(read.get(), "CLIPS"), 2);
    EXPECT_EQ(number(clipOf(read.get(), 1), "X", 0), 5);
    struct stat info{};
    ASSERT_EQ(stat(file.c_str(), &info), 0);

    // Without a render thread the export goes on after a moment.
    ASSERT_TRUE(s.exportFileSetup(path("second.vxo")));
    EXPECT_TRUE(s.dirty2);
    s.dirty2 = false;

    // Import into a setup of one clip.
    s.removeClip();
    scripts.takeSent();
    ASSERT_TRUE(s.importFileSetup(file));
    EXPECT_EQ(s.clipCount(), 2);
    EXPECT_EQ(s.currentClipIndex(), 0);
    EXPECT_EQ(s.nclipsCaption->text(), QStringLiteral("2 Clip(s)"));
    EXPECT_EQ(countOf(stored().get(), "CLIPS"), 2);
    s.clipPosNeedsUpdate();
    std::thread([&] {
        s.pyUpdate();
        s.setDirty();
        s.pyUpdate();
    }).join();
    std::vector<VexaloPlist> sent = scripts.takeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(integer(sent[0].get(), "WIN_LOCATION", 0), 1);
    EXPECT_NE(plist_dict_get_item(sent[0].get(), "WINDOWS"), nullptr);
    EXPECT_EQ(plist_dict_get_item(sent[1].get(), "WIN_LOCATION"), nullptr);
    EXPECT_EQ(takeMessages(), 0);
}

// Files that are no usable setup are refused with one message; the current
// setup stays. Screens naming clips that do not exist read none, screens
// past eight are kept as they are.
TEST_F(MultiProjSetup, BadFilesAreRefused)
{
    VXLMultiProjSetup& s = make();
    s.addClip();
    setReal(s.currentClipDict(), "X", 42);
    const auto write = [this](const char* name, const std::string& text) {
        std::ofstream(path(name)) << text;
        return path(name);
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    const std::string clip = "<dict><key>X</key><real>1</real><key>WIDTH</key><real>10</real></dict>";
    const std::string screens = "<key>SCREENS</key><array><dict><key>CLIP</key><integer>0</integer></dict></array>";
    const std::string bad[] = {
        write("text.vxo", "no property list"),
        write("array.vxo", head + "<array/></plist>"),
        write("noclips.vxo", head + "<dict>" + screens + "</dict></plist>"),
        write("emptyclips.vxo", head + "<dict><key>CLIPS</key><array/>" + screens + "</dict></plist>"),
        write("noscreens.vxo", head + "<dict><key>CLIPS</key><array>" + clip + "</array></dict></plist>"),
        write("textx.vxo", head + "<dict><key>CLIPS</key><array><dict><key>X</key><string>a</string></dict></array>" +
                               screens + "</dict></plist>"),
        write("screenclip.vxo", head + "<dict><key>CLIPS</key><array>" + clip +
                                    "</array><key>SCREENS</key><array><dict><key>CLIP</key><string>1</string></dict>"
                                    "</array></dict></plist>"),
        write("truncated.vxo", head + "<dict><key>CLIPS</key><array>"),
        path("missing.vxo"),
    };
    for (const std::string& file : bad) {
        EXPECT_FALSE(s.importFileSetup(file)) << file;
        EXPECT_EQ(takeMessages(), 1) << file;
        EXPECT_EQ(s.clipCount(), 2) << file;
        EXPECT_EQ(number(s.currentClipDict(), "X", 0), 42) << file;
    }

    // Ten screens, one naming clip 7 of two.
    std::string many = head + "<dict><key>CLIPS</key><array>" + clip + clip + "</array><key>SCREENS</key><array>";
    for (int i = 0; i < 10; ++i)
        many += "<dict><key>CLIP</key><integer>" + std::to_string(i == 1 ? 7 : i == 9 ? 5 : 0) +
                "</integer><key>TYPE</key><integer>" + std::to_string(i == 9 ? 2 : 0) + "</integer></dict>";
    many += "</array></dict></plist>";
    ASSERT_TRUE(s.importFileSetup(write("many.vxo", many)));
    EXPECT_EQ(takeMessages(), 0);
    EXPECT_EQ(integer(screenOf(s.setup(), 1), "CLIP", 99), -1);
    EXPECT_EQ(integer(screenOf(s.setup(), 0), "CLIP", 99), 0);
    EXPECT_EQ(countOf(s.setup(), "SCREENS"), 10);
    EXPECT_EQ(integer(screenOf(s.setup(), 9), "CLIP", 99), 5);
    EXPECT_EQ(integer(screenOf(s.setup(), 9), "TYPE", 99), 2);
    EXPECT_EQ(number(clipOf(s.setup(), 0), "HEIGHT", 0), 7.5);  // 10 wide at 4/3
}

// An export that cannot be written says so and leaves what was there: here
// a folder of the file's name, which no file replaces.
TEST_F(MultiProjSetup, FailedExportKeepsWhatWasThere)
{
    VXLMultiProjSetup& s = make();
    const std::string file = path("kept.vxo");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(file)));
    std::ofstream(file + "/inside") << "old";
    std::atomic<bool> stop{false};
    std::thread render([&] {
        while (!stop)
            s.pyUpdate();
    });
    const bool written = s.exportFileSetup(file);
    stop = true;
    render.join();
    EXPECT_FALSE(written);
    EXPECT_EQ(takeMessages(), 1);
    std::ifstream in(file + "/inside");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("kept*")}, QDir::Files | QDir::Hidden).size(), 0)
        << "a temporary file was left";
}

// Export and Import list a folder, and complete a path typed into them,
// without opening its files (one that does not answer a read would hold
// every window).
TEST_F(MultiProjSetup, ItsDialogsListAFolderWithoutOpeningItsFiles)
{
    VXLMultiProjSetup& s = make();
    const std::filesystem::path listed = path("listed");
    filedialogs::fillFolder(listed);
    for (const auto& [name, action] : {std::pair{"Export", &VXLMultiProjSetup::exportAction},
                                       std::pair{"Import", &VXLMultiProjSetup::importAction}}) {
        SCOPED_TRACE(name);
        (s.*action)();
        auto* dialog = s.window()->findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(filedialogs::listsWithoutOpening(dialog, listed));
        delete dialog;
    }
}

}  // namespace
