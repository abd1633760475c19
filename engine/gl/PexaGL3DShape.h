// A mesh realised as OpenGL display lists on one render target: its visible polygons, sorted by
// material, extra pass set and two-sided flag, become vertex buffers of merged vertices and
// triangles (at most 65,535 indices each), one list for the blended materials' pass and one for
// the others, each buffer compiled into a display list after its material is prepared on the
// port. Drawing one gives the pixels the port's draw_shape gives for the same mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "PexaEngine.h"

class Pexa3DMaterial;
class Pexa3DShape;
class PexaGLContext;
class PexaGLRenderPort;
class PexaGLRenderTarget;

// A vertex of a buffer: position, normal, colour (red, green, blue, alpha) and up to four
// texture coordinate pairs with their count. Vertices compare field by field in that order.
struct PexaGLBVertex
{
    float position[3] = {};
    float normal[3] = {};
    float color[4] = {};
    float uv[4][2] = {};
    int32_t uv_count = 0;

    bool operator<(const PexaGLBVertex& other) const;
    bool operator==(const PexaGLBVertex& other) const;
};

// What a compiled list holds besides the positions, as the port's state asked for it when the
// buffer's material was prepared.
struct PexaGLListKey
{
    int32_t fill_mode = -1;
    int32_t light_mode = 0;
    bool polygon_normals = false; // lit with one normal per polygon
    bool polygon_colors = false;  // flat-shaded vertex colours: each polygon in its first colour
    bool textured = false;
    int32_t extra_units = 0;

    bool operator==(const PexaGLListKey& other) const = default;
};

// One run of polygons with the same material, extra pass set and two-sided flag.
struct PexaGLVertexBuffer
{
    // A corner of a triangle: the polygon and its vertex.
    struct Corner
    {
        uint32_t polygon;
        uint32_t vertex;
    };

    Pexa3DMaterial* material = nullptr;
    int32_t pass_set = -1;
    bool two_sided = false;
    std::vector<Corner> corners; // three per triangle
    std::vector<PexaGLBVertex> vertices;
    std::vector<uint16_t> triangles; // three indices into vertices per triangle
    unsigned display_list = 0;
    PexaGLListKey key;
};

// Triangle strips grown across shared edges: every triangle (three indices each) lies in exactly
// one strip, with the same turning sense as in the list.
std::vector<std::vector<uint16_t>> pexa_gl_triangle_strips(const std::vector<uint16_t>& triangles);

class PexaGL3DShape : public PexaEngineImpSlave
{
public:
    // Most indices one buffer holds.
    static constexpr size_t max_indices = 65535;
    // The slave type of mesh realisations.
    static constexpr uint32_t slave_type = 0x33444C53; // "3DLS"

    // A realisation of the mesh for the target; built at the first prepare.
    PexaGL3DShape(PexaGLRenderTarget* target, Pexa3DShape* shape);
    // Deletes the display lists in the context they were made in.
    ~PexaGL3DShape() override;

    // The mesh's realisation for the target, made when there is none.
    static PexaGL3DShape* find_or_create(PexaGLRenderTarget* target, Pexa3DShape* shape);

    void master_modified() override;
    // In the target's context: deletes every display list, empties both passes, marks it dirty.
    virtual void purge();
    // Rebuilds the buffers when dirty, then compiles the lists of the pass (0: blended
    // materials, 1: the others) that are missing or were made for another state of the port.
    virtual void prepare(short pass, PexaGLRenderPort* port);
    // Draws like the port's draw_shape: the first pass (second_pass false) draws the other
    // materials and reports whether blended ones wait; the second pass draws the blended ones.
    // While the port picks, the port draws the mesh itself (picking names each polygon).
    void draw(PexaGLRenderPort* port, bool& second_pass);

    Pexa3DShape* shape() const;

    PexaGLRenderPort* port = nullptr;
    std::vector<PexaGLVertexBuffer> passes[2];
    bool dirty = true;
    bool has_blended = false;
    // The context the lists belong to (the target's at creation).
    PexaGLContext* const context;

private:
    void rebuild();
    // Prepares the buffer's material and switches on the port; false when it draws nothing.
    bool prepare_buffer_state(PexaGLVertexBuffer& buffer, Pexa3DMaterial*& last_material, PexaGLListKey& key);
    void fill_buffer(PexaGLVertexBuffer& buffer, const PexaGLListKey& key);
    void compile(PexaGLVertexBuffer& buffer, const PexaGLListKey& key);
    void delete_lists();
};
