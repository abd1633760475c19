// The GPU filters' catalogue entries made from declarations, and a GPU
// filter's assembly of its inputs from a script's flat parameters, with a
// filter object that records every input set.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "GPUFilterTestSupport.h"
#include "Ky3GLSLFilter.h"
#include "Ky3PlayerUniversalFilterManager.h"
#include "Ky3PureAbstractPixelFilter.h"
#include "Ky3PureFPixCoreImage.h"

using namespace gpufiltertest;

namespace {

using A = std::array<float, 4>;

// Builds one declared input as a key with its attributes. The slider limits stay unset unless
// passed, so a table row can declare a number with one limit missing, such as "inputOpen", which
// has a maximum of 7 and no minimum.
Ky3GPUFilterInput input(const char* key, const char* className, const char* type = "",
                        std::optional<std::string> name = std::nullopt, double value = 0, A components = {},
                        std::optional<double> lo = std::nullopt, std::optional<double> hi = std::nullopt)
{
    Ky3GPUFilterInputAttributes a;
    a.className = className;
    a.type = type;
    a.displayName = std::move(name);
    a.defaultNumber = value;
    a.defaultComponents = components;
    a.sliderMin = lo;
    a.sliderMax = hi;
    return {key, a};
}

// An image input adds no parameter to an entry, but it decides the plug-in type. Entries that
// declare one are expected with type 0, and "TestGenerator", which declares none, with type 1.
Ky3GPUFilterInput image(const char* key = "inputImage")
{
    return input(key, ky3_GPUClassImage, "", "Image");
}

// One parameter as "name|type|default|min|max|flags|component|default text";
// flags: S rectangle start, E rectangle end, V vector start, T transform
// start, Z depth of a position.
std::string describe(const Ky3PlayerUniversalFilterParam& p)
{
    // The letters are appended in the fixed order S, E, V, T, Z, so a parameter with several flags
    // set has exactly one spelling to compare with.
    std::string flags;
    flags += p.isRectStart ? "S" : "";
    flags += p.isRectEnd ? "E" : "";
    flags += p.isVectorStart ? "V" : "";
    flags += p.isTransformStart ? "T" : "";
    flags += p.isPosition3Z ? "Z" : "";
    return p.name + "|" + std::to_string(p.type) + "|" + number(p.defaultValue) + "|" + number(p.minValue) + "|" +
           number(p.maxValue) + "|" + flags + "|" + std::to_string(p.componentIndex) + "|" + p.defaultText;
}

// An entry as "name|core image name|plug-in type" and its parameters.
std::vector<std::string> describe(const Ky3PlayerUniversalFilter& entry)
{
    // The entry's own fields come first and each parameter adds one line after them, so a single
    // vector comparison covers names, order and values.
    std::vector<std::string> lines = {entry.name + "|" + entry.coreImageName + "|" + std::to_string(entry.pluginType)};
    for (std::size_t i = 0; i < entry.params.size(); ++i) {
        lines.push_back(describe(entry.params[i]));
        // The index has to lead from each name back to that parameter's position. Two parameters
        // sharing a name would fail here, since one name can hold only one position.
        const auto found = entry.paramIndexByName.find(entry.params[i].name);
        EXPECT_TRUE(found != entry.paramIndexByName.end() && found->second == static_cast<int>(i))
            << entry.params[i].name;
    }
    // Equal sizes rule out leftover names in the index that belong to no parameter of this entry.
    EXPECT_EQ(entry.paramIndexByName.size(), entry.params.size()) << entry.name;
    return lines;
}

}  // namespace

// Converts a hand-written table into catalogue entries and compares each one as text. Of the eight
// declarations five become entries; the three that cannot be expressed as parameters are dropped
// without leaving a gap.
TEST(GPUFilterCatalogue, EveryInputClassAndTypeBecomesItsParameters)
{
    const char* N = ky3_GPUClassNumber;
    const char* V = ky3_GPUClassVector;
    // The inputs are chosen in contrasting pairs: a proper range beside an empty one (3 to 3) and
    // a half-open one, point keys ending in 0 and 1 beside a plain centre, and a depth default
    // above 1 beside one below it.
    const std::vector<Ky3GPUFilterDeclaration> table = {
        {"TestNumbers",
         "Numbers",
         {image(), input("inputLevel", N, ky3_GPUTypeScalar, "Level", 10, {}, 0, 100),
          input("inputOn", N, ky3_GPUTypeBoolean, "On", 1), input("inputOff", N, ky3_GPUTypeBoolean, "Off", 0),
          input("inputFlat", N, ky3_GPUTypeScalar, "Flat", 5, {}, 3, 3),
          input("inputOpen", N, "", "Open", 5, {}, std::nullopt, 7), input("inputNameless", N, "", std::nullopt, 0.5, {}, 0, 1)}},
        {"TestGenerator",
         "Generator",
         {input("inputColor", ky3_GPUClassColour, "", "Color", 0, A{1, 1, 1, 1}),
          input("inputPoint0", V, ky3_GPUTypePosition, "Start"), input("inputPoint1", V, ky3_GPUTypePosition, "End"),
          input("inputCenter", V, ky3_GPUTypePosition, "Middle")}},
        {"TestGroups",
         "Groups",
         {image(), input("inputTransform", ky3_GPUClassTransform, "", "Move"),
          input("inputVector", V, "", "Vec", 0, A{0.25f, 2, 3, 4}),
          input("inputRectangle", V, ky3_GPUTypeRectangle, "Rect", 0, A{1, 2, 3, 4}),
          input("inputLight", V, ky3_GPUTypePosition3, "Light", 0, A{400, 600, 300, 0}),
          input("inputLow", V, ky3_GPUTypePosition3, "Low", 0, A{0, 0, 0.25f, 0}),
          input("inputAVeryLongPositionKey", V, ky3_GPUTypePosition, "Sixteen Chars ab")}},
        {"TestCorners",
         "Corners",
         {image(), input("inputTopLeft", V, ky3_GPUTypePosition, "TL"), input("inputTopRight", V, "Other", "TR"),
          input("inputBottomRight", V, ky3_GPUTypePosition, "BR"),
          // The first word of the corner table found decides.
          input("inputBottomLeftTopRight", V, ky3_GPUTypePosition, "BL")}},
        // Left out: two images, a class outside the table, an input that is
        // no dictionary (the first reason met ends the filter).
        {"TestTwoImages", "Two Images", {image(), image("inputTargetImage")}},
        {"TestString", "String", {image(), input("inputText", "TextClass", "", "Text")}},
        {"TestNoDictionary", "No Dictionary", {image(), {"inputBroken", std::nullopt}}},
        // No names at all; the display name of the next one is shared.
        {"", std::nullopt, {image(), input("inputLevel", N, ky3_GPUTypeScalar, "Level", 1, {}, 0, 2)}},
    };
    std::vector<Ky3PlayerUniversalFilter> catalogue;
    // The blank entry in front must survive the conversion. It is why the results are read from
    // index 1 and why one more entry than expected is required.
    catalogue.emplace_back();  // entries are appended
    // The catalogue is given the address of a local table, so the table must be taken out again
    // before this test returns. Passing nullptr does that.
    Ky3GLSLFilterCatalogue::replaceTable(&table);
    Ky3PureAbstractPixelFilter::addCoreImageFilters(catalogue);
    Ky3GLSLFilterCatalogue::replaceTable(nullptr);

    // Number defaults are stored as a fraction of their range: Level 10 in 0 to 100 becomes 0.1,
    // and 1 in 0 to 2 becomes 0.5. An empty or half-open range gives default 0 in 0 to 1.
    // Rectangles start as the whole frame, 0 0 1 1, whatever the declaration says. A depth of 300
    // is held to 1 while 0.25 stays. A long display name keeps its first and last five characters,
    // so "Sixteen Chars ab" gives "Sixte...rs ab". Transform and vector defaults are also kept as
    // text.
    const std::vector<std::vector<std::string>> expected = {
        {"(CI) Numbers|TestNumbers|0", "Level|10|0.1|0|100||-1|", "On|0|1|0|1||-1|", "Off|0|0|0|1||-1|",
         "Flat|10|0|0|1||-1|", "Open|10|0|0|1||-1|", "(null)|10|0.5|0|1||-1|"},
        {"(CI) Generator|TestGenerator|1", "Color R|2|1|0|1||-1|", "Color G|3|1|0|1||-1|", "Color B|4|1|0|1||-1|",
         "Color A|-1000|1|0|1||-1|", "Start X|5|0|0|1||-1|", "Start Y|6|0|0|1||-1|", "End X|5|1|0|1||-1|",
         "End Y|6|1|0|1||-1|", "Middle X|5|0.5|0|1||-1|", "Middle Y|6|0.5|0|1||-1|"},
        {"(CI) Groups|TestGroups|0", "Move X|100|0|0|1|T|0|0", "Move Y|100|0|0|1||1|0", "Move SCALE X|100|1|0|1||2|1",
         "Move SCALE Y|100|1|0|1||3|1", "Move ROTATE|100|0|0|1||4|0", "Vec X|100|0.25|0|1|V|0|0.25",
         "Vec Y|100|2|0|1||1|2", "Vec Z|100|3|0|1||2|3", "Vec W|100|4|0|1||3|4", "Rect X1|5|0|0|1|S|-1|",
         "Rect Y1|6|0|0|1||-1|", "Rect X2|5|1|0|1|E|-1|", "Rect Y2|6|1|0|1|E|-1|", "Light X|5|0.5|0|1|V|-1|",
         "Light Y|6|0.5|0|1||-1|", "Light Z|10|1|0|1|Z|-1|", "Low X|5|0.5|0|1|V|-1|", "Low Y|6|0.5|0|1||-1|",
         "Low Z|10|0.25|0|1|Z|-1|", "Sixte...rs ab X|5|0.5|0|1||-1|", "Sixte...rs ab Y|6|0.5|0|1||-1|"},
        {"(CI) Corners|TestCorners|0", "TL X|5|0|0|1||-1|", "TL Y|6|0|0|1||-1|", "TR X|5|1|0|1||-1|",
         "TR Y|6|0|0|1||-1|", "BR X|5|1|0|1||-1|", "BR Y|6|1|0|1||-1|", "BL X|5|1|0|1||-1|", "BL Y|6|0|0|1||-1|"},
        {"(CI) |Unknown|0", "Level|10|0.5|0|2||-1|"},
    };
    // This stops the test on a wrong count, because the loop below indexes the catalogue without
    // checking.
    ASSERT_EQ(catalogue.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(describe(catalogue[i + 1]), expected[i]);
    // Each entry indexes only its own parameters.
    EXPECT_EQ(catalogue[1].paramIndexByName.at("Level"), 0);
    // Both the first and the last converted entry have a parameter called "Level" at position 0,
    // while "On" belongs to the first alone. An index carried over from one entry to the next
    // would show up here.
    EXPECT_EQ(catalogue[5].paramIndexByName.at("Level"), 0);
    EXPECT_EQ(catalogue[5].paramIndexByName.count("On"), 0u);
}

TEST(GPUFilterCatalogue, TheBuiltInCatalogueFollowsTheBuiltInFilters)
{
    // The test handles Python objects directly, so the interpreter lock is held until its end.
    Ky3PurePythonLock lock;
    // With nullptr in place of a table, the entries come from the built-in declarations.
    buildCatalogue(nullptr);
    std::vector<std::string> names;
    for (const Ky3PlayerUniversalFilter& entry : Ky3PlayerUniversalFilterManager::freeframes)
        names.push_back(entry.name);
    // The order matters as well as the names, since scripts receive the entries in this order.
    const std::vector<std::string> expected = {
        "(CI) Affine Transform", "(CI) Color Controls",   "(CI) Color Matrix",
        "(CI) Monochrome Tint",  "(CI) Crop",             "(CI) Gaussian Blur",
        "(CI) Invert",           "(CI) Linear Gradient",  "(CI) Four Corner Perspective",
        "(CI) Spot Light",       "(CI) Twirl"};
    EXPECT_EQ(names, expected);
    // Scripts see them after the 19 built-in filters.
    filtertest::Ref list(Ky3PlayerUniversalFilterManager::pyGetFiltersDesc());
    ASSERT_TRUE(PyList_Check(list.get()));
    // Checked before the loop, because PyList_GetItem gives null for an index past the end and
    // that null would be passed on to the dictionary lookup.
    ASSERT_EQ(PyList_Size(list.get()), static_cast<Py_ssize_t>(19 + expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Catalogue entry i is found at list position 19 + i, so the eleven names occupy positions
        // 19 to 29.
        PyObject* name = PyDict_GetItemString(PyList_GetItem(list.get(), static_cast<Py_ssize_t>(19 + i)), "FILTER");
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(PyUnicode_AsUTF8(name), expected[i].c_str());
    }
    // Every listed filter can be made by its name; the left-out one cannot.
    for (const Ky3PlayerUniversalFilter& entry : Ky3PlayerUniversalFilterManager::freeframes)
        EXPECT_NE(Ky3GLSLFilterCatalogue::filterWithName(entry.coreImageName), nullptr) << entry.name;
    EXPECT_EQ(Ky3GLSLFilterCatalogue::filterWithName("VXDissolve"), nullptr);
    // "Unknown" is the core image name given to a declaration without one, so it must not lead to
    // a filter.
    EXPECT_EQ(Ky3GLSLFilterCatalogue::filterWithName("Unknown"), nullptr);
    // The catalogue lives in static members shared by all tests, so each test that fills it
    // empties it again.
    emptyCatalogue();
}

namespace {

// Filters whose inputs cover every group, for the assembly tests.
const std::vector<Ky3GPUFilterDeclaration>& assemblyTable()
{
    const char* N = ky3_GPUClassNumber;
    const char* V = ky3_GPUClassVector;
    // Static, because callers pass the table's address on to the catalogue and it has to stay
    // valid after this function returns.
    static const std::vector<Ky3GPUFilterDeclaration> table = {
        {"TestAll",
         "All",
         {image(), input("inputRadius", N, ky3_GPUTypeDistance, "Radius", 10, {}, 0, 100),
          input("inputFlag", N, ky3_GPUTypeBoolean, "Flag", 0),
          input("inputRectangle", V, ky3_GPUTypeRectangle, "Rect"), input("inputCenter", V, ky3_GPUTypePosition, "Center"),
          input("inputLight", V, ky3_GPUTypePosition3, "Light", 0, A{0, 0, 300, 0}),
          input("inputColor", ky3_GPUClassColour, "", "Color", 0, A{0.1f, 0.2f, 0.3f, 0.4f}),
          input("inputVector", V, "", "Vec", 0, A{1, 2, 3, 4}), input("inputTransform", ky3_GPUClassTransform, "", "Move")}},
        {"TestGenerator", "Generator", {input("inputCenter", V, ky3_GPUTypePosition, "Center")}},
    };
    return table;
}

// One row of the assembly test: the PARAMETERS value as a script would write it, and the inputs
// the filter must receive for it.
struct AssemblyCase {
    const char* description;  // a Python expression
    // Compared whole and in order, so an input set twice, set too early or set without need fails
    // the row.
    std::vector<std::string> log;
};

// Takes a filter through its working sequence (construct from a Python description, make the GPU
// filter, prepare the parameters for a frame size) and returns what the recorder saw. The optional
// outputs report whether a GPU filter exists and whether the filter counts as a source.
std::vector<std::string> assemble(const std::string& description, float w, float h, RecordingMaker& recording,
                                  bool* made = nullptr, bool* source = nullptr)
{
    std::unique_ptr<Ky3PureFPixCoreImage> filter;
    {
        // The lock covers evaluation, construction and the release of the description. Since d is
        // declared after the lock, it is destroyed while the lock is still held.
        Ky3PurePythonLock lock;
        filtertest::Ref d(filtertest::eval(description));
        filter = std::make_unique<Ky3PureFPixCoreImage>(d.get());
    }
    // Anything recorded earlier, for example by the previous case, is dropped so the log starts
    // with this filter's own steps.
    recording.log.clear();
    // The GPU filter is made here, which writes the "defaults" line. It has to exist before
    // prepareParams can set inputs on it.
    filter->buidCI();
    filter->prepareParams(static_cast<int>(w), static_cast<int>(h));
    // Preparing must use up every waiting group, even when no GPU filter was made; the cases
    // without a usable name pass through here too.
    EXPECT_TRUE(filter->dirtyGroups.empty());
    if (made != nullptr)
        *made = filter->ciFilter != nullptr;
    if (source != nullptr)
        *source = filter->isSource();
    return recording.log;
}

}  // namespace

// Each case gives some parameters and expects one line for each input they touch. Inputs whose
// parameters are not mentioned produce no line, because the filter's own defaults already cover
// them.
TEST(GPUFilterAssembly, ParametersBecomeTheFiltersInputs)
{
    Ky3PurePythonLock lock;
    buildCatalogue(&assemblyTable());
    RecordingMaker recording;
    const std::string d = "TestAll defaults";
    // Worked on 640 x 480: X1 0.25 and X2 0.75 give left 160 and width 320. Y is counted from the
    // top, so Y2 0.5 puts the lower edge at 480 - 240 = 240, with height 120. A right edge left of
    // the left one gives width 0, not a negative width. For the transform, the origin moves to
    // (10, 0), scales to (20, 0) and turns to (0, 20), which are the last two numbers. The text
    // "ninety" reads as 0 and is still sent, as the identity. "Rect Y2" set to 1 equals its
    // default and still sends its rectangle.
    const AssemblyCase cases[] = {
        // Numbers map into their range; booleans read as whole numbers.
        {"{'Radius': 0.25, 'Flag': True}", {d, "number inputRadius 25", "boolean inputFlag 1"}},
        {"{'Flag': 2.7}", {d, "boolean inputFlag 1"}},
        {"{'Flag': 0.4}", {d, "boolean inputFlag 0"}},
        {"{'Flag': 256}", {d, "boolean inputFlag 1"}},
        // A rectangle on 640 x 480; one whose right edge lies left of its left one.
        {"{'Rect X1': 0.25, 'Rect Y1': 0.25, 'Rect X2': 0.75, 'Rect Y2': 0.5}", {d, "vector inputRectangle 160 240 320 120"}},
        {"{'Rect X1': 0.5, 'Rect X2': 0.25}", {d, "vector inputRectangle 320 0 0 480"}},
        // Positions from the left and the top; a depth of 2000 at most.
        {"{'Center X': 0.5, 'Center Y': 0.5}", {d, "vector inputCenter 320 240"}},
        {"{'Center Y': 0.25}", {d, "vector inputCenter 320 360"}},
        {"{'Light Z': 0.5}", {d, "vector inputLight 320 240 1000"}},
        {"{'Light X': 0}", {d, "vector inputLight 0 240 2000"}},
        // A colour given in part takes the other components' defaults.
        {"{'Color G': 1}", {d, "colour inputColor 0.1 1 0.3 0.4"}},
        // Vector and transform components come as texts; numbers for them
        // are ignored.
        {"{'Vec Y': '-5', 'Vec W': b'0.5'}", {d, "vector inputVector 1 -5 3 0.5"}},
        {"{'Move X': 10, 'Move Y': 0, 'Move SCALE X': 2, 'Move SCALE Y': 2, 'Move ROTATE': 90}", {d}},
        {"{'Move X': '10', 'Move Y': '0', 'Move SCALE X': '2', 'Move SCALE Y': '2', 'Move ROTATE': '90'}",
         {d, "transform inputTransform 0 2 -2 0 0 20"}},
        {"{'Move ROTATE': 'ninety'}", {d, "transform inputTransform 1 0 0 1 0 0"}},
        // Wrong kinds, non-finite numbers, unknown names and keys that are
        // not texts change nothing.
        {"{'Radius': 'x', 'Rect X1': 'x', 'Color R': None, 'Radius ': 1, 7: 1, 'Flag': [1], 'Center X': float('nan'), "
         "'Center Y': float('inf'), 'Vec X': 'inf', 'Vec Y': 'nan'}",
         {d}},
        // Groups are prepared in the order of their first parameter.
        {"{'Move X': '1', 'Color R': 0.5, 'Radius': 1, 'Rect Y2': 1}",
         {d, "number inputRadius 100", "vector inputRectangle 0 0 640 480", "colour inputColor 0.5 0.2 0.3 0.4",
          "transform inputTransform 1 0 0 1 1 0"}},
    };
    for (const AssemblyCase& c : cases) {
        SCOPED_TRACE(c.description);
        // The parameters are wrapped into a full description naming the same entry each time, so
        // the cases also show that nothing leaks from one to the next.
        EXPECT_EQ(assemble(std::string("{'FILTER': '(CI) All', 'PARAMETERS': ") + c.description + "}", 640, 480,
                           recording),
                  c.log);
    }
    // The working values are the entry's; each build starts from the defaults.
    Ky3PlayerUniversalFilter* entry = Ky3PlayerUniversalFilterManager::getFreeFrameByName("(CI) All");
    ASSERT_NE(entry, nullptr);
    // Leaves red at 0.9 and alpha at 1 in the entry after the filter itself is gone, as the next
    // check confirms.
    assemble("{'FILTER': '(CI) All', 'PARAMETERS': {'Color R': 0.9, 'Color A': 1}}", 64, 48, recording);
    EXPECT_FLOAT_EQ(entry->params[entry->paramIndexByName.at("Color R")].value, 0.9f);
    // Red comes out as 0.1 and alpha as 0.4, the declared defaults, not the 0.9 and 1 left by the
    // build before.
    EXPECT_EQ(assemble("{'FILTER': '(CI) All', 'PARAMETERS': {'Color B': 0}}", 64, 48, recording),
              (std::vector<std::string>{d, "colour inputColor 0.1 0.2 0 0.4"}));
    emptyCatalogue();
}

// Covers descriptions that lead to no filter. In each of them preparing must still run through
// without a filter to set inputs on.
TEST(GPUFilterAssembly, WithoutADescriptionANameOrAnEntryNoFilterIsMade)
{
    Ky3PurePythonLock lock;
    buildCatalogue(&assemblyTable());
    RecordingMaker recording;
    struct Case {
        const char* description;
        bool made;
        bool source;
        std::vector<std::string> log;
    };
    // A name is accepted as text or as bytes, while a PARAMETERS value that is no dictionary is
    // ignored and leaves the defaults. The generator has no image input and so counts as a source.
    // On 64 x 48, Center X 1 gives 64, and the missing Center Y stays at 0.5, giving 24.
    const Case cases[] = {
        {"None", false, false, {}},
        {"[('FILTER', '(CI) All')]", false, false, {}},
        {"{'PARAMETERS': {'Radius': 1}}", false, false, {}},
        {"{'FILTER': 5}", false, false, {}},
        {"{'FILTER': '(CI) Missing'}", false, false, {}},
        {"{'FILTER': '(CI) All'}", true, false, {"TestAll defaults"}},
        {"{'FILTER': b'(CI) All', 'PARAMETERS': [('Radius', 1)]}", true, false, {"TestAll defaults"}},
        {"{'FILTER': '(CI) Generator', 'PARAMETERS': {'Center X': 1}}", true, true,
         {"TestGenerator defaults", "vector inputCenter 64 24"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // Both start as true, so an expected false must really have been written by assemble.
        bool made = true, source = true;
        EXPECT_EQ(assemble(c.description, 64, 48, recording, &made, &source), c.log);
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(source, c.source);
    }
    // A name the catalogue lists whose filter cannot be made.
    Ky3GLSLFilterCatalogue::setMaker([](const std::string&) { return std::unique_ptr<Ky3GLSLFilter>(); });
    bool made = true;
    assemble("{'FILTER': '(CI) All'}", 64, 48, recording, &made);
    EXPECT_FALSE(made);
    emptyCatalogue();
}

// An entry made otherwise than by the catalogue's conversion (groups cut
// short at either end of the list) never reads past its parameters.
TEST(GPUFilterAssembly, GroupsCutShortAreNotAssembled)
{
    Ky3PurePythonLock lock;
    buildCatalogue(&assemblyTable());
    RecordingMaker recording;
    // The three parameters are arranged so that each lacks its neighbours: a Y position at the
    // front with no X before it, a red followed by something other than green, and an X position
    // at the end with no Y after it.
    Ky3PlayerUniversalFilter entry;
    entry.name = "(CI) Short";
    entry.coreImageName = "TestShort";
    entry.params.emplace_back("Lone Y", ky3_ParamYPosition, 0, "inputY", 0, 1, false, false);
    entry.params.emplace_back("Red", ky3_ParamRed, 0, "inputRed", 0, 1, false, false);
    entry.params.emplace_back("Lone X", ky3_ParamXPosition, 0, "inputX", 0, 1, false, false);
    // The index is written by hand here, so it must match the order of the three lines above.
    entry.paramIndexByName = {{"Lone Y", 0}, {"Red", 1}, {"Lone X", 2}};
    Ky3PlayerUniversalFilterManager::freeframes.push_back(entry);
    Ky3PlayerUniversalFilterManager::ffbyname["(CI) Short"] = &Ky3PlayerUniversalFilterManager::freeframes.back();
    // ffbyname holds plain pointers into freeframes. After the append every name is pointed at its
    // entry again, so that none keeps an address taken before it.
    for (Ky3PlayerUniversalFilter& e : Ky3PlayerUniversalFilterManager::freeframes)
        Ky3PlayerUniversalFilterManager::ffbyname[e.name] = &e;
    // All three values are given under names the entry knows, yet only the defaults line appears:
    // an incomplete group is passed over, not completed with guessed values.
    EXPECT_EQ(assemble("{'FILTER': '(CI) Short', 'PARAMETERS': {'Lone Y': 1, 'Red': 1, 'Lone X': 1}}", 64, 48, recording),
              (std::vector<std::string>{"TestShort defaults"}));
    emptyCatalogue();
}

// The calls are written in the reverse of the order in which a point meets them, since each new
// step is put in front of those already taken.
TEST(GPUFilterAssembly, TransformStepsApplyBeforeTheStepsTaken)
{
    // Points are translated, then scaled, then rotated.
    Ky3GPUTransform t;
    // Rotation is called first and therefore acts last. Calling translate first instead would
    // scale and rotate the point before moving it.
    t.rotateByDegrees(90);
    t.scale(2, 3);
    t.translate(1, 1);
    const float x = 1, y = 0;
    // The point is multiplied as a row, so m11 and m21 feed x while m12 and m22 feed y. The
    // comparison allows for float rounding, as a rotation by 90 degrees need not come out exact.
    EXPECT_FLOAT_EQ(t.m11 * x + t.m21 * y + t.tX, -3);  // (2, 1) -> (4, 3) -> (-3, 4)
    EXPECT_FLOAT_EQ(t.m12 * x + t.m22 * y + t.tY, 4);
}
