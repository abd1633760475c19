// The ASE importer: the ASCII scene export of 3ds Max ("*3DSMAX_ASCIIEXPORT") read into the shape
// the mesh reader is filling and, when that shape lives in an object database, into further
// shapes, materials and morph animation definitions of the same database.
//
// What it reads: geometry objects (vertices, triangles, vertex normals, texture coordinates,
// vertex colours) with their node transform, the material list with sub-materials and diffuse
// maps, groups, and vertex morph animations. The file's y and z axes are swapped: a position
// (x, y, z) becomes the point (x, z, y); a texture vertex (u, v) gives u and -v.
//
// How the settings of Pexa3DShapeConverter act here:
//   obj_conv_mode    0 every object into the target; 1 one shape per object; 2 one shape per
//                    top-level group (objects outside groups get one each)
//   mat_conv_mode    1 a material of the same name in the database is used as it is, else a new
//                    one is made under a free name ("Wood", "Wood 2", ...; after
//                    new_material_prefix); 2 only existing materials, by name; 3 always new
//                    materials; 4 the material of the prefixed name, fetched or made, filled anew;
//                    0 or any other value no materials
//   anim_conv_mode   1 the definition named after the shape is made anew with one sequence;
//                    2 a new definition under a free name ("Box", "Box.1", ...); 3 one more
//                    sequence in the definition named after the shape; any other value (and a
//                    shape without database) no animation. Key frames are timed from their
//                    TIMEVALUE (4800 ticks to the second); the last frame keeps the spacing before
//                    it, a lone frame speed 0
//   conv_flags       bit 0 recomputes and merges the normals, bit 1 shares a vertex's equal normals
//                    between its faces (both only without animation); bits 2 and 3 as in the base
//
// Bad input: every index the file gives (face points, texture and colour faces and their
// indices, face and vertex normals, material references and ids) is checked against its list and
// the entry is dropped when it lies outside, so no shape leaves with an index out of range; a face
// with a point outside its object is kept degenerate until the shape is finished (so later lines
// that name faces by position still find theirs) and then removed with the other degenerate faces.
// Groups nested deeper than max_group_depth end the import there. An object without normals in a
// shape gets the shape's normals computed from its faces when the shape is finished.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Pexa3DShapeConverter.h"
#include "Pexa3DVector.h"
#include "PexaMatrix_4x4.h"
#include "PexaTextScanner.h"

class Pexa3DMaterial;
struct PexaFARGBColor;

// One top-level material of the material list.
struct PexaASEMatConvert
{
    // The material was made by this import.
    bool is_new = false;
    // None for a material that only holds sub-materials.
    Pexa3DMaterial* material = nullptr;
    std::vector<Pexa3DMaterial*> submaterials;
    std::vector<bool> submaterial_new;
};

// A diffuse map read from the material list.
struct PexaASEMatMap
{
    Pexa3DMaterial* material = nullptr;
    bool used = true;
    std::string map_name;
    std::string bitmap;
    // Read and not used.
    float u_offset = 0.0f;
    float v_offset = 0.0f;
    float u_tiling = 1.0f;
    float v_tiling = 1.0f;
};

// The sub-material id of a face of the current object.
struct PexaASEMatPolyID
{
    long submaterial_id = 0;
    long polygon = 0;
};

struct PexaASEMapUVW
{
    float u = 0.0f;
    float v = 0.0f;
    float w = 0.0f;
};

// One "MESH_VERTEXNORMAL" kept for the split of its vertex: the vertex (in the object), the face
// that gives it, the normal, the next kept normal of the same vertex (-1 at the end) and, when it
// is shared with an earlier equal normal of its vertex, that one's index (-1 for a distinct one).
struct PexaASENormal
{
    long vertex = 0;
    long face = 0;
    Pexa3DVector normal;
    long next = -1;
    long shares = -1;
};

// The normals kept for one vertex: the first and last of its list through PexaASENormal::next.
struct PexaASENormalPerVertex
{
    long first = -1;
    long last = -1;
};

// A point added by the normal split and the point it copies.
struct PexaASETempDuplicatedVertex
{
    long point = 0;
    long copy = 0;
};

class PexaASEConverter : public Pexa3DShapeConverter
{
public:
    // Groups nested deeper than this end the import.
    static constexpr long max_group_depth = 64;

    PexaASEConverter(PexaStreamOperators* stream, Pexa3DShape* target);
    // Materials made by the import get light mode 1 when every finished shape had vertex
    // colours; the materials are given back; then the base's after-work.
    ~PexaASEConverter() override;

    void convert() override;
    // Removes degenerate faces, lists the texture files of the maps, prepares the shape (113,
    // 115, 117 or 119), turns the normal split's copies back into their points, drops unused
    // points, then the base completion.
    void finalize_shape() override;

protected:
    // Readers, one per block: each starts just after its keyword and ends after its block.
    void scan_ase();
    void scan_group();
    void scan_geomobject();
    void scan_transform();
    void scan_mesh();
    void scan_vertex_list();
    void scan_face_list();
    void scan_normal_list();
    void scan_mapvertex();
    void scan_facevertex();
    void scan_colorvertex();
    void scan_colorface_list();
    void scan_material_list();
    void scan_material();
    void scan_map();
    void scan_animation();

    void reject_bad_faces();
    void prepare_maps();
    void merge_duplicated_vertices();
    void unlock_materials(bool all_coloured);

    // Moves to the next "*code" of the current block, skipping quoted strings. False when a "}"
    // comes first (the block has ended; the brace is passed). The code ends at a blank, tab, line
    // end or "}" and the cursor stops after the blanks that follow it, on its first value; a "}"
    // there ends the block as well. has_block tells whether a "{" opens on the code's line after
    // its values ("*MESH {", "*MATERIAL 0 {", "*GROUP "Name" {").
    bool get_next_code(std::string_view& code, bool& has_block);
    // Skips the block of a code that has one.
    void skip_if_block(bool has_block);
    // Reads a list block to its end: read() for each "*keyword" entry (the cursor on its first
    // value), every other code skipped with its block.
    template <typename Read>
    void scan_entries(std::string_view keyword, Read&& read)
    {
        std::string_view code;
        bool has_block = false;
        while (get_next_code(code, has_block))
            if (code == keyword)
                read();
            else
                skip_if_block(has_block);
    }
    // An entry's own number, then three numbers ("*MESH_VERTEX 3 x y z").
    void read_numbered_triple(float (&values)[3]);
    // A face entry's face, offset by the object's first polygon, then its three indices
    // ("*MESH_TFACE 3 a b c").
    long read_face_entry(long (&corner)[3]);

    bool in_animation() const { return morph_frame != nullptr; }
    std::vector<Pexa3DPoint>& points_out();
    std::vector<Pexa3DVector>& normals_out();
    std::vector<PexaFARGBColor>& colors_out();
    // Whether polygon index p is a face of the current object.
    bool is_object_face(long p) const;
    void apply_material_ref(long reference);
    // The material a top-level or sub-material of the given name and class gets; sets is_new.
    Pexa3DMaterial* obtain_material(std::string const& name, bool& is_new);
    void reset_for_next_shape();

    PexaTextScanner scan;
    long point_base = 0;
    long polygon_base = 0;
    long color_base = 0;
    bool texcoords_read = false;
    std::vector<PexaASEMatConvert> mat_converts;
    std::vector<PexaASEMatPolyID> face_material_ids;
    std::vector<PexaASEMatMap> texture_maps;
    std::vector<PexaASEMapUVW> texture_vertices;
    std::vector<PexaASETempDuplicatedVertex> duplicated_vertices;
    PexaMatrix_4x4 node_matrix;
    PexaMatrix_4x4 inverse_node_matrix;
    // Index into mat_converts of the top-level material whose sub-materials are read; -1 at top
    // level.
    long parent_material = -1;
    bool double_sided = false;
    bool first_object_pending = true;
    long submaterial_counter = 0;
    long group_depth = 0;
    std::string toplevel_material_name;
    bool all_shapes_coloured = true;
    long time_value = 0;
    long object_vertex_count = 0;
    // Some points of the current target have no normal of the file (an object without normals
    // shared the shape with one that had them).
    bool normals_incomplete = false;
};
