// A FreeFrame plug-in filter of a chain ("(FF) " names). Without a plug-in
// host it filters nothing: run into a separate destination it copies the
// source, run in place it leaves the pixels as they are.
#pragma once

#include "Ky3PureAbstractPixelFilter.h"

class Ky3PureFPixUniversalFilter : public Ky3PureAbstractPixelFilter {
public:
    explicit Ky3PureFPixUniversalFilter(PyObject* dict);
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;
};
