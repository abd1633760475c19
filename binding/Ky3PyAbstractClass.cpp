#include "Ky3PyAbstractClass.h"

#include "Ky3PyDocSupport.h"
#include "Ky3PyHandlerSupervisor.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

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
    Ky3_CPP_PyObject* holder = Ky3PyObject::holder_of(object);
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
