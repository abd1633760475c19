/*
 * Empty filter chain: build ignores its description and isActive stays false.
 */
#include "Ky3PurePixelFilterList.h"

void Ky3PurePixelFilterList::build(PyObject*) {}

bool Ky3PurePixelFilterList::isActive()
{
    return false;
}
