// The script class "Ky3Screen": a snapshot of one screen (frame, depth,
// refresh rate, and its display modes on demand). The document's screen list
// makes one per screen (newScreen); a Ky3Screen made by calling the class
// describes no screen: zero frame, depth and rate, index 0. Every attribute
// is read only: assignments are ignored.
#pragma once

#include "Ky3PyAbstractClass.h"
#include "Ky3ScreenDesc.h"

#include <string>

class Ky3PyScreenClass : public Ky3PyClassTail<Ky3PyScreenClass, Ky3PyValueClass<Ky3ScreenDesc>> {
public:
    Ky3PyScreenClass();
    std::string describe(const void* object) const override;

    // A new Ky3Screen holding a copy of desc (a new reference; None when the
    // class does not exist). Interpreter lock held.
    static PyObject* newScreen(const Ky3ScreenDesc& desc);
};
