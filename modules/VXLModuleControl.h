// The stored description of one control of a module panel. The runtime reads
// only its name and group name (empty for a control outside any group).
#pragma once

#include "PexaUniString.h"

class VXLModuleControl {
public:
    virtual ~VXLModuleControl() = default;
    PexaUniString name;
    PexaUniString groupName;
};
