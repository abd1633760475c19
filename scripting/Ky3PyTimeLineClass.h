// The script class "Ky3TimeLine": a Ky3PureTimeLine that scripts make by
// calling the class (world objects make theirs the same way, through the
// registry) and that the last wrapper frees. So far only the common methods
// and no attributes; two timelines are equal when they are the same.
#pragma once

#include "Ky3PureTimeLine.h"
#include "Ky3PyAbstractClass.h"

class Ky3PyTimeLineClass : public Ky3PyValueClass<Ky3PureTimeLine> {
public:
    Ky3PyTimeLineClass();
    ~Ky3PyTimeLineClass() override;
    void register_class(Ky3PyInit* registry) override;

    static Ky3PyAbstractClass* create();
    static Ky3PyTimeLineClass* thisClass;
};
