// One draw-ordered slice of a world: projection, clearing, depth state and the two-pass
// drawing of its elements.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "PexaARGBColor.h"
#include "PexaElement.h"
#include "PexaMatrix_4x4.h"
#include "PexaRect.h"

class PexaWorld;
class PexaViewPort;
class PexaRendererInterface;

// Layer attributes (first pass and second pass words).
enum : uint32_t
{
    pxlayerf_ClearZBuffer = 0x0001,
    pxlayerf_ClearColor = 0x0002,
    pxlayerf_Visible = 0x0004,
    pxlayerf_EnableZBufferWrite = 0x0008,
    pxlayerf_EnableZBufferTest = 0x0010,
    // Takes precedence over front to back when both are set.
    pxlayerf_SortBackToFront = 0x0020,
    pxlayerf_SortFrontToBack = 0x0040,
    pxlayerf_DisablePicking = 0x0080,
    pxlayerf_DisableCameraTransform = 0x0100,
    pxlayerf_OwnCamera = 0x0200,
    // Sorts by the element's own z, relative to its parent, instead of the z translation of its
    // model matrix.
    pxlayerf_SortByUntransformedZ = 0x0400,
    pxlayerf_OwnViewportRect = 0x0800,
    pxlayerf_NoSubClipping = 0x1000,
};

// Projection types.
enum : int32_t
{
    // One unit spans one pixel of the drawn rectangle. A projection_type outside these three
    // values yields an identity matrix.
    pxproj_Orthographic = 1,
    pxproj_Frustum = 2,
    pxproj_FieldOfView = 3,
};

// Refers to its world and elements without owning them; destruction only unlinks both sides.
// Copying is disabled because a copy would share the stored list position.
class PexaLayer
{
public:
    uint32_t attributes = pxlayerf_Visible;
    // The second pass reads the visible, depth and sort bits of this word. By default marked
    // elements are drawn back to front, tested against depth but not writing it.
    uint32_t second_pass_attributes = pxlayerf_Visible | pxlayerf_EnableZBufferTest | pxlayerf_SortBackToFront;
    PexaWorld* world = nullptr;
    // This layer's node in the world's list, valid only while world is set.
    std::list<PexaLayer*>::iterator world_position;
    std::list<PexaElement*> elements;
    uint32_t layer_bits = 0xFFFFFFFF;
    uint32_t light_key = 0xFFFFFFFF;
    bool override_fill_mode = false;
    int32_t fill_mode = 2;
    int32_t projection_type = pxproj_FieldOfView;
    // Rewritten by render, including any sub-clipping but never the pick matrix.
    PexaMatrix_4x4 projection;
    float field_of_view = 1.0471977f;
    // Used for drawing only with pxlayerf_OwnCamera; otherwise the caller's matrix or an identity
    // applies.
    PexaMatrix_4x4 camera;
    float far_clip = 3200.0f;
    float near_clip = 20.0f;
    bool clipping_rect_enabled = false;
    PexaRect clipping_rect{0, 0, 16, 16};
    // Limits the depth clear to the rectangle below, and also rules out the combined clear of both
    // buffers.
    bool zbuffer_clear_rect_enabled = false;
    PexaRect zbuffer_clear_rect{};
    int32_t zbuffer_func = 2;
    bool color_clear_rect_enabled = false;
    PexaRect color_clear_rect{};
    PexaFARGBColor clear_color{0.0f, 0.0f, 0.0f, 1.0f};
    PexaFARGBColor light_global_ambient{0.2f, 0.2f, 0.2f, 1.0f};
    PexaRect viewport_rect{0, 0, 32, 32};
    bool fog_enabled = false;
    float fog_density = 0.3f;
    PexaFARGBColor fog_color{1.0f, 1.0f, 1.0f, 1.0f};
    float fog_start = 100.0f;
    float fog_end = 1000.0f;
    bool texture_perspective = true;
    // True when pick positions count y from the bottom. It also governs the sub-clipping centre.
    bool pick_y_up = false;
    std::string name;

    // Sub-clipping region of the view being drawn (centre, width and height in pixels).
    static bool applyGlobalPickMatrix;
    // Shared by all layers, so the values hold for whichever layer renders while
    // applyGlobalPickMatrix is set.
    static float globalPickX;
    static float globalPickY;
    static float globalPickWidth;
    static float globalPickHeight;

    PexaLayer() = default;
    PexaLayer(PexaLayer const&) = delete;
    PexaLayer& operator=(PexaLayer const&) = delete;
    virtual ~PexaLayer();

    virtual void link(PexaWorld* w);
    virtual void unlink();
    virtual void setDrawPosition(long pos);
    virtual long getDrawPosition();
    virtual void prepare_projection_matrix(unsigned short flags, PexaMatrix_4x4& out, float width, float height,
                                           float aspect);
    virtual void render(PexaRendererInterface* renderer, PexaRect const& view, PexaMatrix_4x4& camera_matrix);
    // False when the point lies outside the view volume.
    virtual bool world_to_viewport_coords(PexaViewPort* viewport, Pexa3DPoint const& point, float& x, float& y);
    virtual void set_pick_y_up(bool up);
    virtual bool get_pick_y_up() const;
    virtual void render_presorted_element(PexaRendererInterface* renderer,
                                          std::list<PexaRenderPreSortedElement>* list, PexaMatrix_4x4& camera_matrix,
                                          unsigned short pass, bool back_to_front);
};
