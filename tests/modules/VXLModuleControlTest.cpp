// Control descriptions: their dictionaries read back with libplist directly,
// the reader's absent values and unknown words, output maps, value names,
// tolerant values and the pasteboard form.

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <vector>
#include <string>

#include "VXLModuleControl.h"
#include "VXLPlistValues.h"
#include "VexaloPropertyList.h"

namespace {

// Fills a fresh dictionary through the control's own writer and hands it to the caller. Nodes that
// tests fetch from it with plist_dict_get_item are borrowed, so the returned object has to stay in
// scope while they are looked at.
VexaloPlist written(VXLModuleControl& control)
{
    VexaloPlist dict(plist_new_dict());
    control.copyToLocalDataStruct(dict.get());
    return dict;
}

// Goes through VXLPlistReader rather than libplist's string calls, so the text comparisons below
// also depend on that reader.
std::string text(plist_t node)
{
    return VXLPlistReader::stringValue(node);
}

// Turns each unit of the string into one char, which gives the right text for the plain ASCII
// literals compared here. An empty string gives an empty result, since the loop runs on length and
// looks for no terminator.
std::string utf8(const PexaUniString& s)
{
    std::string out;
    for (int i = 0; i < s.length; ++i)
        out += static_cast<char>(s.ustring[i]);
    return out;
}

}  // namespace

// Every key of a new control with its stored type: "HIDDEN" and
// "AUTOSERIALIZE" as integers, the other flags as booleans.
TEST(ModuleControl, NewControlWritesEveryKeyWithItsType)
{
    VXLModuleControl control;
    VexaloPlist dict = written(control);
    // The expected table is built in three parts: 25 single keys here, 18 for the six value slots
    // with three prefixes, and 4 radii, 47 in all. CONTINOUS_MODE and TEXT_ALIGNEMENT are spelled
    // as the control writes them; any other spelling here finds no node.
    std::vector<std::pair<std::string, plist_type>> keys = {
        {"NAME", PLIST_STRING},          {"SCRIPT_MESSAGE", PLIST_STRING}, {"CAPTION", PLIST_STRING},
        {"UNIQUE_ID", PLIST_UINT},       {"TYPE", PLIST_STRING},           {"X", PLIST_REAL},
        {"Y", PLIST_REAL},               {"WIDTH", PLIST_REAL},            {"HEIGHT", PLIST_REAL},
        {"TOGGLE_MODE", PLIST_BOOLEAN},  {"SELECTED", PLIST_BOOLEAN},      {"SHAPE_DOTS", PLIST_BOOLEAN},
        {"CONTINOUS_MODE", PLIST_BOOLEAN}, {"LINEFEED_MODE", PLIST_BOOLEAN}, {"LIVE_MODE", PLIST_BOOLEAN},
        {"PREVIEW_MEDIA_MODE", PLIST_UINT}, {"HIDDEN", PLIST_UINT},        {"AUTOSERIALIZE", PLIST_UINT},
        {"TEXT_ALIGNEMENT", PLIST_STRING}, {"GROUP", PLIST_STRING},        {"EXC_GROUP", PLIST_STRING},
        {"UI_MAPS", PLIST_ARRAY},        {"LISTBOX_INIT_MODE", PLIST_STRING}, {"LISTBOX_VALUE_MODE", PLIST_STRING},
        {"LISTBOX_STRING_LIST", PLIST_STRING}};
    for (int i = 0; i < 6; ++i)
        for (const char* prefix : {"DEFAULT_FLOAT_VALUE_", "MIN_FLOAT_VALUE_", "MAX_FLOAT_VALUE_"})
            keys.emplace_back(prefix + std::to_string(i), PLIST_REAL);
    for (int i = 0; i < 4; ++i)
        keys.emplace_back("RADIUS_" + std::to_string(i), PLIST_REAL);
    // The keys in the table are all different, so equal sizes together with the lookup of each key
    // below mean that the control writes no key beyond these. A newly stored key has to be added
    // to the table as well.
    EXPECT_EQ(plist_dict_get_size(dict.get()), keys.size());
    for (const auto& [key, type] : keys) {
        plist_t node = plist_dict_get_item(dict.get(), key.c_str());
        // Stops the test at a missing key, because the type check after it needs a real node.
        ASSERT_NE(node, nullptr) << key;
        EXPECT_EQ(plist_get_node_type(node), type) << key;
    }
    auto item = [&](const char* key) { return plist_dict_get_item(dict.get(), key); };
    // The id has an unsigned node type but holds -1, so this checks that integerValue gives the
    // negative number back and not a huge positive one.
    EXPECT_EQ(VexaloPropertyList::integerValue(item("UNIQUE_ID")), -1);
    EXPECT_EQ(VexaloPropertyList::integerValue(item("AUTOSERIALIZE")), 1);
    EXPECT_EQ(VexaloPropertyList::integerValue(item("HIDDEN")), 0);
    EXPECT_EQ(text(item("TYPE")), "NONE");
    EXPECT_EQ(text(item("TEXT_ALIGNEMENT")), "LEFT");
    EXPECT_EQ(text(item("LISTBOX_INIT_MODE")), "INIT_WITH_STRING_LIST");
    EXPECT_EQ(text(item("LISTBOX_VALUE_MODE")), "ABS_POSITION");
    EXPECT_EQ(text(item("NAME")), "Untitled");
    // Map 0's feedback flags do not make it a map worth writing.
    EXPECT_EQ(plist_array_get_size(item("UI_MAPS")), 0u);

    // Read back into a new control: ten maps, map 0's feedback flags kept.
    VXLModuleControl back;
    // The stored UI_MAPS array is empty, so the ten maps and the feedback flag of map 0 cannot
    // come from the dictionary. They are the new control's own defaults, which reading an empty
    // array must leave alone.
    back.initWithLocalDataStruct(dict.get());
    EXPECT_EQ(back.maps.size(), 10u);
    EXPECT_TRUE(back.maps[0].data[5].feedback);
    EXPECT_EQ(back.uniqueID, -1);
    EXPECT_TRUE(back.getAutoSerialize());
}

// A control written through XML and read into a new control comes back
// whole; every type code is written as its word and read back.
TEST(ModuleControl, RoundTripThroughXML)
{
    // Goes through every type code with a full set of other fields, so a type that disturbed the
    // storage of a common field would show up. The id moves with the code, from 7 upwards, so each
    // pass expects a different one.
    for (int32_t code = 0; code < vxl_CtrlTypeCount; ++code) {
        VXLModuleControl control;
        control.type = code;
        control.uniqueID = 7 + code;
        control.name = PexaUniString("Fader");
        control.scriptMessage = PexaUniString("moved");
        control.caption = PexaUniString("Level");
        control.groupName = PexaUniString("mixer");
        control.excGroup = PexaUniString("radios");
        // The fractions used here, such as 10.5, -3.25 and steps of 0.25, are exact in binary.
        // That is why the checks after the trip through XML text can ask for equality instead of a
        // tolerance.
        control.x = 10.5f;
        control.y = -3.25f;
        control.width = 120;
        control.height = 18;
        control.textAlignment = 2;
        for (int i = 0; i < 6; ++i) {
            control.defaultValue[i] = 0.25 * i;
            control.minValue[i] = -i;
            control.maxValue[i] = 10 + i;
        }
        control.radius[2] = 9.5;
        control.toggleMode = control.continuousMode = control.lineFeedMode = control.liveMode = true;
        control.selected = control.hidden = true;
        control.shapeDots = false;
        // A new control has this flag on, so only a stored and read false can pass the check at
        // the end; a reader that left the field alone would fail it.
        control.setAutoSerialize(false);
        control.previewMediaMode = 2;
        // Changing map 1 alone also makes the writer put out the default map 0 before it, because
        // a map's place in the array is its index. The entry is expected back at maps[1], not
        // maps[0].
        control.getMap(1).data[3].target = PexaUniString("alpha");
        // Layers are stored in unsigned nodes, so a negative one checks that the sign survives
        // both the node and the XML text.
        control.getMap(1).data[3].layer = -4;
        control.getMap(1).data[3].expression = PexaUniString("value=value*2");
        control.listBoxInitMode = 1;
        control.listBoxValueMode = 2;
        control.listBoxStringList = PexaUniString("a\nb");

        VexaloPlist dict = written(control);
        // The second dictionary is parsed from text and shares no nodes with the first, so
        // everything checked below has really passed through XML.
        VexaloPlist read = VexaloPropertyList::fromXML(VexaloPropertyList::toXML(dict.get()));
        ASSERT_TRUE(read);
        EXPECT_EQ(text(plist_dict_get_item(read.get(), "TYPE")), VXLModuleControl::typeWord(code));
        VXLModuleControl back;
        // An unknown type word leaves the type as it was. Starting from 99 therefore exposes a
        // word that the reader does not know, also for code 0, where a new control would already
        // hold the right answer.
        back.type = 99;
        back.initWithLocalDataStruct(read.get());
        EXPECT_EQ(back.type, code);
        EXPECT_EQ(back.uniqueID, 7 + code);
        EXPECT_EQ(utf8(back.name), "Fader");
        EXPECT_EQ(utf8(back.scriptMessage), "moved");
        EXPECT_EQ(utf8(back.caption), "Level");
        EXPECT_EQ(utf8(back.groupName), "mixer");
        EXPECT_EQ(utf8(back.excGroup), "radios");
        EXPECT_EQ(back.x, 10.5f);
        EXPECT_EQ(back.y, -3.25f);
        EXPECT_EQ(back.width, 120.0f);
        EXPECT_EQ(back.textAlignment, 2);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(back.defaultValue[i], 0.25 * i);
            EXPECT_EQ(back.minValue[i], -i);
            EXPECT_EQ(back.maxValue[i], 10 + i);
        }
        EXPECT_EQ(back.radius[2], 9.5);
        EXPECT_TRUE(back.toggleMode && back.continuousMode && back.lineFeedMode && back.liveMode);
        EXPECT_TRUE(back.selected && back.hidden);
        EXPECT_FALSE(back.shapeDots);
        EXPECT_FALSE(back.getAutoSerialize());
        EXPECT_EQ(back.previewMediaMode, 2);
        EXPECT_EQ(utf8(back.maps[1].data[3].target), "alpha");
        EXPECT_EQ(back.maps[1].data[3].layer, -4);
        EXPECT_EQ(utf8(back.maps[1].data[3].expression), "value=value*2");
        EXPECT_EQ(back.listBoxInitMode, 1);
        EXPECT_EQ(back.listBoxValueMode, 2);
        EXPECT_EQ(utf8(back.listBoxStringList), "a\nb");
    }
}

// Output maps: trailing default maps are left out, inner ones written; each
// written map has 24 entries; getMap grows the array.
TEST(ModuleControl, OutputMaps)
{
    // Pairs the index of the one changed map with the number of maps expected in the file, which
    // is the index plus one. An index of -1 means that no map is changed and none is written.
    struct Case {
        int changedMap;
        std::size_t written;
    };
    // With map 3 changed, maps 0 to 2 are still default but are written to hold their places,
    // while the default maps after 3 are dropped, which gives 4. Changing map 0 gives 1.
    for (const Case& c : {Case{3, 4u}, Case{7, 8u}, Case{0, 1u}, Case{-1, 0u}}) {
        VXLModuleControl control;
        if (c.changedMap >= 0)
            control.getMap(c.changedMap).data[0].target = PexaUniString("speed");
        VexaloPlist dict = written(control);
        plist_t maps = plist_dict_get_item(dict.get(), "UI_MAPS");
        ASSERT_EQ(plist_array_get_size(maps), c.written) << c.changedMap;
        for (uint32_t k = 0; k < c.written; ++k) {
            plist_t map = plist_array_get_item(maps, k);
            // The 24 keys are six slots times the four fields of an entry: target, layer,
            // expression and feedback. A further stored field changes this number.
            EXPECT_EQ(plist_dict_get_size(map), 24u);
            EXPECT_EQ(plist_get_node_type(plist_dict_get_item(map, "LAYER_5")), PLIST_UINT);
            EXPECT_EQ(plist_get_node_type(plist_dict_get_item(map, "FEEDBACK_0")), PLIST_BOOLEAN);
            // For changed map 3, k = 0, 1 and 2 must read "NONE" and k = 3 "speed". The cast of -1
            // does no harm, as that case expects no maps and never enters the loop.
            EXPECT_EQ(text(plist_dict_get_item(map, "TARGET_0")), k == static_cast<uint32_t>(c.changedMap) ? "speed" : "NONE");
        }
    }
    // A layer or an expression alone makes a map non-default; feedback does not.
    VXLModuleControlConnectMapData entry;
    EXPECT_TRUE(entry.isDefaultValues());
    // An emptied expression counts as default just like the one a new entry starts with, so
    // clearing the text does not cause a map to be written.
    entry.expression = PexaUniString();
    entry.feedback = true;
    EXPECT_TRUE(entry.isDefaultValues());
    // The empty expression and the feedback flag are still set from above, so the layer is the
    // only thing that can tip the answer here.
    entry.layer = 2;
    EXPECT_FALSE(entry.isDefaultValues());

    VXLModuleControl control;
    // Asking for index 12 grows the array to 13. The address check below shows that the caller
    // gets the stored slot itself, so writes through the reference reach the control.
    VXLModuleControlConnectMap& grown = control.getMap(12);
    EXPECT_EQ(control.maps.size(), 13u);
    EXPECT_EQ(&grown, &control.maps[12]);
    EXPECT_EQ(utf8(grown.data[0].target), "NONE");
    EXPECT_EQ(utf8(grown.data[0].expression), "value=value");
    // A negative index answers a map that belongs to no slot.
    control.getMap(-1).data[0].target = PexaUniString("lost");
    // The write through index -1 neither grew the array nor stuck: the next call with -1 answers
    // "NONE" again.
    EXPECT_EQ(control.maps.size(), 13u);
    EXPECT_EQ(utf8(control.getMap(-1).data[0].target), "NONE");

    // Stored maps grow a control past 10 maps; entries take the stored
    // values, absent ones their absent values; maps past the array keep theirs.
    VexaloPlist dict(plist_new_dict());
    // Twelve stored maps, all empty dictionaries except the last, which has one key. Appending a
    // node hands it to the array, and setting the array hands it to the dictionary, so nothing
    // here is freed by hand.
    plist_t maps = plist_new_array();
    for (int k = 0; k < 12; ++k) {
        plist_t map = plist_new_dict();
        if (k == 11)
            plist_dict_set_item(map, "TARGET_2", plist_new_string("hue"));
        plist_array_append_item(maps, map);
    }
    plist_dict_set_item(dict.get(), "UI_MAPS", maps);
    VXLModuleControl read;
    // Grows the control to 15 maps before the read, more than the 12 stored, so that maps 12 to 14
    // show what happens past the end of the stored array.
    read.getMap(14).data[0].target = PexaUniString("kept");
    read.initWithLocalDataStruct(dict.get());
    // Reading grows the array when needed but does not shrink it: 15 maps before and 12 stored
    // leave 15.
    EXPECT_EQ(read.maps.size(), 15u);
    EXPECT_EQ(utf8(read.maps[11].data[2].target), "hue");
    // An entry key missing from a stored map gives an empty string, not the "NONE" or
    // "value=value" of a new entry. In the same way map 0 loses the feedback flag that a new
    // control has on.
    EXPECT_EQ(utf8(read.maps[11].data[1].target), "");
    EXPECT_EQ(utf8(read.maps[11].data[1].expression), "");
    EXPECT_FALSE(read.maps[0].data[0].feedback);
    EXPECT_EQ(utf8(read.maps[14].data[0].target), "kept");
}

// The reader's edge cases, one table: what a dictionary holds, and what the
// control it is read into then has.
TEST(ModuleControl, ReaderEdgeCases)
{
    // Each row runs in the order fill, before, check. The before step sets a field to a value that
    // the read must either replace or keep, so that the two outcomes can be told apart.
    struct Case {
        const char* what;
        std::function<void(plist_t)> fill;
        std::function<void(VXLModuleControl&)> before;
        std::function<bool(VXLModuleControl&)> check;
    };
    // Builds a fill step that stores one string. The returned function keeps only the two
    // pointers, so both arguments must outlive the table, as string literals do.
    auto str = [](const char* key, const char* value) {
        return [=](plist_t d) { plist_dict_set_item(d, key, plist_new_string(value)); };
    };
    const Case cases[] = {
        {"empty dictionary: absent values", [](plist_t) {}, [](VXLModuleControl& c) { c.textAlignment = 2; },
         [](VXLModuleControl& c) {
             // A missing key resets most fields to an absent value that can differ from a new
             // control's default: autoserialize goes from on to off, and the alignment set to 2
             // goes back to 0. A missing UI_MAPS is different and leaves the ten maps and their
             // feedback flags as they were.
             return c.name.length == 0 && c.caption.length == 0 && c.uniqueID == -1 && c.width == 0 &&
                    c.maxValue[0] == 0 && c.radius[0] == 0 && !c.shapeDots && !c.getAutoSerialize() &&
                    c.textAlignment == 0 && c.type == vxl_CtrlNone && c.maps.size() == 10 &&
                    c.maps[0].data[0].feedback;
         }},
        {"unknown alignment word keeps it", str("TEXT_ALIGNEMENT", "JUSTIFIED"),
         [](VXLModuleControl& c) { c.textAlignment = 1; }, [](VXLModuleControl& c) { return c.textAlignment == 1; }},
        {"alignment words", str("TEXT_ALIGNEMENT", "RIGHT"), [](VXLModuleControl&) {},
         [](VXLModuleControl& c) { return c.textAlignment == 2; }},
        {"unknown type word keeps the type", str("TYPE", "SPINNER"),
         [](VXLModuleControl& c) { c.type = vxl_CtrlPad; }, [](VXLModuleControl& c) { return c.type == vxl_CtrlPad; }},
        {"type word", str("TYPE", "SYSCOLORPICKER"), [](VXLModuleControl&) {},
         [](VXLModuleControl& c) { return c.type == vxl_CtrlSysColorPicker; }},
        {"hidden and autoserialize as booleans",
         [](plist_t d) {
             // The writer stores these two as integers, so this row covers the other form, which
             // the reader accepts as well.
             plist_dict_set_item(d, "HIDDEN", plist_new_bool(1));
             plist_dict_set_item(d, "AUTOSERIALIZE", plist_new_bool(1));
         },
         [](VXLModuleControl&) {}, [](VXLModuleControl& c) { return c.hidden && c.getAutoSerialize(); }},
        {"flags as integers",
         [](plist_t d) {
             // The stored 0 has to overwrite the true set beforehand, and 3 shows that a nonzero
             // integer other than 1 also counts as on.
             plist_dict_set_item(d, "TOGGLE_MODE", plist_new_uint(1));
             plist_dict_set_item(d, "LIVE_MODE", plist_new_uint(0));
             plist_dict_set_item(d, "SHAPE_DOTS", plist_new_uint(3));
         },
         [](VXLModuleControl& c) { c.liveMode = true; },
         [](VXLModuleControl& c) { return c.toggleMode && !c.liveMode && c.shapeDots; }},
        {"list box fields untouched without the init mode",
         [](plist_t d) {
             // LISTBOX_INIT_MODE decides whether the other two list box keys are read at all.
             // Without it the stored "TEXT" and "x" are ignored, and the value mode stays 0.
             plist_dict_set_item(d, "LISTBOX_VALUE_MODE", plist_new_string("TEXT"));
             plist_dict_set_item(d, "LISTBOX_STRING_LIST", plist_new_string("x"));
         },
         [](VXLModuleControl& c) { c.listBoxStringList = PexaUniString("kept"); },
         [](VXLModuleControl& c) { return c.listBoxValueMode == 0 && c.listBoxStringList == PexaUniString("kept"); }},
        {"list box fields with the init mode; unknown words keep theirs",
         [](plist_t d) {
             // With the init mode present all three keys are read. The font list word gives 1, the
             // unknown value word keeps the 1 set beforehand, and the string list is replaced.
             plist_dict_set_item(d, "LISTBOX_INIT_MODE", plist_new_string("INIT_WITH_FONT_LIST"));
             plist_dict_set_item(d, "LISTBOX_VALUE_MODE", plist_new_string("SOMEWHERE"));
             plist_dict_set_item(d, "LISTBOX_STRING_LIST", plist_new_string("y"));
         },
         [](VXLModuleControl& c) { c.listBoxValueMode = 1; },
         [](VXLModuleControl& c) {
             return c.listBoxInitMode == 1 && c.listBoxValueMode == 1 && c.listBoxStringList == PexaUniString("y");
         }},
        {"numeric text and a negative stored id",
         [](plist_t d) {
             // Text is accepted for numbers, with blanks around it. The real 2.9 becomes 2, so it
             // is cut and not rounded, and the 64-bit pattern of -6 in an unsigned node comes back
             // as -6.
             plist_dict_set_item(d, "X", plist_new_string(" 12.5 "));
             plist_dict_set_item(d, "UNIQUE_ID", plist_new_string("42"));
             plist_dict_set_item(d, "PREVIEW_MEDIA_MODE", plist_new_real(2.9));
             plist_dict_set_item(d, "Y", plist_new_uint(static_cast<uint64_t>(-6)));
         },
         [](VXLModuleControl&) {},
         [](VXLModuleControl& c) { return c.x == 12.5f && c.uniqueID == 42 && c.previewMediaMode == 2 && c.y == -6; }},
    };
    for (const Case& c : cases) {
        VexaloPlist dict(plist_new_dict());
        c.fill(dict.get());
        // A new control and a new problem record for each row keep one case from affecting the
        // next.
        VXLModuleControl control;
        c.before(control);
        VXLPlistProblems problems;
        control.initWithLocalDataStruct(dict.get(), &problems);
        EXPECT_TRUE(c.check(control)) << c.what;
        // None of these rows may count as a problem: absent keys, unknown words and values that
        // convert from another type are all accepted quietly.
        EXPECT_EQ(problems.count, 0) << c.what;
    }
}

// Values that do not convert, and reals that are not finite, take the
// absent value and are counted, the first key kept.
TEST(ModuleControl, ValuesThatDoNotConvert)
{
    VexaloPlist dict(plist_new_dict());
    plist_dict_set_item(dict.get(), "WIDTH", plist_new_string("wide"));
    // A NaN or an infinity that got through would fail the plain comparison with 0 below, so the
    // reader has to filter both.
    plist_dict_set_item(dict.get(), "HEIGHT", plist_new_real(std::nan("")));
    plist_dict_set_item(dict.get(), "X", plist_new_real(INFINITY));
    // A number is not turned into text for a string field: the name ends up empty, not "5".
    plist_dict_set_item(dict.get(), "NAME", plist_new_uint(5));
    plist_dict_set_item(dict.get(), "HIDDEN", plist_new_string("maybe"));
    plist_dict_set_item(dict.get(), "UI_MAPS", plist_new_string("none"));
    plist_dict_set_item(dict.get(), "SELECTED", plist_new_string("YES"));
    VXLModuleControl control;
    VXLPlistProblems problems;
    control.initWithLocalDataStruct(dict.get(), &problems);
    EXPECT_EQ(control.width, 0.0f);
    EXPECT_EQ(control.height, 0.0f);
    EXPECT_EQ(control.x, 0.0f);
    EXPECT_EQ(control.name.length, 0);
    EXPECT_FALSE(control.hidden);
    EXPECT_TRUE(control.selected);
    EXPECT_EQ(control.maps.size(), 10u);
    // Seven keys are stored but six are counted, because "YES" is a valid word for a flag and
    // turns SELECTED on. The UI_MAPS text counts as one problem and leaves the ten maps in place.
    EXPECT_EQ(problems.count, 6);
    // Only checks that some key was recorded. Which one comes first depends on the order in which
    // the reader takes the fields, and the test does not fix that order.
    EXPECT_FALSE(problems.firstKey.empty());
}

// Values and value names of every type code, and of codes outside 0-31.
TEST(ModuleControl, ValueNamesByType)
{
    // Fills all six slots with one word, for types that give the same name whatever slot is asked
    // for.
    auto same = [](const char* word) {
        return std::array<const char*, 6>{word, word, word, word, word, word};
    };
    // Each row holds the type code, the expected getNValues, the expected getNValuesInputMapping,
    // the six value names and the six script message names. Codes without values differ in their
    // names: 0, -1 and 32 give empty text, while 29 gives "NONE".
    std::vector<std::tuple<int32_t, int, int, std::array<const char*, 6>, std::array<const char*, 6>>> cases = {
        {0, 0, 0, same(""), same("")},
        {1, 1, 1, same("value"), same("value")},
        {2, 1, 1, same("value"), same("value")},
        {3, 1, 1, same("value"), same("value")},
        {30, 1, 1, same("value"), same("value")},
        {14, 1, 1, same("value"), same("value")},
        {9, 1, 1, same("level"), same("level")},
        {15, 1, 1, same("text"), same("text")},
        {28, 1, 1, same("selection"), same("selection")},
        {29, 0, 0, same("NONE"), same("NONE")},
        {-1, 0, 0, same(""), same("")},
        {32, 0, 0, same(""), same("")},
    };
    // These types have three named values but only one for input mapping, and their script message
    // name is "value" in every slot, so the two name lists differ.
    for (int32_t code : {4, 5, 6})
        cases.emplace_back(code, 3, 1, std::array<const char*, 6>{"down", "continuous", "up", "", "", ""},
                           same("value"));
    for (int32_t code : {7, 8})
        cases.emplace_back(code, 3, 3, std::array<const char*, 6>{"red", "green", "blue", "", "", ""},
                           std::array<const char*, 6>{"red", "green", "blue", "", "", ""});
    cases.emplace_back(10, 2, 2, std::array<const char*, 6>{"x", "y", "", "", "", ""},
                       std::array<const char*, 6>{"x", "y", "", "", "", ""});
    cases.emplace_back(31, 4, 4, std::array<const char*, 6>{"red", "green", "blue", "alpha", "", ""},
                       std::array<const char*, 6>{"red", "green", "blue", "alpha", "", ""});
    for (int32_t code : {11, 12, 13, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27})
        cases.emplace_back(code, 0, 0, same("NONE"), same("NONE"));
    // The 34 rows are the 32 codes from 0 to 31 plus -1 and 32, one on each side of the range. The
    // count catches a code left out when the rows are edited.
    EXPECT_EQ(cases.size(), 34u);
    for (const auto& [code, values, learned, names, scriptNames] : cases) {
        VXLModuleControl control;
        control.type = code;
        EXPECT_EQ(control.getNValues(), values) << code;
        EXPECT_EQ(control.getNValuesInputMapping(), learned) << code;
        // Asks for all six slots even when the type has fewer values, so the names of unused slots
        // are fixed too: empty for types with separate names, the common word for the others.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(utf8(control.getValueName(i)), names[i]) << code << " slot " << i;
            EXPECT_EQ(utf8(control.getValueNameScriptMessage(i)), scriptNames[i]) << code << " slot " << i;
        }
        // A negative slot: the one name of single-name types, else nothing.
        EXPECT_EQ(utf8(control.getValueName(-1)), std::string(names[5]) == names[0] ? names[0] : "") << code;
    }
}

// The pasteboard form: an XML array of control dictionaries; elements that
// are not dictionaries are left out, text that is no array gives nothing.
TEST(ModuleControl, PasteboardForm)
{
    EXPECT_STREQ(VXLModuleControl::pasteboardMimeType, "application/x-vexalo-control-array");
    VXLModuleControl first, second;
    first.name = PexaUniString("One");
    first.type = vxl_CtrlKnob;
    second.name = PexaUniString("Two");
    second.type = vxl_CtrlPad;
    const std::string xml = VXLModuleControl::controlArrayToXML({&first, &second});
    VexaloPlist parsed = VexaloPropertyList::fromXML(xml);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(plist_get_node_type(parsed.get()), PLIST_ARRAY);
    EXPECT_EQ(plist_array_get_size(parsed.get()), 2u);
    auto controls = VXLModuleControl::controlsFromXML(xml);
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(utf8(controls[0]->name), "One");
    EXPECT_EQ(controls[0]->type, vxl_CtrlKnob);
    EXPECT_EQ(controls[1]->type, vxl_CtrlPad);

    // Puts a string between the two dictionaries. Reading must skip it without leaving a gap, so
    // "Two" is expected at index 1 although it is now the third element.
    plist_array_insert_item(parsed.get(), plist_new_string("stray"), 1);
    controls = VXLModuleControl::controlsFromXML(VexaloPropertyList::toXML(parsed.get()));
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(utf8(controls[1]->name), "Two");
    // At most the limit's count is read.
    controls = VXLModuleControl::controlsFromXML(VexaloPropertyList::toXML(parsed.get()), 1);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(utf8(controls[0]->name), "One");

    // The length of 3 is needed because a string built from the bare literal would end at the zero
    // byte. The replacement works on a copy, so the xml used by the other bad inputs stays intact.
    const std::string withNul = std::string(xml).replace(xml.find("One"), 3, std::string("O\0e", 3));
    // The bad inputs are empty text, text that is not XML, a document cut in half, a valid
    // document whose root is a dictionary, and one with a zero byte inside a name. Each must give
    // an empty result, not a partial one.
    for (const std::string& bad : {std::string(), std::string("not xml"), xml.substr(0, xml.size() / 2),
                                   VexaloPropertyList::toXML(VexaloPlist(plist_new_dict()).get()), withNul})
        EXPECT_TRUE(VXLModuleControl::controlsFromXML(bad).empty());
}
