/*
 * Builds an unlit arrow with coloured axis bars from a Python dictionary and keeps its parts in
 * depth order. The constructor makes the group element, then the meshes, their materials and one
 * element per mesh under the group. At each draw the group unlinks the parts, sorts them by the
 * camera depth of their bounding spheres and links them again. The meshes and materials belong to
 * the representation, not to the elements that show them.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PureWORSimpleShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Pexa3DShape.h"
#include "Pexa3DShapeElement.h"
#include "PexaARGBColor.h"
#include "Ky3PyAbstractClass.h"

namespace {

const char* const directionAxisArrow = "DIRECTION_AXIS_ARROW";

// The colour of value when it is a sequence of numbers (up to four read,
// missing channels 1.0); otherwise colour stays as it is.
void readColour(PyObject* value, PexaFARGBColor& colour)
{
    if (!PyList_Check(value) && !PyTuple_Check(value))
        return;
    // The size macro works only on a list or tuple, hence the type test before it.
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(value);
    PexaFARGBColor read;
    const int count = Ky3PyAbstractClass::args_extract_to_color(value, read);
    if (PyErr_Occurred() != nullptr)
        PyErr_Clear();
    // Three entries need a count of 3, six need 4. A lower count means an entry could not be read,
    // and then the whole colour is left alone.
    if (count < std::min<Py_ssize_t>(size, 4))
        return;
    // A component that is NaN or an infinity keeps the colour's own.
    for (float PexaFARGBColor::*channel :
         {&PexaFARGBColor::red, &PexaFARGBColor::green, &PexaFARGBColor::blue, &PexaFARGBColor::alpha})
        if (std::isfinite(read.*channel))
            colour.*channel = read.*channel;
}

}  // namespace

// ---------------------------------------------------------------- group element

Ky3PureSimpleSuperElement::Ky3PureSimpleSuperElement(Ky3PureWORSimpleShape* owner) : shapeRepresentation(owner)
{
    flags = pxelemf_SubElementsAfter;
}

void Ky3PureSimpleSuperElement::render_geometry(PexaRendererInterface*, PexaMatrix_4x4& model, PexaMatrix_4x4&,
                                                PexaMatrix_4x4&, std::list<PexaLight*>*, unsigned short)
{
    auto& parts = shapeRepresentation->sortedElements;
    for (auto& part : parts) {
        // Every part leaves the group here so that the loop after the sort can link them in the
        // new order.
        part.element->unlink();
        const Pexa3DPoint& centre = part.element->shape->bounding_sphere.centre;
        // The fourth component 1 makes the matrix's translation count. The result replaces v, so
        // v[2] is then the depth.
        float v[4] = {centre.x, centre.y, centre.z, 1.0f};
        model.multiply(v);
        // A centre at depth 100 gets key -100 and one at 20 gets -20, so ascending order draws the
        // one at 100 first.
        part.key = -v[2];
    }
    // Camera-space z grows away from the viewer: the farthest part first.
    std::sort(parts.begin(), parts.end(),
              [](const Ky3SimpleShapeSortedShapeElement& a, const Ky3SimpleShapeSortedShapeElement& b) {
                  return a.key < b.key;
              });
    for (auto& part : parts)
        part.element->link(this);
}

// ---------------------------------------------------------------- representation

Ky3PureWORSimpleShape::Ky3PureWORSimpleShape(const std::string& shapeName, PyObject* attributes)
    : Ky3PureWorldObjectRepresentation(ky3_RepresentationSimpleShape)
{
    // Must exist before any part is built, because addPart links to it.
    superElement = new Ky3PureSimpleSuperElement(this);
    if (shapeName == directionAxisArrow)
        init_direction_axis_arrow(attributes);
}

Ky3PureWORSimpleShape::~Ky3PureWORSimpleShape()
{
    // The elements go first, as they refer to the meshes, and the meshes go before the materials
    // their polygons use.
    delete superElement;
    superElement = nullptr;
    sortedElements.clear();
    for (Pexa3DShape* shape : shapes)
        delete shape;
    for (Pexa3DMaterial* material : materials)
        delete material;
    shapes.clear();
    materials.clear();
}

PexaUniString Ky3PureWORSimpleShape::getTypeDescString()
{
    return PexaUniString("SIMPLE_SHAPE");
}

float Ky3PureWORSimpleShape::getWidth()
{
    return width;
}

float Ky3PureWORSimpleShape::getHeight()
{
    return height;
}

float Ky3PureWORSimpleShape::getDepth()
{
    return depth;
}

PexaElement* Ky3PureWORSimpleShape::getElement()
{
    return superElement;
}

void Ky3PureWORSimpleShape::willRender(PexaRenderHTransform&, PexaMatrix_4x4&, PexaMatrix_4x4&) {}

// ---------------------------------------------------------------- building

Pexa3DMaterial* Ky3PureWORSimpleShape::newMaterial(const PexaFARGBColor& colour)
{
    auto* material = new Pexa3DMaterial();
    material->light_mode = 0;  // unlit: drawn in the diffuse colour
    material->diffuse = colour;
    // Recorded so that the destructor deletes it. Several polygons may share one material, as the
    // arrow head's three sides do.
    materials.push_back(material);
    return material;
}

void Ky3PureWORSimpleShape::addPart(Pexa3DShape* shape)
{
    auto* part = new Pexa3DShapeElement();
    part->set_shape(shape);
    part->link(superElement);
    // The key 0 is a placeholder, and render_geometry computes the real one before each sort.
    sortedElements.push_back(Ky3SimpleShapeSortedShapeElement{0.0f, part});
}

Pexa3DShape* Ky3PureWORSimpleShape::make_arrow_top_shape(float size, const PexaFARGBColor& colour)
{
    auto* shape = new Pexa3DShape();
    shapes.push_back(shape);
    Pexa3DMaterial* full = newMaterial(colour);
    Pexa3DMaterial* base =
        newMaterial(PexaFARGBColor{colour.red * 0.5f, colour.green * 0.5f, colour.blue * 0.5f, colour.alpha});
    // Size 16 gives h = 8: the base spans 16 in x and y, and the tip stands at z = 32.
    const float h = size / 2.0f;
    {
        PexaMasterLock guard(*shape, 2);
        // These names index points, so their order must match the list below.
        enum { tip, a, b, c };
        shape->points = {Pexa3DPoint(0.0f, 0.0f, 4.0f * h), Pexa3DPoint(-h, -h, 0.0f), Pexa3DPoint(h, -h, 0.0f),
                         Pexa3DPoint(0.0f, h, 0.0f)};
        // Row 0 must stay the base, because the material is chosen by t == 0. The four faces wind
        // alike as seen from outside, so swapping two corners of one would flip its normal.
        static const int triangles[4][3] = {{a, b, c}, {tip, a, c}, {tip, c, b}, {tip, b, a}};
        for (int t = 0; t < 4; ++t) {
            Pexa3DPolygon triangle;
            triangle.set_triangle();
            for (short corner = 0; corner < 3; ++corner)
                triangle.set_point(corner, static_cast<unsigned long>(triangles[t][corner]), true);
            triangle.set_material(t == 0 ? base : full);
            shape->polygons.push_back(triangle);
        }
    }
    shape->prepare(prepareFlags);
    return shape;
}

void Ky3PureWORSimpleShape::addBar(float sx, float sy, float sz, float tx, float ty, float tz,
                                   const PexaFARGBColor& colour)
{
    auto* shape = new Pexa3DShape();
    shapes.push_back(shape);
    shape->make_cube(1.0f, false);
    // Scaling comes before moving, otherwise the offset would be scaled too: the z bar's 25 would
    // become 25 * 50 = 1250.
    shape->scale(sx, sy, sz);
    shape->translate(tx, ty, tz);
    shape->set_material(newMaterial(colour));
    shape->prepare(prepareFlags);
    addPart(shape);
}

void Ky3PureWORSimpleShape::init_direction_axis_arrow(PyObject* attributes)
{
    if (attributes == nullptr || !PyDict_Check(attributes))
        return;
    // These defaults remain for a key that is absent or whose value cannot be read.
    PexaFARGBColor arrow{1.0f, 0.0f, 0.0f, 1.0f};
    PexaFARGBColor zAxis{1.0f, 0.0f, 0.0f, 1.0f};
    PexaFARGBColor xAxis{0.0f, 1.0f, 0.0f, 1.0f};
    PexaFARGBColor yAxis{0.0f, 0.0f, 1.0f, 1.0f};
    const struct {
        const char* name;
        PexaFARGBColor* colour;
    } keys[] = {{"ARROW_COLOR", &arrow}, {"Z_AXIS_COLOR", &zAxis}, {"X_AXIS_COLOR", &xAxis}, {"Y_AXIS_COLOR", &yAxis}};

    // Reading a colour may run script code: hold the entries meanwhile.
    if (PyObject* items = PyDict_Items(attributes)) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
            // Key and value are borrowed references, kept alive by items until its Py_DECREF.
            PyObject* key = PyTuple_GET_ITEM(PyList_GET_ITEM(items, i), 0);
            PyObject* value = PyTuple_GET_ITEM(PyList_GET_ITEM(items, i), 1);
            const char* name = PyUnicode_Check(key) ? PyUnicode_AsUTF8(key) : nullptr;
            if (name == nullptr) {
                // A string that cannot be encoded as UTF-8 leaves an exception pending, which must
                // not reach the next Python call. For a key that is not a string this does
                // nothing.
                PyErr_Clear();
                continue;
            }
            for (const auto& entry : keys)
                if (std::strcmp(name, entry.name) == 0)
                    readColour(value, *entry.colour);
        }
        Py_DECREF(items);
    }
    // A failed PyDict_Items also ends here: the arrow is built in the default colours and no
    // exception leaves the constructor.
    if (PyErr_Occurred() != nullptr)
        PyErr_Clear();

    Pexa3DShape* head = make_arrow_top_shape(16.0f, arrow);
    head->translate(0.0f, 0.0f, 50.0f);
    // Moving the head changes its points, so the mesh is prepared again to give the depth sort a
    // bounding sphere at the new place.
    head->prepare(prepareFlags);
    addPart(head);
    // Each bar is moved by half its length along its own axis, 25 for 50 and 20 for 40. The z
    // bar's length equals the head's offset of 50, so change them together.
    addBar(2.0f, 2.0f, 50.0f, 0.0f, 0.0f, 25.0f, zAxis);
    addBar(40.0f, 2.0f, 2.0f, 20.0f, 0.0f, 0.0f, xAxis);
    addBar(2.0f, 40.0f, 2.0f, 0.0f, 20.0f, 0.0f, yAxis);
}
