/*
 * Tests the Flash host from both ends: what Ky3FlashTools returns, and what the test plug-in
 * recorded of the host's calls in the FlashTestState that both share. The fixture's tests load the
 * plug-in, call the host back through the function table in plugin->browser, and then read the
 * recorded instances, streams and notifications. Settings in plugin->control that affect loading
 * have to be made before load(), and a fresh FlashTestState clears them together with the
 * counters. The path and header tests need no plug-in and work on files in a temporary folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FlashTestSupport.h"
#include "PexaCanvas.h"

namespace fs = std::filesystem;

// VEXALO_BUNDLE decides the folder while it is set; without it the folder of the running
// executable is used, read here through /proc/self/exe.
TEST(Ky3FlashTools, ThePlugInIsLookedForInTheBundlesPlugInsFolder)
{
    TempFolder bundle;
    setenv("VEXALO_BUNDLE", bundle.path.c_str(), 1);
    EXPECT_EQ(Ky3FlashTools::pluginPath(), (bundle.path / "Plug-Ins" / "libflashplayer.so").string());
    // No plug-in there: nothing loads, and Flash files are not inspected.
    EXPECT_FALSE(Ky3FlashTools::init());
    EXPECT_FALSE(Ky3FlashTools::isLoaded());
    EXPECT_EQ(Ky3FlashTools::pluginFuncs(), nullptr);
    const fs::path movie = bundle.path / "movie.swf";
    writeBytes(movie, makeSwf(SwfSpec()));
    int width = -1, height = -1;
    double length = -1.0, rate = -1.0;
    EXPECT_FALSE(Ky3FlashTools::inspectFlashFile(PexaUniString(movie.string()), width, height, length, rate, nullptr));
    // Cleaning up when nothing was loaded counts as success.
    EXPECT_TRUE(Ky3FlashTools::cleanup());

    // The environment belongs to the whole process, so the variable must not outlive this test; it
    // also has to go before the fallback path can be checked.
    unsetenv("VEXALO_BUNDLE");
    EXPECT_EQ(Ky3FlashTools::pluginPath(),
              (fs::read_symlink("/proc/self/exe").parent_path() / "Plug-Ins" / "libflashplayer.so").string());
}

TEST_F(FlashHostTest, LoadsThePlugInWithTheBrowserTableAndShutsItDown)
{
    ASSERT_TRUE(load());
    EXPECT_TRUE(Ky3FlashTools::isLoaded());
    EXPECT_EQ(plugin->initCalls, 1);
    // Local security is switched off before and after initialisation.
    EXPECT_EQ(plugin->disableSecurityCalls, 2);
    EXPECT_EQ(plugin->browserSize, sizeof(NPNetscapeFuncs));
    EXPECT_EQ(plugin->browserVersion, 24);
    EXPECT_EQ(plugin->pluginTableSizeIn, sizeof(NPPluginFuncs));

    // The first 40 browser entries are set, the 12 of later versions are not.
    const auto* entries = reinterpret_cast<void* const*>(&plugin->browser.geturl);
    // Counts the function entries behind the table's leading size and version fields. Reading them
    // as an array of pointers works because each entry from geturl on has the size of one pointer.
    const std::size_t count = (sizeof(NPNetscapeFuncs) - offsetof(NPNetscapeFuncs, geturl)) / sizeof(void*);
    // The count is 40 set entries plus 12 empty ones. Were the header to gain entries, the
    // boundary in the loop below would have to be looked at again, so the test stops here.
    ASSERT_EQ(count, 52u);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(entries[i] != nullptr, i < 40) << "entry " << i;
    const NPPluginFuncs* funcs = Ky3FlashTools::pluginFuncs();
    ASSERT_NE(funcs, nullptr);
    EXPECT_NE(funcs->newp, nullptr);

    EXPECT_TRUE(Ky3FlashTools::cleanup());
    EXPECT_EQ(plugin->shutdownCalls, 1);
    EXPECT_FALSE(Ky3FlashTools::isLoaded());
    // A second cleanup succeeds too but must not reach the plug-in again: the shutdown count stays
    // at 1.
    EXPECT_TRUE(Ky3FlashTools::cleanup());
    EXPECT_EQ(plugin->shutdownCalls, 1);
}

TEST_F(FlashHostTest, PlugInsThatDoNotInitialiseAreNotKept)
{
    struct Case {
        const char* what;
        NPError initResult;
        NPError securityResult;
        bool shortTable;
        // 0 when initialisation itself failed, 1 when it succeeded and the host turned the plug-in
        // down afterwards.
        int shutdowns;  // an initialised plug-in is shut down again
    };
    const Case cases[] = {
        {"initialisation fails", NPERR_MODULE_LOAD_FAILED_ERROR, NPERR_NO_ERROR, false, 0},
        {"local security stays on", NPERR_NO_ERROR, NPERR_GENERIC_ERROR, false, 1},
        {"function table too short", NPERR_NO_ERROR, NPERR_NO_ERROR, true, 1},
    };
    for (const Case& c : cases) {
        *plugin = FlashTestState{};
        // The state was just replaced by a fresh one, so the counts of 1 below belong to this case
        // alone. The settings must be in place before load(), as the host calls the plug-in while
        // loading it.
        plugin->control.initResult = c.initResult;
        plugin->control.disableSecurityResult = c.securityResult;
        plugin->control.shortTable = c.shortTable;
        EXPECT_FALSE(load()) << c.what;
        EXPECT_FALSE(Ky3FlashTools::isLoaded()) << c.what;
        EXPECT_EQ(plugin->initCalls, 1) << c.what;
        EXPECT_EQ(plugin->shutdownCalls, c.shutdowns) << c.what;
    }
    // A library without the plug-in entry points, and no library at all.
    EXPECT_FALSE(Ky3FlashTools::init("libz.so.1"));
    // The library above can be opened but has no plug-in entry points, while this path cannot be
    // opened at all; both have to end with nothing loaded.
    EXPECT_FALSE(Ky3FlashTools::init((folder.path / "missing.so").string()));
    EXPECT_FALSE(Ky3FlashTools::isLoaded());
}

// These entries answer the same way whether or not there is anything behind the request. The
// instance is a bare NPP_t on the stack that no stream owns, which is enough for them.
TEST_F(FlashHostTest, BrowserFunctionsWithFixedAnswers)
{
    ASSERT_TRUE(load());
    const NPNetscapeFuncs& b = plugin->browser;
    NPP_t instance{nullptr, nullptr};
    EXPECT_EQ(b.geturl(&instance, "http://example.org/", nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(b.posturl(&instance, "http://example.org/", nullptr, 0, "", false), NPERR_NO_ERROR);
    EXPECT_EQ(b.requestread(nullptr, nullptr), NPERR_NO_ERROR);
    NPStream* created = nullptr;
    EXPECT_EQ(b.newstream(&instance, nullptr, nullptr, &created), NPERR_NO_ERROR);
    // The 4 bytes offered are not taken: the answer is 0 written, not an error.
    EXPECT_EQ(b.write(&instance, nullptr, 4, nullptr), 0);
    EXPECT_EQ(b.destroystream(&instance, nullptr, NPRES_DONE), NPERR_NO_ERROR);
    b.status(&instance, "status");
    EXPECT_STREQ(b.uagent(&instance), "Vexalo");
    void* block = b.memalloc(64);
    ASSERT_NE(block, nullptr);
    // Writing all 64 bytes shows that the block has its full size, with a memory checker watching;
    // it then goes back through the host's own memfree.
    std::memset(block, 1, 64);
    b.memfree(block);
    EXPECT_EQ(b.memflush(1024), 0u);
    b.reloadplugins(true);
    EXPECT_EQ(b.getJavaEnv(), nullptr);
    EXPECT_EQ(b.getJavaPeer(&instance), nullptr);
    EXPECT_EQ(b.posturlnotify(&instance, "http://example.org/", nullptr, 0, "", false, nullptr), NPERR_NO_ERROR);
    EXPECT_FALSE(b.evaluate(&instance, nullptr, nullptr, nullptr));
    b.setexception(nullptr, "error");
    // Redraw requests for an instance without a stream are ignored.
    b.invalidaterect(&instance, nullptr);
    b.invalidateregion(&instance, nullptr);
    b.forceredraw(&instance);
    // The plug-in files calls for instances it did not create under stray. An empty list shows
    // that even posturlnotify above, though it reported success, sent no notification.
    EXPECT_TRUE(plugin->stray.notifies.empty());
}

TEST_F(FlashHostTest, GetValueAnswersAsAWindowlessBrowser)
{
    ASSERT_TRUE(load());
    const NPNetscapeFuncs& b = plugin->browser;
    NPP_t instance{nullptr, nullptr};
    NPBool flag = 7;
    EXPECT_EQ(b.getvalue(nullptr, NPNVjavascriptEnabledBool, &flag), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(b.getvalue(&instance, NPNVjavascriptEnabledBool, nullptr), NPERR_INVALID_PARAM);

    struct Case {
        NPNVariable variable;
        // The expected NPBool; an entry of -1 expects the 7 put there beforehand to survive.
        int value;  // -1: nothing written
        NPError result;
    };
    // A result of 0 is success and 1 the generic error. NPNVnetscapeWindow reports success and
    // still writes nothing, whereas the unknown numbers 14 and 1000 fail and write nothing.
    const Case flags[] = {
        {NPNVjavascriptEnabledBool, 1, 0},    {NPNVasdEnabledBool, 0, 0},       {NPNVisOfflineBool, 1, 0},
        {NPNVSupportsWindowless, 1, 0},       {NPNVprivateModeBool, 0, 0},      {NPNVsupportsQuickDrawBool, 0, 0},
        {NPNVsupportsCoreGraphicsBool, 1, 0}, {NPNVsupportsOpenGLBool, 0, 0},   {NPNVsupportsCarbonBool, 1, 0},
        {NPNVsupportsCocoaBool, 0, 0},        {NPNVnetscapeWindow, -1, 0},      {14, -1, 1},
        {1000, -1, 1},
    };
    for (const Case& c : flags) {
        // 7 is neither true nor false, so a value the host did not write can be told from an
        // answer of 0.
        NPBool answer = 7;
        EXPECT_EQ(b.getvalue(&instance, c.variable, &answer), c.result) << c.variable;
        EXPECT_EQ(answer, c.value < 0 ? 7 : c.value) << c.variable;
    }
    for (NPNVariable pointerVariable : {NPNVxDisplay, NPNVxtAppContext}) {
        // Starts as a non-null pointer, so that the null found afterwards proves the host wrote
        // it.
        void* answer = &instance;
        EXPECT_EQ(b.getvalue(&instance, pointerVariable, &answer), NPERR_NO_ERROR);
        EXPECT_EQ(answer, nullptr);
    }
}

// Checks the window object's few operations and its reference count. The count goes from 2 to 3
// when a property hands the object out, back to 2 when that variant is released, and the plug-in's
// own reference is given back at the end.
TEST_F(FlashHostTest, EveryWindowObjectRequestGetsANewObject)
{
    ASSERT_TRUE(load());
    const NPNetscapeFuncs& b = plugin->browser;
    NPP_t instance{nullptr, nullptr};
    NPObject* first = nullptr;
    NPObject* second = nullptr;
    ASSERT_EQ(b.getvalue(&instance, NPNVWindowNPObject, &first), NPERR_NO_ERROR);
    ASSERT_EQ(b.getvalue(&instance, NPNVWindowNPObject, &second), NPERR_NO_ERROR);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    // The plug-in's reference and the one the browser keeps for the instance.
    EXPECT_EQ(first->referenceCount, 2u);

    const NPIdentifier name = b.getstringidentifier("location");
    NPVariant text;
    text.type = NPVariantType_String;
    text.value.stringValue = NPString{"hello", 5};
    NPVariant number;
    number.type = NPVariantType_Int32;
    number.value.intValue = 3;
    NPVariant result;
    result.type = NPVariantType_Void;
    // Only a call with a string argument succeeds, and it yields void; an integer argument or no
    // argument at all makes the call fail.
    EXPECT_TRUE(b.invoke(&instance, first, name, &text, 1, &result));
    EXPECT_EQ(result.type, NPVariantType_Void);
    EXPECT_FALSE(b.invoke(&instance, first, name, &number, 1, &result));
    EXPECT_FALSE(b.invoke(&instance, first, name, nullptr, 0, &result));
    EXPECT_FALSE(b.invokeDefault(&instance, first, &text, 1, &result));
    EXPECT_FALSE(b.hasmethod(&instance, first, name));
    EXPECT_FALSE(b.hasproperty(&instance, first, name));
    EXPECT_FALSE(b.setproperty(&instance, first, name, &number));
    EXPECT_FALSE(b.removeproperty(&instance, first, name));
    // Any code relying on hasproperty would miss this: it answered false for the same name, yet
    // getproperty succeeds and returns the window object itself, with a reference that the
    // receiver has to release.
    ASSERT_TRUE(b.getproperty(&instance, first, name, &result));
    EXPECT_EQ(result.type, NPVariantType_Object);
    EXPECT_EQ(result.value.objectValue, first);
    EXPECT_EQ(first->referenceCount, 3u);
    b.releasevariantvalue(&result);
    EXPECT_EQ(result.type, NPVariantType_Void);
    EXPECT_EQ(first->referenceCount, 2u);

    // The plug-in gives its references back; the browser's go with the
    // instance (here with the plug-in), which LeakSanitizer checks.
    b.releaseobject(first);
    b.releaseobject(second);
}

// Identifiers are compared by pointer, so the same text must give the same identifier however it
// is asked for, singly or in a batch.
TEST_F(FlashHostTest, OneIdentifierPerText)
{
    ASSERT_TRUE(load());
    const NPNetscapeFuncs& b = plugin->browser;
    const NPIdentifier play = b.getstringidentifier("Play");
    EXPECT_EQ(b.getstringidentifier("Play"), play);
    EXPECT_NE(b.getstringidentifier("StopPlay"), play);
    EXPECT_EQ(b.getstringidentifier(nullptr), nullptr);
    EXPECT_TRUE(b.identifierisstring(play));
    NPUTF8* text = b.utf8fromidentifier(play);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Play");
    // The text is a copy made for the caller and not the identifier itself, which is why it is
    // freed with memfree while the identifier stays in use.
    EXPECT_NE(static_cast<void*>(text), play);
    b.memfree(text);

    const NPIdentifier seven = b.getintidentifier(7);
    EXPECT_EQ(b.intfromidentifier(seven), 7);
    // A negative number has to come back with its sign.
    EXPECT_EQ(b.intfromidentifier(b.getintidentifier(-3)), -3);
    EXPECT_FALSE(b.identifierisstring(seven));
    // An integer identifier has no text, and the answer is null rather than the digits.
    EXPECT_EQ(b.utf8fromidentifier(seven), nullptr);

    const NPUTF8* names[] = {"GotoFrame", "Play", "TotalFrames"};
    NPIdentifier ids[3] = {};
    b.getstringidentifiers(names, 3, ids);
    EXPECT_EQ(ids[1], play);
    EXPECT_EQ(ids[0], b.getstringidentifier("GotoFrame"));
    EXPECT_EQ(ids[2], b.getstringidentifier("TotalFrames"));
}

namespace {

// NPClass operations are plain function pointers without a context argument, so the two counters
// live at file level and the test using them sets them to 0 first.
int deallocations = 0;
int invalidations = 0;

// A class with its own deallocate operation is responsible for the memory, so the block has to be
// freed here as well as counted.
void countDeallocate(NPObject* object)
{
    ++deallocations;
    std::free(object);
}

// Counts only: the host frees the object after this call, and freeing it here would free it twice.
void countInvalidate(NPObject*)
{
    ++invalidations;
}

}  // namespace

TEST_F(FlashHostTest, ObjectsLiveUntilTheirLastReleaseAndVariantsFreeTheirValues)
{
    ASSERT_TRUE(load());
    const NPNetscapeFuncs& b = plugin->browser;
    NPP_t instance{nullptr, nullptr};
    deallocations = invalidations = 0;

    EXPECT_EQ(b.createobject(&instance, nullptr), nullptr);
    EXPECT_EQ(b.retainobject(nullptr), nullptr);
    // Has to return quietly; there is no result to check.
    b.releaseobject(nullptr);

    // Without an allocate operation the object is a plain block.
    NPClass withDeallocate{};
    withDeallocate.structVersion = NP_CLASS_STRUCT_VERSION;
    withDeallocate.deallocate = countDeallocate;
    // The count is followed through a whole life: 1 on creation, 2 after retain, 1 after the first
    // release with no deallocation yet, and 0 after the second, which calls countDeallocate once.
    NPObject* object = b.createobject(&instance, &withDeallocate);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->_class, &withDeallocate);
    EXPECT_EQ(object->referenceCount, 1u);
    EXPECT_EQ(b.retainobject(object), object);
    EXPECT_EQ(object->referenceCount, 2u);
    b.releaseobject(object);
    EXPECT_EQ(deallocations, 0);
    b.releaseobject(object);
    EXPECT_EQ(deallocations, 1);

    // Without a deallocate operation: invalidate, then freed.
    NPClass withInvalidate{};
    withInvalidate.structVersion = NP_CLASS_STRUCT_VERSION;
    withInvalidate.invalidate = countInvalidate;
    b.releaseobject(b.createobject(&instance, &withInvalidate));
    EXPECT_EQ(invalidations, 1);

    // Calls on objects without the operation, or no object, fail.
    NPVariant result;
    result.type = NPVariantType_Void;
    const NPIdentifier name = b.getstringidentifier("x");
    // This class has no operation besides invalidate, so the calls below have nothing to run. The
    // object is kept until the variant further down takes over its single reference.
    NPObject* bare = b.createobject(&instance, &withInvalidate);
    EXPECT_FALSE(b.invoke(&instance, bare, name, nullptr, 0, &result));
    EXPECT_FALSE(b.getproperty(&instance, bare, name, &result));
    EXPECT_FALSE(b.invoke(&instance, nullptr, name, nullptr, 0, &result));
    EXPECT_FALSE(b.hasmethod(&instance, nullptr, name));

    // Variants: strings are freed, objects released, and both become void.
    NPVariant variant;
    variant.type = NPVariantType_String;
    // The characters must come from the host's memalloc because releasing the variant frees them;
    // a string literal would not do. The four bytes include the terminator, which the length of 3
    // leaves out.
    auto* characters = static_cast<NPUTF8*>(b.memalloc(4));
    std::memcpy(characters, "abc", 4);
    variant.value.stringValue = NPString{characters, 3};
    b.releasevariantvalue(&variant);
    EXPECT_EQ(variant.type, NPVariantType_Void);
    variant.type = NPVariantType_Object;
    variant.value.objectValue = bare;
    b.releasevariantvalue(&variant);
    EXPECT_EQ(variant.type, NPVariantType_Void);
    // The variant held the last reference to the bare object, so its release invalidated it: the
    // second count after the one at the start.
    EXPECT_EQ(invalidations, 2);
}

TEST(Ky3FlashTools, ReadsSizeAndRateFromFlashHeaders)
{
    TempFolder folder;
    struct Case {
        const char* what;
        SwfSpec spec;
        bool read;
        int width, height;
        double rate;
    };
    SwfSpec base;
    // Returns a changed copy of the default header, so each case states only what differs and no
    // case affects the next.
    auto with = [&](auto change) {
        SwfSpec spec = base;
        change(spec);
        return spec;
    };
    // Sizes are edge differences in twips, 20 to a pixel, rounded down: 8000 / 20 is 400, and the
    // shifted rectangle gives 8010 / 20 = 400 and 5960 / 20 = 298. The limit applies after
    // rounding, so 8192 * 20 + 19 twips still pass as 8192 pixels while 8193 * 20 do not. The rate
    // is 8.8 fixed point: 12 << 8 | 0x80 is 12.5.
    const Case cases[] = {
        {"plain 400 x 300 at 24", base, true, 400, 300, 24.0},
        {"fractional rate", with([](SwfSpec& s) { s.rate = 12 << 8 | 0x80; }), true, 400, 300, 12.5},
        {"compressed", with([](SwfSpec& s) { s.compressed = true; s.xMax = 12800; s.yMax = 9600; s.rate = 30 << 8; }),
         true, 640, 480, 30.0},
        {"rectangle away from the origin", with([](SwfSpec& s) { s.xMin = 20; s.xMax = 8030; s.yMin = 40; }), true,
         400, 298, 24.0},
        {"largest size", with([](SwfSpec& s) { s.xMax = 8192 * 20; s.yMax = 8192 * 20 + 19; }), true, 8192, 8192,
         24.0},
        {"too wide", with([](SwfSpec& s) { s.xMax = 8193 * 20; }), false, 0, 0, 0},
        {"too high", with([](SwfSpec& s) { s.yMax = 100000 * 20; }), false, 0, 0, 0},
        {"right edge before the left", with([](SwfSpec& s) { s.xMin = 9000; }), false, 0, 0, 0},
        {"bottom edge above the top", with([](SwfSpec& s) { s.yMin = 6001; }), false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const fs::path file = folder.path / "movie.swf";
        // Kept beside the file because the expected length is read from its bytes 4 to 7, lowest
        // byte first.
        const std::vector<unsigned char> bytes = makeSwf(c.spec);
        writeBytes(file, bytes);
        int width = -1, height = -1;
        double length = -1.0, rate = -1.0;
        ASSERT_EQ(Ky3FlashTools::readFlashHeader(file.string(), width, height, length, rate), c.read) << c.what;
        if (!c.read)
            continue;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        // Exact comparison works here, as a rate in 256ths has an exact double.
        EXPECT_EQ(rate, c.rate) << c.what;
        // A compressed file states its length unpacked.
        const uint32_t stated = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
        // The default movie states 36: 8 bytes of header, 8 of rectangle (5 + 4 * 13 = 57 bits), 4
        // for rate and frame count, 16 of padding.
        EXPECT_EQ(length, stated) << c.what;
    }
}

TEST(Ky3FlashTools, RefusesFilesThatAreNotFlashHeaders)
{
    TempFolder folder;
    const std::vector<unsigned char> good = makeSwf(SwfSpec());
    // Each case damages one thing in an otherwise good file, so that the check it names is the one
    // that has to refuse it.
    auto changed = [&](std::size_t at, unsigned char value) {
        std::vector<unsigned char> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    auto cut = [&](std::size_t size) { return std::vector<unsigned char>(good.begin(), good.begin() + size); };
    // A length field of 10 leaves two bytes after the header, too few for the rectangle.
    std::vector<unsigned char> shortLength = changed(4, 10);
    std::vector<unsigned char> garbled = makeSwf([] {
        SwfSpec s;
        s.compressed = true;
        return s;
    }());
    // Starts after the 8 header bytes: signature and stated length remain valid and only the
    // packed data is spoiled.
    for (std::size_t i = 8; i < garbled.size(); ++i)
        garbled[i] ^= 0x5A;
    std::vector<unsigned char> packedShortLength = makeSwf([] {
        SwfSpec s;
        s.compressed = true;
        return s;
    }());
    // The stated length is the unpacked one and below 256, so changing its lowest byte is enough.
    // With 10 stated, two unpacked bytes remain for a rectangle that needs eight.
    packedShortLength[4] = 10;
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // The file has 36 bytes, with the rectangle in bytes 8 to 15 and the rate in 16 and 17.
    // Cutting it to 36 - 16 - 3 = 17 bytes therefore keeps the whole rectangle but only half of
    // the rate.
    const Case cases[] = {
        {"empty file", {}},
        {"first byte neither F nor C", changed(0, 'G')},
        {"second byte not W", changed(1, 'X')},
        {"third byte not S", changed(2, 'X')},
        {"header cut short", cut(7)},
        {"stated length below the header", changed(4, 7)},
        {"nothing after the header", cut(8)},
        {"rectangle cut short", cut(10)},
        {"rate cut short", cut(good.size() - 16 - 3)},
        {"stated length cuts the rectangle", shortLength},
        {"compressed data damaged", garbled},
        {"stated length cuts the packed rectangle", packedShortLength},
    };
    for (const Case& c : cases) {
        const fs::path file = folder.path / "movie.swf";
        writeBytes(file, c.bytes);
        int width = 0, height = 0;
        double length = 0.0, rate = 0.0;
        EXPECT_FALSE(Ky3FlashTools::readFlashHeader(file.string(), width, height, length, rate)) << c.what;
    }
    int width = 0, height = 0;
    double length = 0.0, rate = 0.0;
    EXPECT_FALSE(Ky3FlashTools::readFlashHeader((folder.path / "missing.swf").string(), width, height, length, rate));
    // A path that exists but names a folder is refused like a missing file.
    EXPECT_FALSE(Ky3FlashTools::readFlashHeader(folder.path.string(), width, height, length, rate));
}

// Follows one inspection through the plug-in's record: instance, window, movie data, script calls,
// drawing and destruction. The record stays in plugin->instances after the instance is destroyed,
// so it can be read when the inspection is over.
TEST_F(FlashHostTest, InspectionRendersTheMiddleFrameAsPreview)
{
    ASSERT_TRUE(load());
    SwfSpec spec;
    spec.frames = 50;
    const fs::path movie = writeMovie("movie.swf", spec);
    PexaCanvas preview;
    // The plug-in is given the preview's 64 x 48 as its window, while the size reported to the
    // caller remains the movie's 400 x 300.
    preview.create(64, 48, nullptr, 1);
    int width = 0, height = 0;
    double length = 0.0, rate = 0.0;
    ASSERT_TRUE(Ky3FlashTools::inspectFlashFile(PexaUniString(movie.string()), width, height, length, rate, &preview));
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(rate, 24.0);
    // Holds because this movie is not compressed; a compressed one states its unpacked length.
    EXPECT_EQ(length, static_cast<double>(fs::file_size(movie)));

    ASSERT_EQ(plugin->instances.size(), 1u);
    const FlashTestInstance& made = plugin->instances[0];
    EXPECT_EQ(made.mime, "application/x-shockwave-flash");
    EXPECT_EQ(made.mode, NP_EMBED);
    EXPECT_EQ(made.ndataAtNew, nullptr);
    const std::vector<std::pair<std::string, std::string>> args = {
        {"QUALITY", "high"}, {"LOOP", "false"}, {"allowscriptaccess", "always"},
        {"PLAY", "false"},   {"wmode", "window"}, {"type", "application/x-shockwave-flash"}};
    // Compares the order of the arguments as well as their names and values.
    EXPECT_EQ(made.args, args);
    EXPECT_EQ(made.window.type, NPWindowTypeDrawable);
    EXPECT_EQ(made.window.width, 64u);
    EXPECT_EQ(made.window.height, 48u);
    EXPECT_EQ(made.window.clipRect.bottom, 48);
    EXPECT_EQ(made.window.clipRect.right, 64);
    EXPECT_EQ(made.bitmap.width, 64);
    EXPECT_EQ(made.bitmap.rowBytes, 64 * 4);

    ASSERT_EQ(made.streams.size(), 1u);
    const FlashTestStream& fed = made.streams[0];
    EXPECT_EQ(fed.type, NP_ASFILE);
    EXPECT_FALSE(fed.seekable);
    EXPECT_EQ(fed.url, movie.string());
    EXPECT_EQ(fed.end, fs::file_size(movie));
    EXPECT_EQ(fed.bytes, readText(movie));
    EXPECT_TRUE(fed.offsetsInOrder);
    EXPECT_EQ(fed.asFile, movie.string());
    EXPECT_EQ(fed.destroyReason, NPRES_DONE);

    // Frame 25 of 50, drawn on an update event, in the preview's words.
    ASSERT_EQ(made.calls.size(), 2u);
    EXPECT_EQ(made.calls[0].method, "TotalFrames");
    EXPECT_EQ(made.calls[1].method, "GotoFrame");
    // The middle is the total halved, 50 / 2 = 25, taken from the plug-in's answer to the call
    // before.
    EXPECT_EQ(made.calls[1].intArgs, std::vector<int32_t>{25});
    ASSERT_FALSE(made.events.empty());
    EXPECT_EQ(made.events.back().what, ky3_FlashUpdateEvent);
    preview.lock(1);
    EXPECT_EQ(preview.pixels[0], flashTestFrameColour(25));
    // The last pixel, row 47 and column 63, shows that the whole canvas was drawn. The row is
    // found with row_pixels, the canvas's own row length, instead of the width. Frame 25 is the
    // word 0xFF194080.
    EXPECT_EQ(preview.pixels[preview.row_pixels * 47 + 63], flashTestFrameColour(25));
    preview.unlock();
    EXPECT_TRUE(made.destroyed);
    EXPECT_EQ(plugin->liveObjects, 0);
}

TEST_F(FlashHostTest, PreviewFailsWhenThePlugInDoesNotTakeTheMovie)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*setup)(FlashTestControl&);
    };
    const Case cases[] = {
        {"no instance", [](FlashTestControl& c) { c.newResult = NPERR_GENERIC_ERROR; }},
        {"no window entry", [](FlashTestControl& c) { c.noSetWindow = true; }},
        {"window refused", [](FlashTestControl& c) { c.setWindowResult = NPERR_GENERIC_ERROR; }},
        {"stream refused", [](FlashTestControl& c) { c.newStreamResult = NPERR_GENERIC_ERROR; }},
        {"data refused", [](FlashTestControl& c) { c.refuseWrites = true; }},
    };
    const fs::path movie = writeMovie("movie.swf");
    for (const Case& c : cases) {
        // The plug-in of the previous case is shut down before its state is replaced, and the next
        // load then starts from this case's settings. In the first round there is nothing to
        // unload.
        Ky3FlashTools::cleanup();
        *plugin = FlashTestState{};
        c.setup(plugin->control);
        ASSERT_TRUE(load()) << c.what;
        PexaCanvas preview;
        preview.create(16, 16, nullptr, 1);
        int width = 0, height = 0;
        double length = 0.0, rate = 0.0;
        EXPECT_FALSE(Ky3FlashTools::inspectFlashFile(PexaUniString(movie.string()), width, height, length, rate,
                                                     &preview))
            << c.what;
        // The header was read all the same, and no instance is left.
        EXPECT_EQ(width, 400) << c.what;
        // Covers a refusal at any stage: an instance that was made has to be destroyed again, and
        // the list may also be empty.
        for (const FlashTestInstance& made : plugin->instances)
            EXPECT_TRUE(made.destroyed) << c.what;
        EXPECT_EQ(plugin->liveObjects, 0) << c.what;
    }
}

// Requests are judged by where a path really leads once links and dots are resolved. The movie
// lies in show, the file that must stay out of reach one level above it.
TEST_F(FlashHostTest, LocalFilesAreServedFromTheMoviesFolderOnly)
{
    ASSERT_TRUE(load());
    const fs::path movieFolder = folder.path / "show";
    fs::create_directories(movieFolder / "data");
    const fs::path movie = movieFolder / "movie.swf";
    writeBytes(movie, makeSwf(SwfSpec()));
    writeBytes(movieFolder / "data" / "text.xml", {'<', 'a', '/', '>'});
    writeBytes(folder.path / "secret.txt", {'s', 'e', 'c', 'r', 'e', 't'});
    // One link leads out of the movie's folder and has to be refused; the other stays inside it
    // and has to be served.
    fs::create_symlink(folder.path / "secret.txt", movieFolder / "link.txt");
    fs::create_symlink(movieFolder / "data" / "text.xml", movieFolder / "inside-link.xml");
    makeStream(movie);
    process();
    ASSERT_EQ(plugin->instances.size(), 1u);
    FlashTestInstance& made = plugin->instances[0];
    const NPNetscapeFuncs& b = plugin->browser;

    const std::string inside = (movieFolder / "data" / "text.xml").string();
    struct Case {
        std::string url;
        const char* target;
        NPError result;
    };
    // A foreign scheme gives an invalid URL and a target window an invalid parameter, even for a
    // file that would be served. A folder, a missing file and a path leading outside all give the
    // same answer, file not found.
    const Case cases[] = {
        {"file://" + inside, nullptr, NPERR_NO_ERROR},
        {"file:" + inside, nullptr, NPERR_NO_ERROR},
        {inside, nullptr, NPERR_NO_ERROR},
        {"data/text.xml", nullptr, NPERR_NO_ERROR},
        {"file:data/./text.xml", nullptr, NPERR_NO_ERROR},
        {"inside-link.xml", nullptr, NPERR_NO_ERROR},
        {"http://example.org/movie.xml", nullptr, NPERR_INVALID_URL},
        {"ftp://example.org/movie.xml", nullptr, NPERR_INVALID_URL},
        {"file://" + inside, "_blank", NPERR_INVALID_PARAM},
        {"data/missing.xml", nullptr, NPERR_FILE_NOT_FOUND},
        {"data", nullptr, NPERR_FILE_NOT_FOUND},
        {"../secret.txt", nullptr, NPERR_FILE_NOT_FOUND},
        {"data/../../secret.txt", nullptr, NPERR_FILE_NOT_FOUND},
        {"file://" + (folder.path / "secret.txt").string(), nullptr, NPERR_FILE_NOT_FOUND},
        {"link.txt", nullptr, NPERR_FILE_NOT_FOUND},
        {"/etc/passwd", nullptr, NPERR_FILE_NOT_FOUND},
    };
    // Gives each request its own notifyData, from 0x1001 up. The values are only compared and
    // never followed as pointers.
    uintptr_t tag = 0x1000;
    for (const Case& c : cases) {
        void* notifyData = reinterpret_cast<void*>(++tag);
        const std::size_t streamsBefore = made.streams.size();
        made.notifies.clear();
        EXPECT_EQ(b.geturlnotify(made.npp, c.url.c_str(), c.target, notifyData), c.result) << c.url;
        // The notification is there as soon as the call returns, and there is exactly one for
        // success and failure alike.
        ASSERT_EQ(made.notifies.size(), 1u) << c.url;
        EXPECT_EQ(made.notifies[0].url, c.url);
        EXPECT_EQ(made.notifies[0].notifyData, notifyData);
        if (c.result != NPERR_NO_ERROR) {
            EXPECT_EQ(made.notifies[0].reason, NPRES_NETWORK_ERR) << c.url;
            // A refused request must not open a stream at all, not even an empty one.
            EXPECT_EQ(made.streams.size(), streamsBefore) << c.url;
            continue;
        }
        EXPECT_EQ(made.notifies[0].reason, NPRES_DONE) << c.url;
        ASSERT_EQ(made.streams.size(), streamsBefore + 1) << c.url;
        // Taken anew for each case, because adding a stream to the vector can move the earlier
        // ones.
        const FlashTestStream& fed = made.streams.back();
        EXPECT_EQ(fed.mime, "application/octet-stream");
        EXPECT_EQ(fed.type, NP_NORMAL);
        EXPECT_EQ(fed.url, c.url);
        EXPECT_EQ(fed.notifyData, notifyData);
        EXPECT_EQ(fed.bytes, "<a/>") << c.url;
        EXPECT_EQ(fed.destroyReason, NPRES_DONE);
    }

    // An instance that no stream owns gets nothing; no instance at all is refused.
    NPP_t unowned{nullptr, nullptr};
    EXPECT_EQ(b.geturlnotify(&unowned, ("file://" + inside).c_str(), nullptr, nullptr), NPERR_GENERIC_ERROR);
    // The host notifies even an instance it cannot match to a stream; the plug-in does not know
    // that instance either and files the call under stray.
    ASSERT_EQ(plugin->stray.notifies.size(), 1u);
    EXPECT_EQ(plugin->stray.notifies[0].reason, NPRES_NETWORK_ERR);
    EXPECT_TRUE(plugin->stray.streams.empty());
    EXPECT_EQ(b.geturlnotify(nullptr, ("file://" + inside).c_str(), nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
}

TEST_F(FlashHostTest, LocalFilesArriveInChunksAtRunningOffsets)
{
    ASSERT_TRUE(load());
    const fs::path movie = writeMovie("movie.swf");
    std::vector<unsigned char> data(250000);
    // The product alone repeats every 256 bytes and would look the same at each chunk start, as
    // 102400 is a multiple of 256. The second term shifts it: the chunks begin with 0, 151 and 47,
    // so swapped or repeated chunks show up in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + i / 251);
    writeBytes(folder.path / "data.bin", data);
    makeStream(movie);
    process();
    FlashTestInstance& made = plugin->instances.at(0);
    const std::string expected(data.begin(), data.end());

    EXPECT_EQ(plugin->browser.geturlnotify(made.npp, "data.bin", nullptr, nullptr), NPERR_NO_ERROR);
    const FlashTestStream& whole = made.streams.back();
    // Chunks of 102400 bytes, with the remaining 45200 in the third. This is read before the next
    // request, which may move the stream records.
    EXPECT_EQ(whole.offsets, (std::vector<int32_t>{0, 102400, 204800}));
    EXPECT_EQ(whole.bytes, expected);

    // A plug-in that takes less than it is given is offered the rest again.
    plugin->control.writeLimit = 40000;
    EXPECT_EQ(plugin->browser.geturlnotify(made.npp, "data.bin", nullptr, nullptr), NPERR_NO_ERROR);
    const FlashTestStream& partial = made.streams.back();
    EXPECT_TRUE(partial.offsetsInOrder);
    EXPECT_EQ(partial.bytes, expected);
    // Each chunk is used up before the next begins: 40000 + 40000 + 22400 twice, then 40000 +
    // 5200, makes 3 + 3 + 2 writes. Running across chunk borders would take only 7.
    EXPECT_EQ(partial.offsets.size(), 8u);

    // A plug-in that refuses the data ends the request with a network error.
    plugin->control.refuseWrites = true;
    // Drops the notifications of the two successful requests, so that the one counted below
    // belongs to the refused request.
    made.notifies.clear();
    EXPECT_EQ(plugin->browser.geturlnotify(made.npp, "data.bin", nullptr, nullptr), NPERR_GENERIC_ERROR);
    EXPECT_EQ(made.streams.back().destroyReason, NPRES_NETWORK_ERR);
    ASSERT_EQ(made.notifies.size(), 1u);
    EXPECT_EQ(made.notifies[0].reason, NPRES_NETWORK_ERR);
}
