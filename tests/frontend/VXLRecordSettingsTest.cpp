// The two record panels as real widgets: when Record is enabled, the codec
// list, the stored settings ("RENDER", read back with libplist), the
// question before a movie file that is there is replaced, and the requests
// the render thread takes over once.
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FileDialogListing.h"
#include "StandardErrorFile.h"
#include "VXLRecordSettings.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

class RecordPanels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        defaults.setPath(folder.filePath(QStringLiteral("UserDefaults.plist")).toStdString());
    }
    void TearDown() override { defaults.setPath(savedPath); }

    static void fill(VXLRecordController& panel, const char* width, const char* height, const char* fps,
                     const QString& path)
    {
        panel.widthField->setText(QString::fromUtf8(width));
        panel.heightField->setText(QString::fromUtf8(height));
        panel.fpsField->setText(QString::fromUtf8(fps));
        panel.outputPathField->setText(path);
    }
    // A path in the test's folder (Record asks about a file that exists).
    QString in(const QString& name) const { return folder.filePath(name); }

    int storedInt(const char* key)
    {
        VexaloPlist stored = defaults.objectForKey(VXLRecordController::prefsKey);
        uint64_t value = 0;
        plist_t node = plist_dict_get_item(stored.get(), key);
        if (node == nullptr || plist_get_node_type(node) != PLIST_UINT)
            return -1;
        plist_get_uint_val(node, &value);
        return static_cast<int>(value);
    }
    std::string storedText(const char* key)
    {
        VexaloPlist stored = defaults.objectForKey(VXLRecordController::prefsKey);
        plist_t node = plist_dict_get_item(stored.get(), key);
        if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
            return "<none>";
        char* text = nullptr;
        plist_get_string_val(node, &text);
        std::string result = text;
        std::free(text);
        return result;
    }

    QTemporaryDir folder;
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    const std::string savedPath = VexaloUserDefaults::standardUserDefaults().path();
    std::atomic<int> totalTime{0};
};

}  // namespace

// Record is enabled only with a width, height and frame rate above 0 and an
// output path; the logical panel also needs an end time above 0. Typing
// updates the button.
TEST_F(RecordPanels, RecordIsEnabledOnlyWithAUsableForm)
{
    const struct {
        const char *width, *height, *fps, *path, *end;
        bool toDisk, logical;
    } cases[] = {
        {"640", "480", "25", "/tmp/a.mov", "10", true, true},
        {"0", "480", "25", "/tmp/a.mov", "10", false, false},
        {"640", "480", "0", "/tmp/a.mov", "10", false, false},
        {"640", "-4", "25", "/tmp/a.mov", "10", false, false},
        {"640", "480", "25", "", "10", false, false},
        {"640", "480", "25", "/tmp/a.mov", "0", true, false},
        {"640", "480", "25", "/tmp/a.mov", "-3", true, false},
        {"640", "480", "25", "/tmp/a.mov", "ten", true, false},
        {"wide", "480", "25", "/tmp/a.mov", "10", false, false},
        {"640px", "480", "25", "/tmp/a.mov", "10", false, false},
        {"", "480", "25", "/tmp/a.mov", "10", false, false},
        {"99999999999", "480", "25", "/tmp/a.mov", "10", false, false},
        {" 640 ", "480", "25", "/tmp/a.mov", "10", true, true},
    };
    VXLRecordToDiskController toDisk;
    VXLLogicalRecordController logical(totalTime);
    toDisk.prepareForShow();
    logical.prepareForShow();
    for (const auto& c : cases) {
        fill(toDisk, c.width, c.height, c.fps, QString::fromUtf8(c.path));
        fill(logical, c.width, c.height, c.fps, QString::fromUtf8(c.path));
        logical.endTime()->setText(QString::fromUtf8(c.end));
        EXPECT_EQ(toDisk.recordButton->isEnabled(), c.toDisk) << c.width << " " << c.fps << " " << c.path;
        EXPECT_EQ(logical.recordButton->isEnabled(), c.logical) << c.width << " " << c.fps << " " << c.end;
    }
    // A Record that is not enabled leaves no request.
    fill(toDisk, "0", "480", "25", "/tmp/a.mov");
    toDisk.record();
    VXLRecordRenderInfo info;
    EXPECT_FALSE(toDisk.takeWaitingRender(info));

    // Typed as the user does.
    fill(toDisk, "640", "480", "25", "/tmp/a.mov");
    toDisk.fpsField->setFocus();
    toDisk.fpsField->selectAll();
    QTest::keyClick(toDisk.fpsField, Qt::Key_Backspace);
    EXPECT_FALSE(toDisk.recordButton->isEnabled());
    QTest::keyClicks(toDisk.fpsField, "30");
    EXPECT_TRUE(toDisk.recordButton->isEnabled());
}

// The pop-up lists the movie encoders by long name, each name once, H.264's
// where the build has its encoder; every title records with an encoder
// bearing it.
TEST_F(RecordPanels, CodecListByLongName)
{
    const std::vector<std::string> titles = VXLRecordController::codecTitles();
    ASSERT_FALSE(titles.empty());
    for (const char* expected : {"QuickTime Animation (RLE) video", "MJPEG (Motion JPEG)", "PNG (Portable Network Graphics) image"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), expected), titles.end()) << expected;
    if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264")) {
        EXPECT_NE(std::find(titles.begin(), titles.end(), x264->long_name), titles.end()) << x264->long_name;
    }
    for (const std::string& title : titles)
        EXPECT_EQ(std::count(titles.begin(), titles.end(), title), 1) << title;
    VXLRecordToDiskController panel;
    panel.prepareForShow();
    ASSERT_EQ(panel.codecButton->count(), static_cast<int>(titles.size()));
    for (int i = 0; i < panel.codecButton->count(); ++i)
        EXPECT_EQ(panel.codecButton->itemText(i).toStdString(), titles[static_cast<size_t>(i)]);
    // Filled once: showing again keeps the list as it is.
    panel.codecButton->addItem(QStringLiteral("marker"));
    panel.prepareForShow();
    EXPECT_EQ(panel.codecButton->count(), static_cast<int>(titles.size()) + 1);
}

// With nothing stored a form starts with a codec every player reads (H.264
// where the build has its encoder, else Motion JPEG), the output's size and
// 30 frames per second; what "RENDER" holds wins, key by key.
TEST_F(RecordPanels, AFormStartsWithACommonCodecTheOutputsSizeAnd30Fps)
{
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    const std::string common = x264 != nullptr ? x264->long_name : "MJPEG (Motion JPEG)";
    EXPECT_EQ(VXLRecordController::defaultCodecTitle(), common);
    VXLRecordToDiskController toDisk;
    VXLLogicalRecordController logical(totalTime);
    for (VXLRecordController* panel : {static_cast<VXLRecordController*>(&toDisk), static_cast<VXLRecordController*>(&logical)}) {
        panel->outputSize = [] { return QSize(1024, 576); };
        panel->prepareForShow();
        EXPECT_EQ(panel->codecButton->currentText().toStdString(), common);
        EXPECT_EQ(panel->widthField->text(), "1024");
        EXPECT_EQ(panel->heightField->text(), "576");
        EXPECT_EQ(panel->fpsField->text(), "30");
    }
    // Without an output the size stays to be typed.
    VXLRecordToDiskController unsized;
    unsized.outputSize = [] { return QSize(); };
    unsized.prepareForShow();
    EXPECT_EQ(unsized.widthField->text(), "");
    EXPECT_EQ(unsized.fpsField->text(), "30");

    VexaloPlist stored(plist_new_dict());
    plist_dict_set_item(stored.get(), "WIDTH", plist_new_uint(640));
    plist_dict_set_item(stored.get(), "CODEC", plist_new_string("PNG (Portable Network Graphics) image"));
    ASSERT_TRUE(defaults.setObject(stored.get(), VXLRecordController::prefsKey));
    VXLRecordToDiskController again;
    again.outputSize = [] { return QSize(1024, 576); };
    again.prepareForShow();
    EXPECT_EQ(again.codecButton->currentText(), "PNG (Portable Network Graphics) image");
    EXPECT_EQ(again.widthField->text(), "640");
    EXPECT_EQ(again.heightField->text(), "576");
    EXPECT_EQ(again.fpsField->text(), "30");
}

// Record stores the form as "RENDER", shared by both panels; a stored value
// of the wrong kind is left out key by key (one log line) and a stored codec
// that is no longer present selects nothing.
TEST_F(RecordPanels, SettingsAreStoredAndReadBack)
{
    {
        VXLRecordToDiskController panel;
        panel.prepareForShow();
        fill(panel, "1024", "576", "25", in("out.mov"));
        panel.spatialCompressionSlider->setValue(2);
        panel.timeCompressionSlider->setValue(4);
        panel.codecButton->setCurrentIndex(panel.codecButton->findText(QStringLiteral("MJPEG (Motion JPEG)")));
        panel.record();
        EXPECT_FALSE(panel.recordPanel->isVisible());
    }
    EXPECT_EQ(storedInt("WIDTH"), 1024);
    EXPECT_EQ(storedInt("HEIGHT"), 576);
    EXPECT_EQ(storedInt("FPS"), 25);
    EXPECT_EQ(storedInt("SPATIAL_COMP"), 2);
    EXPECT_EQ(storedInt("TIME_COMP"), 4);
    EXPECT_EQ(storedText("OUTPUT_FILE"), in("out.mov").toStdString());
    EXPECT_EQ(storedText("CODEC"), "MJPEG (Motion JPEG)");

    // The other panel shows them.
    VXLLogicalRecordController logical(totalTime);
    logical.prepareForShow();
    EXPECT_EQ(logical.widthField->text(), "1024");
    EXPECT_EQ(logical.heightField->text(), "576");
    EXPECT_EQ(logical.fpsField->text(), "25");
    EXPECT_EQ(logical.spatialCompressionSlider->value(), 2);
    EXPECT_EQ(logical.timeCompressionSlider->value(), 4);
    EXPECT_EQ(logical.outputPathField->text(), in("out.mov"));
    EXPECT_EQ(logical.codecButton->currentText(), "MJPEG (Motion JPEG)");

    // Wrong kinds and a codec no longer present.
    VexaloPlist bad(plist_new_dict());
    plist_dict_set_item(bad.get(), "WIDTH", plist_new_string("wide"));
    plist_dict_set_item(bad.get(), "HEIGHT", plist_new_uint(720));
    plist_dict_set_item(bad.get(), "FPS", plist_new_array());
    plist_dict_set_item(bad.get(), "OUTPUT_FILE", plist_new_uint(3));
    plist_dict_set_item(bad.get(), "CODEC", plist_new_string("Withdrawn Video Codec"));
    ASSERT_TRUE(defaults.setObject(bad.get(), VXLRecordController::prefsKey));
    VXLRecordToDiskController panel;
    panel.prepareForShow();
    fill(panel, "800", "600", "30", "/tmp/kept.mov");
    panel.codecButton->setCurrentIndex(0);
    testsupport::StandardErrorFile errors;
    panel.prepareForShow();
    const std::string log = errors.text();
    EXPECT_EQ(panel.widthField->text(), "800");
    EXPECT_EQ(panel.heightField->text(), "720");
    EXPECT_EQ(panel.fpsField->text(), "30");
    EXPECT_EQ(panel.outputPathField->text(), "/tmp/kept.mov");
    EXPECT_EQ(panel.codecButton->currentIndex(), -1);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("3 value(s)"), std::string::npos) << log;

    // A stored value that is no dictionary changes nothing.
    VexaloPlist text(plist_new_string("640x480"));
    ASSERT_TRUE(defaults.setObject(text.get(), VXLRecordController::prefsKey));
    panel.prepareForShow();
    EXPECT_EQ(panel.widthField->text(), "800");
}

// Each request is handed over once with the form's values (quality = 5 -
// slider); a second Record before the hand-over replaces the first; the
// logical panel's end time starts at the record's length.
TEST_F(RecordPanels, RequestsAreHandedOverOnce)
{
    VXLLogicalRecordController logical(totalTime);
    EXPECT_FALSE(logical.showEnabled());
    totalTime = 12;
    EXPECT_TRUE(logical.showEnabled());
    logical.show();
    EXPECT_TRUE(logical.recordPanel->isVisible());
    EXPECT_EQ(logical.endTime()->text(), "12");
    fill(logical, "640", "480", "25", in("first.mov"));
    logical.startTime()->setText(QStringLiteral("2"));
    logical.spatialCompressionSlider->setValue(2);
    logical.timeCompressionSlider->setValue(0);
    logical.codecButton->setCurrentIndex(logical.codecButton->findText(QStringLiteral("PNG (Portable Network Graphics) image")));
    logical.record();
    EXPECT_FALSE(logical.recordPanel->isVisible());
    logical.show();
    fill(logical, "320", "240", "30", in("second.mov"));
    logical.endTime()->setText(QStringLiteral("9"));
    logical.recordButton->click();

    VXLRecordRenderInfo info;
    ASSERT_TRUE(logical.takeWaitingRender(info));
    EXPECT_EQ(info.codec, "PNG (Portable Network Graphics) image");
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.fps, 30);
    EXPECT_EQ(info.start, 2);
    EXPECT_EQ(info.end, 9);
    EXPECT_EQ(info.outputFile, in("second.mov").toStdString());
    EXPECT_EQ(info.spatialQuality, 3);
    EXPECT_EQ(info.temporalQuality, 5);
    EXPECT_FALSE(logical.takeWaitingRender(info));

    VXLRecordToDiskController toDisk;
    toDisk.show();
    fill(toDisk, "1024", "576", "25", in("disk.mov"));
    toDisk.spatialCompressionSlider->setValue(5);
    toDisk.record();
    VXLRecordRenderInfo disk;
    disk.start = disk.end = 77;
    ASSERT_TRUE(toDisk.takeWaitingRender(disk));
    EXPECT_EQ(disk.start, 0);
    EXPECT_EQ(disk.end, 0);
    EXPECT_EQ(disk.spatialQuality, 0);
    EXPECT_EQ(disk.outputFile, in("disk.mov").toStdString());
    EXPECT_FALSE(toDisk.takeWaitingRender(disk));

    // Cancel hides the panel and leaves nothing.
    toDisk.show();
    toDisk.cancel();
    EXPECT_FALSE(toDisk.recordPanel->isVisible());
    EXPECT_FALSE(toDisk.takeWaitingRender(disk));
}

// Record into a movie file that is there already asks first, on the panel:
// Replace records over it, "Record as" into the next free name (which the
// field and "RENDER" then hold), Cancel records nothing and leaves the panel
// open; the file itself is left as it was until the recording replaces it.
TEST_F(RecordPanels, AnExistingMovieIsReplacedOnlyWhenTheUserSaysSo)
{
    const QString take = in("take.mov");
    for (const QString& existing : {take, in("take 2.mov")}) {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an earlier take");
    }
    const struct {
        const char* button;  // the start of its text
        QString recorded;    // empty: nothing
    } answers[] = {{"Replace", take}, {"Record as", in("take 3.mov")}, {"Cancel", QString()}};
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.button);
        VXLRecordToDiskController panel;
        panel.show();
        fill(panel, "640", "480", "25", take);
        QTest::mouseClick(panel.recordButton, Qt::LeftButton);
        VXLRecordRenderInfo info;
        EXPECT_FALSE(panel.takeWaitingRender(info)) << "nothing is recorded before the answer";
        QMessageBox* question = panel.replaceQuestion();
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->text().contains(QStringLiteral("take.mov"))) << question->text().toStdString();
        EXPECT_TRUE(question->informativeText().contains(QStringLiteral("take 3.mov")));
        QAbstractButton* button = nullptr;
        for (QAbstractButton* candidate : question->buttons())
            if (candidate->text().startsWith(QString::fromUtf8(answer.button)))
                button = candidate;
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(panel.replaceQuestion(), nullptr);
        if (answer.recorded.isEmpty()) {
            EXPECT_FALSE(panel.takeWaitingRender(info));
            EXPECT_TRUE(panel.recordPanel->isVisible());
            EXPECT_EQ(panel.outputPathField->text(), take);
        } else {
            ASSERT_TRUE(panel.takeWaitingRender(info));
            EXPECT_EQ(info.outputFile, answer.recorded.toStdString());
            EXPECT_EQ(storedText("OUTPUT_FILE"), answer.recorded.toStdString());
            EXPECT_EQ(panel.outputPathField->text(), answer.recorded);
            EXPECT_FALSE(panel.recordPanel->isVisible());
        }
        QFile kept(take);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("an earlier take"));
    }
}

// The next free name counts on from the number a name ends in, keeps the
// folder and the extension, and is the path itself when that is free.
TEST_F(RecordPanels, NextFreeName)
{
    const struct {
        std::vector<const char*> existing;
        const char* path;
        const char* expected;
    } cases[] = {
        {{}, "take.mov", "take.mov"},
        {{"take.mov"}, "take.mov", "take 2.mov"},
        {{"take.mov", "take 2.mov", "take 3.mov"}, "take.mov", "take 4.mov"},
        {{"take 7.mov"}, "take 7.mov", "take 8.mov"},
        {{"show.final.mov"}, "show.final.mov", "show.final 2.mov"},
        {{"take"}, "take", "take 2"},
        {{"2024.mov"}, "2024.mov", "2024 2.mov"},
    };
    for (const auto& c : cases) {
        QTemporaryDir place;
        for (const char* name : c.existing) {
            QFile file(place.filePath(QString::fromUtf8(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(VXLRecordController::nextFreeName(place.filePath(QString::fromUtf8(c.path))),
                  place.filePath(QString::fromUtf8(c.expected)))
            << c.path;
    }
}

// A render thread of the test's own takes requests while the main thread
// records: each request is taken whole at most once, and the last one is
// never lost.
TEST_F(RecordPanels, RenderThreadTakesEachRequestWhole)
{
    VXLRecordToDiskController panel;
    panel.prepareForShow();
    fill(panel, "1", "1", "1", in("x.mov"));
    const std::string prefix = folder.path().toStdString() + "/";
    std::atomic<bool> done{false};
    std::vector<int> taken;
    bool whole = true;
    std::thread render([&] {
        for (;;) {
            const bool last = done.load();
            VXLRecordRenderInfo info;
            while (panel.takeWaitingRender(info)) {
                taken.push_back(info.width);
                whole = whole && info.height == info.width && info.outputFile == prefix + std::to_string(info.width);
            }
            if (last)
                return;
            std::this_thread::yield();
        }
    });
    for (int i = 1; i <= 40; ++i) {
        const QString n = QString::number(i);
        panel.widthField->setText(n);
        panel.heightField->setText(n);
        panel.outputPathField->setText(in(n));
        panel.record();
    }
    done = true;
    render.join();
    EXPECT_TRUE(whole);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), 40);
    EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));
    EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end());
}

// The movie file's dialog lists a folder, and completes a path typed into
// it, without opening its files (one that does not answer a read would hold
// every window).
TEST_F(RecordPanels, TheFileDialogListsAFolderWithoutOpeningItsFiles)
{
    VXLRecordToDiskController toDisk;
    toDisk.prepareForShow();
    const std::filesystem::path listed = in(QStringLiteral("listed")).toStdString();
    filedialogs::fillFolder(listed);
    toDisk.specifyOutputPath();
    auto* dialog = toDisk.recordPanel->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(filedialogs::listsWithoutOpening(dialog, listed));
    delete dialog;
}
