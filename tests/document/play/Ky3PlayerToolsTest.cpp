/*
 * Checks the helpers that turn script keywords and text into engine values and back, and the
 * locks, sleeps and scratch buffers that threads share. Conversions are driven by tables of cases
 * and run in both directions where an inverse exists, with unknown input checked for its default.
 * The lock tests walk one table of lock and unlock pairs, so the same rules are applied to each
 * entry, including the render lock taken through its timed form. They depend on a strict hand-over
 * between threads, arranged with flags and promises. The last test covers the sine and cosine
 * tables from creation to release.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <string>
#include <vector>
#include <thread>

#include "Ky3PlayerTools.h"
#include "PexaBlendTable.h"
#include "PexaCanvas.h"
#include "PexaRendererInterface.h"
#include "Ky3TrigoTable.h"
#include "Ky3PurePythonRuntime.h"
#include "WaitFor.h"

TEST(Ky3PlayerTools, KeywordTablesAndTheirInverses)
{
    struct Case {
        const char* word;
        unsigned long value;
    };
    // Each flag is a single bit, so scripts can combine them. The sequence skips 512, and the test
    // further down relies on that gap.
    const Case layerFlags[] = {{"CLEAR_ZBUFFER", 1}, {"CLEAR_COLOR", 2}, {"VISIBLE", 4},
                               {"ENABLE_ZBUFFER_WRITE", 8}, {"ENABLE_ZBUFFER_TEST", 16},
                               {"SORT_OBJECTS_BACK2FRONT", 32}, {"SORT_OBJECTS_FRONT2BACK", 64},
                               {"DISABLE_PICKING", 128}, {"DISABLE_CAMERA_TRANSFORM", 256},
                               {"SORT_BY_UNTRANSFORMED_Z", 1024}};
    for (const Case& c : layerFlags) {
        EXPECT_EQ(Ky3PlayerTools::stringToLayerFlag(c.word), c.value) << c.word;
        EXPECT_EQ(Ky3PlayerTools::layerFlagToString(c.value), c.word);
    }
    // The same word can stand for different bits here and in the layer table: DISABLE_PICKING is
    // 16 for an element and 128 for a layer. The two lookups must not be exchanged.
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

    // The position in the array is the expected value, so the order of the words matters.
    const char* zFuncs[] = {"NEVER", "ALWAYS", "LESS", "LEQUAL", "EQUAL", "GEQUAL", "GREATER", "NOTEQUAL"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Ky3PlayerTools::stringToZBufferFunc(zFuncs[i]), i) << zFuncs[i];
    EXPECT_EQ(Ky3PlayerTools::stringToFillmode("POINT"), 0);
    EXPECT_EQ(Ky3PlayerTools::stringToFillmode("LINE"), 1);

    // Unknown words and values, and words that differ only in case.
    for (const char* word : {"", "visible", "CLEAR", "solid"}) {
        // For the flag lookups 0 means that no bit is set, so combining an unknown word with other
        // flags changes nothing.
        EXPECT_EQ(Ky3PlayerTools::stringToLayerFlag(word), 0u) << word;
        EXPECT_EQ(Ky3PlayerTools::stringToElementFlag(word), 0u) << word;
        EXPECT_EQ(Ky3PlayerTools::stringToMirrorFlag(word), 0u) << word;
        // 0 is also the value of NEVER, so a caller cannot tell an unknown comparison word from
        // that one.
        EXPECT_EQ(Ky3PlayerTools::stringToZBufferFunc(word), 0) << word;
        // The default is 2 and not 0, because 0 already means POINT.
        EXPECT_EQ(Ky3PlayerTools::stringToFillmode(word), 2) << word;
    }
    // 3 combines two layer flags, and the inverse names single flags only, so it gives nothing.
    // 512 is the gap in the table and 2048 lies above its last flag.
    for (unsigned long value : {0ul, 3ul, 512ul, 2048ul}) {
        EXPECT_EQ(Ky3PlayerTools::layerFlagToString(value), "") << value;
        // Adding 4 steers clear of 1 and 2, which do have mirror names: the values tried are 4, 7,
        // 516 and 2052.
        EXPECT_EQ(Ky3PlayerTools::mirrorFlagToString(value + 4), "") << value;
    }
    EXPECT_EQ(Ky3PlayerTools::elementFlagToString(1024), "");
}

TEST(Ky3PlayerTools, EnumKeywordTablesMatchTheEngine)
{
    struct Case {
        const char* word;
        int value;
    };
    // The expected values are the engine's own constants instead of numbers, so the test fails if
    // the keyword table and the enumeration drift apart.
    const Case blends[] = {{"ZERO", pxt_Zero},
                           {"ONE", pxt_One},
                           {"DST_COLOR", pxt_Dst_Color},
                           {"SRC_COLOR", pxt_Src_Color},
                           {"INV_DST_COLOR", pxt_Inv_Dst_Color},
                           {"INV_SRC_COLOR", pxt_Inv_Src_Color},
                           {"SRC_ALPHA", pxt_Src_Alpha},
                           {"INV_SRC_ALPHA", pxt_Inv_Src_Alpha},
                           {"DST_ALPHA", pxt_Dst_Alpha},
                           {"INV_DST_ALPHA", pxt_Inv_Dst_Alpha},
                           {"SRC_ALPHA_SATURATE", pxt_Src_Alpha_Saturate}};
    for (const Case& c : blends) {
        EXPECT_EQ(Ky3PlayerTools::stringToBlend(c.word), c.value) << c.word;
        EXPECT_EQ(Ky3PlayerTools::blendToString(c.value), c.word);
    }
    const Case equations[] = {{"ADD", pxbleq_Add},
                              {"SUBTRACT", pxbleq_Subtract},
                              {"REVERSE_SUBTRACT", pxbleq_ReverseSubtract},
                              {"MIN", pxbleq_Min},
                              {"MAX", pxbleq_Max}};
    for (const Case& c : equations) {
        EXPECT_EQ(Ky3PlayerTools::stringToBlendEquation(c.word), c.value) << c.word;
        EXPECT_EQ(Ky3PlayerTools::blendEquationToString(c.value), c.word);
    }
    const Case fills[] = {{"POINT", pxt_FillPoints}, {"LINE", pxt_FillOutlines}, {"SOLID", pxt_FillSolid}};
    for (const Case& c : fills) {
        EXPECT_EQ(Ky3PlayerTools::stringToFillmode(c.word), c.value) << c.word;
        EXPECT_EQ(Ky3PlayerTools::fillmodeToString(c.value), c.word);
    }
    const Case filters[] = {{"NEAREST", pxt_Filter_Nearest},
                            {"LINEAR", pxt_Filter_Linear},
                            {"NEAREST_MIPMAP_NEAREST", pxt_Filter_Nearest_Mipmap_Nearest},
                            {"NEAREST_MIPMAP_LINEAR", pxt_Filter_Nearest_Mipmap_Linear},
                            {"LINEAR_MIPMAP_NEAREST", pxt_Filter_Linear_Mipmap_Nearest},
                            {"LINEAR_MIPMAP_LINEAR", pxt_Filter_Linear_Mipmap_Linear}};
    for (const Case& c : filters) {
        EXPECT_EQ(Ky3PlayerTools::stringToFiltering(c.word), c.value) << c.word;
        EXPECT_EQ(Ky3PlayerTools::filteringToString(c.value), c.word);
    }
    const Case zFuncs[] = {{"NEVER", pxzf_Never}, {"ALWAYS", pxzf_Always},   {"LESS", pxzf_Less},
                           {"LEQUAL", pxzf_LessEqual}, {"EQUAL", pxzf_Equal}, {"GEQUAL", pxzf_GreaterEqual},
                           {"GREATER", pxzf_Greater}, {"NOTEQUAL", pxzf_NotEqual}};
    // Only the way from value to word is checked, as the other direction has its own loop in the
    // previous test.
    for (const Case& c : zFuncs)
        EXPECT_EQ(Ky3PlayerTools::zbufferFuncToString(c.value), c.word);
    const Case lumakeys[] = {{"DARK", ky3_LumakeyDark}, {"LIGHT", ky3_LumakeyLight}, {"RED", ky3_LumakeyRed},
                             {"GREEN", ky3_LumakeyGreen}, {"BLUE", ky3_LumakeyBlue}};
    for (const Case& c : lumakeys) {
        EXPECT_EQ(Ky3PlayerTools::stringToLumakey(c.word), c.value) << c.word;
        EXPECT_EQ(Ky3PlayerTools::lumakeyToString(c.value), c.word);
    }

    // Values outside the tables and words in the wrong case give the defaults.
    for (int value : {-1, 11, 1000}) {
        // Blend factors and equations fall back to a usable keyword, while the lookups after them
        // give an empty string. A caller can recognise a bad value only from the latter.
        EXPECT_EQ(Ky3PlayerTools::blendToString(value), "ZERO") << value;
        EXPECT_EQ(Ky3PlayerTools::blendEquationToString(value), "ADD") << value;
        EXPECT_EQ(Ky3PlayerTools::fillmodeToString(value), "") << value;
        EXPECT_EQ(Ky3PlayerTools::filteringToString(value), "") << value;
        EXPECT_EQ(Ky3PlayerTools::zbufferFuncToString(value), "") << value;
        EXPECT_EQ(Ky3PlayerTools::lumakeyToString(value), "") << value;
    }
    // Apart from the empty one, these are real keywords in lower case, each from one of the
    // tables, so they also show that no lookup ignores case.
    for (const char* word : {"", "solid", "linear", "one", "max", "blue"}) {
        EXPECT_EQ(Ky3PlayerTools::stringToBlend(word), 0) << word;
        EXPECT_EQ(Ky3PlayerTools::stringToBlendEquation(word), 0) << word;
        EXPECT_EQ(Ky3PlayerTools::stringToFillmode(word), 2) << word;
        EXPECT_EQ(Ky3PlayerTools::stringToFiltering(word), 0) << word;
        EXPECT_EQ(Ky3PlayerTools::stringToLumakey(word), 0) << word;
    }
}

TEST(Ky3PlayerTools, StringConversions)
{
    // Python objects are created and released throughout the test, which requires the interpreter
    // lock.
    Ky3PurePythonLock python;
    // UTF-8 text to engine units and back; a byte that is not UTF-8 is
    // escaped (0xDC00 + byte) and comes back as the same byte, so any file
    // name survives the way through an engine string.
    const PexaUniString utf8 = Ky3PlayerTools::convertToUniString("caf\xC3\xA9");
    // Five bytes become four units: the last two bytes form the single character U+00E9.
    ASSERT_EQ(utf8.length, 4);
    EXPECT_EQ(utf8.ustring[3], 0x00E9);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(utf8), "caf\xC3\xA9");
    const PexaUniString latin = Ky3PlayerTools::convertToUniString("caf\xE9");
    // The lone byte is not valid UTF-8, so it is stored as 0xDC00 + 0xE9 = 0xDCE9, a value that no
    // character has.
    EXPECT_EQ(latin.ustring[3], 0xDCE9);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(latin), "caf\xE9");
    // A unit 0xFF80..0xFFFF is the character of that code, whatever made it.
    EXPECT_EQ(Ky3PlayerTools::convertUniString(PexaUniString("caf\xE9")), "caf\xEF\xBF\xA9");
    // A null text is accepted and gives an empty string.
    EXPECT_EQ(Ky3PlayerTools::convertToUniString(nullptr).length, 0);

    // An escaped byte reaches scripts as its Latin-1 character; a script's
    // text comes back as its own characters.
    PyObject* s = Ky3PlayerTools::uniToPyString(latin);
    // The script sees U+00E9, whose UTF-8 form is the two bytes shown. The escape is lost at this
    // point.
    EXPECT_STREQ(PyUnicode_AsUTF8(s), "caf\xC3\xA9");
    // The text coming back equals the string made from valid UTF-8, not the escaped one it started
    // from. A file name with such a byte therefore does not survive a trip through uniToPyString.
    EXPECT_EQ(Ky3PlayerTools::pyToUniString(s), utf8);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(Ky3PlayerTools::pyToUniString(s)), "caf\xC3\xA9");
    Py_DECREF(s);

    // Beyond Latin-1, and beyond 16 bits (a surrogate pair).
    PyObject* wide = PyUnicode_FromString("\xD0\x96-\xF0\x9F\x8E\xB5");
    const PexaUniString units = Ky3PlayerTools::pyToUniString(wide);
    // Three characters take four units, since the last one lies above U+FFFF. For U+1F3B5,
    // subtracting 0x10000 leaves 0xF3B5; its upper bits 0x3C give 0xD83C and its lower ten bits
    // 0x3B5 give 0xDFB5.
    ASSERT_EQ(units.length, 4);
    EXPECT_EQ(units.ustring[0], 0x0416);
    EXPECT_EQ(units.ustring[2], 0xD83C);
    EXPECT_EQ(units.ustring[3], 0xDFB5);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(units), "\xD0\x96-\xF0\x9F\x8E\xB5");
    PyObject* back = Ky3PlayerTools::uniToPyString(units);
    // PyUnicode_Compare returns 0 for equal strings, so this checks that the pair was joined into
    // one character again.
    EXPECT_EQ(PyUnicode_Compare(back, wide), 0);
    Py_DECREF(back);
    Py_DECREF(wide);

    // Script text ends at U+0000.
    PexaUniString withNul("ab");
    // The zero is written straight into the units while the length stays 2, which makes a string
    // whose end and first zero differ.
    withNul.ustring[1] = 0;
    PyObject* cut = Ky3PlayerTools::uniToPyString(withNul);
    EXPECT_STREQ(PyUnicode_AsUTF8(cut), "a");
    Py_DECREF(cut);

    // bytes: UTF-8 up to the first zero byte, other bytes widened.
    PyObject* bytes = PyBytes_FromStringAndSize("a\xE9\xC3\xA9\0z", 6);
    // The lone 0xE9 is kept as a byte while 0xC3 0xA9 is read as one character, so both come back
    // unchanged. The zero and the "z" after it are dropped.
    const PexaUniString fromBytes = Ky3PlayerTools::pyToUniString(bytes);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(fromBytes), "a\xE9\xC3\xA9");
    Py_DECREF(bytes);
    EXPECT_EQ(Ky3PlayerTools::pyToUniString(Py_None).length, 0);
    EXPECT_EQ(Ky3PlayerTools::pyToUniString(nullptr).length, 0);
    // None and null give empty strings without leaving a Python exception pending, which would
    // otherwise surface in some later, unrelated call.
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

// Every character comes back as itself, U+FF80..U+FFFF (half-width forms,
// "\xEF\xBF\xA5") included, through the engine's text and a script's; bytes
// that are not UTF-8 come back as themselves, with units no character has.
TEST(Ky3PlayerTools, EngineTextKeepsCharactersAndBytes)
{
    Ky3PurePythonLock python;
    // In the fourth text the literal is split before "b", because the compiler would otherwise
    // read that letter as part of the hexadecimal escape. The bytes ED B3 A9 would decode to
    // 0xDCE9, the very unit that stands for the byte E9, so they are escaped one by one to keep
    // the two apart. The last text ends in a cut-off sequence, whose bytes are escaped in the same
    // way.
    const struct {
        const char* text;
        std::vector<uint16_t> units;
        bool valid;  // UTF-8: a script's str of it converts the same way
    } cases[] = {
        {"\xEF\xBF\xA5", {0xFFE5}, true},                                   // fullwidth yen sign
        {"\xEF\xBD\xB1\xEF\xBE\x80", {0xFF71, 0xFF80}, true},              // half-width katakana
        {"\xEF\xBF\xBD\xEF\xBF\xBF", {0xFFFD, 0xFFFF}, true},
        {"a\xEF\xBF\xA5\xE9" "b", {0x61, 0xFFE5, 0xDCE9, 0x62}, false},
        {"\xFF\x80", {0xDCFF, 0xDC80}, false},
        {"\xED\xB3\xA9", {0xDCED, 0xDCB3, 0xDCA9}, false},  // a surrogate's own code is no UTF-8
        {"\xF0\x9F\x8E\xB5\xF0\x9F", {0xD83C, 0xDFB5, 0xDCF0, 0xDC9F}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PexaUniString units = Ky3PlayerTools::convertToUniString(c.text);
        EXPECT_EQ(std::vector<uint16_t>(units.ustring, units.ustring + units.length), c.units);
        EXPECT_EQ(Ky3PlayerTools::convertUniString(units), c.text);
        // PyUnicode_FromString refuses bytes that are not UTF-8, so the script half of the check
        // applies to valid texts only.
        if (!c.valid)
            continue;
        PyObject* str = PyUnicode_FromString(c.text);
        ASSERT_NE(str, nullptr);
        EXPECT_EQ(Ky3PlayerTools::pyToUniString(str), units);
        EXPECT_EQ(Ky3PlayerTools::convertUniString(Ky3PlayerTools::pyToUniString(str)), c.text);
        PyObject* back = Ky3PlayerTools::uniToPyString(units);
        EXPECT_EQ(PyUnicode_Compare(back, str), 0);
        Py_DECREF(back);
        Py_DECREF(str);
    }
    // A script's text holding an escaped byte (the interpreter's own escape
    // of a file name's bytes) names the file of that byte.
    PyObject* escaped = PyUnicode_DecodeUTF8("caf\xE9", 4, "surrogateescape");
    ASSERT_NE(escaped, nullptr);
    // Python's surrogateescape also maps the byte E9 to U+DCE9, so its escape and the engine's
    // agree and the original byte is restored.
    EXPECT_EQ(Ky3PlayerTools::convertUniString(Ky3PlayerTools::pyToUniString(escaped)), "caf\xE9");
    Py_DECREF(escaped);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

namespace {

// Plain function pointers let one loop drive unrelated locks, including a wrapper function with
// the same signature.
struct SharedLock {
    const char* name;
    void (*lock)();
    void (*unlock)();
};

// Gives the timed call the same shape as the other lock functions. The limit is far longer than
// the tests wait, so a false result means a real failure. The return type has to be void because
// ASSERT_TRUE returns from the function without a value.
void lockRenderForAnHour()
{
    ASSERT_TRUE(Ky3PlayerTools::tryLockRenderThreadForSecs(3600.0f));
}

// The render lock appears twice because it can be taken by a plain wait or a timed one, and both
// ways must keep the rules tested below.
const SharedLock sharedLocks[] = {
    {"command", Ky3PlayerTools::lockCmdDocDirectorThread, Ky3PlayerTools::unlockCmdDocDirectorThread},
    {"document list", Ky3PlayerTools::lockDocAccessDirectorThread, Ky3PlayerTools::unlockDocAccessDirectorThread},
    {"event", Ky3PlayerTools::lockEventDirectorThread, Ky3PlayerTools::unlockEventDirectorThread},
    {"active panel", Ky3PlayerTools::lockActivePanelThread, Ky3PlayerTools::unlockActivePanelThread},
    {"panel list", Ky3PlayerTools::lockPanelListThread, Ky3PlayerTools::unlockPanelListThread},
    {"render", Ky3PlayerTools::lockRenderThread, Ky3PlayerTools::unlockRenderThread},
    {"render (timed)", lockRenderForAnHour, Ky3PlayerTools::unlockRenderThread},
};

}  // namespace

// A thread that holds the interpreter lock and waits for a shared lock must
// not block the render thread, which holds that lock and needs the
// interpreter to finish its scripts.
TEST(Ky3PlayerTools, FloatsAsShortRoundedText)
{
    struct Case {
        double value;
        int places;
        const char* text;  // null: nothing
    };
    // Halves round by the decimal value as written, not by the stored one: 2.675 is held as
    // slightly less than that, and printing it directly with two places would give 2.67, but 2.68
    // is expected. Trailing zeros and the point are dropped, so -9.99996 at four places becomes
    // -10, and a result that rounds to zero loses its sign.
    const Case cases[] = {
        {0.5, 4, "0.5"},           {0.5, 2, "0.5"},         {1.0 / 3.0, 4, "0.3333"}, {1.0 / 3.0, 2, "0.33"},
        {0.12345, 4, "0.1235"},    {0.12345, 2, "0.12"},    {-0.00016, 4, "-0.0002"}, {-0.00016, 2, "0"},
        {100.0, 4, "100"},         {100.0, 2, "100"},       {std::nan(""), 4, nullptr}, {std::nan(""), 2, nullptr},
        {0.0, 4, "0"},             {-0.0, 4, "0"},          {1.0, 4, "1"},            {0.995, 2, "1"},
        {-9.99996, 4, "-10"},      {0.0000005, 4, "0"},     {HUGE_VAL, 4, nullptr},   {2.675, 2, "2.68"},
    };
    for (const Case& c : cases) {
        // Infinity and NaN have no short decimal text, so they give no value at all instead of a
        // word that a reader of numbers would not understand.
        const std::optional<std::string> text = Ky3PlayerTools::floatToStringRound(c.value, c.places);
        if (c.text == nullptr) {
            EXPECT_FALSE(text.has_value()) << c.value;
        } else {
            // The substitute text makes a missing result show up as a readable mismatch.
            EXPECT_EQ(text.value_or("<nothing>"), c.text) << c.value << " to " << c.places;
        }
    }
}

TEST(Ky3PlayerTools, WaitingForASharedLockGivesTheInterpreterUp)
{
    for (const SharedLock& shared : sharedLocks) {
        SCOPED_TRACE(shared.name);
        // The second thread starts its part only once this flag is set, which fixes the order: the
        // shared lock is taken before anyone waits for it.
        std::atomic<bool> renderHoldsTheLock{false};
        std::atomic<bool> done{false};
        std::thread render([&] {
            shared.lock();
            renderHoldsTheLock = true;
            // Gives the other thread time to take the interpreter lock and block on the shared
            // one. Without the pause this thread would probably get the interpreter first and the
            // dangerous overlap would not occur.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            {
                Ky3PurePythonLock python;  // runs a script while holding the lock
                PyRun_SimpleString("x = 1 + 1");
            }
            shared.unlock();
        });
        // A future is used because it can be waited for with a time limit, which joining a thread
        // cannot.
        auto poster = std::async(std::launch::async, [&] {
            while (!renderHoldsTheLock)
                std::this_thread::yield();
            // The order is the reverse of the render thread's: interpreter first, shared lock
            // second. It works only if waiting for the shared lock lets go of the interpreter and
            // takes it back afterwards.
            Ky3PurePythonLock python;
            shared.lock();
            shared.unlock();
            done = true;
        });
        // In a deadlock neither thread ever ends, so returning normally would hang in the
        // destructor of the future or in the join. Leaving with _Exit skips both and lets the run
        // end as a failure.
        if (poster.wait_for(testwait::patience) != std::future_status::ready) {
            ADD_FAILURE() << "deadlock between the interpreter lock and the " << shared.name << " lock";
            std::_Exit(1);
        }
        render.join();
        EXPECT_TRUE(done);
    }
}

// Each shared lock may be taken again by its holder and keeps every other
// thread out until the last release.
TEST(Ky3PlayerTools, SharedLocksAreRecursiveAndExclusive)
{
    for (const SharedLock& shared : sharedLocks) {
        SCOPED_TRACE(shared.name);
        // Taking the lock twice on one thread would hang here if it were not recursive.
        shared.lock();
        shared.lock();
        auto other = std::async(std::launch::async, [&] {
            shared.lock();
            shared.unlock();
        });
        // One of two levels is released, so the lock is still held and the other thread has to
        // keep waiting.
        shared.unlock();
        // A slow machine cannot make this fail: if the other thread starts late, it also has not
        // finished in time. The short wait can only overlook a fault, not invent one.
        EXPECT_EQ(other.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout)
            << "another thread took the lock while it was still held once";
        shared.unlock();
        // The last release lets the other thread through; waiting for it keeps it from still using
        // the lock when the next table entry starts.
        other.get();
    }
}

TEST(Ky3PlayerTools, RenderLockTimedTryAndDepth)
{
    EXPECT_EQ(Ky3PlayerTools::renderThreadLockDepth(), 0);
    // Two promises order the threads: held tells the test that the lock is taken, and release
    // tells the holder to give it up. No sleeps are needed, and the lock is certainly held during
    // the checks between them.
    std::promise<void> release;
    std::promise<void> held;
    std::thread holder([&] {
        Ky3PlayerTools::lockRenderThread();
        EXPECT_EQ(Ky3PlayerTools::renderThreadLockDepth(), 1);
        held.set_value();
        release.get_future().wait();
        Ky3PlayerTools::unlockRenderThread();
    });
    held.get_future().wait();
    EXPECT_EQ(Ky3PlayerTools::renderThreadLockDepth(), 0) << "the count belongs to the holding thread";
    EXPECT_FALSE(Ky3PlayerTools::tryLockRenderThreadForSecs(0.01f));
    // Zero, a negative time and NaN are accepted as limits. They fail while another thread holds
    // the lock, and the loop after the join shows that they succeed when it is free.
    for (float once : {0.0f, -1.0f, std::nanf("")})
        EXPECT_FALSE(Ky3PlayerTools::tryLockRenderThreadForSecs(once));
    release.set_value();
    holder.join();

    // A successful timed call counts as one level and needs one matching unlock, just as the plain
    // lock does.
    for (float once : {0.0f, -1.0f, std::nanf(""), 0.5f}) {
        ASSERT_TRUE(Ky3PlayerTools::tryLockRenderThreadForSecs(once));
        EXPECT_EQ(Ky3PlayerTools::renderThreadLockDepth(), 1);
        Ky3PlayerTools::unlockRenderThread();
    }
    Ky3PlayerTools::lockRenderThread();
    // The plain and the timed call share one count: the first brings the depth to 1, the second to
    // 2. Two unlocks are needed to reach 0 again.
    ASSERT_TRUE(Ky3PlayerTools::tryLockRenderThreadForSecs(0.1f));
    EXPECT_EQ(Ky3PlayerTools::renderThreadLockDepth(), 2);
    Ky3PlayerTools::unlockRenderThread();
    Ky3PlayerTools::unlockRenderThread();
    EXPECT_EQ(Ky3PlayerTools::renderThreadLockDepth(), 0);
}

namespace {
// The handler runs on the sleeping thread while the test reads the count from another one, so the
// counter is atomic.
std::atomic<int> interruptions{0};
void countInterruption(int)
{
    ++interruptions;
}
}  // namespace

// Signals arriving during a sleep do not shorten it.
TEST(Ky3PlayerTools, SleepResumesAfterASignal)
{
    // The earlier handling of the signal is kept in previous, since signal actions belong to the
    // whole process and would otherwise affect later tests.
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = countInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the sleep sees EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    interruptions = 0;

    std::atomic<bool> asleep{false};
    std::atomic<bool> awake{false};
    std::chrono::steady_clock::duration slept{};
    std::thread sleeper([&] {
        asleep = true;
        // The clock starts after the flag is set but before the sleep, so the measured time covers
        // the whole call.
        const auto start = std::chrono::steady_clock::now();
        Ky3PlayerTools::sleep(0.2);
        slept = std::chrono::steady_clock::now() - start;
        awake = true;
    });
    while (!asleep)
        std::this_thread::yield();
    // Signals are sent about every 10 ms until the sleeper reports back, so a sleep of 0.2 s is
    // interrupted many times. A sleep that restarted with the full time after each signal would
    // not end while they keep coming.
    while (!awake) {
        // The signal goes to the sleeping thread and not just to the process. The handle remains
        // valid because the thread has not been joined yet.
        pthread_kill(sleeper.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sleeper.join();
    // The old action is restored only after the join. The default action for this signal ends the
    // process, so no signal may still be on its way.
    sigaction(SIGUSR1, &previous, nullptr);
    // Shows that at least one signal was handled; without that, the duration would prove nothing.
    EXPECT_GT(interruptions.load(), 0);
    // The duration is a plain variable written by the other thread; reading it is allowed because
    // the join comes first.
    EXPECT_GE(slept, std::chrono::milliseconds(200));
}

TEST(Ky3PlayerTools, SleepOfNothingReturnsAtOnce)
{
    // There is nothing to assert: the test passes by returning. The huge negative value and NaN
    // matter because neither can be converted to a whole number of seconds in C++ with a defined
    // result.
    for (double none : {0.0, -1.0, -1.0e300, std::nan("")})
        Ky3PlayerTools::sleep(none);
}

TEST(Ky3PlayerTools, ScratchBuffersPerThreadAndKind)
{
    // The second argument selects one of two separate blocks that each thread has.
    void* first = Ky3PlayerTools::getTempThreadBuffer(4000, false);
    ASSERT_NE(first, nullptr);
    // Filling the whole block shows that all the requested bytes can be written.
    std::memset(first, 1, 4000);
    EXPECT_EQ(Ky3PlayerTools::getTempThreadBuffer(1000, false), first) << "a smaller request keeps the block";
    // A larger request may move the block, so the earlier pointer must not be used from here on.
    void* grown = Ky3PlayerTools::getTempThreadBuffer(8000, false);
    std::memset(grown, 2, 8000);
    void* other = Ky3PlayerTools::getTempThreadBuffer(8000, true);
    EXPECT_NE(other, grown);
    std::memset(other, 3, 8000);
    // The last byte is the one to look at: if the second block overlapped the end of the first,
    // its 3 would have replaced the 2.
    EXPECT_EQ(static_cast<unsigned char*>(grown)[7999], 2) << "the two kinds are independent";
    void* theirs = nullptr;
    // The other thread has ended by the time the addresses are compared, so its block is only
    // compared and not read.
    std::thread([&] { theirs = Ky3PlayerTools::getTempThreadBuffer(1000, false); }).join();
    EXPECT_NE(theirs, grown);
    EXPECT_NE(Ky3PlayerTools::getTempThreadBuffer(-5, false), nullptr) << "a negative size counts as 0";
    // A size of 0 fits in the existing block, which stays the same as before; the buffer does not
    // shrink.
    EXPECT_EQ(Ky3PlayerTools::getTempThreadBuffer(-5, false), grown);
}

TEST(Ky3TrigoTable, OneTurnOverTheTable)
{
    // The tables do not exist until init is called, so it has to come before any lookup.
    Ky3TrigoTable::init();
    ASSERT_NE(Ky3TrigoTable::sinTable, nullptr);
    EXPECT_FLOAT_EQ(Ky3TrigoTable::sinTable[0], 0.0f);
    EXPECT_FLOAT_EQ(Ky3TrigoTable::cosTable[0], 1.0f);
    // One turn spans 16384 entries. Entry 4096 is a quarter turn, where the sine is 1, and entry
    // 8192 is half a turn, where the cosine is -1.
    EXPECT_NEAR(Ky3TrigoTable::sinTable[4096], 1.0f, 1e-6f);
    EXPECT_NEAR(Ky3TrigoTable::cosTable[8192], -1.0f, 1e-6f);
    // Indices beyond one turn are wrapped with the mask: 16384 + 4096 lands on the quarter turn
    // again, so callers can add angles without a range check.
    EXPECT_NEAR(Ky3TrigoTable::sinTable[(16384 + 4096) & Ky3TrigoTable::mask], 1.0f, 1e-6f);
    // Both pointers are null afterwards, so a lookup needs a new call to init first.
    Ky3TrigoTable::cleanup();
    EXPECT_EQ(Ky3TrigoTable::sinTable, nullptr);
    EXPECT_EQ(Ky3TrigoTable::cosTable, nullptr);
}
