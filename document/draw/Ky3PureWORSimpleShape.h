// The simple shape representation: a small fixed 3D model built from a
// shape name and a script dictionary of attributes. The one shape is
// "DIRECTION_AXIS_ARROW": an arrow along z (a bar and a pyramid head) with
// two shorter bars along x and y, each part a mesh element under one group
// element that re-orders its parts by depth, farthest first, every time it
// is drawn. Any other name, or attributes that are not a dictionary, give
// an empty group that draws nothing. The sizes stay 0.
//
// Built once by the constructor (with the interpreter lock held); render
// thread only afterwards.
#pragma once

#include <string>
#include <vector>

#include "Ky3PureWorldObjectRepresentation.h"
#include "PexaElement.h"

class Pexa3DMaterial;
class Pexa3DShape;
class Pexa3DShapeElement;
class Ky3PureWORSimpleShape;
struct PexaFARGBColor;

// A part and its sort key (the negated camera-space z of its centre).
struct Ky3SimpleShapeSortedShapeElement {
    float key = 0.0f;
    Pexa3DShapeElement* element = nullptr;
};

// The group element that a world object draws for a simple shape: it
// draws nothing itself, and before its sub-elements are drawn (after it,
// flag pxelemf_SubElementsAfter) it re-links them farthest first.
class Ky3PureSimpleSuperElement : public PexaElement {
public:
    explicit Ky3PureSimpleSuperElement(Ky3PureWORSimpleShape* owner);
    ~Ky3PureSimpleSuperElement() override = default;

    void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                         PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass) override;

    Ky3PureWORSimpleShape* shapeRepresentation;
};

class Ky3PureWORSimpleShape : public Ky3PureWorldObjectRepresentation {
public:
    Ky3PureWORSimpleShape(const std::string& shapeName, PyObject* attributes);
    // Deletes the group (and with it the parts), then the meshes and the
    // materials.
    ~Ky3PureWORSimpleShape() override;

    // "SIMPLE_SHAPE".
    PexaUniString getTypeDescString() override;
    float getWidth() override;
    float getHeight() override;
    float getDepth() override;
    PexaElement* getElement() override;
    // Nothing to bring up to date.
    void willRender(PexaRenderHTransform& transform, PexaMatrix_4x4& camera, PexaMatrix_4x4& projection) override;

    // The flags every part's mesh is prepared with: bounding sphere, smooth
    // and polygon normals, default texture coordinates, global sphere,
    // polygons sorted by material.
    static constexpr unsigned short prepareFlags = 119;

    Ky3PureSimpleSuperElement* superElement = nullptr;  // owned
    std::vector<Ky3SimpleShapeSortedShapeElement> sortedElements;  // in drawing order
    std::vector<Pexa3DShape*> shapes;         // owned
    std::vector<Pexa3DMaterial*> materials;   // owned
    float width = 0.0f;
    float height = 0.0f;
    float depth = 0.0f;

private:
    void init_direction_axis_arrow(PyObject* attributes);
    // A four-sided pyramid of the given size pointing along +z, its base in
    // the plane z = 0, in colour (the base in half the colour).
    Pexa3DShape* make_arrow_top_shape(float size, const PexaFARGBColor& colour);
    // An unlit material of that diffuse colour, owned by the representation.
    Pexa3DMaterial* newMaterial(const PexaFARGBColor& colour);
    // A unit cube scaled and moved into place in colour, as a new part.
    void addBar(float sx, float sy, float sz, float tx, float ty, float tz, const PexaFARGBColor& colour);
    // Shows shape in a new part under the group.
    void addPart(Pexa3DShape* shape);
};
