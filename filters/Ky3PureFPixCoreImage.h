// A GPU filter of a chain ("(CI) " names), kept in the chain's GPU list for
// the GPU canvas; the chain never runs it on pixels. It keeps a copy of its
// filter dictionary; without a GPU filter catalogue it draws nothing.
#pragma once

#include "Ky3PureAbstractPixelFilter.h"

class Ky3PureFPixCoreImage : public Ky3PureAbstractPixelFilter {
public:
    // Needs the interpreter lock.
    explicit Ky3PureFPixCoreImage(PyObject* dict);
    // Releases the dictionary under the interpreter lock (any thread).
    ~Ky3PureFPixCoreImage() override;

    // The copy of the filter dictionary (owned), or null.
    PyObject* attributes = nullptr;
};
