#include "Ky3PureFPixCoreImage.h"

#include <Python.h>

#include "Ky3PurePythonRuntime.h"

Ky3PureFPixCoreImage::Ky3PureFPixCoreImage(PyObject* dict)
{
    if (dict != nullptr && PyDict_Check(dict)) {
        attributes = PyDict_Copy(dict);
        if (attributes == nullptr)
            PyErr_Clear();
    }
}

Ky3PureFPixCoreImage::~Ky3PureFPixCoreImage()
{
    Ky3PurePythonRuntime::release(attributes);
}
