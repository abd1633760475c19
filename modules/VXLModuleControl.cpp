/*
 * Describes one control of a module's panel: how many values its type carries and what they are
 * called, which output maps it has, and how it is stored. Saving turns the fields into a property
 * list dictionary and loading fills them from one. Both sides share the same numbered keys and
 * word tables, so a key or word must change for both at once. The two array functions run that
 * pair over a list of controls, to and from XML text, for copy and paste. The control's lock is
 * not taken by any of these methods; it is left to the callers.
 */
#include "VXLModuleControl.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Ky3Lock.h"
#include "Ky3PlayerTools.h"
#include "VXLPlistValues.h"
#include "VexaloPropertyList.h"

const char* const VXLModuleControl::pasteboardType = "Vexalo Control Array";
const char* const VXLModuleControl::pasteboardMimeType = "application/x-vexalo-control-array";

namespace {

// Indexed by type code, so the order must follow the vxl_Ctrl codes. Files store the word and not
// the code. A new type needs a word here and in readerOrder: both arrays have vxl_CtrlTypeCount
// entries, and a forgotten one would be a null pointer that the comparisons with std::string
// cannot take.
const char* const typeWords[vxl_CtrlTypeCount] = {
    "NONE",         "HSLIDER",      "KNOB",         "CKNOB",     "BUTTON",    "RADIO",     "CHECKBOX",
    "COLORPICKER",  "CCOLORPICKER", "GRAYPICKER",   "PAD",       "CAPTIONW",  "CAPTIONG",  "CAPTIONB",
    "NUMFIELD",     "TEXTFIELD",    "TEXTCAPTIONW", "TEXTCAPTIONG", "TEXTCAPTIONB", "ROUNDBOX1", "ROUNDBOX2",
    "ROUNDBOX3",    "ROUNDBOX4",    "ROUNDBOX5",    "HLINEB",    "HLINEG",    "VLINEB",    "VLINEG",
    "LISTBOX",      "DRAWVIEW",     "VSLIDER",      "SYSCOLORPICKER"};

// The order in which a stored word is matched.
const char* const readerOrder[vxl_CtrlTypeCount] = {
    "NONE",     "HSLIDER",  "VSLIDER",   "KNOB",      "CKNOB",     "BUTTON",       "RADIO",        "CHECKBOX",
    "COLORPICKER", "SYSCOLORPICKER", "CCOLORPICKER", "GRAYPICKER", "PAD", "CAPTIONW", "CAPTIONG", "CAPTIONB",
    "NUMFIELD", "TEXTFIELD", "TEXTCAPTIONW", "TEXTCAPTIONG", "TEXTCAPTIONB", "ROUNDBOX1", "ROUNDBOX2", "ROUNDBOX3",
    "ROUNDBOX4", "ROUNDBOX5", "HLINEB",   "HLINEG",    "VLINEB",    "VLINEG",       "LISTBOX",      "DRAWVIEW"};

// The position of a word is the value of textAlignment: 0 LEFT, 1 CENTER, 2 RIGHT. Reordering the
// words would change the meaning of the field without changing the files.
const char* const alignmentWords[3] = {"LEFT", "CENTER", "RIGHT"};
// As with the alignments, the position is the value of listBoxInitMode, and below that of
// listBoxValueMode.
const char* const listInitWords[2] = {"INIT_WITH_STRING_LIST", "INIT_WITH_FONT_LIST"};
const char* const listValueWords[3] = {"ABS_POSITION", "PROP_POSITION", "TEXT"};

// The numbered keys ("MIN_FLOAT_VALUE_3"), made once.
struct NumberedKeys {
    // A control has four radii but six of everything else here, hence the shorter array and the
    // test for i < 4 in the constructor.
    std::string defaultValue[6], minValue[6], maxValue[6], radius[4], target[6], layer[6], feedback[6],
        expression[6];
    NumberedKeys()
    {
        for (int i = 0; i < 6; ++i) {
            const std::string n = std::to_string(i);
            defaultValue[i] = "DEFAULT_FLOAT_VALUE_" + n;
            minValue[i] = "MIN_FLOAT_VALUE_" + n;
            maxValue[i] = "MAX_FLOAT_VALUE_" + n;
            if (i < 4)
                radius[i] = "RADIUS_" + n;
            target[i] = "TARGET_" + n;
            layer[i] = "LAYER_" + n;
            feedback[i] = "FEEDBACK_" + n;
            expression[i] = "EXPRESSION_" + n;
        }
    }
};

// The strings are built on the first call and live until the program ends, so the c_str() pointers
// handed to the property list calls stay valid. The language makes this first construction safe
// between threads.
const NumberedKeys& keys()
{
    static const NumberedKeys shared;
    return shared;
}

// The index of the stored word among words, -1 when it is none of them
// (or the node is no string).
template <std::size_t N>
int wordIndex(plist_t node, const char* const (&words)[N])
{
    // A missing key arrives as a null node and ends here too, so callers may pass the result of a
    // lookup unchecked.
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return -1;
    const std::string word = VXLPlistReader::stringValue(node);
    // The match is exact, letter case included. The result is a position in the table passed in,
    // which for readerOrder is not a type code.
    for (std::size_t i = 0; i < N; ++i)
        if (word == words[i])
            return static_cast<int>(i);
    return -1;
}

// Sets two counts for a type: values is how many named values it has, learned how many of them
// input mapping covers. Both are 0 for types without values, so callers can use the counts and
// ignore the answer.
bool hasValues(int32_t type, int& values, int& learned)
{
    switch (type) {
    case vxl_CtrlHSlider:
    case vxl_CtrlKnob:
    case vxl_CtrlCKnob:
    case vxl_CtrlGrayPicker:
    case vxl_CtrlNumField:
    case vxl_CtrlTextField:
    case vxl_CtrlListBox:
    case vxl_CtrlVSlider:
        values = learned = 1;
        return true;
    case vxl_CtrlButton:
    case vxl_CtrlRadio:
    case vxl_CtrlCheckbox:
        // The three values are the down, continuous and up of getValueName, while input mapping
        // sees a single one.
        values = 3;
        learned = 1;
        return true;
    case vxl_CtrlColorPicker:
    case vxl_CtrlCColorPicker:
        values = learned = 3;
        return true;
    case vxl_CtrlPad:
        values = learned = 2;
        return true;
    case vxl_CtrlSysColorPicker:
        values = learned = 4;
        return true;
    default:
        values = learned = 0;
        return false;
    }
}

}  // namespace

// An entry is default when it has layer 0, the target word NONE and an expression that is empty or
// passes the value through unchanged. Feedback is not compared, so the flags the constructor sets
// in map 0 do not by themselves make that map count as changed. An empty target is not the same as
// NONE.
bool VXLModuleControlConnectMapData::isDefaultValues() const
{
    return layer == 0 && target == PexaUniString("NONE") &&
           (expression.length == 0 || expression == PexaUniString("value=value"));
}

// One changed entry is enough to make the whole map worth storing.
bool VXLModuleControlConnectMap::isDefaultValues() const
{
    for (const VXLModuleControlConnectMapData& entry : data)
        if (!entry.isDefaultValues())
            return false;
    return true;
}

// A new control starts with ten maps, and getMap adds more on demand. Only the entries of map 0
// get feedback switched on here.
VXLModuleControl::VXLModuleControl() : maps(10), controlLock(new Ky3Lock(true))
{
    for (VXLModuleControlConnectMapData& entry : maps[0].data)
        entry.feedback = true;
}

VXLModuleControl::~VXLModuleControl()
{
    delete controlLock;
}

void VXLModuleControl::lock()
{
    controlLock->lock();
}

void VXLModuleControl::unlock()
{
    controlLock->unlock();
}

int VXLModuleControl::getNValues()
{
    int values = 0, learned = 0;
    hasValues(type, values, learned);
    return values;
}

int VXLModuleControl::getNValuesInputMapping()
{
    int values = 0, learned = 0;
    hasValues(type, values, learned);
    return learned;
}

// For types with a single value the index is ignored. For the others an index outside the list
// gives an empty string.
PexaUniString VXLModuleControl::getValueName(int32_t i)
{
    // The negative test comes first because the cast would turn -1 into a huge unsigned number;
    // the size test then catches indexes past the end.
    auto listed = [i](std::initializer_list<const char*> names) {
        return i >= 0 && static_cast<std::size_t>(i) < names.size() ? PexaUniString(names.begin()[i])
                                                                     : PexaUniString();
    };
    switch (type) {
    case vxl_CtrlHSlider:
    case vxl_CtrlKnob:
    case vxl_CtrlCKnob:
    case vxl_CtrlNumField:
    case vxl_CtrlVSlider:
        return PexaUniString("value");
    case vxl_CtrlGrayPicker:
        return PexaUniString("level");
    case vxl_CtrlTextField:
        return PexaUniString("text");
    case vxl_CtrlListBox:
        return PexaUniString("selection");
    case vxl_CtrlButton:
    case vxl_CtrlRadio:
    case vxl_CtrlCheckbox:
        return listed({"down", "continuous", "up"});
    case vxl_CtrlColorPicker:
    case vxl_CtrlCColorPicker:
        return listed({"red", "green", "blue"});
    case vxl_CtrlPad:
        return listed({"x", "y"});
    case vxl_CtrlSysColorPicker:
        return listed({"red", "green", "blue", "alpha"});
    default:
        // A known type without values, such as a caption or a line, answers NONE; vxl_CtrlNone and
        // codes outside the table answer an empty string.
        return type > vxl_CtrlNone && type < vxl_CtrlTypeCount ? PexaUniString("NONE") : PexaUniString();
    }
}

// Differs from getValueName only for buttons, radios and checkboxes: index 2 is "up" there but
// "value" here, as it is for every index of these types.
PexaUniString VXLModuleControl::getValueNameScriptMessage(int32_t i)
{
    if (type == vxl_CtrlButton || type == vxl_CtrlRadio || type == vxl_CtrlCheckbox)
        return PexaUniString("value");
    return getValueName(i);
}

// Answers map k, growing the list when needed: with ten maps, asking for k = 12 makes thirteen.
// Growing may move the maps in memory, so a reference from an earlier call must not be used after
// a call that can grow the list.
VXLModuleControlConnectMap& VXLModuleControl::getMap(int32_t k)
{
    if (k < 0) {
        std::fprintf(stderr, "Vexalo - control %s: output map %d asked for; there is none\n",
                     Ky3PlayerTools::convertUniString(name).c_str(), k);
        // The caller still gets a map it can write to. It is reset on each such call and is not
        // part of maps, so what is written there is never stored.
        scratchMap = VXLModuleControlConnectMap();
        return scratchMap;
    }
    if (static_cast<std::size_t>(k) >= maps.size())
        maps.resize(static_cast<std::size_t>(k) + 1);
    return maps[static_cast<std::size_t>(k)];
}

// Null for a code outside the table, so callers must test the answer before using it as text.
const char* VXLModuleControl::typeWord(int32_t code)
{
    return code >= 0 && code < vxl_CtrlTypeCount ? typeWords[code] : nullptr;
}

// The inverse of typeWord, by exact match. An unknown word gives -1, which differs from the 0 that
// NONE gives.
int32_t VXLModuleControl::typeOfWord(const std::string& word)
{
    for (int32_t code = 0; code < vxl_CtrlTypeCount; ++code)
        if (word == typeWords[code])
            return code;
    return -1;
}

// Adds the control's fields to dict, which stays the caller's. Nodes made here pass to their
// parent when they are set or appended, so none is freed in this method.
void VXLModuleControl::copyToLocalDataStruct(plist_t dict)
{
    using namespace VXLPlistWrite;
    string(dict, "NAME", name);
    string(dict, "SCRIPT_MESSAGE", scriptMessage);
    string(dict, "CAPTION", caption);
    integer(dict, "UNIQUE_ID", uniqueID);
    if (const char* word = typeWord(type))
        plist_dict_set_item(dict, "TYPE", plist_new_string(word));
    real(dict, "X", x);
    real(dict, "Y", y);
    real(dict, "WIDTH", width);
    real(dict, "HEIGHT", height);
    for (int i = 0; i < 6; ++i) {
        real(dict, keys().defaultValue[i].c_str(), defaultValue[i]);
        real(dict, keys().minValue[i].c_str(), minValue[i]);
        real(dict, keys().maxValue[i].c_str(), maxValue[i]);
    }
    for (int i = 0; i < 4; ++i)
        real(dict, keys().radius[i].c_str(), radius[i]);
    boolean(dict, "TOGGLE_MODE", toggleMode);
    boolean(dict, "SELECTED", selected);
    boolean(dict, "SHAPE_DOTS", shapeDots);
    // The reader looks the key up in this same spelling, as it does TEXT_ALIGNEMENT below;
    // respelling either would lose the setting in files already stored.
    boolean(dict, "CONTINOUS_MODE", continuousMode);
    boolean(dict, "LINEFEED_MODE", lineFeedMode);
    boolean(dict, "LIVE_MODE", liveMode);
    integer(dict, "PREVIEW_MEDIA_MODE", previewMediaMode);
    // This flag and the next are written as the integers 0 and 1, unlike the booleans above, yet
    // initWithLocalDataStruct reads them all through boolean().
    integer(dict, "HIDDEN", hidden ? 1 : 0);
    integer(dict, "AUTOSERIALIZE", autoSerialize ? 1 : 0);
    // A value outside the table leaves the key out, and the reader then falls back to 0, LEFT.
    if (textAlignment >= 0 && textAlignment < 3)
        plist_dict_set_item(dict, "TEXT_ALIGNEMENT", plist_new_string(alignmentWords[textAlignment]));
    string(dict, "GROUP", groupName);
    string(dict, "EXC_GROUP", excGroup);

    // Trailing default maps are not written.
    std::size_t count = maps.size();
    // Only the tail is cut, because a map's place in the array is its index. If just maps 0 and 3
    // of ten are changed, count ends at 4 and the default maps 1 and 2 are written as well. With
    // nothing changed the array is written empty.
    while (count > 0 && maps[count - 1].isDefaultValues())
        --count;
    plist_t array = plist_new_array();
    for (std::size_t k = 0; k < count; ++k) {
        plist_t map = plist_new_dict();
        for (int i = 0; i < 6; ++i) {
            const VXLModuleControlConnectMapData& entry = maps[k].data[i];
            string(map, keys().target[i].c_str(), entry.target);
            integer(map, keys().layer[i].c_str(), entry.layer);
            boolean(map, keys().feedback[i].c_str(), entry.feedback);
            string(map, keys().expression[i].c_str(), entry.expression);
        }
        plist_array_append_item(array, map);
    }
    plist_dict_set_item(dict, "UI_MAPS", array);

    if (listBoxInitMode >= 0 && listBoxInitMode < 2)
        plist_dict_set_item(dict, "LISTBOX_INIT_MODE", plist_new_string(listInitWords[listBoxInitMode]));
    if (listBoxValueMode >= 0 && listBoxValueMode < 3)
        plist_dict_set_item(dict, "LISTBOX_VALUE_MODE", plist_new_string(listValueWords[listBoxValueMode]));
    string(dict, "LISTBOX_STRING_LIST", listBoxStringList);
}

// Fills the control from dict. Most missing keys reset their field to the default given here, but
// the type, the maps and the list box settings keep what the control already held, so a fresh
// control is the predictable starting point.
void VXLModuleControl::initWithLocalDataStruct(plist_t dict, VXLPlistProblems* problems)
{
    // Takes the counts when the caller passes no problems, so the reader always has somewhere to
    // note them.
    VXLPlistProblems ignored;
    const VXLPlistReader in(dict, problems != nullptr ? *problems : ignored);
    name = in.string("NAME", PexaUniString());
    scriptMessage = in.string("SCRIPT_MESSAGE", PexaUniString());
    caption = in.string("CAPTION", PexaUniString());
    uniqueID = in.integer("UNIQUE_ID", -1);
    if (plist_t word = in.node("TYPE")) {
        const int index = wordIndex(word, readerOrder);
        // The position in readerOrder has to go back through the word to become a code: VSLIDER is
        // at 2 there but has code 30 in typeWords. An unknown word leaves the type as it was.
        if (index >= 0)
            type = typeOfWord(readerOrder[index]);
    }
    x = static_cast<float>(in.place("X", 0));
    y = static_cast<float>(in.place("Y", 0));
    width = static_cast<float>(in.size("WIDTH", 0));
    height = static_cast<float>(in.size("HEIGHT", 0));
    for (int i = 0; i < 6; ++i) {
        defaultValue[i] = in.real(keys().defaultValue[i].c_str(), 0);
        minValue[i] = in.real(keys().minValue[i].c_str(), 0);
        maxValue[i] = in.real(keys().maxValue[i].c_str(), 0);
    }
    for (int i = 0; i < 4; ++i)
        radius[i] = in.real(keys().radius[i].c_str(), 0);
    toggleMode = in.boolean("TOGGLE_MODE", false);
    selected = in.boolean("SELECTED", false);
    shapeDots = in.boolean("SHAPE_DOTS", false);
    continuousMode = in.boolean("CONTINOUS_MODE", false);
    lineFeedMode = in.boolean("LINEFEED_MODE", false);
    liveMode = in.boolean("LIVE_MODE", false);
    hidden = in.boolean("HIDDEN", false);
    autoSerialize = in.boolean("AUTOSERIALIZE", false);
    groupName = in.string("GROUP", PexaUniString());
    if (plist_t word = in.node("TEXT_ALIGNEMENT")) {
        const int index = wordIndex(word, alignmentWords);
        if (index >= 0)
            textAlignment = index;
    } else {
        // Only a missing key resets the alignment; a word that is not in the table keeps the
        // current one.
        textAlignment = 0;
    }
    previewMediaMode = in.integer("PREVIEW_MEDIA_MODE", 0);
    excGroup = in.string("EXC_GROUP", PexaUniString());

    if (plist_t array = in.node("UI_MAPS")) {
        if (plist_get_node_type(array) != PLIST_ARRAY) {
            (problems != nullptr ? *problems : ignored).note("UI_MAPS");
        } else {
            const uint32_t count = plist_array_get_size(array);
            for (uint32_t k = 0; k < count; ++k) {
                plist_t stored = plist_array_get_item(array, k);
                if (plist_get_node_type(stored) != PLIST_DICT) {
                    (problems != nullptr ? *problems : ignored).note("UI_MAPS");
                    // Skipping does not shift the rest: k still counts the bad element, so later
                    // maps keep their own index.
                    continue;
                }
                const VXLPlistReader entryIn(stored, problems != nullptr ? *problems : ignored);
                VXLModuleControlConnectMap& map = getMap(static_cast<int32_t>(k));
                for (int i = 0; i < 6; ++i) {
                    VXLModuleControlConnectMapData& entry = map.data[i];
                    entry.target = entryIn.string(keys().target[i].c_str(), PexaUniString());
                    entry.expression = entryIn.string(keys().expression[i].c_str(), PexaUniString());
                    entry.layer = entryIn.integer(keys().layer[i].c_str(), 0);
                    // A stored map without the key gets feedback off, even in map 0, where the
                    // constructor had switched it on.
                    entry.feedback = entryIn.boolean(keys().feedback[i].c_str(), false);
                }
            }
        }
    }

    // The init mode acts as the gate for all three list box keys: without it the value mode and
    // the string list are not read, even when present.
    if (plist_t word = in.node("LISTBOX_INIT_MODE")) {
        const int init = wordIndex(word, listInitWords);
        if (init >= 0)
            listBoxInitMode = init;
        const int value = wordIndex(in.node("LISTBOX_VALUE_MODE"), listValueWords);
        if (value >= 0)
            listBoxValueMode = value;
        if (in.has("LISTBOX_STRING_LIST"))
            listBoxStringList = in.string("LISTBOX_STRING_LIST", listBoxStringList);
    }
}

// Null entries are left out, so the array can be shorter than the list; an empty list still gives
// a valid empty array.
std::string VXLModuleControl::controlArrayToXML(const std::vector<VXLModuleControl*>& controls)
{
    VexaloPlist array(plist_new_array());
    for (VXLModuleControl* control : controls) {
        if (control == nullptr)
            continue;
        plist_t dict = plist_new_dict();
        control->copyToLocalDataStruct(dict);
        plist_array_append_item(array.get(), dict);
    }
    return VexaloPropertyList::toXML(array.get());
}

// Reads at most limit controls from the text, and an unreadable text gives none. Each control
// keeps the UNIQUE_ID stored in the text, which may equal that of a control already in a module.
std::vector<std::unique_ptr<VXLModuleControl>> VXLModuleControl::controlsFromXML(const std::string& text,
                                                                                  std::size_t limit)
{
    std::vector<std::unique_ptr<VXLModuleControl>> controls;
    VexaloPlist array = VexaloPropertyList::fromXML(text);
    if (!array || plist_get_node_type(array.get()) != PLIST_ARRAY) {
        std::fprintf(stderr, "Vexalo - the pasted controls are not a property list array; nothing pasted\n");
        return controls;
    }
    VXLPlistProblems problems;
    int skipped = 0;
    const uint32_t count = plist_array_get_size(array.get());
    uint32_t i = 0;
    // The limit counts controls made, not elements seen. With ten elements, a limit of 4 and the
    // second one no dictionary, the loop stops at i = 5 with one skipped and five left over.
    for (; i < count && controls.size() < limit; ++i) {
        plist_t element = plist_array_get_item(array.get(), i);
        if (plist_get_node_type(element) != PLIST_DICT) {
            ++skipped;
            continue;
        }
        auto control = std::make_unique<VXLModuleControl>();
        control->initWithLocalDataStruct(element, &problems);
        controls.push_back(std::move(control));
    }
    const uint32_t leftOver = count - i;
    // One line sums up the whole paste instead of one per control, and names only the first key
    // that could not be read.
    if (skipped > 0 || problems.count > 0 || leftOver > 0)
        std::fprintf(stderr, "Vexalo - of %u pasted controls %d are no dictionaries and %u are past the limit of %zu, "
                     "all left out; %d values could not be read%s%s%s\n", count, skipped, leftOver, limit,
                     problems.count, problems.count > 0 ? " (first: " : "", problems.firstKey.c_str(),
                     problems.count > 0 ? "), their defaults are used" : "");
    return controls;
}
