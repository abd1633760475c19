#include "Ky3PyWorldObjectClass.h"

#include "Ky3PurePlayWorldObject.h"

Ky3PyWorldObjectClass* Ky3PyWorldObjectClass::thisClass = nullptr;

namespace {

PyMethodDef worldObjectMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyWorldObjectClass),
    KY3_PY_END_OF_TABLE,
};

PyMethodDef worldObjectAttrMethods[] = {
    KY3_PY_NO_ATTRIBUTES(Ky3PyWorldObjectClass),
    KY3_PY_END_OF_TABLE,
};

} // namespace

Ky3PyWorldObjectClass::Ky3PyWorldObjectClass()
    : Ky3PyAbstractClass(Ky3PurePlayWorldObject::scriptClassName, true)
{
    thisClass = this;
}

Ky3PyWorldObjectClass::~Ky3PyWorldObjectClass()
{
    if (thisClass == this)
        thisClass = nullptr;
}

void Ky3PyWorldObjectClass::register_class(Ky3PyInit* registry)
{
    init_class(registry, worldObjectMethods, worldObjectAttrMethods);
}

Ky3PyHandlerSupervisor* Ky3PyWorldObjectClass::find_handle_supervisor(Ky3_CPP_PyObject* holder)
{
    if (holder == nullptr || holder->cppObject == nullptr)
        return nullptr;
    auto* object = static_cast<Ky3PureWorldObject*>(holder->cppObject);
    return dynamic_cast<Ky3PurePlayWorldObject*>(object);
}

Ky3PureWorldObject* Ky3PyWorldObjectClass::native(PyObject* instance) const
{
    return static_cast<Ky3PureWorldObject*>(py2cpp_object(instance));
}

Ky3PyAbstractClass* Ky3PyWorldObjectClass::create()
{
    return new Ky3PyWorldObjectClass();
}
