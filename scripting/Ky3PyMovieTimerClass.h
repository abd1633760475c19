// The script class "Ky3MovieTimer": a Ky3MovieTimer record that scripts make
// by calling the class and that the last wrapper frees. It has no
// attributes; two timers are equal when their positions are.
#pragma once

#include "Ky3MovieTimer.h"
#include "Ky3PyAbstractClass.h"

#include <string>

class Ky3PyMovieTimerClass : public Ky3PyClassTail<Ky3PyMovieTimerClass, Ky3PyValueClass<Ky3MovieTimer>> {
public:
    Ky3PyMovieTimerClass();
    bool values_equal(const void* a, const void* b) const override;
};
