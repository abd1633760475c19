// The main document's recordings, on a clock the test moves: the output
// recorded to disk (read back with libavformat), recordings that cannot
// start, and the logical record kept, saved, opened and rendered into a
// movie frame by frame.
#include "MainDocumentTestSupport.h"

#include <fstream>

#include "Ky3PlayerMovieCompress.h"
#include "MovieRecordingSupport.h"
#include "VXLRecordSettings.h"

#include <QLineEdit>

#include <cmath>
#include <optional>

namespace {

const char* const animation = "QuickTime Animation (RLE) video";

class RecorderTest : public MainDocumentTest {
protected:
    // Runs statements in the main document; what they printed.
    std::string exec(const std::string& source)
    {
        return extension.run([&] { return evaluateInMainDocument(main, source + "\n", {}); }).printed;
    }
    // The recordings' clock stands at seconds.
    void clockAt(double seconds)
    {
        exec("outputs.recorder.fakeNow = " + std::to_string(seconds) +
             "\noutputs.recorder.clock = lambda r=outputs.recorder: r.fakeNow");
    }
    void steps()
    {
        for (int i = 0; i < 3; ++i)
            extension.run([] {});
    }
    static Rgba rgbaOf(uint32_t argb)
    {
        return {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
                static_cast<uint8_t>(argb >> 24)};
    }
    // Whether a 256 x 144 picture shows the test image's bars.
    static bool showsTheBars(const std::vector<uint32_t>& picture)
    {
        for (int index = 0; index < 8; ++index)
            if (!near_rgba(rgbaOf(picture[50 * 256 + 32 * index + 16]), barColours[index], 6))
                return false;
        return true;
    }
    static bool isBlack(const std::vector<uint32_t>& picture)
    {
        return near_rgba(rgbaOf(picture[50 * 256 + 48]), Rgba{0, 0, 0, 255}, 6) &&
               near_rgba(rgbaOf(picture[50 * 256 + 176]), Rgba{0, 0, 0, 255}, 6);
    }

    TempFolder folder{"vexalo-recorder"};
};

}  // namespace

// Two seconds at 25 frames per second give 50 frames of the output, also
// when the play steps come late (a late step repeats its frame); the movie
// is finished by the menu's stop; meanwhile the output window's title says
// that it records. A recording into a folder that is not
// there, or while another runs, alerts and starts nothing.
TEST_F(RecorderTest, RecordToDiskKeepsTime)
{
    const std::string path = (folder.path / "disk.mov").string();
    clockAt(100);
    EXPECT_EQ(call("startRecordToDisk", {Param::s(animation), Param::i(256), Param::i(144), Param::i(25),
                                         Param::s(path), Param::i(0), Param::i(0)})
                  .printed,
              "");
    steps();
    // The output window's title says that recording runs.
    EXPECT_EQ(py("mixer.panel.name"), "'Vexalo - Recording'");
    EXPECT_TRUE(serveUntil([&] { return panel->window->title() == "Vexalo - Recording"; }));
    const Answer busy = call("startRecordToDisk", {Param::s(animation), Param::i(256), Param::i(144), Param::i(25),
                                                   Param::s((folder.path / "other.mov").string()), Param::i(0),
                                                   Param::i(0)});
    EXPECT_EQ(lineCount(busy.printed), 1u) << busy.printed;
    clockAt(101.99);
    steps();
    EXPECT_EQ(menu("menuStopRecordToDisk").printed, "");
    EXPECT_EQ(py("mixer.panel.name"), "'Vexalo'");
    EXPECT_EQ(lineCount(menu("menuStopRecordToDisk").printed), 1u) << "nothing to stop";

    recording::Recording movie;
    ASSERT_TRUE(recording::readRecording(path, movie));
    EXPECT_EQ(movie.codec, AV_CODEC_ID_QTRLE);
    EXPECT_EQ(movie.width, 256);
    EXPECT_EQ(movie.height, 144);
    ASSERT_EQ(movie.pictures.size(), 50u);
    EXPECT_TRUE(showsTheBars(movie.pictures.front()));
    EXPECT_TRUE(showsTheBars(movie.pictures.back()));
    EXPECT_FALSE(fs::exists(folder.path / "other.mov"));

    const Answer missing = call("startRecordToDisk", {Param::s(animation), Param::i(256), Param::i(144), Param::i(25),
                                                      Param::s("/nonexistent-vexalo/disk.mov"), Param::i(0),
                                                      Param::i(0)});
    EXPECT_EQ(lineCount(missing.printed), 1u) << missing.printed;
    EXPECT_EQ(py("outputs.recorder.compressor is None"), "True");
}

// A show recorded with the record form as it opens: a still, detailed
// picture over the whole output (gradients, shapes, fine texture and
// grain), recorded through the form's request, the scripts and the
// recorder, comes back from every decoded frame at 35 dB PSNR or better
// against the output's own frame read back.
TEST_F(RecorderTest, TheFormsDefaultsRecordTheOutputFaithfully)
{
    // Shapes have edges of about 3 pixels, as filmed ones do: a hard edge
    // between saturated colours is more than 4:2:0 chroma (the form every
    // player reads H.264 in) keeps, whatever the quality.
    const auto edge = [](double distance) { return std::clamp(distance / 3.0 + 0.5, 0.0, 1.0); };
    const auto scene = [edge](int x, int y) {
        double r = 40 + 150 * x / 1024.0 + 30 * std::sin(y / 64.0);
        double g = 60 + 120 * y / 576.0 + 25 * std::sin(x / 79.0 + y / 144.0);
        double b = 180 - 120 * x / 1024.0 * y / 576.0;
        const auto over = [&](double outside, double red, double green, double blue) {
            r = red + (r - red) * outside;
            g = green + (g - green) * outside;
            b = blue + (b - blue) * outside;
        };
        over(edge(std::hypot(x - 700.0, y - 300.0) - 110), 230, 40, 50);
        over(edge(std::max({120.0 - x, x - 360.0, 80.0 - y, y - 200.0})), 20, 200, 90);
        if (x > 500 && x < 1000)
            over(edge(std::abs(std::fmod(y, 40.0) - 2.0) - 2.0), 250, 250, 250);
        uint32_t hash = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        hash ^= hash >> 13;
        hash *= 0x5bd1e995u;
        hash ^= hash >> 15;
        const double detail = 22 * std::sin(x * 0.35) * std::sin(y * 0.27) + 14 * std::sin((x + 2 * y) * 0.9) +
                              int(hash & 15) - 8;
        const auto channel = [detail](double v) { return uint32_t(std::clamp(v + detail, 0.0, 255.0)); };
        return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
    };
    const fs::path image = folder.path / "scene.png";
    ASSERT_TRUE(fixtures::writeImage(image, "png", 1024, 576, scene, false));
    call("setValue", {Param::s("layer_media"), Param::s(image.string()), Param::i(4), Param::s("")});
    const uint32_t centre = scene(700, 300);
    Rgba seen{};
    ASSERT_TRUE(pixelBecomes(700, 300, rgbaOf(centre), seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    std::unique_ptr<PexaCanvas> shown = capture();
    std::vector<uint32_t> expected;
    for (int y = 0; y < shown->height; ++y)
        for (int x = 0; x < shown->width; ++x) {
            const Rgba pixel = pixelOf(*shown, x, y);
            expected.push_back(0xFF000000u | uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]);
        }

    // The form as it opens for an output file, its request handed over as
    // the front end's tick does.
    VXLRecordToDiskController form;
    form.prepareForShow();
    const std::string path = (folder.path / "show.mov").string();
    form.outputPathField->setText(QString::fromStdString(path));
    form.record();
    VXLRecordRenderInfo info;
    ASSERT_TRUE(form.takeWaitingRender(info));
    EXPECT_EQ(info.width, shown->width);
    EXPECT_EQ(info.height, shown->height);
    clockAt(100);
    EXPECT_EQ(call("startRecordToDisk", {Param::s(info.codec), Param::i(info.width), Param::i(info.height),
                                         Param::i(info.fps), Param::s(info.outputFile),
                                         Param::i(info.spatialQuality), Param::i(info.temporalQuality)})
                  .printed,
              "");
    steps();
    clockAt(101.99);
    steps();
    EXPECT_EQ(menu("menuStopRecordToDisk").printed, "");

    recording::Recording movie;
    ASSERT_TRUE(recording::readRecording(path, movie));
    ASSERT_EQ(movie.pictures.size(), 60u);
    for (std::size_t frame = 0; frame < movie.pictures.size(); ++frame)
        EXPECT_GE(recording::psnr(movie.pictures[frame], expected), 35.0) << "frame " << frame << " of " << info.codec;
}

// Every value change is kept with its time: the record's length is the
// time of its last change; it is saved as a property list and opened again
// (a file that is no record changes nothing, in one alert); rendered from 0
// to 2 s at 10 frames per second it gives 21 frames, each showing the
// changes up to its moment, as the output showed them.
TEST_F(RecorderTest, LogicalRecordSavedOpenedAndRendered)
{
    clockAt(50);
    exec("outputs.recorder.changes = []\noutputs.recorder.recordStart = None");
    const auto visible = [&](int value) {
        call("setValue", {Param::s("layer_visible"), Param::i(value), Param::i(1), Param::s("")});
    };
    visible(1);
    clockAt(51);
    visible(0);
    clockAt(52);
    visible(1);
    EXPECT_EQ(call("getTimeRecord", {}).repr, "2.0");

    const std::string file = (folder.path / "show.vxr").string();
    EXPECT_EQ(py("outputs.recorder.saveRecord('" + file + "')"), "True");
    EXPECT_EQ(py("ky3.fileToDictionary('" + file + "')['CHANGES']"),
              "[[0.0, 'layer_visible', 1, 1, ''], [1.0, 'layer_visible', 0, 1, ''], [2.0, 'layer_visible', 1, 1, '']]");
    exec("outputs.recorder.changes = []");
    EXPECT_EQ(call("getTimeRecord", {}).repr, "0.0");
    EXPECT_EQ(py("outputs.recorder.openRecord('" + file + "')"), "True");
    EXPECT_EQ(call("getTimeRecord", {}).repr, "2.0");
    const std::string bad = (folder.path / "bad.vxr").string();
    std::ofstream(bad) << "not a record";
    const Answer refused = extension.run([&] {
        return evaluateInMainDocument(main, "result = outputs.recorder.openRecord('" + bad + "')\n", {});
    });
    EXPECT_EQ(refused.repr, "False");
    EXPECT_EQ(lineCount(refused.printed), 1u) << refused.printed;
    EXPECT_EQ(call("getTimeRecord", {}).repr, "2.0");

    const std::string path = (folder.path / "logical.mov").string();
    EXPECT_EQ(call("startLogicalRender", {Param::s(animation), Param::i(256), Param::i(144), Param::i(10), Param::i(0),
                                          Param::i(2), Param::s(path), Param::i(0), Param::i(0)})
                  .printed,
              "");
    EXPECT_TRUE(serveUntil([&] { return py("outputs.recorder.rendering is None") == "True"; }));
    recording::Recording movie;
    ASSERT_TRUE(recording::readRecording(path, movie));
    ASSERT_EQ(movie.pictures.size(), 21u);
    for (size_t frame : {0u, 5u, 9u, 20u})
        EXPECT_TRUE(showsTheBars(movie.pictures[frame])) << frame;
    for (size_t frame : {10u, 15u, 19u})
        EXPECT_TRUE(isBlack(movie.pictures[frame])) << frame;
    // The replayed changes were not kept again.
    EXPECT_EQ(py("len(outputs.recorder.changes)"), "3");
}

// A recording that meets a full disk (a file size limit of 64 KB) or whose
// folder is removed while it runs stops there: the title no longer says
// Recording, nothing is left to stop, one alert names the file and the
// cause, and the frames written so far are a movie at the path (its folder
// made again).
TEST_F(RecorderTest, ARecordingThatMeetsAFullDiskOrLosesItsFolderStopsAndKeepsItsFrames)
{
    struct Case {
        const char* what;
        bool fullDisk;  // else the folder is removed
        const char* cause;
    };
    const Case cases[] = {
        {"a full disk", true, "File too large"},
        {"its folder removed", false, "its folder was removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path sub = folder.path / c.what;
        fs::create_directories(sub);
        const std::string path = (sub / "take.mov").string();
        takeConsole();
        {
            // The limit holds from the start, as a disk's size does.
            std::optional<FileSizeLimit> limit;
            if (c.fullDisk)
                limit.emplace(64 * 1024);
            clockAt(100);
            EXPECT_EQ(call("startRecordToDisk", {Param::s("Photo - JPEG"), Param::i(256), Param::i(144),
                                                 Param::i(25), Param::s(path), Param::i(0), Param::i(0)})
                          .printed,
                      "");
            steps();
            EXPECT_EQ(py("mixer.panel.name"), "'Vexalo - Recording'");
            if (!c.fullDisk) {
                clockAt(100.5);
                steps();
                fs::remove_all(sub);
            }
            clockAt(101.99);
            steps();
            // The recorder stopped, and once the script let go of it, it is gone.
            EXPECT_TRUE(serveUntil([] { return Ky3PlayerMovieCompress::pendingCount() == 0; }));
        }
        steps();
        EXPECT_EQ(py("outputs.recorder.compressor is None"), "True");
        EXPECT_EQ(py("mixer.panel.name"), "'Vexalo'");
        const std::string printed = takeConsole();
        EXPECT_EQ(count(printed, "Recording to disk stopped: the movie " + path + " could not be written ("), 1u)
            << printed;
        EXPECT_NE(printed.find(c.cause), std::string::npos) << printed;
        EXPECT_EQ(lineCount(menu("menuStopRecordToDisk").printed), 1u) << "nothing to stop";

        recording::Recording movie;
        ASSERT_TRUE(recording::readRecording(path, movie));
        ASSERT_GT(movie.pictures.size(), 0u);
        EXPECT_LT(movie.pictures.size(), 50u);
        EXPECT_TRUE(showsTheBars(movie.pictures.front()));
        EXPECT_TRUE(showsTheBars(movie.pictures.back()));
    }
}
