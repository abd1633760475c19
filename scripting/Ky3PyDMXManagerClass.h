// The script class "Ky3DMXManager": a wrapper of the player's single DMX
// manager (calling the class wraps it; dropping wrappers leaves it alone).
// Scripts list the universes, send channel values and read a universe's
// values; DMX input reaches the documents' dmxInput handlers instead. No
// attributes.
#pragma once

#include "Ky3PlayerDMXManager.h"
#include "Ky3PyAbstractClass.h"

class Ky3PyDMXManagerClass
    : public Ky3PyClassTail<Ky3PyDMXManagerClass,
                            Ky3PySingletonClass<Ky3PlayerDMXManager, &Ky3PlayerDMXManager::getDMXManager>> {
public:
    Ky3PyDMXManagerClass();
};
