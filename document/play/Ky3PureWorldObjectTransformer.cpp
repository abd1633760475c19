/*
 * Turns a transformer name into a new object of the matching class and supplies the neutral
 * behaviour that those classes override: the representation's element passes through unchanged and
 * the sizes are 0.
 */
#include "Ky3PureWorldObjectTransformer.h"

#include "Ky3PureWOTGrid.h"
#include "Ky3PureWOTMatrix.h"
#include "Ky3PureWOTPEmitter.h"
#include "Ky3PureWorldObjectRepresentation.h"

// The match is exact and case sensitive, and an unknown name gives null. The caller owns the
// result until attachTransformer() takes it over.
Ky3PureWorldObjectTransformer* Ky3PureWorldObjectTransformer::createTransformerByName(const std::string& name)
{
    if (name == "MATRIX")
        return new Ky3PureWOTMatrix();
    if (name == "GRID")
        return new Ky3PureWOTGrid();
    if (name == "PEMITTER")
        return new Ky3PureWOTPEmitter();
    return nullptr;
}

PexaElement* Ky3PureWorldObjectTransformer::getElement(Ky3PureWorldObjectRepresentation* representation)
{
    return representation != nullptr ? representation->getElement() : nullptr;
}

void Ky3PureWorldObjectTransformer::setPyParameters(PyObject*, Ky3PureWorldObject*) {}

std::string Ky3PureWorldObjectTransformer::get_name()
{
    return "NONE";
}

float Ky3PureWorldObjectTransformer::getWidth()
{
    return 0.0f;
}

float Ky3PureWorldObjectTransformer::getHeight()
{
    return 0.0f;
}

float Ky3PureWorldObjectTransformer::getDepth()
{
    return 0.0f;
}

void Ky3PureWorldObjectTransformer::sourceChanged() {}
