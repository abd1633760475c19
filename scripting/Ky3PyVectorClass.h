// The script classes "Ky3Vector" (a direction) and "Ky3Point" (a position):
// four floats x, y, z, w that scripts make by calling the class (a vector
// starts at 0, 0, 0, 0, a point at 0, 0, 0, 1) and that the last wrapper
// frees. Engine operations use x, y, z only; w changes only through set, add,
// mul and the attribute "w".
#pragma once

#include "Ky3PyAbstractClass.h"
#include "Pexa3DVector.h"

#include <string>

// What Ky3Vector and Ky3Point share: equality of all four components, the
// field lines of __str__, and their four values as coordinates.
template <class Native>
class Ky3PyCoordinatesClass : public Ky3PyValueClass<Native> {
public:
    using Ky3PyValueClass<Native>::Ky3PyValueClass;
    // Equal when no component of one is less or greater than the other's.
    bool values_equal(const void* a, const void* b) const override;
    std::string describe(const void* object) const override;
    bool get_coords(const void* object, float out[4]) const override;
};

class Ky3PyVectorClass : public Ky3PyClassTail<Ky3PyVectorClass, Ky3PyCoordinatesClass<Pexa3DVector>> {
public:
    Ky3PyVectorClass();
};

class Ky3PyPointClass : public Ky3PyClassTail<Ky3PyPointClass, Ky3PyCoordinatesClass<Pexa3DPoint>> {
public:
    Ky3PyPointClass();
};
