/*
 * Checks the player tools in three areas: keyword tables against their inverses, text conversion
 * between 8-bit strings, 16-bit units and Python objects, and the way a shared lock is awaited.
 * The first needs no interpreter, while the conversions hold its lock throughout. The last runs
 * two threads that take the interpreter lock and the command lock in opposite orders.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"

TEST(Ky3PlayerTools, KeywordTablesAndTheirInverses)
{
    struct Case {
        const char* word;
        unsigned long value;
    };
    const Case layerFlags[] = {{"CLEAR_ZBUFFER", 1}, {"CLEAR_COLOR", 2}, {"VISIBLE", 4},
                               {"ENABLE_ZBUFFER_WRITE", 8}, {"ENABLE_ZBUFFER_TEST", 16},
                               {"SORT_OBJECTS_BACK2FRONT", 32}, {"SORT_OBJECTS_FRONT2BACK", 64},
                               {"DISABLE_PICKING", 128}, {"DISABLE_CAMERA_TRANSFORM", 256},
                               {"SORT_BY_UNTRANSFORMED_Z", 1024}};
    for (const Case& c : layerFlags) {
        EXPECT_EQ(Ky3PlayerTools::stringToLayerFlag(c.word), c.value) << c.word;
        EXPECT_EQ(Ky3PlayerTools::layerFlagToString(c.value), c.word);
    }
    const Case elementFlags[] = {{"DISABLE_ZBUFFER", 4}, {"SECOND_PASS", 8}, {"DISABLE_PICKING", 16},
                                 {"PICKING_CHECK_ALPHA", 32}, {"DISABLE_CAMERA_TRANSFORM", 256},
                                 {"FACE_CAMERA", 512}};
    for (const Case& c : elementFlags) {
        EXPECT_EQ(Ky3PlayerTools::stringToElementFlag(c.word), c.value) << c.word;
        EXPECT_EQ(Ky3PlayerTools::elementFlagToString(c.value), c.word);
    }
    EXPECT_EQ(Ky3PlayerTools::stringToMirrorFlag("DECONNECT_SURFACE_COLOR_MODULATE"), 1u);
    EXPECT_EQ(Ky3PlayerTools::stringToMirrorFlag("DECONNECT_SURFACE_BLENDING"), 2u);
    EXPECT_EQ(Ky3PlayerTools::mirrorFlagToString(2), "DECONNECT_SURFACE_BLENDING");

    // The position in this array is the expected value, so NEVER gives 0, the same result an
    // unknown word gets below.
    const char* zFuncs[] = {"NEVER", "ALWAYS", "LESS", "LEQUAL", "EQUAL", "GEQUAL", "GREATER", "NOTEQUAL"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Ky3PlayerTools::stringToZBufferFunc(zFuncs[i]), i) << zFuncs[i];
    EXPECT_EQ(Ky3PlayerTools::stringToFillmode("POINT"), 0);
    EXPECT_EQ(Ky3PlayerTools::stringToFillmode("LINE"), 1);

    // Unknown words and values, and words that differ only in case.
    for (const char* word : {"", "visible", "CLEAR", "SOLID"}) {
        EXPECT_EQ(Ky3PlayerTools::stringToLayerFlag(word), 0u) << word;
        EXPECT_EQ(Ky3PlayerTools::stringToElementFlag(word), 0u) << word;
        EXPECT_EQ(Ky3PlayerTools::stringToMirrorFlag(word), 0u) << word;
        EXPECT_EQ(Ky3PlayerTools::stringToZBufferFunc(word), 0) << word;
        // The fallback here is 2 rather than 0, so SOLID gives 2 just as the empty string does.
        EXPECT_EQ(Ky3PlayerTools::stringToFillmode(word), 2) << word;
    }
    // Inverses match exact values: 3 combines CLEAR_ZBUFFER and CLEAR_COLOR and has no single
    // word. Adding 4 steps past the mirror flags 1 and 2, giving 4, 7, 516 and 2052.
    for (unsigned long value : {0ul, 3ul, 512ul, 2048ul}) {
        EXPECT_EQ(Ky3PlayerTools::layerFlagToString(value), "") << value;
        EXPECT_EQ(Ky3PlayerTools::mirrorFlagToString(value + 4), "") << value;
    }
    // 1024 names a layer flag but no element flag, so the two tables must stay separate.
    EXPECT_EQ(Ky3PlayerTools::elementFlagToString(1024), "");
}

TEST(Ky3PlayerTools, StringConversions)
{
    Ky3PurePythonLock python;
    // 8-bit text: widened by sign extension, narrowed back unchanged.
    const PexaUniString latin = Ky3PlayerTools::convertToUniString("caf\xE9");
    // As a signed char, 0xE9 is -23, which becomes 0xFFE9 in 16 bits.
    EXPECT_EQ(latin.ustring[3], 0xFFE9);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(latin), "caf\xE9");
    EXPECT_EQ(Ky3PlayerTools::convertToUniString(nullptr).length, 0);

    PyObject* s = Ky3PlayerTools::uniToPyString(latin);
    EXPECT_STREQ(PyUnicode_AsUTF8(s), "caf\xC3\xA9");  // the byte read as Latin-1
    // The character U+00E9 must return as the sign-extended unit 0xFFE9, or the round trip would
    // not compare equal.
    EXPECT_EQ(Ky3PlayerTools::pyToUniString(s), latin);
    Py_DECREF(s);

    // Beyond Latin-1, and beyond 16 bits (a surrogate pair).
    PyObject* wide = PyUnicode_FromString("\xD0\x96-\xF0\x9F\x8E\xB5");
    const PexaUniString units = Ky3PlayerTools::pyToUniString(wide);
    // Three characters become four units. For U+1F3B5, subtracting 0x10000 leaves 0xF3B5; its
    // upper bits 0x3C give 0xD83C and its low ten bits 0x3B5 give 0xDFB5.
    ASSERT_EQ(units.length, 4);
    EXPECT_EQ(units.ustring[0], 0x0416);
    EXPECT_EQ(units.ustring[2], 0xD83C);
    EXPECT_EQ(units.ustring[3], 0xDFB5);
    PyObject* back = Ky3PlayerTools::uniToPyString(units);
    EXPECT_EQ(PyUnicode_Compare(back, wide), 0);
    Py_DECREF(back);
    Py_DECREF(wide);

    PyObject* bytes = PyBytes_FromString("a\xE9");
    // A bytes object follows the 8-bit rule; a lone 0xE9 would not decode as UTF-8.
    EXPECT_EQ(Ky3PlayerTools::pyToUniString(bytes), Ky3PlayerTools::convertToUniString("a\xE9"));
    Py_DECREF(bytes);
    EXPECT_EQ(Ky3PlayerTools::pyToUniString(Py_None).length, 0);
    EXPECT_EQ(Ky3PlayerTools::pyToUniString(nullptr).length, 0);
}

// A thread that holds the interpreter lock and waits for a shared lock must
// not block the render thread, which holds that lock and needs the
// interpreter to finish its scripts.
TEST(Ky3PlayerTools, WaitingForASharedLockGivesTheInterpreterUp)
{
    std::atomic<bool> renderHoldsCommandLock{false};
    std::atomic<bool> done{false};
    std::thread render([&] {
        Ky3PlayerTools::lockCmdDocDirectorThread();
        renderHoldsCommandLock = true;
        // Keeps the command lock held long enough for the other thread to take the interpreter and
        // start waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            Ky3PurePythonLock python;  // runs a script while holding the command lock
            PyRun_SimpleString("x = 1 + 1");
        }
        Ky3PlayerTools::unlockCmdDocDirectorThread();
    });
    auto poster = std::async(std::launch::async, [&] {
        // Waiting for the flag ensures the command lock is already taken, so the request below
        // really contends for it.
        while (!renderHoldsCommandLock)
            std::this_thread::yield();
        Ky3PurePythonLock python;
        Ky3PlayerTools::lockCmdDocDirectorThread();
        Ky3PlayerTools::unlockCmdDocDirectorThread();
        done = true;
    });
    // On a deadlock both threads stay stuck, and join or the future's destructor would block
    // forever, so the process exits at once.
    if (poster.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock between the interpreter lock and the command lock";
        std::_Exit(1);
    }
    render.join();
    EXPECT_TRUE(done);
}
