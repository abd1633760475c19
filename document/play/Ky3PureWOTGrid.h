// The "GRID" transformer: maps its world object's surface onto a deformable
// mesh (Ky3PatchObject) of columns x rows vertices, flat, wrapped into a
// cylinder or into a sphere, deformed by sine waves, by the surface's own
// brightness, by noise and by the live sound input, drawn filled, as lines
// or as points. A new grid is 2 x 2, CYLINDER_X, filled, point size 1,
// without deformation.
//
// It joins the periodical pass so that a grid driven by sound asks its world
// object to be redrawn every frame. Render thread only.
#pragma once

#include <memory>

#include "Ky3PatchObject.h"
#include "Ky3PureWOTElement.h"

class Ky3PureWOTGrid : public Ky3PureWOTElement {
public:
    Ky3PureWOTGrid();
    ~Ky3PureWOTGrid() override;

    void update_logic(float elapsed) override;
    void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                         PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass) override;

    void setPyParameters(PyObject* parameters, Ky3PureWorldObject* worldObject) override;
    std::string get_name() override;
    // 0 without a source; else the patch's output size over the source's
    // size.
    float getWidth() override;
    float getHeight() override;
    float getDepth() override;
    void sourceChanged() override;

    std::unique_ptr<Ky3PatchObject> patch;
    float pointLineSize = 1.0f;  // "GRID_POINT_LINE_SIZE"

private:
    // Gives the patch the source's size when it differs.
    void followSourceSize();
    float outputSize(int which);
};
