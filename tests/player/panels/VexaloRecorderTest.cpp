// The main document's recordings, on a clock the test moves: the output
// recorded to disk (read back with libavformat), recordings that cannot
// start, and the logical record kept, saved, opened and rendered into a
// movie frame by frame.
#include "MainDocumentTestSupport.h"

#include <fstream>

#include "MovieRecordingSupport.h"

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
