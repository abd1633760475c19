// The DXF importer: 3D faces of an ASCII DXF file (AutoCAD's Drawing Exchange Format) read into
// the shape the mesh reader is filling and, when that shape lives in an object database and
// obj_conv_mode is set, into one further shape per polyline. Every stream that is neither ASE nor
// dotXSI comes here, so it is also what an unknown stream gets (which then stays empty).
//
// What it reads: "3DFACE" entities and polyface meshes (a "POLYLINE" followed by "VERTEX"
// records: flags 192 are mesh vertices, flags 128 face records with the indices of groups 71, 72
// and 73, counted from 1, negative for an invisible edge). Every other entity is passed over. A
// DXF point (x, y, z) becomes the point (x, -y, z).
//
// The file is lines, alternately a group code and a value; a line ends with a carriage return, a
// carriage return and a line feed, or a line feed alone. Only the first word of a line counts
// (blanks before it skipped; words over 255 characters are cut). Entities are found by their
// names wherever such a word begins a line, in two passes up to an "EOF" line or the end of the
// data: vertices and 3D faces first, then the face records that refer to the vertices. Inside
// an entity the groups are read by their codes up to the next group 0.
//
// How the settings of Pexa3DShapeConverter act here:
//   obj_conv_mode    0 everything into the target; otherwise one shape per polyline, named after
//                    its layer (the first polyline fills the target itself); 3D faces go into
//                    the shape of the polyline read before them
//   conv_flags       bit 0 merges equal normals (only while anim_conv_mode is 0)
// No materials, textures or animations are read.
//
// Bad input: face records whose indices repeat or lie outside their mesh, or whose corners
// coincide, are dropped; so are 3D faces with fewer than three distinct corners.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Pexa3DShapeConverter.h"
#include "Pexa3DVector.h"
#include "PexaTextScanner.h"

class PexaDXFConverter : public Pexa3DShapeConverter
{
public:
    // Longest first word of a line that is looked at.
    static constexpr size_t max_word = 255;

    PexaDXFConverter(PexaStreamOperators* stream, Pexa3DShape* target);

    void convert() override;
    // Prepares the shape (117: sorted polygons, polygon normals, spheres, default texture
    // coordinates), computes smooth normals, drops unused points and, by conv_flags, merges
    // equal normals; then the base completion.
    void finalize_shape() override;

    // One group of an entity: its code and the first word of its value line.
    struct Group
    {
        long code = 0;
        std::string_view value;
    };

    // The first word of the line at the cursor (blanks before it skipped; at most max_word
    // characters); the cursor moves to the start of the next line. Empty at the end of the data.
    static std::string_view get_line(char const*& cursor, char const* end);
    // Moves the cursor to the start of the next line (or the end of the data).
    static void skip_line(char const*& cursor, char const* end);
    // A value as C's "%ld" and "%f" read it (exponents included); 0 for a word without a number.
    static long to_long(std::string_view word);
    static float to_float(std::string_view word);

protected:
    // A polyline of the first pass: where its points begin in its shape, how many mesh vertices
    // follow it, and its shape (null: the shape that was current).
    struct Polyline
    {
        long point_base = 0;
        long vertex_count = 0;
        Pexa3DShape* shape = nullptr;
    };

    void scan_dxf();
    // Each reads one entity from the line after its name up to its next group 0 (the cursor then
    // on that group's value line, the next entity's name).
    void scan_3dface();
    void scan_3dvertex();
    void scan_3dvertexface();
    void scan_polyline();
    // Reads the next group of the entity; false at group 0 or the end of the data.
    bool next_group(Group& group);
    // Passes over the groups of an entity up to its next group 0.
    void skip_entity();
    // The point of the target equal in x, y and z (0 and -0 equal, NaN never equal), the first
    // such; else the point is appended. Gives the answers of Pexa3DShape::add_vertex through an
    // index of the target's points kept beside the scan.
    long add_vertex(Pexa3DPoint const& p);

    struct PositionKey
    {
        uint32_t x, y, z;
        bool operator==(PositionKey const&) const = default;
    };
    struct PositionHash
    {
        size_t operator()(PositionKey const& k) const
        {
            uint64_t h = (uint64_t(k.x) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full);
            h ^= uint64_t(k.z) * 0x165667B19E3779F9ull;
            return size_t(h ^ (h >> 29));
        }
    };

    PexaTextScanner scan;
    char const* cursor = nullptr;
    std::vector<Polyline> polylines;
    // The polyline whose face records are read (second pass; null before the first) and its
    // point base.
    Polyline const* current = nullptr;
    long point_base = 0;
    // The index of add_vertex: the first point of each position, for the shape it was made for
    // and the points of it indexed so far.
    std::unordered_map<PositionKey, uint32_t, PositionHash> positions;
    Pexa3DShape const* indexed_shape = nullptr;
    size_t indexed_points = 0;
};
