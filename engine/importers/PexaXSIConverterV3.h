// The dotXSI importer of format version 3 and later ("xsi 0300txt"): the model-based layout read
// into the shape the mesh reader is filling and, when that shape lives in an object database,
// into further shapes, materials and curves of the same database. It shares the tokenizer, the
// choice of a mesh's target, find_map and the completion of PexaXSIConverter; only the scanning
// is its own, in three passes over the text: the image library, then the material library, then
// the models.
//
// What it reads: "XSI_ImageLibrary" (image names to file paths), "SI_MaterialLibrary" with
// "XSI_Material" and their "XSI_Shader" parameters (colours, shininess, the in-use flags, the
// texture image), "SI_Model" trees with their "SI_Transform" scale, rotation (degrees) and
// translation, "SI_Mesh" with "SI_Shape" arrays (positions, then optionally normals, then
// optionally texture coordinates) and "SI_PolygonList" (polygons of any size, with point,
// normal and texture coordinate indices by the list's attributes), and "XSI_CurveList" NURBS
// curves' control points (with curve_conv_mode 1). The file's z axis is mirrored: z is negated,
// and so are the rotations about x and y; a model's transforms (and those of the models around
// it, innermost first) apply to points and to normals (which are not moved).
//
// How the settings of Pexa3DShapeConverter act here: obj_conv_mode, conv_flags and the material
// modes as in PexaXSIConverter, except that materials keep the file's names (mode 3: "Wood",
// else "Wood.0", "Wood.1", ...); polygon lists find their material by that name, and a name the
// library did not list (or whose material the mode left out) gives polygons without material.
//
// Bad input: as PexaXSIConverter; a pass that meets the end of the data ends quietly and the
// next pass starts again from the beginning. Models nested deeper than max_depth end the import.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PexaXSIConverter.h"

// One "SI_Transform" of a model: its nine numbers in file order and the matrix prepare makes.
struct PexaXSIConverterV3Transform
{
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float rotation[3] = {0.0f, 0.0f, 0.0f}; // degrees
    float translation[3] = {0.0f, 0.0f, 0.0f};
    PexaMatrix_4x4 matrix;

    // Mirrors z (translation z, rotations about x and y negated) and makes the matrix that
    // scales, turns about z, y and x, then moves: S x Rz x Ry x Rx x T for row vectors.
    void prepare();
};

class PexaXSIConverterV3 : public PexaXSIConverter
{
public:
    PexaXSIConverterV3(PexaStreamOperators* stream, Pexa3DShape* target);

protected:
    struct UV
    {
        float u = 0.0f;
        float v = 0.0f;
    };

    void scan_xsi() override;
    virtual void scan_model();
    virtual void scan_images();
    virtual void scan_materials();
    virtual void scan_geometry();
    virtual void scan_mesh();
    virtual void scan_curves();
    virtual void scan_shape(std::vector<UV>& coordinates);
    virtual void scan_polygonlist(std::vector<UV> const& coordinates);

    // Applies the model transforms to (x, y, z, w), innermost first.
    void transform(float (&v)[4]) const;
    void pop_transform();

    // Image name to file path.
    std::map<std::string, std::string> images;
    // Material name (as in the file) to the material's chunk id, -1 when the material is not used.
    std::map<std::string, long> materials;
    std::deque<PexaXSIConverterV3Transform> transforms;

private:
    // Moves past the next word that is `keyword`.
    void find_keyword(std::string_view keyword);
    // Reads the library block after the word `library`: its entry count, then that many `entry`
    // templates (other words passed over, the library's end ending it early); for each, the
    // cursor inside its block, read(its name) reads the block to its end.
    void scan_library(std::string_view library, std::string_view entry,
                      std::function<void(std::string const&)> const& read);
    void scan_shader(Pexa3DMaterial& material);

    // The last float and integer values the material pass read.
    float last_float = 0.0f;
    long last_integer = 0;
};
