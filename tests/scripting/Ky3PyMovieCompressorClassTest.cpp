// The script class "Ky3MovieCompressor": handles of movie recorders, their
// path, equality, frames from "Ky3Canvas" objects and the end of a recording.
#include "Ky3PlayerMovieCompress.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerTools.h"
#include "Ky3PyCanvasClass.h"
#include "Ky3PyInit.h"
#include "Ky3PyMovieCompressorClass.h"
#include "Ky3QTTools.h"
#include "MovieRecordingSupport.h"
#include "ScriptTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

// Each test runs between initProcessing and cleanupProcessing, so recorders left over by one test
// don't reach the next. Recordings are written below folder.
class MovieCompressorClassTest : public ScriptTest {
protected:
    void SetUp() override
    {
        Ky3PlayerMovieCompress::initProcessing();
    }
    void TearDown() override
    {
        // The recorders are cleaned up before the base class's own teardown, which goes last.
        Ky3PlayerMovieCompress::cleanupProcessing();
        ScriptTest::TearDown();
    }

    // A recorder of file and two handles of it in the scene as a and b.
    Ky3PlayerMovieCompress* recorderWithHandles(const std::string& file)
    {
        // The tests hold this only as a plain pointer and don't delete it: it goes away through
        // removeDeadCompressors or cleanupProcessing.
        auto* recorder = new Ky3PlayerMovieCompress(Ky3PlayerTools::convertToUniString(file.c_str()), "qtrle", 0, 0,
                                                    25.0f, 16, 12);
        for (const char* name : {"a", "b"}) {
            // create_handle_instance hands over a reference and the dictionary takes its own, so
            // after the Py_DECREF the script names a and b are what keep the two handles.
            PyObject* handle = recorder->create_handle_instance();
            PyDict_SetItemString(scene.scene->pyGlobalDictionary, name, handle);
            Py_DECREF(handle);
        }
        return recorder;
    }

    TempFolder folder{"vexalo-compressor"};
};

TEST_F(MovieCompressorClassTest, AnInstanceMadeByAScriptWrapsNothing)
{
    run("import orbisel\n"
        "m = orbisel.Ky3MovieCompressor()\n"
        "s = str(m)\n"
        "r = repr(m)\n"
        "same = m == m\n"
        "path = m.filepath\n"
        "results = [m.terminate(), m.waitFramesCompressed(), m.addFrame(None)]\n");
    const std::string text = scene.text("s");
    // rfind with position 0 can match only at the start, so this is a prefix test; the address
    // after 0x differs from run to run.
    EXPECT_EQ(text.rfind("Ky3MovieCompressor instance (0x", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 5), ") = ?");
    EXPECT_EQ(scene.text("r"), "<Ky3MovieCompressor>");
    // Equality needs a recorder behind the handles: an empty one is not even equal to itself.
    EXPECT_EQ(scene.number("same"), 0.0);
    EXPECT_TRUE(scene.isNone("path"));
    PyObject* results = scene.get("results");
    for (Py_ssize_t i = 0; i < PyList_Size(results); ++i)
        EXPECT_EQ(PyList_GET_ITEM(results, i), Py_None);
}

TEST_F(MovieCompressorClassTest, HandlesOfOneRecorderShowItsPathUntilItIsRemoved)
{
    // The name holds a space and two letters of two UTF-8 bytes each, so the path must survive the
    // conversion to the player's string and back. The characters after the escapes, t and the dot,
    // are no hex digits; a digit or a letter from a to f there would be read as part of the
    // escape.
    const std::string file = (folder.path / "film \xC3\xA9t\xC3\xA9.mov").string();
    Ky3PlayerMovieCompress* recorder = recorderWithHandles(file);
    run("same = a == b\n"
        "different = a != b\n"
        "path = a.filepath\n"
        "a.filepath = 'elsewhere'\n"
        "after = b.filepath\n"
        "unknown = a.nothing\n"
        "s = str(a)\n"
        "r = repr(b)\n");
    EXPECT_EQ(scene.number("same"), 1.0);
    EXPECT_EQ(scene.number("different"), 0.0);
    EXPECT_EQ(scene.text("path"), file);
    // The assignment through a had no effect, and b shows the same recorder's path.
    EXPECT_EQ(scene.text("after"), file);
    EXPECT_TRUE(scene.isNone("unknown"));
    const std::string text = scene.text("s");
    EXPECT_NE(text.find("):\n\tfilepath = " + file + "\n"), std::string::npos) << text;
    EXPECT_EQ(scene.text("r"), "<Ky3MovieCompressor: " + file + ">");

    // Finished before its file was opened: terminate returns, and once the
    // render thread removed it the handles are empty.
    run("a.terminate()\n");
    EXPECT_TRUE(recorder->isFinished());
    // No processing thread runs in this test, so the removal is called by hand. The recorder
    // pointer is not used after it.
    Ky3PlayerMovieCompress::removeDeadCompressors();
    EXPECT_EQ(Ky3PlayerMovieCompress::pendingCount(), 0u);
    run("gone = a.filepath\n"
        "same = a == b\n"
        "r = repr(a)\n"
        "a.addFrame(None)\n"
        "a.terminate()\n");
    EXPECT_TRUE(scene.isNone("gone"));
    // Both handles lost their recorder, so a and b, equal before, now compare as 0.
    EXPECT_EQ(scene.number("same"), 0.0);
    EXPECT_EQ(scene.text("r"), "<Ky3MovieCompressor>");
}

TEST_F(MovieCompressorClassTest, FramesOfCanvasObjectsAreRecorded)
{
    const std::string file = (folder.path / "canvas.mov").string();
    Ky3PlayerMovieCompress* recorder = recorderWithHandles(file);
    PyObject* canvasObject = Ky3PyCanvasClass::thisClass->newInstance();
    PexaCanvas* canvas = Ky3PyCanvasClass::thisClass->native(canvasObject);
    ASSERT_NE(canvas, nullptr);
    // The factors keep each channel within a byte: the last pixel, x 15 and y 11, has red 240 and
    // blue 220, which gives 0xFFF000DC.
    auto made = recording::makeCanvas(16, 12, [](int x, int y) { return 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 20); });
    canvas->create(16, 12, made.get(), 1);
    canvas->set_flags(pxc_CanvasARGB);
    PyDict_SetItemString(scene.scene->pyGlobalDictionary, "c", canvasObject);
    // The script name c now keeps the object, so the canvas pointer stays usable for the
    // comparison at the end.
    Py_DECREF(canvasObject);
    {
        // The inner scope ends the processing object before the file is read back.
        recording::ProcessingThread processing;
        // Only a live "Ky3Canvas" object is a frame.
        run("a.addFrame(c)\n"
            "a.addFrame(3)\n"
            "a.addFrame(a)\n"
            "b.addFrame(c)\n"
            "a.waitFramesCompressed()\n");
        // waitFramesCompressed returns only when the queue has been worked off, which is why the
        // count can be checked without a delay.
        EXPECT_EQ(recorder->queuedFrames(), 0);
        run("a.terminate()\n");
        EXPECT_TRUE(recorder->isWritten());
    }
    recording::Recording got;
    ASSERT_TRUE(recording::readRecording(file, got));
    // Of the four addFrame calls the number and the recorder handle are dropped, which leaves one
    // frame through a and one through b. The parentheses make a vector of two elements of 24;
    // braces would make the elements 2 and 24.
    EXPECT_EQ(got.durations, std::vector<int64_t>(2, 24));
    ASSERT_EQ(got.pictures.size(), 2u);
    // The pixels are read between lock and unlock. The recorded picture is packed with 16 pixels a
    // row, so x 3, y 2 is element 35, while canvas rows are row_pixels apart.
    canvas->lock(1);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(got.pictures[1][std::size_t(y * 16 + x)], canvas->pixels[y * canvas->row_pixels + x]);
    canvas->unlock();
}

// One handler adds its frames and ends the recording before the recorder's
// first processing pass: the file holds every frame.
TEST_F(MovieCompressorClassTest, FramesAndTerminateInOneHandlerAreAllRecorded)
{
    const std::string file = (folder.path / "handler.mov").string();
    Ky3PlayerMovieCompress* recorder = recorderWithHandles(file);
    std::vector<std::vector<uint32_t>> expected;
    for (int i = 0; i < 3; ++i) {
        // Each frame gets its own colours, so a lost or swapped frame shows. Red passes 255 in the
        // later frames: for i 2 and x 15 it is 345, whose carry falls on an alpha bit that is
        // already set, leaving alpha 255 and red 89.
        const auto pixel = [i](int x, int y) {
            return 0xFF000000u | uint32_t(x * 15 + i * 60) << 16 | uint32_t(y * 20) << 8 | uint32_t(200 - i * 70);
        };
        PyObject* canvasObject = Ky3PyCanvasClass::thisClass->newInstance();
        PexaCanvas* canvas = Ky3PyCanvasClass::thisClass->native(canvasObject);
        ASSERT_NE(canvas, nullptr);
        auto made = recording::makeCanvas(16, 12, pixel);
        canvas->create(16, 12, made.get(), 1);
        canvas->set_flags(pxc_CanvasARGB);
        PyDict_SetItemString(scene.scene->pyGlobalDictionary, ("c" + std::to_string(i)).c_str(), canvasObject);
        Py_DECREF(canvasObject);
        // The expected pixels are stored row by row without gaps, the layout readRecording gives.
        expected.emplace_back();
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                expected.back().push_back(pixel(x, y));
    }
    {
        // The condition turns true only when terminate has been requested, so all three frames are
        // queued before the first pass.
        recording::ProcessingThread processing([recorder] { return recorder->isTerminateRequested(); });
        run("for c in (c0, c1, c2):\n"
            "    a.addFrame(c)\n"
            "a.terminate()\n");
        EXPECT_TRUE(recorder->isFinished());
        EXPECT_TRUE(recorder->isWritten());
    }
    recording::Recording got;
    ASSERT_TRUE(recording::readRecording(file, got));
    EXPECT_EQ(got.durations, std::vector<int64_t>(3, 24));
    // Whole pictures can be compared exactly because the qtrle encoder is lossless.
    EXPECT_EQ(got.pictures, expected);
}

// The bodies of the document's getMovieCodecList and createMovieCompressor.
TEST_F(MovieCompressorClassTest, DocumentsListEncodersAndMakeRecorders)
{
    // The player answers the codec list from the media helpers' encoders.
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    // The services object is shared, so its hook is put back right after the list is built and
    // before the first assertion that could leave the test.
    const auto saved = services.codecList;
    services.codecList = [] { return Ky3QTTools::movieEncoderNames(); };
    PyObject* codecs = Ky3PlayerTools::buildCodecList();
    services.codecList = saved;
    ASSERT_TRUE(PyList_Check(codecs));
    for (const char* name : {"qtrle", "png", "mjpeg"}) {
        PyObject* text = PyUnicode_FromString(name);
        // PySequence_Contains answers 1 for found, 0 for absent and -1 for an error, so comparing
        // with 1 rejects both others.
        EXPECT_EQ(PySequence_Contains(codecs, text), 1) << name;
        Py_DECREF(text);
    }
    Py_DECREF(codecs);

    const std::string file = (folder.path / "made.mov").string();
    struct Case {
        const char* arguments;  // after the document
        bool made;
        float fps;
    };
    // An integer rate and a codec name in bytes are accepted. A codec that is no text, a
    // fractional quality, a rate given as text, a missing height and a height of None each make no
    // recorder.
    const Case cases[] = {
        {"(p, 'png', 1, 2, 30, 16, 12)", true, 30.0f},
        {"(p, b'png', 1, 2, 29.97, 16, 12)", true, 29.97f},
        {"(p, 5, 1, 2, 30.0, 16, 12)", false, 0.0f},
        {"(p, 'png', 1.5, 2, 30.0, 16, 12)", false, 0.0f},
        {"(p, 'png', 1, 2, '30', 16, 12)", false, 0.0f},
        {"(p, 'png', 1, 2, 30.0, 16)", false, 0.0f},
        {"(p, 'png', 1, 2, 30.0, 16, None)", false, 0.0f},
    };
    PyObject* pathText = PyUnicode_FromString(file.c_str());
    PyDict_SetItemString(scene.scene->pyGlobalDictionary, "p", pathText);
    Py_DECREF(pathText);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // None fills the document's place in front, so a complete call has eight arguments.
        run(std::string("args = (None,) + ") + c.arguments + "\n");
        PyObject* made = Ky3PyMovieCompressorClass::createMovieCompressor(scene.get("args"));
        // A refused call answers None, not a null pointer, so the result can be released below in
        // either case.
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made != Py_None, c.made);
        EXPECT_EQ(Ky3PlayerMovieCompress::pendingCount(), c.made ? 1u : 0u);
        if (c.made) {
            Ky3PlayerMovieCompress* recorder = Ky3PyMovieCompressorClass::thisClass->native(made);
            ASSERT_NE(recorder, nullptr);
            EXPECT_EQ(Ky3PlayerTools::convertUniString(recorder->path), file);
            EXPECT_EQ(recorder->codecName, "png");
            EXPECT_EQ(recorder->spatialQualityIndex, 1);
            EXPECT_EQ(recorder->temporalQualityIndex, 2);
            EXPECT_EQ(recorder->width, 16);
            EXPECT_EQ(recorder->height, 12);
            // The rate goes from Python's double to a float, and 29.97 has no exact form in
            // either.
            EXPECT_FLOAT_EQ(recorder->framesPerSecond, c.fps);
        }
        Py_DECREF(made);
        // Removing the recorder here lets the next round expect a pending count of exactly 1 or 0.
        Ky3PlayerMovieCompress::cleanupProcessing();
    }
}

} // namespace
