// Element kinds that play a frame animation: a mesh per frame, a canvas per frame, and a
// mesh whose points, normals and vertex colours are interpolated between frames.
//
// Each is first its element kind and second a player (PexaAnim); its typed set_anim_def
// takes the definition kind it plays. The world's logic pass drives them through
// update_logic.
//
// An importer gives a mesh its morph animation like this:
//   auto* element = new Pexa3DMorphAnim();
//   element->set_shape(mesh);
//   element->set_anim_def(morph_def);   // the element holds a use of each
#pragma once

#include <cstdint>
#include <vector>

#include "Pexa3DShapeElement.h"
#include "PexaAnim.h"
#include "PexaAnimDef.h"
#include "PexaCanvasElement.h"

// What the three kinds share: pausing both parts, the current frame's offset, and
// dropping a definition that leaves the structure. Stored as the element kind alone.
template <class Element>
class PexaAnimatedElement : public Element, public PexaAnim
{
public:
    void read_class(PexaStreamOperators& s) override { Element::read_class(s); }
    void write_class(PexaStreamOperators& s) override { Element::write_class(s); }
    // The element's pause, then the player's.
    void pause(bool p) override
    {
        Element::pause(p);
        PexaAnim::pause(p);
    }
    // The current frame's offset; 0, 0, 0 without one.
    void get_dynamic_offset(float& dx, float& dy, float& dz) override
    {
        PexaAnimFrame* frame = get_current_frame();
        dx = frame ? frame->offset_x : 0.0f;
        dy = frame ? frame->offset_y : 0.0f;
        dz = frame ? frame->offset_z : 0.0f;
    }
    // The sub-elements drop it, then this element when it is its definition.
    void unlink_animdef_from_structure(PexaAnimDef* d) override
    {
        Element::unlink_animdef_from_structure(d);
        if (d && d == def)
            PexaAnim::set_anim_def(nullptr);
    }

protected:
    // The current frame when it is of the kind this element plays.
    template <class Frame>
    Frame* current_frame_as()
    {
        return dynamic_cast<Frame*>(get_current_frame());
    }
};

// Shows the current frame's mesh.
class Pexa3DShapeAnim : public PexaAnimatedElement<Pexa3DShapeElement>
{
public:
    Pexa3DShapeAnim() = default;

    // The element's update, the player's, then the current frame's mesh (none without one).
    void update_logic(float elapsed) override;
    // The mesh element's, then every frame of the definition drops the mesh too.
    void unlink_shape_from_structure(Pexa3DShape* s) override;
    virtual void set_anim_def(Pexa3DShapeAnimDef* d);
};

// Shows the current frame's canvas.
class PexaCanvasAnim : public PexaAnimatedElement<PexaCanvasElement>
{
public:
    PexaCanvasAnim() = default;

    // The player's update, the canvas element's, then the current frame's canvas (none
    // without one).
    void update_logic(float elapsed) override;
    virtual void set_anim_def(PexaCanvasAnimDef* d);
};

// Morph flags: which lists are interpolated between the current and the next frame.
enum : uint16_t
{
    pxmorph_Points = 0x1,
    pxmorph_Normals = 0x2,
    pxmorph_Colors = 0x4,
};

// Draws its mesh with the current frame's points, normals and vertex colours, or with
// those interpolated towards the next frame's by the progress through the current frame.
class Pexa3DMorphAnim : public PexaAnimatedElement<Pexa3DShapeElement>
{
public:
    static constexpr unsigned long object_type = pexa_fourcc('E', '3', 'm', 'a');

    Pexa3DMorphAnim() = default;
    ~Pexa3DMorphAnim() override;

    // The mesh element's record, morph_flags, then the player's record.
    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    // The element's update, the player's, then morph_factor.
    void update_logic(float elapsed) override;
    void render_draw_shape(PexaRendererInterface* renderer, Pexa3DShape* s, bool& second) override;
    virtual void set_anim_def(Pexa3DMorphAnimDef* d);

    static PexaDBObject* db_builder();

    // Set by the stored record (or by its owner).
    uint16_t morph_flags = 0;
    // Progress through the current frame: 0 at its start, approaching 1 at its end.
    float morph_factor = 0.0f;

    // The interpolated lists, shared by every morph element and used by one draw at a
    // time; they only grow, and only their first entries (as many as the mesh has) are
    // current after a draw.
    static std::vector<Pexa3DPoint> ivertex_buffer;
    static std::vector<Pexa3DVector> inormal_buffer;
    static std::vector<PexaFARGBColor> icolor_buffer;
};
