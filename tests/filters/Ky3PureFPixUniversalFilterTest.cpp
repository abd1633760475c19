// The FreeFrame filter: frames through plug-ins, the waiting values and what
// reaches the plug-in when, instances per frame size, chains of plug-ins.
#include "Ky3PureFPixUniversalFilter.h"

#include <random>
#include <sstream>

#include "FilterTestSupport.h"
#include "FreeFrameTestSupport.h"
#include "Ky3PurePixelFilterList.h"

using namespace freeframetest;
using filtertest::eval;
using filtertest::Ref;

namespace {

using Image = std::vector<uint32_t>;

// The standard fixes the sequence of mt19937 for a given seed, so a failure can be repeated with
// the same pixels. All 32 bits are random, the top byte included.
Image randomImage(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    Image image(count);
    for (uint32_t& pixel : image)
        pixel = static_cast<uint32_t>(random());
    return image;
}

// The expected picture, worked out pixel by pixel without a plug-in. The tests compare the
// plug-ins' output with it exactly.
Image gained(const Image& source, float gain)
{
    Image result(source.size());
    for (size_t i = 0; i < source.size(); ++i)
        result[i] = freeFrameTestGain(source[i], gain);
    return result;
}

// Evaluates the description and builds the filter under the interpreter lock. The reference is
// dropped before the lock is, and the filter is used afterwards, so it has to keep its own copy of
// whatever it needs.
std::unique_ptr<Ky3PureFPixUniversalFilter> filterOf(const std::string& dict)
{
    Ky3PurePythonLock lock;
    Ref description(eval(dict));
    return std::make_unique<Ky3PureFPixUniversalFilter>(description.get());
}

// The parameter values sent, as "index=value" or "index='text'".
std::vector<std::string> sent(void* handle)
{
    // Keeps the order of the calls, which the tests rely on. A call is shown as text only if its
    // text is not empty; otherwise its number is printed, so 1.0 reads as "1".
    std::vector<std::string> values;
    for (const FreeFrameTestCall& call : callsOf(handle)) {
        if (call.code != ky3_FFSetParameter)
            continue;
        std::ostringstream text;
        text << call.paramIndex << "=";
        if (call.text[0] != '\0')
            text << "'" << call.text << "'";
        else
            text << call.number;
        values.push_back(text.str());
    }
    return values;
}

// Keeps only the calls that make, use or release an instance. In the expected lists 11 makes one,
// 12 releases it, 3 processes a frame in place and 14 processes from one buffer into another.
std::vector<uint32_t> processCodes(void* handle)
{
    std::vector<uint32_t> codes;
    for (uint32_t code : codesOf(handle)) {
        if (code == ky3_FFProcessFrame || code == ky3_FFProcessFrameCopy || code == ky3_FFInstantiate ||
            code == ky3_FFDeInstantiate)
            codes.push_back(code);
    }
    return codes;
}

// Gives each test a catalogue made from a folder with five test plug-ins, whose recorded calls
// start out empty.
class FreeFrameFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.put(FREEFRAME_TEST_GAIN, "gain.so");
        folder.put(FREEFRAME_TEST_PARAMS, "params.so");
        folder.put(FREEFRAME_TEST_NO_COPY, "nocopy.so");
        folder.put(FREEFRAME_TEST_NO_INSTANCE, "noinstance.so");
        folder.put(FREEFRAME_TEST_NULL_TEXTS, "null.so");
        // Scanning is done only after all five are in the folder, since the catalogue is built
        // from what it finds there.
        rebuildCatalogue({folder.path});
        // The tests look entries up by name and use their handles at once, so a missing plug-in
        // stops the test here.
        ASSERT_EQ(Ky3PlayerUniversalFilterManager::freeframes.size(), 5u);
        // Building the catalogue may itself call into the plug-ins; those calls are dropped so
        // that each test counts only its own.
        for (Ky3PlayerUniversalFilter& entry : Ky3PlayerUniversalFilterManager::freeframes)
            clearCalls(entry.bundle);
    }
    // Empties the catalogue while the folder member still exists, as members are destroyed only
    // after TearDown.
    void TearDown() override { rebuildCatalogue({}); }

    TempFolder folder;
};

}  // namespace

// Runs two frames through a plug-in that can write to a second buffer and one that cannot, each
// with separate buffers and in place. The picture must be the same in all four cases; only the
// kind of call differs.
TEST_F(FreeFrameFilter, FramesGoThroughThePluginIntoASeparateDestinationOrInPlace)
{
    struct Case {
        const char* plugin;
        bool inPlace;
        std::vector<uint32_t> calls;
    };
    // One instance serves both frames. Call 14 appears only where the plug-in supports it and the
    // buffers differ; in the other cases the plug-in works in place, on the destination.
    const Case cases[] = {
        {"(FF) Test Gain", false, {11, 14, 14}},
        {"(FF) Test Gain", true, {11, 3, 3}},
        {"(FF) Test No Copy", false, {11, 3, 3}},
        {"(FF) Test No Copy", true, {11, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + (c.inPlace ? " in place" : " into another buffer"));
        void* handle = entryNamed(c.plugin).bundle;
        // Each plug-in appears in two cases, so calls from the case before are cleared.
        clearCalls(handle);
        auto filter = filterOf(std::string("{'FILTER': '") + c.plugin + "', 'PARAMETERS': {'Gain': 0.75}}");
        ASSERT_EQ(filter->entry, &entryNamed(c.plugin));
        const Image source = randomImage(16 * 5, 7);
        for (int frame = 0; frame < 2; ++frame) {
            // Filled with a marker value, so a frame that was never written cannot pass for a
            // result.
            Image destination(source.size(), 0xDEADBEEF);
            if (c.inPlace)
                destination = source;
            // Set before both frames, yet the value is expected to be sent once: the flag asks for
            // a look at the values, and one that was already sent is not sent again. Applying must
            // clear it.
            filter->dirty = true;
            filter->apply(c.inPlace ? destination.data() : source.data(), destination.data(), 16 * 5, 16, 5);
            EXPECT_EQ(destination, gained(source, 0.75f)) << "frame " << frame;
            EXPECT_FALSE(filter->dirty);
        }
        EXPECT_EQ(processCodes(handle), c.calls);
        EXPECT_EQ(sent(handle), std::vector<std::string>{"0=0.75"}) << "sent once";
        const std::vector<FreeFrameTestCall> calls = callsOf(handle);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].code, ky3_FFInstantiate);
        EXPECT_EQ(calls[0].width, 16u) << "the frame width is the row length";
        EXPECT_EQ(calls[0].height, 5u);
        EXPECT_EQ(calls[0].instance, nullptr);
        // Only the call that makes the instance goes without one; each later call must carry the
        // instance the filter holds.
        for (size_t i = 1; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].instance, filter->instance);
        }
    }
}

// Instances belong to one frame size. Going from 8 x 4 to 16 x 4 must release the old one, make
// another and send it all the values, since it has received none so far.
TEST_F(FreeFrameFilter, ANewSizeMakesANewInstanceAndSendsEveryValueAgain)
{
    void* handle = entryNamed("(FF) Test Params").bundle;
    auto filter = filterOf("{'FILTER': '(FF) Test Params', 'PARAMETERS': {'Gain': 0.25, 'Label': 'hi', 'Red': 1}}");
    Image pixels = randomImage(8 * 4, 1);
    filter->apply(pixels.data(), pixels.data(), 32, 8, 4);
    filter->apply(pixels.data(), pixels.data(), 32, 8, 4);
    EXPECT_EQ(processCodes(handle), (std::vector<uint32_t>{11, 3, 3}));
    // Sent in name order, each once.
    EXPECT_EQ(sent(handle), (std::vector<std::string>{"5=0.25", "0='hi'", "4=1"}));
    clearCalls(handle);
    // Copied first, because the next apply replaces the filter's instance.
    const Ky3FreeFrameInstance old = filter->instance;
    Image larger = randomImage(16 * 4, 2);
    filter->apply(larger.data(), larger.data(), 64, 16, 4);
    std::vector<FreeFrameTestCall> calls = callsOf(handle);
    // The release comes before the new instance is made, so the filter does not hold two at once.
    ASSERT_EQ(processCodes(handle), (std::vector<uint32_t>{12, 11, 3}));
    EXPECT_EQ(calls[0].instance, old);
    EXPECT_EQ(calls[1].width, 16u);
    EXPECT_EQ(sent(handle), (std::vector<std::string>{"5=0.25", "0='hi'", "4=1"}));
    EXPECT_EQ(filter->width, 16u);
    EXPECT_EQ(filter->height, 4u);
    clearCalls(handle);
    // Destroying the filter releases the instance it still holds, and does nothing else to it.
    filter.reset();
    EXPECT_EQ(processCodes(handle), (std::vector<uint32_t>{12}));
}

// One running filter takes over the values of newer ones. Only values that differ from those last
// sent may reach the plug-in, and the instance must stay.
TEST_F(FreeFrameFilter, ANewerFilterOfTheSamePluginSendsOnlyWhatChanged)
{
    void* handle = entryNamed("(FF) Test Params").bundle;
    auto filter = filterOf("{'FILTER': '(FF) Test Params', 'PARAMETERS': {'Gain': 0.25, 'Label': 'hi', 'Red': 1}}");
    Image pixels(8, 0xFF808080);
    // Makes the instance and sends the three starting values, against which the first case is
    // compared.
    filter->apply(pixels.data(), pixels.data(), 8, 8, 1);
    struct Case {
        const char* newer;
        std::vector<std::string> sent;
    };
    // The cases build on each other: names left out keep the value from earlier cases, so "hi"
    // beside Gain 0.5 is not sent again. For the text parameter, text goes out as UTF-8, bytes go
    // out unchanged, and numbers are written out, with 0.12345 rounded to 0.1235. None, lists and
    // keys that are not text are ignored.
    const Case cases[] = {
        {"{'Gain': 0.25, 'Label': 'hi', 'Red': 1.0}", {}},
        {"{}", {}},
        {"{'Gain': 0.5, 'Label': 'hi'}", {"5=0.5"}},
        {"{'Label': 'ho'}", {"0='ho'"}},
        {"{'Label': 'caf\\u00e9'}", {"0='caf\xC3\xA9'"}},
        {"{'Label': b'\\xff'}", {"0='\xFF'"}},
        {"{'Label': 3}", {"0='3'"}},
        {"{'Label': 0.12345}", {"0='0.1235'"}},
        {"{'Red': 'text', 'Pos X': 0.5}", {"2=0.5", "4=?"}},
        {"{'Nothing': 1, 'Gain': None, 'Label': [1], 5: 2}", {}},
        {"{'Gain': b'2'}", {"5=?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newer);
        clearCalls(handle);
        auto newer = filterOf(std::string("{'FILTER': '(FF) Test Params', 'PARAMETERS': ") + c.newer + "}");
        // Importing only stores the newer values. They are sent by the apply that follows, through
        // the instance this filter already has.
        filter->importParamFrom(newer.get());
        filter->apply(pixels.data(), pixels.data(), 8, 8, 1);
        std::vector<std::string> values = sent(handle);
        // A text sent to a number parameter arrives as the pointer's bits:
        // only that it was sent is compared.
        for (std::string& value : values) {
            // Indices 4 and 5 are Red and Gain. Their printed number is replaced by "?" only while
            // the waiting value is a text, so real numbers such as 5=0.5 are still compared in
            // full.
            if ((value.rfind("4=", 0) == 0 || value.rfind("5=", 0) == 0) && value.find('\'') == std::string::npos &&
                filter->waitingParams.at(value[0] == '4' ? "Red" : "Gain").isText)
                value = value.substr(0, 2) + "?";
        }
        EXPECT_EQ(values, c.sent);
        EXPECT_EQ(processCodes(handle), std::vector<uint32_t>{3}) << "the instance stays";
    }
    // The waiting values keep the kind they were given: a text stays a text even where the
    // plug-in's parameter is a number.
    EXPECT_TRUE(filter->waitingParams.at("Red").isText);
    EXPECT_EQ(filter->waitingParams.at("Red").text, "text");
    EXPECT_EQ(filter->waitingParams.count("Nothing"), 1u) << "unknown names wait, and are never sent";
    EXPECT_EQ(filter->waitingParams.at("Gain").text, "2");
}

// Importing from a filter with a different plug-in swaps the whole filter over: the old instance
// goes, and the new plug-in starts with its own instance and values.
TEST_F(FreeFrameFilter, ANewerFilterOfAnotherPluginTakesItsPlace)
{
    void* gain = entryNamed("(FF) Test Gain").bundle;
    void* params = entryNamed("(FF) Test Params").bundle;
    auto filter = filterOf("{'FILTER': '(FF) Test Gain', 'PARAMETERS': {'Gain': 0.25}}");
    Image pixels = randomImage(8, 3);
    const Image source = pixels;
    filter->apply(pixels.data(), pixels.data(), 8, 8, 1);
    clearCalls(gain);
    auto newer = filterOf("{'FILTER': '(FF) Test Params', 'PARAMETERS': {'Gain': 1.0, 'Label': 'x'}}");
    filter->importParamFrom(newer.get());
    // Seen before any further frame, so the release happens during the import itself.
    EXPECT_EQ(processCodes(gain), std::vector<uint32_t>{12}) << "the old instance is released";
    EXPECT_TRUE(filter->isSameType("(FF) Test Params"));
    EXPECT_FALSE(filter->isSameType("(FF) Test Gain"));
    // The newer filter is destroyed before the next frame, so what was imported must not depend on
    // it.
    newer.reset();
    EXPECT_TRUE(codesOf(params).empty()) << "the newer filter had no instance to release";
    pixels = source;
    filter->apply(pixels.data(), pixels.data(), 8, 8, 1);
    EXPECT_EQ(processCodes(params), (std::vector<uint32_t>{11, 3}));
    // Gain is sent to the new plug-in although a parameter of the same name was sent to the old
    // one; what counts as sent does not carry over.
    EXPECT_EQ(sent(params), (std::vector<std::string>{"5=1", "0='x'"}));
    EXPECT_EQ(pixels, gained(source, 1.0f));
    EXPECT_EQ(processCodes(gain), std::vector<uint32_t>{12});
}

// Compares a plug-in that refuses to make an instance with descriptions that name no known
// plug-in. In both cases the source must come through unchanged, with separate buffers and in
// place.
TEST_F(FreeFrameFilter, AFilterThatCannotRunShowsItsSource)
{
    void* handle = entryNamed("(FF) Test No Instance").bundle;
    struct Case {
        const char* dict;
        bool hasEntry;
    };
    const Case cases[] = {
        {"{'FILTER': '(FF) Test No Instance', 'PARAMETERS': {'Gain': 0.0}}", true},
        {"{'FILTER': '(FF) Unknown', 'PARAMETERS': {'Gain': 0.0}}", false},
        {"{'FILTER': 5, 'PARAMETERS': {'Gain': 0.0}}", false},
        {"{'PARAMETERS': {'Gain': 0.0}}", false},
        {"[1]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        clearCalls(handle);
        auto filter = filterOf(c.dict);
        EXPECT_EQ(filter->entry != nullptr, c.hasEntry);
        const Image source = randomImage(24, 4);
        testing::internal::CaptureStderr();
        // Three rounds with two applies each make six attempts, which is the number of instance
        // calls expected below.
        for (int frame = 0; frame < 3; ++frame) {
            Image destination(24, 0);
            filter->apply(source.data(), destination.data(), 24, 8, 3);
            EXPECT_EQ(destination, source);
            Image inPlace = source;
            filter->apply(inPlace.data(), inPlace.data(), 24, 8, 3);
            EXPECT_EQ(inPlace, source);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        // With an entry, the flag stays set so that the next frame tries again. Without one there
        // is nothing to retry, and it is cleared.
        EXPECT_EQ(filter->dirty.load(), c.hasEntry) << "a failed instance is asked for again";
        if (c.hasEntry) {
            EXPECT_EQ(processCodes(handle), std::vector<uint32_t>(6, ky3_FFInstantiate));
            // Six attempts failed, but the message appears once, so a plug-in that keeps failing
            // does not fill the log on every frame.
            EXPECT_EQ(log, "Vexalo - FreeFrame plug-in (FF) Test No Instance makes no instance for 8x3 frames\n");
            EXPECT_TRUE(sent(handle).empty());
            // Once the plug-in makes one, the filter runs and sends its values.
            failInstances(handle, 0);
            Image destination(24, 0);
            // The size is unchanged, so this shows that the retry does not wait for a new frame
            // size. The Gain of 0 has been waiting all along and is sent now.
            filter->apply(source.data(), destination.data(), 24, 8, 3);
            EXPECT_EQ(destination, gained(source, 0.0f));
            EXPECT_EQ(sent(handle), std::vector<std::string>{"0=0"});
            // A null instance fails as well.
            failInstances(handle, 1);
            clearCalls(handle);
            // At 16 x 3 the frame no longer fits the 8 x 3 instance, which forces a new one to be
            // made and lets the failure happen in a filter that was already running.
            const Image wider = randomImage(48, 5);
            Image widerOut(48, 0);
            filter->apply(wider.data(), widerOut.data(), 48, 16, 3);
            EXPECT_EQ(widerOut, wider);
            EXPECT_TRUE(filter->dirty.load());
            filter->apply(wider.data(), widerOut.data(), 48, 16, 3);
            EXPECT_EQ(widerOut, gained(wider, 0.0f));
            // The old instance is released, one attempt fails and shows the source, the next
            // succeeds, and the frame then goes from buffer to buffer.
            EXPECT_EQ(processCodes(handle), (std::vector<uint32_t>{12, 11, 11, 14}));
            failInstances(handle, -1);
        } else {
            // A description without a known plug-in is passed over silently.
            EXPECT_EQ(log, "");
        }
    }
}

// The plug-in gives no text for some of its parameter texts. Its first parameter is then reached
// under the empty name, so the script's '' key goes to index 0.
TEST_F(FreeFrameFilter, NullParameterTextsReadAsEmpty)
{
    void* handle = entryNamed("(FF) Test Null Texts").bundle;
    auto filter = filterOf("{'FILTER': '(FF) Test Null Texts', 'PARAMETERS': {'': 'x', 'Gain': 0.5}}");
    Image pixels(8, 0x11223344);
    filter->apply(pixels.data(), pixels.data(), 8, 8, 1);
    EXPECT_EQ(sent(handle), (std::vector<std::string>{"0='x'", "1=0.5"}));
}

// Two plug-ins in a chain, rebuilt from script lists: each value reaches its
// plug-in once, a rebuild with one changed value sends that value alone.
TEST_F(FreeFrameFilter, AChainOfPluginsRebuiltWithOneChangedValue)
{
    void* gain = entryNamed("(FF) Test Gain").bundle;
    void* noCopy = entryNamed("(FF) Test No Copy").bundle;
    Ky3PurePixelFilterList chain;
    // The numbers are written into the script with six decimals. The values used, such as 0.875,
    // survive this exactly, so the comparison with the expected picture stays exact. The lock ends
    // with the build and is not held while frames run.
    auto build = [&](float first, float second) {
        Ky3PurePythonLock lock;
        Ref list(eval("[{'FILTER': '(FF) Test Gain', 'PARAMETERS': {'Gain': " + std::to_string(first) +
                      "}}, {'FILTER': '(FF) Test No Copy', 'PARAMETERS': {'Gain': " +
                      std::to_string(second) + "}}]"));
        chain.build(list.get());
    };
    const Image source = randomImage(16 * 6, 9);
    // Both filters must report as applied. The expected picture applies the gains one after the
    // other, not their product, because each step yields whole pixel values again.
    auto run = [&](float first, float second) {
        Image destination(source.size(), 0);
        EXPECT_EQ(chain.apply(source.data(), destination.data(), 96, 16, 6, true), 2);
        EXPECT_EQ(destination, gained(gained(source, first), second));
    };
    build(0.75f, 0.25f);
    run(0.75f, 0.25f);
    EXPECT_EQ(sent(gain), std::vector<std::string>{"0=0.75"});
    EXPECT_EQ(sent(noCopy), std::vector<std::string>{"0=0.25"});
    clearCalls(gain);
    clearCalls(noCopy);
    // Rebuilds the same two plug-ins with only the second value changed. The calls were cleared
    // before, so the checks below see this rebuild and its one frame alone.
    build(0.75f, 0.875f);
    run(0.75f, 0.875f);
    EXPECT_TRUE(sent(gain).empty());
    EXPECT_EQ(sent(noCopy), std::vector<std::string>{"0=0.875"});
    // Neither list contains 11 or 12, so the rebuild took the new values into the running filters
    // and made no new instances.
    EXPECT_EQ(processCodes(gain), std::vector<uint32_t>{14}) << "the instances stay";
    EXPECT_EQ(processCodes(noCopy), std::vector<uint32_t>{3});
}
