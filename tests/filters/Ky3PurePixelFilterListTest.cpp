#include "Ky3PurePixelFilterList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "FilterTestSupport.h"
#include "Ky3PlayerCanvasBase.h"
#include "Ky3PlayerFilterServices.h"
#include "Ky3PurePixelFilterCanvasBase.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PureFPixAlphaFilters.h"
#include "Ky3PureFPixBlurFilters.h"
#include "Ky3PureFPixColourFilters.h"
#include "Ky3PureFPixCoreImage.h"
#include "Ky3PureFPixUniversalFilter.h"
#include "PixelReference.h"

namespace {

using filtertest::eval;
using filtertest::Ref;
using Image = std::vector<uint32_t>;

void build(Ky3PurePixelFilterList& chain, const std::string& list)
{
    Ky3PurePythonLock lock;
    Ref description(eval(list));
    chain.build(description.get());
}

// The active chain after the swap, as addresses.
std::vector<Ky3PureAbstractPixelFilter*> swapIn(Ky3PurePixelFilterList& chain)
{
    std::vector<Ky3PureAbstractPixelFilter*> filters = chain.lockFilters();
    chain.unlockFilters();
    return filters;
}

// The "FILTER" names of the factory in both spellings, the class each makes
// and, for luma keys, the key it ends with.
TEST(Ky3PurePixelFilterListTest, FactoryBuildsEveryRow)
{
    struct Row {
        const char* filter;
        const std::type_info& type;
        int lumaSource;  // -1: not a luma key
        int additive;    // -1: not a luminosity
    };
    const Row rows[] = {
        {"'LUMAKEY'", typeid(Ky3PureFPixLumakey), ky3_LumakeyBlue, -1},
        {"'(VX) Luma Key'", typeid(Ky3PureFPixLumakey), ky3_LumakeyDark, -1},
        {"'(VX) Luma Key Inv.'", typeid(Ky3PureFPixLumakey), ky3_LumakeyLight, -1},
        {"'(VX) Luma Key Red'", typeid(Ky3PureFPixLumakey), ky3_LumakeyRed, -1},
        {"'(VX) Luma Key Green'", typeid(Ky3PureFPixLumakey), ky3_LumakeyGreen, -1},
        {"b'(VX) Luma Key Blue'", typeid(Ky3PureFPixLumakey), ky3_LumakeyBlue, -1},
        {"'(VX) Lightness'", typeid(Ky3PureFPixLuminosity), -1, 1},
        {"'(VX) Brightness'", typeid(Ky3PureFPixLuminosity), -1, 0},
        {"'LUMINOSITY'", typeid(Ky3PureFPixLuminosity), -1, 1},
        {"'SATURATE'", typeid(Ky3PureFPixSaturate), -1, -1},
        {"'(VX) Saturation'", typeid(Ky3PureFPixSaturate), -1, -1},
        {"b'CONTRAST'", typeid(Ky3PureFPixContrast), -1, -1},
        {"'(VX) Contrast'", typeid(Ky3PureFPixContrast), -1, -1},
        {"'NOISE'", typeid(Ky3PureFPixNoise), -1, -1},
        {"'(VX) Noise'", typeid(Ky3PureFPixNoise), -1, -1},
        {"'CHROMAKEY'", typeid(Ky3PureFPixChromaKey), -1, -1},
        {"'(VX) Chroma Key'", typeid(Ky3PureFPixChromaKey), -1, -1},
        {"'HBLUR'", typeid(Ky3PureFPixHBlur), -1, -1},
        {"'(VX) Blur (Fast X)'", typeid(Ky3PureFPixHBlur), -1, -1},
        {"'BOXBLUR'", typeid(Ky3PureFPixBoxBlur), -1, -1},
        {"'(VX) Blur (Box)'", typeid(Ky3PureFPixBoxBlur), -1, -1},
        {"'ALPHABLUR'", typeid(Ky3PureFPixAlphaBlur), -1, -1},
        {"b'(VX) Alpha Blur (Box)'", typeid(Ky3PureFPixAlphaBlur), -1, -1},
        {"'ALPHA_LEVEL'", typeid(Ky3PureFPixAlphaNoiseReducer), -1, -1},
        {"'(VX) Alpha Level'", typeid(Ky3PureFPixAlphaNoiseReducer), -1, -1},
        {"'CROP'", typeid(Ky3PureFPixCrop), -1, -1},
        {"'(VX) Crop'", typeid(Ky3PureFPixCrop), -1, -1},
        {"'ALPHA_CROP'", typeid(Ky3PureFPixAlphaBorder), -1, -1},
        {"'(VX) Alpha Crop'", typeid(Ky3PureFPixAlphaBorder), -1, -1},
        {"'SMOOTH_BORDER'", typeid(Ky3PureFPixSmoothBorder), -1, -1},
        {"'(VX) Smooth Border'", typeid(Ky3PureFPixSmoothBorder), -1, -1},
        {"'ALPHA_LINES'", typeid(Ky3PureFPixAlphaLines), -1, -1},
        {"'(VX) Alpha Lines'", typeid(Ky3PureFPixAlphaLines), -1, -1},
        {"'(FF) Any Plug-in'", typeid(Ky3PureFPixUniversalFilter), -1, -1},
        {"b'(FF)'", typeid(Ky3PureFPixUniversalFilter), -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.filter);
        Ky3PurePixelFilterList chain;
        // The luma keys' own settings say light and SET; the display names
        // overwrite them. The luminosity's new dialect takes the row's flag.
        build(chain, std::string("[{'FILTER': ") + row.filter +
                         ", 'SOURCE': 'BLUE', 'ALPHA_WRITE_MODE': 'SET', 'PARAMETERS': {'Level': 0.75}}]");
        EXPECT_TRUE(chain.hasFilters);
        const auto filters = swapIn(chain);
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_EQ(typeid(*filters[0]), row.type);
        if (row.lumaSource >= 0) {
            auto* key = static_cast<Ky3PureFPixLumakey*>(filters[0]);
            EXPECT_EQ(key->keySource, row.lumaSource);
            EXPECT_EQ(key->mode, row.lumaSource == ky3_LumakeyBlue && std::string(row.filter) == "'LUMAKEY'"
                                     ? ky3_AlphaWriteSet
                                     : ky3_AlphaWriteMultiply);
        }
        if (row.additive >= 0) {
            EXPECT_EQ(static_cast<Ky3PureFPixLuminosity*>(filters[0])->additive, row.additive == 1);
        }
        EXPECT_TRUE(chain.gpuFilters.empty());
    }
}

// Elements that name no filter are skipped and the rest is built; GPU
// filters go to the GPU list and count for nothing.
TEST(Ky3PurePixelFilterListTest, BuildSkipsWhatNamesNoFilter)
{
    Ky3PurePixelFilterList chain;
    build(chain,
          "[5, None, 'CONTRAST', {}, {'FILTER': 7}, {'FILTER': 'contrast'}, {'FILTER': 'CONTRAST '}, "
          "{'FILTER': '(VX) contrast'}, {'FILTER': 'Unknown'}, {'FILTER': ''}, {'FILTER': '\\udc80'}, "
          "{'FILTER': '(CI)'}, {'FILTER': '(CI) Gaussian Blur', 'Radius': 3}, {'FILTER': '(CI'}, "
          "{'FILTER': 'NOISE'}, [('FILTER', 'NOISE')], {'FILTER': '(VX) Saturation'}]");
    EXPECT_TRUE(chain.hasFilters);
    const auto filters = swapIn(chain);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(typeid(*filters[0]), typeid(Ky3PureFPixNoise));
    EXPECT_EQ(typeid(*filters[1]), typeid(Ky3PureFPixSaturate));
    bool changed = false;
    ASSERT_EQ(chain.grabGPUFilters(changed).size(), 2u);
    EXPECT_TRUE(changed);
    {
        Ky3PurePythonLock lock;
        Ref radius(PyUnicode_FromString("Radius"));
        ASSERT_NE(chain.gpuFilters[1]->description, nullptr);
        EXPECT_NE(PyDict_GetItem(chain.gpuFilters[1]->description, radius.get()), nullptr);
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
    chain.grabGPUFilters(changed);
    EXPECT_FALSE(changed);

    // Only GPU filters: no CPU filter, an empty active chain.
    Ky3PurePixelFilterList gpuOnly;
    build(gpuOnly, "[{'FILTER': '(CI) Twirl'}]");
    EXPECT_FALSE(gpuOnly.hasFilters);
    EXPECT_TRUE(swapIn(gpuOnly).empty());
    EXPECT_EQ(gpuOnly.grabGPUFilters(changed).size(), 1u);
    EXPECT_TRUE(changed);
}

// A build without a list empties the chain; with no CPU filters before or
// after only the GPU list is marked changed.
TEST(Ky3PurePixelFilterListTest, BuildWithoutAListEmptiesTheChain)
{
    for (const char* nothing : {"None", "{'FILTER': 'NOISE'}", "('NOISE',)", "[]"}) {
        SCOPED_TRACE(nothing);
        Ky3PurePixelFilterList chain;
        build(chain, nothing);
        EXPECT_FALSE(chain.swapPending);
        EXPECT_FALSE(chain.chainDirty);
        bool changed = false;
        chain.grabGPUFilters(changed);
        EXPECT_TRUE(changed);

        build(chain, "[{'FILTER': 'NOISE'}, {'FILTER': '(CI) Twirl'}]");
        ASSERT_EQ(swapIn(chain).size(), 1u);
        chain.clearDirty();
        build(chain, nothing);
        EXPECT_TRUE(chain.swapPending);
        EXPECT_TRUE(chain.chainDirty);
        EXPECT_TRUE(chain.gpuFilters.empty());
        EXPECT_TRUE(swapIn(chain).empty());
        EXPECT_FALSE(chain.hasFilters);
    }
    // build(nullptr) also, as the representations call it.
    Ky3PurePixelFilterList chain;
    build(chain, "[{'FILTER': 'NOISE'}]");
    swapIn(chain);
    {
        Ky3PurePythonLock lock;
        chain.build(nullptr);
    }
    EXPECT_TRUE(swapIn(chain).empty());
}

// Rebuilding keeps the filter objects whose class stays at a matching
// position; every other filter is deleted (AddressSanitizer reports a filter
// used after it was deleted, and the leak checker one that never was).
TEST(Ky3PurePixelFilterListTest, RebuildingKeepsTheObjectsOfFiltersWhoseClassStays)
{
    struct Row {
        const char* first;
        const char* second;
        // For each filter of the second chain: the index of the first chain's
        // object it keeps, or -1 for a new object.
        std::vector<int> kept;
    };
    const Row rows[] = {
        {"['CONTRAST', 'NOISE']", "['CONTRAST', 'NOISE']", {0, 1}},
        {"['CONTRAST', 'NOISE']", "['SATURATE', 'NOISE']", {-1, 1}},
        {"['CONTRAST', 'NOISE']", "['NOISE']", {1}},
        {"['NOISE']", "['CONTRAST', 'NOISE']", {-1, 0}},
        {"['CONTRAST', 'NOISE', 'SATURATE']", "['CONTRAST', 'SATURATE']", {0, 2}},
        {"['CONTRAST', 'SATURATE']", "['CONTRAST', 'NOISE', 'SATURATE']", {0, -1, 1}},
        {"['CONTRAST']", "['CONTRAST', 'NOISE', 'NOISE']", {0, -1, -1}},
        {"['CONTRAST', 'NOISE', 'NOISE']", "['CONTRAST']", {0}},
        {"['NOISE', 'CONTRAST']", "['CONTRAST', 'NOISE']", {-1, -1}},
        {"[]", "['CONTRAST']", {-1}},
        {"['CONTRAST', 'NOISE']", "[]", {}},
        {"['(VX) Lightness']", "['(VX) Brightness']", {0}},
        {"['LUMAKEY', '(FF) A']", "['(VX) Luma Key Red', '(FF) B']", {0, 1}},
    };
    const auto asList = [](const char* names) {
        std::string list = "[";
        std::string text = names;
        size_t at = 0;
        while ((at = text.find('\'', at)) != std::string::npos) {
            const size_t end = text.find('\'', at + 1);
            list += "{'FILTER': '" + text.substr(at + 1, end - at - 1) + "', 'VALUE': " +
                    std::to_string(list.size()) + "}, ";
            at = end + 1;
        }
        return list + "]";
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.first) + " -> " + row.second);
        Ky3PurePixelFilterList chain;
        build(chain, asList(row.first));
        const auto before = swapIn(chain);
        build(chain, asList(row.second));
        // The waiting chain's objects and classes (kept filters' newer
        // objects are deleted by the swap).
        const std::vector<Ky3PureAbstractPixelFilter*> waiting = chain.waitingFilters;
        std::vector<const std::type_info*> waitingTypes;
        for (Ky3PureAbstractPixelFilter* filter : waiting)
            waitingTypes.push_back(&typeid(*filter));
        const auto after = swapIn(chain);
        ASSERT_EQ(after.size(), row.kept.size());
        EXPECT_TRUE(chain.waitingFilters.empty());
        EXPECT_EQ(chain.hasFilters, !after.empty());
        for (size_t i = 0; i < after.size(); ++i) {
            if (row.kept[i] >= 0) {
                EXPECT_EQ(after[i], before[size_t(row.kept[i])]) << "position " << i;
            } else {
                EXPECT_EQ(after[i], waiting[i]) << "position " << i;
            }
            EXPECT_EQ(typeid(*after[i]), *waitingTypes[i]);
        }
    }
    // The kept object takes the newer one's parameters, not its dirty flag.
    Ky3PurePixelFilterList chain;
    build(chain, "[{'FILTER': 'CONTRAST', 'VALUE': 0.25}]");
    Image pixels(8, 0xFF336699u);
    chain.apply(pixels.data(), pixels.data(), 8, 8, 1, false);
    EXPECT_FALSE(chain.filtersDirty());
    build(chain, "[{'FILTER': 'CONTRAST', 'VALUE': 3}]");
    const auto kept = swapIn(chain);
    EXPECT_EQ(static_cast<Ky3PureFPixContrast*>(kept[0])->level, 3.0f);
    EXPECT_FALSE(kept[0]->dirty);
}

// Two builds without a swap leave only the second chain.
TEST(Ky3PurePixelFilterListTest, TwoBuildsWithoutASwapKeepOnlyTheSecond)
{
    Ky3PurePixelFilterList chain;
    build(chain, "[{'FILTER': 'CONTRAST'}, {'FILTER': '(CI) Twirl'}]");
    build(chain, "[{'FILTER': 'NOISE'}, {'FILTER': 'SATURATE'}]");
    const std::vector<Ky3PureAbstractPixelFilter*> second = chain.waitingFilters;
    EXPECT_TRUE(chain.gpuFilters.empty());
    EXPECT_EQ(swapIn(chain), second);
}

// apply: the first filter from source to destination, the others in place;
// an empty chain copies only when asked and when the buffers differ; the
// count is not rounded up (no pixel past the run is written).
TEST(Ky3PurePixelFilterListTest, ApplyRunsTheChainOverTheRun)
{
    const Image source = pixelref::randomImage(13, 3);
    Ky3PurePixelFilterList chain;

    Image destination(16, 0xDEADBEEFu);
    EXPECT_EQ(chain.apply(source.data(), destination.data(), 13, 13, 1, false), 0);
    EXPECT_EQ(destination, Image(16, 0xDEADBEEFu));
    EXPECT_EQ(chain.apply(source.data(), destination.data(), 13, 13, 1, true), 0);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), destination.begin()));
    EXPECT_EQ(destination[13], 0xDEADBEEFu);
    Image same = source;
    EXPECT_EQ(chain.apply(same.data(), same.data(), 13, 13, 1, true), 0);
    EXPECT_EQ(same, source);

    build(chain, "[{'FILTER': 'SATURATE', 'VALUE': 0.3}, {'FILTER': 'LUMAKEY', 'SOURCE': 'RED'}, "
                 "{'FILTER': '(VX) Lightness', 'PARAMETERS': {'Level': 0.6}}]");
    EXPECT_TRUE(chain.filtersDirty());
    Image expected(13);
    const float lightness = 2.0f * 0.6f - 1.0f;
    for (size_t i = 0; i < 13; ++i)
        expected[i] = pixelref::luminosity(pixelref::lumaKey(pixelref::saturate(source[i], 0.3f), 2, 0), true,
                                           double(lightness * 255.0f));
    destination.assign(16, 0xDEADBEEFu);
    EXPECT_EQ(chain.apply(source.data(), destination.data(), 13, 13, 1, false), 3);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
    EXPECT_EQ(destination[13], 0xDEADBEEFu);
    EXPECT_FALSE(chain.filtersDirty());
    same = source;
    EXPECT_EQ(chain.apply(same.data(), same.data(), 13, 13, 1, true), 3);
    EXPECT_EQ(same, expected);
}

// Two noise filters in one chain draw consecutive values from the shared
// generators.
TEST(Ky3PurePixelFilterListTest, TwoNoiseFiltersDrawConsecutiveValues)
{
    Ky3PureFPixNoise::colourSeed = 314159265u;
    Ky3PureFPixNoise::alphaSeed = 314159265u;
    Ky3PurePixelFilterList chain;
    build(chain, "[{'FILTER': 'NOISE', 'LEVEL': 1, 'ALPHA': 1}, {'FILTER': '(VX) Noise', 'PARAMETERS': {'Level': 0.5}}]");
    const Image source = pixelref::randomImage(64, 11);
    Image expected = source;
    pixelref::Noise model;
    model.run(expected, 1.0f, true, true, false);
    model.run(expected, 0.5f, false, true, false);
    Image out(64);
    chain.apply(source.data(), out.data(), 64, 8, 8, false);
    EXPECT_EQ(out, expected);
}

// filtersDirty follows builds, runs and the filters' own flags; clearDirty
// swaps without running.
TEST(Ky3PurePixelFilterListTest, DirtyFlags)
{
    Ky3PurePixelFilterList chain;
    EXPECT_FALSE(chain.filtersDirty());
    build(chain, "[{'FILTER': 'CONTRAST'}]");
    EXPECT_TRUE(chain.filtersDirty());
    chain.clearDirty();
    EXPECT_FALSE(chain.swapPending);
    ASSERT_EQ(chain.activeChain.size(), 1u);
    // The new filter has never run.
    EXPECT_TRUE(chain.filtersDirty());
    uint32_t pixel = 0xFF000000u;
    chain.apply(&pixel, &pixel, 1, 1, 1, false);
    EXPECT_FALSE(chain.filtersDirty());
    chain.activeChain[0]->dirty = true;
    EXPECT_TRUE(chain.filtersDirty());

    chain.removeAll();
    EXPECT_TRUE(chain.activeChain.empty());
    EXPECT_FALSE(chain.hasFilters);
    EXPECT_TRUE(chain.filtersDirty());
    chain.clearDirty();
    EXPECT_FALSE(chain.filtersDirty());
}

// The destructor deletes the active, waiting and GPU filters (the leak
// checker reports any left) and takes the chain out of the list of chains;
// the launch and termination entries are harmless when called again.
TEST(Ky3PurePixelFilterListTest, ChainsEnterAndLeaveTheListOfChains)
{
    Ky3PlayerServiceHooks::clear();
    Ky3PlayerFilterServices::install();
    Ky3PlayerServiceHooks::run(Ky3PlayerServiceHooks::shared().pixelFilterListInitAll);
    Ky3PlayerServiceHooks::run(Ky3PlayerServiceHooks::shared().pixelFilterListInitAll);

    auto chain = std::make_unique<Ky3PurePixelFilterList>();
    auto other = std::make_unique<Ky3PurePixelFilterList>();
    auto all = Ky3PurePixelFilterList::allFilters();
    EXPECT_NE(std::find(all.begin(), all.end(), chain.get()), all.end());
    build(*chain, "[{'FILTER': 'CONTRAST'}, {'FILTER': '(CI) Twirl'}]");
    swapIn(*chain);
    build(*chain, "[{'FILTER': 'NOISE'}, {'FILTER': '(FF) A'}, {'FILTER': '(CI) Twirl'}]");
    Ky3PurePixelFilterList* const gone = chain.get();
    chain.reset();
    all = Ky3PurePixelFilterList::allFilters();
    EXPECT_EQ(std::find(all.begin(), all.end(), gone), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), other.get()), all.end());

    Ky3PlayerServiceHooks::run(Ky3PlayerServiceHooks::shared().pixelFilterListCleanupAll);
    Ky3PlayerServiceHooks::run(Ky3PlayerServiceHooks::shared().pixelFilterListCleanupAll);
    other.reset();
    Ky3PurePixelFilterList late;
    build(late, "[{'FILTER': 'NOISE'}]");
    EXPECT_EQ(swapIn(late).size(), 1u);
    Ky3PlayerServiceHooks::clear();
    Ky3PurePixelFilterCanvasBase::setFactory(nullptr);
    Ky3PlayerCanvasBase::setMaker(nullptr);
}

// build on one thread (holding the interpreter lock, as the render thread
// does) while another runs the chain: every run sees one whole chain, the
// previous or the next one, never a mix.
TEST(Ky3PurePixelFilterListTest, BuildWhileAnotherThreadRunsTheChain)
{
    const Image source = pixelref::randomImage(64, 21);
    const char* lists[] = {"[{'FILTER': 'LUMAKEY', 'SOURCE': 'LIGHT'}, {'FILTER': 'SATURATE', 'VALUE': 0}]",
                           "[{'FILTER': 'LUMAKEY', 'SOURCE': 'RED'}]",
                           "[{'FILTER': 'CONTRAST', 'VALUE': 0.5}, {'FILTER': '(CI) Twirl'}]", "[]"};
    std::vector<Image> allowed;
    for (const char* list : lists) {
        Ky3PurePixelFilterList probe;
        build(probe, list);
        Image out(64);
        probe.apply(source.data(), out.data(), 64, 8, 8, true);
        allowed.push_back(out);
    }

    Ky3PurePixelFilterList chain;
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0};
    std::atomic<int> strays{0};
    std::thread runner([&] {
        Image out(64);
        while (!stop.load()) {
            chain.apply(source.data(), out.data(), 64, 8, 8, true);
            chain.filtersDirty();
            if (std::find(allowed.begin(), allowed.end(), out) == allowed.end())
                ++strays;
            ++runs;
        }
    });
    int builds = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end || runs.load() < 100) {
        build(chain, lists[builds % 4]);
        bool changed = false;
        chain.grabGPUFilters(changed);
        EXPECT_TRUE(changed);
        ++builds;
    }
    stop = true;
    runner.join();
    EXPECT_EQ(strays.load(), 0);
    EXPECT_GT(builds, 4);
}

}  // namespace
