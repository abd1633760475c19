// The "MATRIX" transformer: draws its world object's surface as a matrix of
// copies, columns by rows by layers with gaps between them, each copy
// optionally mirrored by the parity of its column and row, the whole
// optionally shrunk to the size of one image ("MATRIX_SCALE_TO_SIZE", on by
// default), and each copy optionally extruded into a box whose six faces show
// the image.
//
// Copies are drawn layer by layer, row by row, column by column. A flat
// matrix (one layer, no extrusion) is drawn directly; otherwise the copies
// are sorted by the squared distance of their centres from the eye (stable,
// ascending) and drawn farthest first, and the faces of each box turned away
// from the eye come before the others.
//
// Matrices of up to eight copies, and every matrix while multi-output is on,
// use the full surface; larger ones the power-of-two downscaled one
// (Ky3PureUtility::computeDownscaleSize). A matrix of more than maxCopies
// copies draws nothing and says so in one line on standard error.
//
// Nothing changes between frames unless parameters change, so it does not
// join the periodical pass. Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Ky3PureWOTElement.h"

// One copy waiting to be drawn: its sort key (the squared distance of its
// centre from the eye), its mirroring parity (+1 unmirrored or mirrored both
// ways, -1 mirrored one way) and its corners in drawing order (lower left,
// lower right, upper right, upper left of the image).
struct Ky3SortedPoly {
    float key = 0.0f;
    float sign = 1.0f;
    Pexa3DPoint corners[4];
};

// The copies of one render in the order they were made; sorted stably.
using Ky3PolygonSorter = std::vector<Ky3SortedPoly>;

class Ky3PureWOTMatrix : public Ky3PureWOTElement {
public:
    // The most copies a matrix draws (X x Y x Z).
    static constexpr int64_t maxCopies = 65536;

    Ky3PureWOTMatrix() = default;
    ~Ky3PureWOTMatrix() override = default;

    void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                         PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass) override;

    void setPyParameters(PyObject* parameters, Ky3PureWorldObject* worldObject) override;
    std::string get_name() override;
    // Without a source width and height are 0. With w the source's width, X
    // the columns and g the column gap: with scale to size (X - 1) x g / X +
    // w, without it (w + g) x X - g; the height likewise with the rows.
    float getWidth() override;
    float getHeight() override;
    // With extrusion Z x (layer gap + extrude size) - layer gap, else (Z - 1)
    // x layer gap; Z the layers. Needs no source.
    float getDepth() override;

    // The copies of the last render that sorted them (a matrix with layers
    // or extrusion), in ascending key order: drawn from the back.
    const Ky3PolygonSorter& sortedCopies() const { return sorter; }

    // X x Y x Z without overflow (any count above maxCopies reads as
    // maxCopies + 1).
    int64_t copyCount() const;

    // Whether a quad between p1 and p2 (transformed by m1 then m2, z lifted
    // to at least 0.1, divided by w, x and y scaled by the output's pixel
    // size) spans less than 1.4 x (width^2 + height^2) squared pixels, so
    // that a texture of width x height is enough for it.
    bool use_lowres_texture(Pexa3DPoint p1, Pexa3DPoint p2, PexaMatrix_4x4& m1, PexaMatrix_4x4& m2, float width,
                            float height);
    // Appends the quad with value as its key (sign +1).
    static void addPolygonWithValue(Ky3PolygonSorter& sorter, const Pexa3DPoint& c1, const Pexa3DPoint& c2,
                                    const Pexa3DPoint& c3, const Pexa3DPoint& c4, float value);
    // Divides x, y and z by w (a point with w = 0 is left alone).
    static void transform_homogenous_coord(Pexa3DPoint& p);

    int32_t columns = 1;  // "MATRIX_X_SIZE"
    int32_t rows = 1;     // "MATRIX_Y_SIZE"
    int32_t layers = 1;   // "MATRIX_Z_SIZE"
    float columnGap = 0.0f;  // "MATRIX_X_SPACE"
    float rowGap = 0.0f;     // "MATRIX_Y_SPACE"
    float layerGap = 0.0f;   // "MATRIX_Z_SPACE"
    // Mirroring of a copy by its parities: [flip X or Y][odd column][odd row]
    // ("MATRIX_FLIP_X_MXEVEN_MYEVEN" ... "MATRIX_FLIP_Y_MXUNEVEN_MYUNEVEN";
    // column and row indices count from 0, so the first is even).
    bool flip[2][2][2] = {};
    bool scaleToSize = true;     // "MATRIX_SCALE_TO_SIZE"
    bool extrude = false;        // "MATRIX_EXTRUDE"
    float extrudeSize = 80.0f;   // "MATRIX_EXTRUDE_SIZE"
    float offset[3] = {0.0f, 0.0f, 0.0f};  // "MATRIX_OFFSETX", "MATRIX_OFFSETY", "MATRIX_OFFSETZ"

private:
    // The per-copy scale of one direction: 1 without scale to size, else
    // size / (count x size), which is 1 / count (also for a size of 0).
    float copyScale(int32_t count, float size) const;
    // The size of count copies of size with gap between them, after the
    // per-copy scale.
    float extent(int32_t count, float size, float gap) const;
    // A matrix over maxCopies: one line per setting of its counts.
    void tooManyCopies();
    // Draws the box of an extruded copy, far faces first.
    template <class DrawQuad>
    void drawBox(const Ky3SortedPoly& poly, const PexaMatrix_4x4& model, DrawQuad& draw);

    Ky3PolygonSorter sorter;
    bool tooManyTold = false;
};
