/*
 * The chain without filters: build() ignores the description and isActive() stays false.
 */
#include "Ky3PurePixelFilterListBase.h"

void Ky3PurePixelFilterListBase::build(PyObject*) {}

bool Ky3PurePixelFilterListBase::isActive()
{
    return false;
}
