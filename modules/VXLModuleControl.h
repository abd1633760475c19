// The stored description of one control of a module panel: its type, place
// and size, names, value ranges, behaviour flags and output maps (where each
// value slot goes in the main document). Module files keep one property-list
// dictionary per control in their "CONTROLS" array; the pasteboard carries
// an array of the same dictionaries ("Vexalo Control Array").
//
// Each description has its own recursive lock; views read it from the main
// thread, module handlers from the render thread.
#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PexaUniString.h"

class Ky3Lock;
struct VXLPlistProblems;

// One output route of one value slot.
class VXLModuleControlConnectMapData {
public:
    PexaUniString target{"NONE"};
    PexaUniString expression{"value=value"};
    int32_t layer = 0;
    bool feedback = false;

    // Layer 0, target "NONE" and an empty or "value=value" expression; the
    // feedback flag plays no part.
    bool isDefaultValues() const;
};

// Six routes, entry i for value slot i.
class VXLModuleControlConnectMap {
public:
    VXLModuleControlConnectMapData data[6];
    bool isDefaultValues() const;
};

enum VXLModuleControlType : int32_t {
    vxl_CtrlNone = 0,
    vxl_CtrlHSlider = 1,
    vxl_CtrlKnob = 2,
    vxl_CtrlCKnob = 3,
    vxl_CtrlButton = 4,
    vxl_CtrlRadio = 5,
    vxl_CtrlCheckbox = 6,
    vxl_CtrlColorPicker = 7,
    vxl_CtrlCColorPicker = 8,
    vxl_CtrlGrayPicker = 9,
    vxl_CtrlPad = 10,
    vxl_CtrlCaptionW = 11,
    vxl_CtrlCaptionG = 12,
    vxl_CtrlCaptionB = 13,
    vxl_CtrlNumField = 14,
    vxl_CtrlTextField = 15,
    vxl_CtrlTextCaptionW = 16,
    vxl_CtrlTextCaptionG = 17,
    vxl_CtrlTextCaptionB = 18,
    vxl_CtrlRoundBox1 = 19,
    vxl_CtrlRoundBox5 = 23,
    vxl_CtrlHLineB = 24,
    vxl_CtrlHLineG = 25,
    vxl_CtrlVLineB = 26,
    vxl_CtrlVLineG = 27,
    vxl_CtrlListBox = 28,
    vxl_CtrlDrawView = 29,
    vxl_CtrlVSlider = 30,
    vxl_CtrlSysColorPicker = 31,
    vxl_CtrlTypeCount = 32,
};

class VXLModuleControl {
public:
    VXLModuleControl();
    virtual ~VXLModuleControl();
    VXLModuleControl(const VXLModuleControl&) = delete;
    VXLModuleControl& operator=(const VXLModuleControl&) = delete;

    virtual void lock();
    virtual void unlock();
    virtual void setAutoSerialize(bool on) { autoSerialize = on; }
    virtual bool getAutoSerialize() const { return autoSerialize; }
    // The number of value slots the type uses, and of those that learning,
    // mappings and automatic serialization address; 0 for types without
    // values and codes outside 0-31.
    virtual int getNValues();
    virtual int getNValuesInputMapping();
    // The name of value slot i ("value", "down", "red", ...; "NONE" for
    // types without values; empty past a type's names).
    virtual PexaUniString getValueName(int32_t i);
    // The same, except that buttons answer "value" for every slot.
    virtual PexaUniString getValueNameScriptMessage(int32_t i);
    // Writes the control into an empty dictionary.
    virtual void copyToLocalDataStruct(plist_t dict);
    // Overwrites the control from a dictionary; absent keys take their
    // absent values, unknown words leave their field. Values that do not
    // convert are counted in problems (may be null).
    virtual void initWithLocalDataStruct(plist_t dict, VXLPlistProblems* problems = nullptr);

    // Output map k, grown to k + 1 maps with default maps when needed. A
    // negative k is logged and answers a scratch map that belongs to no
    // slot.
    VXLModuleControlConnectMap& getMap(int32_t k);

    // The word of a type code ("HSLIDER"), null outside 0-31; and the code
    // of a word, -1 when it is none of the 32.
    static const char* typeWord(int32_t code);
    static int32_t typeOfWord(const std::string& word);

    // The pasteboard form: an XML property list array of control
    // dictionaries, under this type and MIME type.
    static const char* const pasteboardType;
    static const char* const pasteboardMimeType;
    static std::string controlArrayToXML(const std::vector<VXLModuleControl*>& controls);
    // The controls of such a text, at most limit of them; elements that are
    // not dictionaries are left out. Text that is no property list array
    // gives none. Any of these logs one line.
    static std::vector<std::unique_ptr<VXLModuleControl>> controlsFromXML(const std::string& text,
                                                                          std::size_t limit = SIZE_MAX);

    int32_t uniqueID = -1;
    PexaUniString name{"Untitled"};
    PexaUniString scriptMessage;
    PexaUniString caption{"Untitled"};
    PexaUniString groupName;
    int32_t type = vxl_CtrlNone;
    float x = 0, y = 0, width = 32, height = 32;
    int32_t textAlignment = 0;  // 0 left, 1 centre, 2 right
    double defaultValue[6] = {0, 0, 0, 0, 0, 0};
    double minValue[6] = {0, 0, 0, 0, 0, 0};
    double maxValue[6] = {1, 1, 1, 1, 1, 1};
    double radius[4] = {4.0, 4.0, 4.0, 4.0};
    bool toggleMode = false;
    bool continuousMode = false;
    bool lineFeedMode = false;
    bool liveMode = false;
    bool autoSerialize = true;
    bool selected = false;
    bool hidden = false;
    bool shapeDots = true;
    int32_t previewMediaMode = 0;
    std::vector<VXLModuleControlConnectMap> maps;
    PexaUniString excGroup;
    int32_t listBoxInitMode = 0;   // 0 strings, 1 font names
    int32_t listBoxValueMode = 0;  // 0 absolute, 1 proportional, 2 the item's text
    PexaUniString listBoxStringList;

private:
    Ky3Lock* controlLock;
    VXLModuleControlConnectMap scratchMap;
};
