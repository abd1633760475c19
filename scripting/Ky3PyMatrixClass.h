// The script class "Ky3Matrix": a 4x4 float transformation matrix (the
// engine's PexaMatrix_4x4 with its hint word) that scripts make by calling
// the class (identity values, hint STANDARD) and that the last wrapper frees.
// Scripts see four rows of four numbers: row r, column c is the engine's
// float s(4c + r), so translations sit in column 3. The attribute "hint"
// reads and writes the hint word as a keyword; the engine takes shortcuts by
// the hint when it multiplies.
#pragma once

#include "Ky3PyAbstractClass.h"
#include "PexaMatrix_4x4.h"

#include <string>

class Ky3PyMatrixClass : public Ky3PyClassTail<Ky3PyMatrixClass, Ky3PyValueClass<PexaMatrix_4x4>> {
public:
    Ky3PyMatrixClass();
    void register_class(Ky3PyInit* registry) override;
    void* create_object() override;
    bool values_equal(const void* a, const void* b) const override;
    std::string describe(const void* object) const override;

    // The keyword of a hint word ("STANDARD" outside 0 to 6), and the hint
    // word of a keyword (0 for an unknown one).
    static const char* hintKeyword(int hint);
    static int hintOfKeyword(const std::string& keyword);
};
