// The script classes of the module "orbisel" in their registration order,
// for the registry the player host makes at launch:
//     new Ky3PyInit(Ky3PyScriptClasses::registrationOrder())
#pragma once

#include "Ky3PyInit.h"

#include <vector>

class Ky3PyScriptClasses {
public:
    static const std::vector<Ky3PyClassFactory>& registrationOrder();
};
