#include "Ky3PyTimeLineClass.h"

Ky3PyTimeLineClass* Ky3PyTimeLineClass::thisClass = nullptr;

namespace {

PyMethodDef timeLineMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyTimeLineClass),
    KY3_PY_END_OF_TABLE,
};

PyMethodDef timeLineAttrMethods[] = {
    KY3_PY_NO_ATTRIBUTES(Ky3PyTimeLineClass),
    KY3_PY_END_OF_TABLE,
};

} // namespace

Ky3PyTimeLineClass::Ky3PyTimeLineClass()
    : Ky3PyValueClass<Ky3PureTimeLine>("Ky3TimeLine")
{
    thisClass = this;
}

Ky3PyTimeLineClass::~Ky3PyTimeLineClass()
{
    if (thisClass == this)
        thisClass = nullptr;
}

void Ky3PyTimeLineClass::register_class(Ky3PyInit* registry)
{
    init_class(registry, timeLineMethods, timeLineAttrMethods);
}

Ky3PyAbstractClass* Ky3PyTimeLineClass::create()
{
    return new Ky3PyTimeLineClass();
}
