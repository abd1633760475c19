#include "Ky3PyAbstractClass.h"

#include "Ky3PyDocSupport.h"
#include "Ky3PyHandlerSupervisor.h"
#include "Ky3PyHolderLookup.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

PyObject* Ky3PyAbstractClass::Ky3_module = nullptr;

namespace {

PyMethodDef ModuleMethods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef orbiselModule = {
    PyModuleDef_HEAD_INIT, "orbisel", nullptr, -1, ModuleMethods, nullptr, nullptr, nullptr, nullptr,
};

// The module "orbisel", made on first use and entered into sys.modules so
// that scripts may import it and scenes copy its dictionary.
PyObject* orbisel()
{
    if (Ky3PyAbstractClass::Ky3_module != nullptr)
        return Ky3PyAbstractClass::Ky3_module;
    PyObject* module = PyModule_Create(&orbiselModule);
    if (module == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject* modules = PyImport_GetModuleDict();
    if (modules == nullptr || PyDict_SetItemString(modules, "orbisel", module) < 0) {
        PyErr_Clear();
        Py_DECREF(module);
        return nullptr;
    }
    Ky3PyAbstractClass::Ky3_module = module;  // kept for the life of the process
    return module;
}

// Wraps one table row as an instance method (so a call through an instance
// passes the instance as item 0) and stores it in dict under the row's name.
bool addRow(PyObject* dict, PyMethodDef* row)
{
    PyObject* function = PyCFunction_NewEx(row, nullptr, nullptr);
    if (function == nullptr)
        return false;
    PyObject* method = PyInstanceMethod_New(function);
    Py_DECREF(function);
    if (method == nullptr)
        return false;
    const int stored = PyDict_SetItemString(dict, row->ml_name, method);
    Py_DECREF(method);
    return stored == 0;
}

// ---- Attributes.

// The closure of a row that reads and writes through the class's hooks: its
// name as a string object and the two hook functions. Made once per row and
// kept for the life of the process, as the row itself is.
struct HookAttribute {
    PyObject* name;
    PyCFunction get;
    PyCFunction set;
};

// Calls a hook with the argument tuple it would get from the interpreter;
// the hook's result, or null with no error left set.
PyObject* callHook(PyCFunction hook, PyObject* args)
{
    PyObject* result = args != nullptr && hook != nullptr ? hook(nullptr, args) : nullptr;
    Py_XDECREF(args);
    if (PyErr_Occurred() != nullptr)
        PyErr_Clear();
    return result;
}

PyObject* hookGet(PyObject* instance, void* closure)
{
    const auto* attribute = static_cast<const HookAttribute*>(closure);
    PyObject* result = callHook(attribute->get, PyTuple_Pack(2, instance, attribute->name));
    return result != nullptr ? result : Py_NewRef(Py_None);
}

int hookSet(PyObject* instance, PyObject* value, void* closure)
{
    const auto* attribute = static_cast<const HookAttribute*>(closure);
    if (value != nullptr)
        Py_XDECREF(callHook(attribute->set, PyTuple_Pack(3, instance, attribute->name, value)));
    return 0;
}

// The attribute row of descriptor when it is an attribute row's descriptor
// (a get-set descriptor whose name does not begin with two underscores: the
// interpreter's own, such as __dict__, do) that applies to instance, or null.
// A descriptor found on the instance's own type always applies; one that a
// script copied into another class applies only to instances of its class,
// as the interpreter's own check of get-set descriptors has it.
const PyGetSetDef* attributeRow(PyObject* descriptor, PyObject* instance)
{
    if (descriptor == nullptr || !Py_IS_TYPE(descriptor, &PyGetSetDescr_Type))
        return nullptr;
    const auto* getset = reinterpret_cast<PyGetSetDescrObject*>(descriptor);
    const char* name = getset->d_getset->name;
    if (name == nullptr || (name[0] == '_' && name[1] == '_'))
        return nullptr;
    PyTypeObject* owner = getset->d_common.d_type;
    if (!Py_IS_TYPE(instance, owner) && !PyObject_TypeCheck(instance, owner))
        return nullptr;
    return getset->d_getset;
}

// Whether name (a str) is the holder's key.
bool isHolderKey(PyObject* name)
{
    static const Py_ssize_t keyLength = static_cast<Py_ssize_t>(std::strlen(Ky3PyObject::holderKey));
    return PyUnicode_GET_LENGTH(name) == keyLength && PyUnicode_CompareWithASCIIString(name, Ky3PyObject::holderKey) == 0;
}

// The assignment slot of every script class: a name with an attribute
// descriptor goes to it; any other assignment is ignored, so scripts store
// nothing of their own on these instances. Deleting goes the interpreter's
// way (an attribute cannot be deleted).
int setAttribute(PyObject* instance, PyObject* name, PyObject* value)
{
    PyObject* descriptor = PyUnicode_Check(name) ? _PyType_Lookup(Py_TYPE(instance), name) : nullptr;
    const PyGetSetDef* row = attributeRow(descriptor, instance);
    if (value == nullptr) {
        if (row == nullptr)
            return PyObject_GenericSetAttr(instance, name, nullptr);
        PyErr_SetObject(PyExc_AttributeError, name);
        return -1;
    }
    // A read-only row ignores the assignment, as every other name does.
    if (row == nullptr || row->set == nullptr)
        return 0;
    // The setter may run script code (conversions) that changes the class.
    Py_INCREF(descriptor);
    if (row->set(instance, value, row->closure) < 0)
        PyErr_Clear();
    Py_DECREF(descriptor);
    return 0;
}

// The attribute slot of every script class: the interpreter's own lookup
// (attribute descriptors, methods, the instance dictionary), and None for a
// name the class does not have, as the __getattr__ hooks answer; the hooks
// stay in the class for script subclasses and explicit calls.
PyObject* getAttribute(PyObject* instance, PyObject* name)
{
    if (PyUnicode_CheckExact(name)) {
        PyObject* descriptor = _PyType_Lookup(Py_TYPE(instance), name);
        // An attribute row answers at once: it is a data descriptor, which
        // the interpreter's lookup would call before looking at the instance
        // dictionary too, and its getter never fails.
        const PyGetSetDef* row = attributeRow(descriptor, instance);
        if (row != nullptr && row->get != nullptr) {
            Py_INCREF(descriptor);
            PyObject* result = row->get(instance, row->closure);
            Py_DECREF(descriptor);
            return result;
        }
        // A method row is bound to the instance as the interpreter binds it,
        // once the instance dictionary, which the interpreter would look at
        // first, is known to hold nothing but the holder.
        if (descriptor != nullptr && PyInstanceMethod_Check(descriptor) && !isHolderKey(name) &&
            ky3_holder_lookup::holdsHolderAlone(instance))
            return PyMethod_New(PyInstanceMethod_GET_FUNCTION(descriptor), instance);
    }
    PyObject* result = _PyObject_GenericGetAttrWithDict(instance, name, nullptr, 1);
    if (result == nullptr && PyErr_Occurred() == nullptr)
        result = Py_NewRef(Py_None);
    return result;
}

// Puts setAttribute in the class under name ("__setattr__" or
// "__delattr__"), wrapped as object's own slot wrapper of that name is, so
// the interpreter makes it the type's assignment slot, also of script
// subclasses; explicit calls such as Ky3Vector.__setattr__(v, "x", 1) reach
// it too.
bool installAssignmentSlot(PyObject* scriptClass, const char* name)
{
    PyObject* objectWrapper = PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyBaseObject_Type), name);
    bool installed = false;
    if (objectWrapper != nullptr && Py_IS_TYPE(objectWrapper, &PyWrapperDescr_Type)) {
        PyObject* wrapper = PyDescr_NewWrapper(reinterpret_cast<PyTypeObject*>(scriptClass),
                                               reinterpret_cast<PyWrapperDescrObject*>(objectWrapper)->d_base,
                                               reinterpret_cast<void*>(&setAttribute));
        installed = wrapper != nullptr && PyObject_SetAttrString(scriptClass, name, wrapper) == 0;
        Py_XDECREF(wrapper);
    }
    Py_XDECREF(objectWrapper);
    if (!installed)
        PyErr_Clear();
    return installed;
}

// The hook function of the row named name in the hooks table, or null.
PyCFunction hookNamed(PyMethodDef* hooks, const char* name)
{
    for (PyMethodDef* row = hooks; row != nullptr && row->ml_name != nullptr; ++row)
        if (std::strcmp(row->ml_name, name) == 0)
            return row->ml_meth;
    return nullptr;
}

// Makes a descriptor of every attribute row in scriptClass (completing hook
// rows the first time) and installs the assignment slot.
bool addAttributes(PyObject* scriptClass, PyGetSetDef* attributes, PyMethodDef* hooks)
{
    auto* type = reinterpret_cast<PyTypeObject*>(scriptClass);
    for (PyGetSetDef* row = attributes; row != nullptr && row->name != nullptr; ++row) {
        if (row->get == nullptr) {
            PyObject* name = PyUnicode_InternFromString(row->name);
            if (name == nullptr)
                return false;
            row->closure = new HookAttribute{name, hookNamed(hooks, "__getattr__"), hookNamed(hooks, "__setattr__")};
            row->get = &hookGet;
            row->set = &hookSet;
        }
        PyObject* descriptor = PyDescr_NewGetSet(type, row);
        const bool added = descriptor != nullptr && PyObject_SetAttrString(scriptClass, row->name, descriptor) == 0;
        Py_XDECREF(descriptor);
        if (!added)
            return false;
    }
    // Both names share the slot: the interpreter takes the wrapped function
    // as the slot only when the two agree.
    if (!installAssignmentSlot(scriptClass, "__setattr__") || !installAssignmentSlot(scriptClass, "__delattr__"))
        return false;
    // The class's own __getattr__ made the interpreter's hook the slot, which
    // tries the lookup and calls the hook through the interpreter; script
    // subclasses keep that hook.
    type->tp_getattro = &getAttribute;
    type->tp_setattro = &setAttribute;
    PyType_Modified(type);
    return true;
}

std::string addressText(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
    return text;
}

} // namespace

Ky3PyAbstractClass::Ky3PyAbstractClass(std::string scriptName, bool isSupervised)
    : supervised(isSupervised), name(std::move(scriptName))
{
}

Ky3PyAbstractClass::~Ky3PyAbstractClass() = default;

void Ky3PyAbstractClass::register_class(Ky3PyInit*)
{
}

void* Ky3PyAbstractClass::create_object()
{
    return nullptr;
}

void Ky3PyAbstractClass::delete_object(void*)
{
}

void Ky3PyAbstractClass::register_handle(Ky3_CPP_PyObject* holder)
{
    if (!supervised || holder == nullptr)
        return;
    if (Ky3PyHandlerSupervisor* supervisor = find_handle_supervisor(holder))
        supervisor->register_python_instance(holder);
}

void Ky3PyAbstractClass::unregister_handle(Ky3_CPP_PyObject* holder)
{
    if (!supervised || holder == nullptr)
        return;
    if (Ky3PyHandlerSupervisor* supervisor = find_handle_supervisor(holder))
        supervisor->unregister_python_instance(holder);
}

PyObject* Ky3PyAbstractClass::newInstance()
{
    PyObject* instance = classObject != nullptr ? PyObject_CallNoArgs(classObject) : nullptr;
    if (instance == nullptr) {
        PyErr_Clear();
        instance = Py_NewRef(Py_None);
    }
    return instance;
}

PyObject* Ky3PyAbstractClass::init_instance(PyObject* args)
{
    PyObject* instance = nullptr;
    // With arguments beyond the instance the instance stays without holder.
    if (!ky3_py_parse(args, "O:__ky3__cppobject", &instance))
        return nullptr;
    void* object = create_object();
    PyObject* holder = Ky3PyObject::new_object(this, object);
    if (holder == nullptr) {
        delete_object(object);
        return nullptr;
    }
    // A supervised object made here (a script call of the class) joins its
    // supervisor's set like the wrappers the supervisor hands out; a holder
    // that dies below leaves it again.
    if (object != nullptr)
        register_handle(reinterpret_cast<Ky3_CPP_PyObject*>(holder));
    // The instance dictionary owns the holder; without one the holder dies
    // here and frees what create_object made.
    Ky3PyObject::store_holder(instance, holder);
    Py_DECREF(holder);
    return nullptr;
}

Ky3PyHandlerSupervisor* Ky3PyAbstractClass::find_handle_supervisor(Ky3_CPP_PyObject* holder)
{
    return holder != nullptr ? static_cast<Ky3PyHandlerSupervisor*>(holder->cppObject) : nullptr;
}

void Ky3PyAbstractClass::init_class(Ky3PyInit*, PyMethodDef* methods, PyMethodDef* functions)
{
    PyObject* module = orbisel();
    if (module == nullptr)
        return;
    PyObject* dict = PyDict_New();
    bool made = dict != nullptr;
    if (made) {
        PyObject* moduleName = PyUnicode_FromString("orbisel");
        PyObject* doc = PyUnicode_FromString(Ky3PyDocSupport::get_doc(name));
        made = moduleName != nullptr && doc != nullptr && PyDict_SetItemString(dict, "__module__", moduleName) == 0 &&
               PyDict_SetItemString(dict, "__doc__", doc) == 0;
        Py_XDECREF(moduleName);
        Py_XDECREF(doc);
    }
    for (PyMethodDef* row = functions; made && row != nullptr && row->ml_name != nullptr; ++row)
        made = addRow(dict, row);
    for (PyMethodDef* row = methods; made && row != nullptr && row->ml_name != nullptr; ++row) {
        row->ml_doc = Ky3PyDocSupport::get_doc(name + "." + row->ml_name);
        made = addRow(dict, row);
    }
    PyObject* scriptClass = nullptr;
    if (made) {
        scriptClass = PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "s(O)O", name.c_str(),
                                            reinterpret_cast<PyObject*>(&PyBaseObject_Type), dict);
    }
    Py_XDECREF(dict);
    if (scriptClass != nullptr && !addAttributes(scriptClass, attributes, functions))
        Py_CLEAR(scriptClass);
    if (scriptClass == nullptr || PyModule_AddObjectRef(module, name.c_str(), scriptClass) < 0) {
        PyErr_Clear();
        Py_XDECREF(scriptClass);
        std::fprintf(stderr, "orbisel: the class %s could not be made\n", name.c_str());
        return;
    }
    // Kept for the life of the process, also when a script removes the
    // class from the module.
    Py_XDECREF(classObject);
    classObject = scriptClass;
}

bool Ky3PyAbstractClass::values_equal(const void* a, const void* b) const
{
    return a == b;
}

std::string Ky3PyAbstractClass::describe(const void*) const
{
    return ")\n";
}

std::string Ky3PyAbstractClass::represent(PyObject*) const
{
    return "<" + name + ">";
}

bool Ky3PyAbstractClass::get_coords(const void*, float[4]) const
{
    return false;
}

Ky3_CPP_PyObject* Ky3PyAbstractClass::py2pycpp_object(PyObject* object) const
{
    PyObject* dict = nullptr;
    Ky3_CPP_PyObject* holder = ky3_holder_lookup::find(object, dict);
    return holder != nullptr && holder->bindingClass == this ? holder : nullptr;
}

void* Ky3PyAbstractClass::py2cpp_object(PyObject* object) const
{
    Ky3_CPP_PyObject* holder = py2pycpp_object(object);
    return holder != nullptr ? holder->cppObject : nullptr;
}

void* Ky3PyAbstractClass::args_extract_cppobject(PyObject* object, const Ky3PyAbstractClass* bindingClass)
{
    if (bindingClass == nullptr || object == nullptr || bindingClass->name != Py_TYPE(object)->tp_name)
        return nullptr;
    return bindingClass->py2cpp_object(object);
}

void* Ky3PyAbstractClass::new_instance_like(PyObject* like, PyObject*& result)
{
    result = like != nullptr ? PyObject_CallNoArgs(reinterpret_cast<PyObject*>(Py_TYPE(like))) : nullptr;
    void* object = result != nullptr ? py2cpp_object(result) : nullptr;
    if (object == nullptr) {
        PyErr_Clear();
        Py_CLEAR(result);
    }
    return object;
}

void Ky3PyAbstractClass::report_failure(const Ky3PyAbstractClass* bindingClass, const char* method, const char* what)
{
    std::fprintf(stderr, "orbisel: %s.%s failed: %s\n", bindingClass ? bindingClass->name.c_str() : "?", method, what);
}

bool ky3_py_parse(PyObject* args, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int parsed = PyArg_VaParse(args, format, arguments);
    va_end(arguments);
    if (!parsed)
        PyErr_Clear();
    return parsed != 0;
}

PyObject* ky3_py_str(const Ky3PyAbstractClass* bindingClass, PyObject* args)
{
    PyObject* instance = nullptr;
    const std::string format = "O:" + bindingClass->name;
    // When the parse fails the address reads 0.
    ky3_py_parse(args, format.c_str(), &instance);
    const void* object = instance != nullptr ? bindingClass->py2cpp_object(instance) : nullptr;
    std::string text = bindingClass->name + " instance (0x" + addressText(instance);
    text += object != nullptr ? bindingClass->describe(object) : std::string(") = ?");
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

bool ky3_py_equal(const Ky3PyAbstractClass* bindingClass, PyObject* args)
{
    PyObject* instance = nullptr;
    PyObject* other = nullptr;
    if (!ky3_py_parse(args, "OO:", &instance, &other))
        return false;
    const void* a = bindingClass->py2cpp_object(instance);
    const void* b = bindingClass->py2cpp_object(other);
    return a != nullptr && b != nullptr && bindingClass->values_equal(a, b);
}
