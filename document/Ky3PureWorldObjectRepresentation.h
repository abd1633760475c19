// The way a world object looks: the representation owns the scene element
// that gets drawn and answers size questions. Only the part that transformers
// rely on is here so far; every operation has a harmless default, so each
// kind implements what it supports.
#pragma once

#include <cstdint>

#include "PexaClassStreamer.h"
#include "Ky3PurePeriodical.h"

class PexaElement;
class Ky3PureWorldObject;

class Ky3PureWorldObjectRepresentation : public PexaClassStreamer, public Ky3PurePeriodical {
public:
    explicit Ky3PureWorldObjectRepresentation(int32_t representationType) : type(representationType) {}
    ~Ky3PureWorldObjectRepresentation() override = default;

    virtual float getWidth() { return 0.0f; }
    virtual float getHeight() { return 0.0f; }
    virtual float getDepth() { return 0.0f; }
    // The element that draws the representation (none for a plain base).
    virtual PexaElement* getElement() { return nullptr; }

    int32_t type;
    bool modified = false;
    Ky3PureWorldObject* owner = nullptr;
};
