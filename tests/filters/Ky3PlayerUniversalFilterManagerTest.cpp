// The filter catalogue: the plug-in folder scan, the acceptance steps, the
// parameters read from plug-ins, names, lookups and termination.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "FreeFrameTestSupport.h"
#include "Ky3PlayerUniversalFilterManager.h"

using namespace freeframetest;

namespace {

std::vector<std::string> catalogueNames()
{
    std::vector<std::string> names;
    for (const Ky3PlayerUniversalFilter& entry : Ky3PlayerUniversalFilterManager::freeframes)
        names.push_back(entry.name);
    return names;
}

// TearDown empties the static catalogue before the folder member is destroyed, so no entry of one
// test is seen by the next.
class FilterCatalogue : public ::testing::Test {
protected:
    void TearDown() override { rebuildCatalogue({}); }
    TempFolder folder;
};

}  // namespace

// Names sort by byte value, capitals first, so the first folder gives Capital.SO, Upper.FRF,
// a_gain.so and then nested. The second folder follows as a whole: folders keep the order in which
// they are passed.
TEST_F(FilterCatalogue, ScanFindsPluginsAtAnyDepthInNameOrderOnceEach)
{
    const std::string first = folder.folder("first");
    folder.put(FREEFRAME_TEST_GAIN, "first/a_gain.so");
    folder.put(FREEFRAME_TEST_PARAMS, "first/nested/deeper/params.so");
    folder.put(FREEFRAME_TEST_NO_COPY, "first/Upper.FRF/inside.so");
    folder.put(FREEFRAME_TEST_GAIN, "first/Upper.FRF/second.so");  // one library per plug-in folder
    folder.put(FREEFRAME_TEST_LONG_NAME, "first/Capital.SO");
    folder.put(FREEFRAME_TEST_GAIN, "first/readme.txt");
    // This is a copy of the working gain plug-in, so its absence from the list comes from the file
    // name alone.
    folder.put(FREEFRAME_TEST_GAIN, "first/libflashplayer.so");
    folder.put(FREEFRAME_TEST_NO_ENTRY, "first/zz_no_entry.so");
    folder.put(FREEFRAME_TEST_GAIN, "first/nested/plugin.frf.d/x.txt");
    // Both links lead back to a folder above them. The scan has to end all the same and list
    // params.so once.
    fs::create_directory_symlink(first, fs::path(first) / "loop");
    fs::create_directory_symlink(fs::path(first) / "nested", fs::path(first) / "nested/deeper/up");
    const std::string second = folder.folder("second");
    folder.put(FREEFRAME_TEST_GAIN, "second/gain.so");

    // The missing folder in the middle must not keep the scan from reaching the second one.
    rebuildCatalogue({first, folder.path + "/missing", second});

    EXPECT_EQ(catalogueNames(), (std::vector<std::string>{"(FF) SixteenByteName!", "(FF) Test No Copy",
                                                           "(FF) Test Gain", "(FF) Test Params", "(FF) Test Gain"}));
    auto& catalogue = Ky3PlayerUniversalFilterManager::freeframes;
    ASSERT_EQ(catalogue.size(), 5u);
    // Two entries share this name. The lookup gives the later one, at 4, while the entry at 2
    // stays in the list with a bundle of its own.
    EXPECT_EQ(Ky3PlayerUniversalFilterManager::getFreeFrameByName("(FF) Test Gain"), &catalogue[4]);
    EXPECT_EQ(Ky3PlayerUniversalFilterManager::getFreeFrameByName("(FF) Test Params"), &catalogue[3]);
    EXPECT_NE(catalogue[2].bundle, catalogue[4].bundle);
    EXPECT_FALSE(catalogue[1].canProcessCopy);
    EXPECT_TRUE(catalogue[2].canProcessCopy);
    EXPECT_EQ(catalogue[2].pluginType, 0u);
    EXPECT_EQ(Ky3PlayerUniversalFilterManager::getFreeFrameByName("(FF) test gain"), nullptr);
    EXPECT_EQ(Ky3PlayerUniversalFilterManager::getFreeFrameByName("(FF) Missing"), nullptr);
    // Five entries with four different names, and the two failed lookups above added nothing.
    EXPECT_EQ(Ky3PlayerUniversalFilterManager::ffbyname.size(), 4u) << "a lookup never inserts";
}

// Reads the log each plug-in keeps of the calls it received. The catalogue must stop asking at the
// first step that fails, so the codes show where a plug-in was turned down, not merely that it
// was.
TEST_F(FilterCatalogue, EachPluginPassesTheAcceptanceStepsInTheirOrder)
{
    using Codes = std::vector<uint32_t>;
    const Codes accepted = {1, 10, 10, 0, 10, 4, 5, 15, 6};
    struct Case {
        const char* plugin;
        bool listed;
        Codes codes;
        std::vector<uint64_t> capabilities;  // the values of the code-10 calls, in order
    };
    // A plug-in that fails at code 1 gets no further call. One turned down later has passed code 1
    // and is sent code 2 last. The third capability, 3, is asked after code 0 has been answered,
    // so the refused ones never see it.
    const Case cases[] = {
        {FREEFRAME_TEST_GAIN, true, accepted, {10, 2, 3}},
        {FREEFRAME_TEST_INIT_FAILS, false, {1}, {}},
        {FREEFRAME_TEST_ALL_BITS_INPUTS, false, {1, 10, 10, 2}, {10, 2}},
        {FREEFRAME_TEST_NO_32BIT, false, {1, 10, 10, 2}, {10, 2}},
        {FREEFRAME_TEST_NO_INFO, false, {1, 10, 10, 0, 2}, {10, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        TempFolder plugins;
        const std::string path = plugins.put(c.plugin, "plugin.so");
        // Held open here, so the log outlives the catalogue closing a rejected plug-in.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr);
        rebuildCatalogue({plugins.path});
        EXPECT_EQ(Ky3PlayerUniversalFilterManager::freeframes.size(), c.listed ? 1u : 0u);
        Codes codes;
        std::vector<uint64_t> capabilities;
        for (const FreeFrameTestCall& call : callsOf(handle)) {
            codes.push_back(call.code);
            if (call.code == ky3_FFGetPluginCaps)
                capabilities.push_back(call.value);
            // Calls below the parameter name code, other than the capability queries, take no
            // argument and must pass a plain 0.
            if (call.code != ky3_FFGetPluginCaps && call.code < ky3_FFGetParameterName) {
                EXPECT_EQ(call.value, 0u) << "code " << call.code;
            }
            EXPECT_EQ(call.instance, nullptr);
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(capabilities, c.capabilities);
        // The catalogue is emptied while the library is still held here; the test then gives up
        // its own handle.
        rebuildCatalogue({});
        dlclose(handle);
    }
}

// Bytes that are not valid UTF-8 turn into '?', in plug-in names as in parameter names, and null
// texts turn into empty ones. A text parameter keeps its default in defaultText and has 0 as its
// number.
TEST_F(FilterCatalogue, ParametersNamesAndDefaultsComeFromThePlugin)
{
    folder.put(FREEFRAME_TEST_PARAMS, "params.so");
    folder.put(FREEFRAME_TEST_NULL_TEXTS, "null.so");
    folder.put(FREEFRAME_TEST_BAD_UTF8, "bad.so");
    rebuildCatalogue({folder.path});
    ASSERT_EQ(catalogueNames(), (std::vector<std::string>{"(FF) Bad?Name?", "(FF) Test Null Texts", "(FF) Test Params"}));

    struct Param {
        std::string name;
        int type;
        float defaultValue;
        std::string defaultText;
    };
    const std::vector<std::vector<Param>> expected = {
        {{"Lev?l", 10, 0.5f, ""}, {"Gain", 10, 0.5f, ""}},
        {{"", 100, 0.0f, ""}, {"Gain", 10, 0.5f, ""}},
        {{"Label", 100, 0.0f, "hello"},
         {"Pos Y", 6, 0.25f, ""},
         {"Pos X", 5, 0.75f, ""},
         {"Other X", 5, 0.125f, ""},
         {"Red", 2, 1.0f, ""},
         {"Gain", 10, 0.5f, ""}},
    };
    for (size_t e = 0; e < expected.size(); ++e) {
        const Ky3PlayerUniversalFilter& entry = Ky3PlayerUniversalFilterManager::freeframes[e];
        SCOPED_TRACE(entry.name);
        ASSERT_EQ(entry.params.size(), expected[e].size());
        // Equal sizes mean that no two parameters of an entry share a name; a repeated one would
        // leave the map shorter than the list.
        ASSERT_EQ(entry.paramIndexByName.size(), expected[e].size());
        for (size_t i = 0; i < expected[e].size(); ++i) {
            const Ky3PlayerUniversalFilterParam& param = entry.params[i];
            EXPECT_EQ(param.name, expected[e][i].name);
            EXPECT_EQ(param.type, expected[e][i].type);
            EXPECT_EQ(param.defaultValue, expected[e][i].defaultValue);
            // The current value starts out equal to the default.
            EXPECT_EQ(param.value, expected[e][i].defaultValue);
            EXPECT_EQ(param.defaultText, expected[e][i].defaultText);
            EXPECT_EQ(entry.paramIndexByName.at(param.name), static_cast<int32_t>(i));
        }
    }
    EXPECT_EQ(Ky3PlayerUniversalFilterManager::getFreeFrameByName("(FF) Bad?Name?"),
              &Ky3PlayerUniversalFilterManager::freeframes[0]);
}

// After cleanup an entry stays in the list with a null plugMain, so newInstance has to return
// null. The handle opened here keeps the log readable once the catalogue has closed the library.
TEST_F(FilterCatalogue, CleanupDeinitialisesEveryPluginOnceAndKeepsTheEntries)
{
    const std::string path = folder.put(FREEFRAME_TEST_GAIN, "gain.so");
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    rebuildCatalogue({folder.path});
    ASSERT_EQ(Ky3PlayerUniversalFilterManager::freeframes.size(), 1u);
    // Drops the calls made by the scan, so that the log holds just what cleanup sends.
    clearCalls(handle);
    Ky3PlayerUniversalFilterManager::cleanup();
    EXPECT_EQ(codesOf(handle), std::vector<uint32_t>{ky3_FFDeInitialise});
    ASSERT_EQ(Ky3PlayerUniversalFilterManager::freeframes.size(), 1u);
    Ky3PlayerUniversalFilter& entry = Ky3PlayerUniversalFilterManager::freeframes[0];
    EXPECT_EQ(entry.plugMain, nullptr);
    // Nothing reaches a closed plug-in.
    EXPECT_EQ(entry.newInstance(8, 8), nullptr);
    Ky3PlayerUniversalFilterManager::cleanup();
    EXPECT_EQ(codesOf(handle), std::vector<uint32_t>{ky3_FFDeInitialise});
    // A host launched again in the same process builds a new catalogue, once
    // (the plug-ins only here).
    const std::vector<Ky3GPUFilterDeclaration> noGPUFilters;
    // The table is given the address of a local vector, which must stay alive until the table is
    // replaced again.
    Ky3GLSLFilterCatalogue::replaceTable(&noGPUFilters);
    Ky3PlayerUniversalFilterManager::init();
    Ky3PlayerUniversalFilterManager::init();
    // Done before the ASSERT below, which may leave the test early and would otherwise leave the
    // table pointing to a destroyed vector.
    Ky3GLSLFilterCatalogue::replaceTable(nullptr);
    ASSERT_EQ(Ky3PlayerUniversalFilterManager::freeframes.size(), 1u);
    EXPECT_NE(Ky3PlayerUniversalFilterManager::freeframes[0].plugMain, nullptr);
    EXPECT_EQ(Ky3PlayerUniversalFilterManager::getFreeFrameByName("(FF) Test Gain"),
              &Ky3PlayerUniversalFilterManager::freeframes[0]);
    const std::vector<uint32_t> codes = codesOf(handle);
    // init ran twice above; a single initialise call shows that the second run did not load the
    // plug-in again.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), ky3_FFInitialise), 1);
    dlclose(handle);
}

TEST(FilterCatalogueNames, LongParameterNamesKeepTheirEnds)
{
    // Twelve characters still fit. From thirteen on, the first five and last five are kept around
    // three dots, so a shortened name has 13 characters, as "Thirt...Chars" does. Null gives
    // "(null)".
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, "(null)"},
        {"", ""},
        {"Radius", "Radius"},
        {"TwelveChars!", "TwelveChars!"},
        {"ThirteenChars", "Thirt...Chars"},
        {"inputBackgroundImage", "input...Image"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(ky3_checkTooLongParam(name), expected) << (name ? name : "null");
    }
}

TEST(FilterCatalogueNames, TheFullParameterConstructorFillsEveryField)
{
    // The text is rounded to four decimals and trailing zeros are dropped: 0.12345 gives "0.1235",
    // 2.99996 gives "3", and 0.00004 gives "0". NaN and infinity have the fixed text "1.0", while
    // defaultValue keeps the original number.
    const std::pair<float, std::string> texts[] = {
        {0.0f, "0"},       {1.0f, "1"},       {0.5f, "0.5"},      {0.12345f, "0.1235"}, {-0.00016f, "-0.0002"},
        {100.0f, "100"},   {0.00004f, "0"},   {2.99996f, "3"},    {std::nanf(""), "1.0"},
        {std::numeric_limits<float>::infinity(), "1.0"},
    };
    for (const auto& [value, text] : texts) {
        const Ky3PlayerUniversalFilterParam param("Text", ky3_ParamText, value, "inputText", 0.0f, 1.0f, false, false);
        EXPECT_EQ(param.defaultText, text) << value;
        // NaN is not equal to itself, so it needs a check of its own.
        EXPECT_TRUE(param.defaultValue == value || (std::isnan(value) && std::isnan(param.defaultValue)));
    }
    // For a type other than text, defaultText stays empty.
    const Ky3PlayerUniversalFilterParam number("Width", ky3_ParamStandard, 0.25f, "inputWidth", -2.0f, 8.0f, true,
                                               true);
    EXPECT_EQ(number.name, "Width");
    EXPECT_EQ(number.inputKey, "inputWidth");
    EXPECT_EQ(number.type, ky3_ParamStandard);
    EXPECT_EQ(number.defaultText, "");
    EXPECT_EQ(number.defaultValue, 0.25f);
    EXPECT_EQ(number.value, 0.25f);
    EXPECT_EQ(number.minValue, -2.0f);
    EXPECT_EQ(number.maxValue, 8.0f);
    EXPECT_TRUE(number.isRectEnd);
    EXPECT_TRUE(number.isRectStart);
    EXPECT_FALSE(number.isPosition3Z || number.isVectorStart || number.isTransformStart);
    EXPECT_EQ(number.componentIndex, -1);
}

TEST(FilterCatalogueFolders, SystemUserAndBundleFoldersUnlessTheEnvironmentNamesOthers)
{
    // The optional tells a variable that was unset from one set to an empty string. The value is
    // copied, because setenv may invalidate the pointer getenv returned.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[] = {{"VEXALO_FREEFRAME_PATH", {}}, {"XDG_DATA_HOME", {}}, {"VEXALO_BUNDLE", {}}};
    for (Saved& s : saved) {
        if (const char* value = getenv(s.name))
            s.value = value;
    }
    TempFolder bundle;
    // When this variable is set, its folders replace the usual ones, so it has to be absent for
    // the first half.
    unsetenv("VEXALO_FREEFRAME_PATH");
    setenv("XDG_DATA_HOME", "/tmp/vexalo-data-home", 1);
    setenv("VEXALO_BUNDLE", bundle.path.c_str(), 1);
    EXPECT_EQ(Ky3PlayerUniversalFilterManager::pluginFolders(),
              (std::vector<std::string>{"/usr/lib/freeframe", "/usr/local/lib/freeframe",
                                        "/tmp/vexalo-data-home/vexalo/FreeFrame", bundle.path + "/Plug-Ins"}));
    EXPECT_FALSE(fs::exists("/tmp/vexalo-data-home")) << "asking makes no folder";
    // Empty parts between or after the colons are dropped, which leaves two folders.
    setenv("VEXALO_FREEFRAME_PATH", "/one::/two/three:", 1);
    EXPECT_EQ(Ky3PlayerUniversalFilterManager::pluginFolders(), (std::vector<std::string>{"/one", "/two/three"}));
    // The checks above are EXPECTs, so a failed one still reaches this and the environment is
    // restored.
    for (const Saved& s : saved) {
        if (s.value)
            setenv(s.name, s.value->c_str(), 1);
        else
            unsetenv(s.name);
    }
}
