#include "Ky3PureFPixUniversalFilter.h"

Ky3PureFPixUniversalFilter::Ky3PureFPixUniversalFilter(PyObject*) {}

void Ky3PureFPixUniversalFilter::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int, int)
{
    copyRun(source, destination, count);
    dirty = false;
}
