// The deformable mesh of the "GRID" transformer: columns x rows vertices over
// a surface of the world size, flat or wrapped into a cylinder about x or y
// or into a sphere, displaced along their normals by two sine waves, the
// brightness of the surface, noise and the live sound input, and drawn as
// filled quads, lines or points sorted from far to near.
//
// Vertices lie row after row, row 0 at the bottom, column 0 at the left:
// vertex (i, j) is at j x columns + i. The drawn position is the rest
// position plus the height times the normal; heights are rebuilt only when an
// input changed, and the elements re-sorted only when the model matrix or the
// elements changed.
//
// The mesh is an engine resource with one slave per OpenGL render target: a
// vertex array object over a buffer holding the vertices, refilled only when
// the slave is marked modified. A new size deletes every slave.
//
// Sizes are limited to maxSide a side; a larger size is refused with one line
// on standard error and the mesh stays as it was. Render thread only; slave
// lists change under the engine lock.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "Ky3GLArraySlave.h"
#include "PexaARGBColor.h"
#include "PexaEngine.h"
#include "PexaMatrix_4x4.h"
#include "PexaRendererInterface.h"

class PexaCanvas;
class PexaGLContext;
class PexaGLRenderTarget;
class PexaLight;

enum ky3patch_Shape : int32_t {
    ky3patch_Flat = 0,
    ky3patch_CylinderX = 1,
    ky3patch_CylinderY = 2,
    ky3patch_Sphere = 3,
};

// One vertex as OpenGL reads it (48 bytes).
struct Ky3PatchVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;     // drawn
    float rx = 0.0f, ry = 0.0f, rz = 0.0f;  // at rest
    float nx = 0.0f, ny = 0.0f, nz = -1.0f;  // unit normal
    float u = 0.0f, v = 0.0f;
    float sound = 0.0f;  // the sound displacement of the last rebuild
};
static_assert(sizeof(Ky3PatchVertex) == 48);

// A drawn element: its squared distance from the eye and its first vertex.
// For lines, bit 30 says no line goes right of the vertex and bit 31 that
// none goes up; the vertex is in the low 30 bits.
struct Ky3PatchQuadPos {
    float key = 0.0f;
    uint32_t index = 0;
};

constexpr uint32_t ky3patch_NoRight = 1u << 30;
constexpr uint32_t ky3patch_NoUp = 1u << 31;
constexpr uint32_t ky3patch_VertexMask = ky3patch_NoRight - 1u;

class Ky3PatchObject;

// The mesh's realisation on one render target. Made and drawn inside that
// target's context; deletes its names through the context handle it was made
// with, whatever became of the target.
class Ky3PatchObjectSlave : public Ky3GLArraySlave {
public:
    Ky3PatchObjectSlave(PexaGLRenderTarget* target, Ky3PatchObject* patch);

    void master_modified() override { modified = true; }

    bool modified = true;
};

class Ky3PatchObject : public PexaEngineImpMaster {
public:
    // The most columns (rows) a mesh has.
    static constexpr int32_t maxSide = 2048;

    Ky3PatchObject() = default;
    ~Ky3PatchObject() override;

    // Deletes every slave and makes a mesh of columns x rows (nothing when
    // either is 0 or less). False, changing nothing, above maxSide.
    virtual bool setSize(int32_t columns, int32_t rows);
    virtual void setWorldSize(float width, float height);
    // The size after shaping: FLAT (W, H, 0), CYLINDER_X (W, H/pi, H/pi),
    // CYLINDER_Y (W/pi, H, W/pi), SPHERE (H, H, H).
    virtual void getOutputSize(float& width, float& height, float& depth);
    virtual void setDoublePointSizeForRes(float width);
    // Draws into the current render target (Ky3PureRenderingContextInfo)
    // with the texture the caller bound; the renderer's model view must hold
    // the model matrix.
    virtual void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                                 PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass,
                                 const PexaFARGBColor& modulate, const PexaFARGBColor& additive, float pointSize,
                                 PexaCanvas* surface);
    virtual void set_vertices_modified();
    virtual void setFillMode(pxt_FillMode mode);
    virtual void setShape(ky3patch_Shape shape);
    // The element keys under the model matrix, sorted ascending.
    virtual void prepare_quad_positions(PexaMatrix_4x4& model);
    // A vector-unit form of the above; never chosen here and does nothing.
    virtual void prepare_quad_positions_avec(PexaMatrix_4x4& model);
    // The index list from the sorted keys, farthest first.
    virtual void prepare_elements();
    virtual void rebuild_heights(PexaCanvas* surface);
    virtual void reshape();

    // The surface's corners in texture coordinates (lower left, lower right,
    // upper right, upper left); unless forced, the same values change
    // nothing. u runs from 0 to a2 - a6; v from a3 - a7 at the bottom row to
    // 0 at the top, or from 0 to a7 - a3 when that difference is negative.
    void setTextBounds(const float bounds[8], bool force);
    // The point and line size drawn for the given one at the output width.
    float pointLineSize(float given, int32_t outputWidth) const;

    Ky3PatchVertex& vertex(int32_t i, int32_t j) { return vertices[static_cast<size_t>(j) * columns + i]; }

    std::vector<Ky3PatchVertex> vertices;
    int32_t columns = 0;
    int32_t rows = 0;
    float worldWidth = 0.0f;
    float worldHeight = 0.0f;
    float textBounds[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool verticesModified = false;
    bool elementsModified = false;
    bool sinXOn = false, sinYOn = false;
    float sinXAmount = 0.0f, sinXOffset = 0.0f, sinXMul = 1.0f;
    float sinYAmount = 0.0f, sinYOffset = 0.0f, sinYMul = 1.0f;
    bool displacementOn = false, displacementByAlpha = false;
    float displacementAmount = 0.0f;
    bool randomOn = false;
    float randomMin = 0.0f, randomMax = 0.0f;
    bool soundOn = false, soundVerticalDelay = false;
    float soundAmount = 0.0f;
    float doubleSizeWidth = 0.0f;
    ky3patch_Shape shape = ky3patch_CylinderX;
    pxt_FillMode fillMode = pxt_FillSolid;
    std::vector<Ky3PatchQuadPos> keys;
    std::vector<uint32_t> indices;
    uint32_t indexCount = 0;
    PexaMatrix_4x4 lastModel;
    PexaCanvas* lastDisplacementSurface = nullptr;
    uint32_t lastImageCounter = 0;

private:
    // The slave of the current render target, made when there is none.
    Ky3PatchObjectSlave* targetSlave();
    void addSound(std::vector<float>& samples);
    // The samples of one rebuild (a copy of the host's last capture).
    std::vector<float> soundSamples;
};
