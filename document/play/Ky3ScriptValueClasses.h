// The script classes whose instances the player tools' value conversions
// store as tagged blobs (Ky3PlayerTools::pyDictionaryToNSDictionary) and
// copy (Ky3PlayerTools::deepCopy): Ky3Canvas ("DATA", a canvas record),
// Ky3Font ("FONT") and Ky3TimeLine ("TIML", each as it streams itself).
//
// Each entry is three functions, filled here: each finds its class in the
// class registry by its script name (Ky3PyInit::findClass), whose native
// objects are a PexaCanvas, a Ky3PlayerFontBase (the media runtime's system
// font, which streams itself) and a Ky3PureTimeLine; until those classes are
// registered their instances, like any other instance, convert and copy to
// nothing. Entries are changed only while no script runs (tests replace
// them); every function is called with the interpreter lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

typedef struct _object PyObject;

class PexaMemStream;

struct Ky3ScriptValueClass {
    // Writes the stored form of instance's native object into stream; false
    // (nothing written that counts) when instance is not a live instance of
    // the class.
    std::function<bool(PyObject* instance, PexaMemStream& stream)> write;
    // A new instance (new reference) read from a stored form; null, with no
    // script error left set, when the bytes make none.
    std::function<PyObject*(const std::string& bytes)> read;
    // A new instance (new reference) holding a copy of instance's native
    // object; null when instance is not a live instance of the class.
    std::function<PyObject*(PyObject* instance)> copy;
};

struct Ky3ScriptValueClasses {
    Ky3ScriptValueClass canvas;
    Ky3ScriptValueClass font;
    Ky3ScriptValueClass timeLine;

    static Ky3ScriptValueClasses& shared();
    // Puts every entry back as it was at start (tests).
    static void reset();

    // The canvas record of a Ky3Canvas blob: "CANV", the width and the
    // height (big-endian 32 bits), then height rows of row length x 4 bytes,
    // the row length being the width padded to a multiple of 8: each row's
    // pixels as the canvas holds them, then zeros (a canvas read from a
    // record has zeros there too, whatever the record held). The size a
    // record of that width and height must have (64 bits, so no size
    // overflows).
    static uint64_t canvasRecordSize(uint32_t width, uint32_t height);
};
