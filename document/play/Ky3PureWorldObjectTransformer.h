// Base of the geometry effects attached to one world object: without a
// transformer the world object draws its representation's own element; with
// one it draws the transformer's element instead. The base changes nothing:
// it hands back the representation's element, has no size and no name.
#pragma once

#include <string>

#include "Ky3PurePeriodical.h"

struct _object;
typedef struct _object PyObject;

class PexaElement;
class Ky3PureWorldObject;
class Ky3PureWorldObjectRepresentation;

class Ky3PureWorldObjectTransformer : public Ky3PurePeriodical {
public:
    Ky3PureWorldObjectTransformer() = default;
    ~Ky3PureWorldObjectTransformer() override = default;

    // A new, unattached transformer of the kind named exactly (case
    // matters): "MATRIX", "GRID", "PEMITTER". Null for any other name. The caller owns it until
    // it hands it to a world object.
    static Ky3PureWorldObjectTransformer* createTransformerByName(const std::string& name);

    // The element that draws the world object; the base returns the
    // representation's own element (none without a representation).
    virtual PexaElement* getElement(Ky3PureWorldObjectRepresentation* representation);
    // Reads the parameter dictionary given by a script; the base ignores it.
    virtual void setPyParameters(PyObject* parameters, Ky3PureWorldObject* worldObject);
    virtual std::string get_name();
    // Size of the object after the effect.
    virtual float getWidth();
    virtual float getHeight();
    virtual float getDepth();
    // The representation's content changed.
    virtual void sourceChanged();

    // The world object it is attached to; set and cleared by the world object.
    Ky3PureWorldObject* owner = nullptr;
};
