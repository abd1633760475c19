// The script class "Ky3MediaManager": a wrapper of the player's single media
// cache (calling the class wraps it; dropping wrappers leaves it alone).
// Scripts free and check the cache, keep it from releasing anything
// automatically, take a media away from every world object of the running
// document that shows it, and look for the document's missing media files
// in folders. One read-only attribute, "nMediasLoaded".
#pragma once

#include <string>

#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PyAbstractClass.h"

class Ky3PyMediaManagerClass
    : public Ky3PyClassTail<
          Ky3PyMediaManagerClass,
          Ky3PySingletonClass<Ky3PlayerMediaManagerBase, &Ky3PlayerMediaManagerBase::getMediaManager>> {
public:
    Ky3PyMediaManagerClass();
    // ")\n\tnMediasLoaded = <count>\n".
    std::string describe(const void* object) const override;
    // "<Ky3MediaManager>" in every case.
    std::string represent(PyObject* instance) const override;
};
