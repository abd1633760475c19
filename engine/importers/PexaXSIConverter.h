// The dotXSI importer of format versions 1.x and 2.x ("xsi 0101txt", "xsi 0201txt"): the
// DirectX-style templates "Frame", "FrameTransformMatrix", "Mesh", "MeshMaterialList",
// "SI_Material", "SI_Texture2D", "SI_MeshNormals" and "SI_MeshTextureCoords" read into the shape
// the mesh reader is filling and, when that shape lives in an object database, into further
// shapes and materials of the same database. Version 3 files go to PexaXSIConverterV3, which
// shares this class's tokenizer, target choice, find_map and completion.
//
// Geometry: the points and normals of a mesh are transformed by the matrices of the frames
// around it, innermost first (normals by the inverse transposed, not renormalised); a matrix that
// cannot be inverted counts as identity. The file's z axis is mirrored: z is negated after the
// transform, and a texture coordinate (u, v) gives u and -v. Faces may have any number of
// vertices.
//
// How the settings of Pexa3DShapeConverter act here:
//   obj_conv_mode    0 every mesh into the target; otherwise every mesh after the first starts a
//                    new shape named after it (the first fills the target, which takes its name)
//   mat_conv_mode    materials are named after their mesh, a dot and their place in its list
//                    ("Box.0"); 1 an existing material of the name is used as it is, else a new
//                    one is made and filled; 2 only existing materials; 3 always a new one
//                    ("Box.0", else "Box.0.0", "Box.0.1", ...); 4 the material of the name,
//                    fetched or made, filled anew; 0 or any other value no materials
//   conv_flags       bit 0 merges equal normals (only while anim_conv_mode is 0); bits 2 and 3 as
//                    in the base
// Shading model 0 gives an unlit material, 1 a lit one without specular colour, any other a lit
// one. A texture is looked up among the database's canvases by find_map and listed for the
// texture import.
//
// Bad input: the end of the data anywhere ends the import and keeps what was read. Indices that
// name no polygon, vertex, material or texture coordinate are dropped; after each mesh its
// polygons with a point index outside its points are dropped and normal indices outside the
// shape's normals are reset to 0. Counts from the file never allocate more than the rest of the
// text can hold. Frames nested deeper than max_depth end the import there. Numbers may carry an
// exponent (1.5e-3).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Pexa3DShape.h"
#include "Pexa3DShapeConverter.h"
#include "Pexa3DVector.h"
#include "PexaMatrix_4x4.h"
#include "PexaTextScanner.h"

class Pexa3DMaterial;

class PexaXSIConverter : public Pexa3DShapeConverter
{
public:
    // Frames (and version 3 models) nested deeper than this end the import.
    static constexpr long max_depth = 64;

    PexaXSIConverter(PexaStreamOperators* stream, Pexa3DShape* target);

    // Reads the whole stream and scans it (scan_xsi); the end of the data, or an error, ends the
    // scan where it stands. The current target is then finished and the handed-in one made
    // current again.
    void convert() override;
    // Prepares the shape (113: sorted polygons, polygon normals, spheres), computes smooth
    // normals when the shape has none, drops unused points and, by conv_flags, merges equal
    // normals; then the base completion.
    void finalize_shape() override;

    // The texture canvas (type 'Canv' of the target's database) for a texture file name, with a
    // use taken, or null: the canvas of the whole name; else of the name after its last "\",
    // "/" or ":"; else, for that name with a three-letter extension, the canvas of the name
    // without it; a name of more than 4 characters without such an extension gets the canvas of
    // that name, made empty when missing. Null without a database or for an empty name.
    PexaCanvas* find_map(std::string const& name);

protected:
    virtual void scan_xsi();

    // ---- Tokenizer (shared with version 3) ----
    // Skips blanks and line ends; at "}" moves past it and answers true (a block closed); at "{"
    // skips that block and goes on; otherwise takes the word up to the next blank, line end or
    // "{" (not consumed) and answers false.
    bool get_keyword(std::string_view& word);
    // The name after a template's keyword: its word, or empty when the template's block follows
    // at once.
    std::string get_name();
    // Moves past the next "{".
    void move_to_block_start();
    // Moves past the "}" that closes the block the cursor is in (counting nested braces).
    void skip_rest_of_block();
    // Skips blanks, line ends and commas.
    void advance_to_keychar();
    // Reads words until the block the cursor is in closes (blocks among them skipped).
    void read_to_block_end();
    // A count read from the file that is to size a list: at most the bytes left (each entry
    // takes at least one), else the data cannot hold it and the import ends there.
    long checked_count(long count, long already = 0);
    // A file index offset by its base, or an index no list reaches when it falls outside.
    static uint32_t offset_index(long index, long base);

    // Reads a count and that many x, y, z triples, handing each to each(x, y, z).
    template <class Each>
    void read_triples(Each&& each)
    {
        long const count = scan.get_integer();
        for (long i = 0; i < count; i++)
        {
            float const x = scan.get_float();
            float const y = scan.get_float();
            float const z = scan.get_float();
            each(x, y, z);
        }
    }

    // ---- Targets ----
    // Makes the target of a new mesh current (the first mesh fills the handed-in target, a later
    // one a new shape when obj_conv_mode asks and the database allows, else it is appended to
    // the current target through the bases), names it, and notes the bases.
    void begin_mesh(std::string const& name);
    // Drops the mesh's polygons with a point index outside the mesh's points and resets normal
    // indices outside the shape's normals to 0.
    void end_mesh();
    // The same check over every polygon of the current target.
    void check_indices_of_target();
    // Reads a mesh template: its name (begin_mesh), then its block through `read`; end_mesh runs
    // also when the data ends inside it.
    template <class Read>
    void read_mesh(Read&& read)
    {
        begin_mesh(get_name());
        move_to_block_start();
        try
        {
            read();
        }
        catch (...)
        {
            end_mesh();
            throw;
        }
        end_mesh();
    }

    // ---- Materials ----
    // The material of the name by mat_conv_mode, with a use taken, or null; `fill` tells whether
    // the file's values are to be written into it. The material is listed in related_materials.
    Pexa3DMaterial* obtain_material(std::string const& name, bool& fill);

    PexaTextScanner scan;
    long point_base = 0;
    long normal_base = 0;
    long polygon_base = 0;
    // Transform stacks (version 1.x/2.x frames), outermost first.
    std::vector<PexaMatrix_4x4> point_transforms;
    std::vector<PexaMatrix_4x4> normal_transforms;
    Pexa3DShape* initial_target = nullptr;
    bool first_mesh_pending = true;
    long depth = 0;

private:
    // Reads an entry list of "SI_MeshNormals" or "SI_MeshTextureCoords": a count, then per entry
    // a face, a vertex count and that many indices; set(vertex, index) is called for each index
    // whose face is a polygon of the mesh that has that vertex (the others are read and dropped).
    template <class Set>
    void scan_face_entries(Set&& set)
    {
        long const entries = scan.get_integer();
        for (long e = 0; e < entries; e++)
        {
            long const face = scan.get_integer();
            long const corners = scan.get_integer();
            auto& polygons = target->polygons;
            bool const known = face >= 0 && face < long(polygons.size()) - polygon_base;
            for (long v = 0; v < corners; v++)
            {
                long const index = scan.get_integer();
                if (!known)
                    continue;
                auto& vertices = polygons[size_t(polygon_base + face)].vertices;
                if (v < long(vertices.size()))
                    set(vertices[size_t(v)], index);
            }
        }
    }

    void scan_frame();
    void scan_frame_matrix();
    void scan_mesh();
    void scan_mesh_normals();
    void scan_mesh_texture_coords();
    void scan_material_list();
    void transform_point(Pexa3DPoint& p) const;
    void transform_normal(Pexa3DVector& n) const;
};
