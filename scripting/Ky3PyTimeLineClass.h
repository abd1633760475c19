// The script class "Ky3TimeLine": a Ky3PureTimeLine that scripts make by
// calling the class (world objects make theirs the same way, through the
// registry) and that the last wrapper frees. No attributes; two timelines are
// equal when they are the same. Tracks are named by script strings; a method
// that names a track that does not exist creates it, enabled and empty.
#pragma once

#include <string>

#include "Ky3PureTimeLine.h"
#include "Ky3PyAbstractClass.h"

class Ky3PyTimeLineClass : public Ky3PyClassTail<Ky3PyTimeLineClass, Ky3PyValueClass<Ky3PureTimeLine>> {
public:
    Ky3PyTimeLineClass();
    // "):\n\ttotalTime = <seconds>\n".
    std::string describe(const void* object) const override;
};
