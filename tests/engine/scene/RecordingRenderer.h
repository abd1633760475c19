// A renderer that carries out nothing and logs every call it receives, for tests that
// check what the scene draws, in which order and with which states.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Pexa3DShape.h"
#include "PexaRendererInterface.h"

// Implements the renderer interface by appending one string per drawing or state call to a list,
// in the order received. A test sets the public fields that the queries answer from, passes the
// object to a render, and then compares the list or searches it with named, has and index_of. What
// does not fit into a string, such as matrices, override lists and surface colours, is kept in
// fields beside it. Nothing here empties the list, so several renders into one object accumulate.
class RecordingRenderer : public PexaRendererInterface
{
public:
    // Tests compare these strings literally: the call's name, then its logged arguments in
    // parentheses, with flags and modes as plain numbers. Changing a format therefore breaks
    // expectations elsewhere.
    std::vector<std::string> calls;
    // Settings the scene reads back.
    unsigned long requirement_flags = 0;
    // The number of light slots reported to the scene. A test may lower it before rendering.
    long max_lights = 8;
    // Null means normal drawing. Otherwise the scene makes pick passes and writes results such as
    // ndc_x into the request, which belongs to the test and must outlive the render.
    PexaPickRequest* pick = nullptr;
    // Hits end_picking hands out, and the matrices of the last set_model_view/set_projection.
    std::vector<PexaPickHit> hits;
    // A copy, because the setter receives a reference to a matrix that the caller may change
    // afterwards.
    PexaMatrix_4x4 last_model_view;
    PexaMatrix_4x4 last_projection;
    // Gets one entry per logged set_model_view, so the nth matrix belongs to the nth such call.
    std::vector<PexaMatrix_4x4> model_views;
    // What the last draw_shape received: its override list (null when none was given) and
    // the mesh's lock count and flags during the call.
    PexaRendererOverrideVertexList last_override;
    // Needed because last_override is empty both for a null list and for an empty one.
    bool override_given = false;
    // Taken while draw_shape runs, since a caller may unlock the shape again once the call
    // returns.
    int32_t shape_lock_count = 0;
    unsigned short shape_lock_flags = 0;
    // The modulating colour of every draw_surface, in order.
    std::vector<PexaFARGBColor> surface_colors;

    // Calls whose names start with the prefix, in order.
    std::vector<std::string> named(std::string const& prefix) const
    {
        // A plain prefix match: "set_blend" also finds set_blend_func and set_blend_equation
        // calls. A prefix longer than the entry does not match.
        std::vector<std::string> out;
        for (auto const& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }
    // Compares the whole entry with its arguments, so "enable_fog" does not find "enable_fog(1)".
    bool has(std::string const& call) const
    {
        for (auto const& c : calls)
            if (c == call)
                return true;
        return false;
    }
    // Returns the first match, or -1 if there is none. The result is signed, so callers can test
    // it before stepping to a neighbouring entry.
    long index_of(std::string const& call) const
    {
        for (size_t i = 0; i < calls.size(); i++)
            if (calls[i] == call)
                return long(i);
        return -1;
    }

    // Like the queries for lights, texture passes and pick mode, this is not logged, so asking
    // more often does not disturb a comparison of the whole list.
    unsigned long get_requirement_flags() override { return requirement_flags; }
    void get_view_bounds(PexaRect& bounds) override
    {
        // A fixed answer of 64 by 64, independent of the view rectangle a test passes to a render.
        bounds = PexaRect{0, 0, 64, 64};
        log("get_view_bounds");
    }
    void clear_all_buffers(const PexaFARGBColor& c) override { log("clear_all_buffers" + color(c)); }
    void clear_colorbuffer(const PexaFARGBColor& c, PexaRect* r) override
    {
        // Colour and rectangle each bring their own parentheses, as in
        // "clear_colorbuffer(0,0,0,1)(1,2,3,4)". Without a rectangle the second group is "(null)".
        log("clear_colorbuffer" + color(c) + rect(r));
    }
    void clear_zbuffer(PexaRect* r) override { log("clear_zbuffer" + rect(r)); }
    void set_zbuffer_write(pxt_ZBufferWrite w) override { log("set_zbuffer_write(" + num(w) + ")"); }
    void set_zbuffer_test(pxt_ZBufferTest t) override { log("set_zbuffer_test(" + num(t) + ")"); }
    void set_zbuffer_func(pxt_ZBufferFunc f) override { log("set_zbuffer_func(" + num(f) + ")"); }
    void enable_clipping_rect(bool e) override { log("enable_clipping_rect(" + num(e) + ")"); }
    void set_clipping_rect(const PexaRect& r) override { log("set_clipping_rect" + rect(&r)); }
    void set_model_view(PexaMatrix_4x4& m) override
    {
        last_model_view = m;
        model_views.push_back(m);
        log("set_model_view");
    }
    void set_projection(PexaMatrix_4x4& m) override
    {
        last_projection = m;
        log("set_projection");
    }
    void enable_lighting() override { log("enable_lighting"); }
    void disable_lighting() override { log("disable_lighting"); }
    long get_max_lights() override { return max_lights; }
    void start_light_edit() override { log("start_light_edit"); }
    void end_light_edit() override { log("end_light_edit"); }
    void enable_light(long l) override { log("enable_light(" + num(l) + ")"); }
    void disable_light(long l) override { log("disable_light(" + num(l) + ")"); }
    void set_light_type(long l, pxt_LightType t) override { log("set_light_type(" + num(l) + "," + num(t) + ")"); }
    // For the individual lights the log shows the slot and, for the type, its number. Positions,
    // directions, colours and factors are dropped, so tests can check that they were set but not
    // to what.
    void set_light_pos(long l, Pexa3DPoint&) override { log("set_light_pos(" + num(l) + ")"); }
    void set_light_dir(long l, Pexa3DVector&) override { log("set_light_dir(" + num(l) + ")"); }
    void set_light_ambient(long l, const PexaFARGBColor&) override { log("set_light_ambient(" + num(l) + ")"); }
    void set_light_diffuse(long l, const PexaFARGBColor&) override { log("set_light_diffuse(" + num(l) + ")"); }
    void set_light_specular(long l, const PexaFARGBColor&) override { log("set_light_specular(" + num(l) + ")"); }
    void set_light_attenuation(long l, float, float, float, float) override
    {
        log("set_light_attenuation(" + num(l) + ")");
    }
    void set_light_spot_cutoff(long l, float) override { log("set_light_spot_cutoff(" + num(l) + ")"); }
    void set_light_spot_exponent(long l, float) override { log("set_light_spot_exponent(" + num(l) + ")"); }
    // The global ambient has no slot, and here the colour itself is logged.
    void set_light_global_ambient(const PexaFARGBColor& c) override { log("set_light_global_ambient" + color(c)); }
    void set_material(const PexaFARGBColor&, const PexaFARGBColor&, const PexaFARGBColor&, const PexaFARGBColor&,
                      float) override
    {
        log("set_material");
    }
    void set_blend(pxt_Blend b) override { log("set_blend(" + num(b) + ")"); }
    void set_blend_func(pxt_BlendFunc s, pxt_BlendFunc d) override
    {
        log("set_blend_func(" + num(s) + "," + num(d) + ")");
    }
    void set_blend_func_separate(pxt_BlendFunc a, pxt_BlendFunc b, pxt_BlendFunc c, pxt_BlendFunc d) override
    {
        log("set_blend_func_separate(" + num(a) + "," + num(b) + "," + num(c) + "," + num(d) + ")");
    }
    void set_blend_equation(pxt_BlendEquation e) override { log("set_blend_equation(" + num(e) + ")"); }
    void set_override_material_fill_mode(bool o) override { log("set_override_material_fill_mode(" + num(o) + ")"); }
    void set_fill_mode(pxt_FillMode m) override { log("set_fill_mode(" + num(m) + ")"); }
    void set_shade_mode(pxt_ShadeMode m) override { log("set_shade_mode(" + num(m) + ")"); }
    void enable_faceculling() override { log("enable_faceculling"); }
    void disable_faceculling() override { log("disable_faceculling"); }
    // Tells a canvas from none, but not which canvas it was.
    void set_texture(PexaCanvas* c) override { log(c ? "set_texture(canvas)" : "set_texture(null)"); }
    void set_extra_texture_passes(PexaExtraTexturePassSet* p) override
    {
        // Null and an empty set stay distinct: "(null)" against "(0)".
        log(p ? "set_extra_texture_passes(" + num(long(p->size())) + ")" : "set_extra_texture_passes(null)");
    }
    long get_max_texture_passes() override { return 4; }
    void set_texture_address_mode(pxt_TextureAddressMode m) override { log("set_texture_address_mode(" + num(m) + ")"); }
    void set_texture_color_operation(pxt_TextureColorOperation o) override
    {
        log("set_texture_color_operation(" + num(o) + ")");
    }
    void draw(std::vector<PexaRenderVertex>& v, pxt_RenderDrawMode m) override
    {
        // Logs the number of vertices and the draw mode. The vertices themselves are not kept.
        log("draw(" + num(long(v.size())) + "," + num(m) + ")");
    }
    void draw_surface(PexaCanvas*, float x, float y, float z, float w, float h, const PexaFARGBColor& c,
                      const PexaFARGBColor&) override
    {
        // Added together with the log entry, so the nth colour belongs to the nth draw_surface.
        // The second colour is ignored.
        surface_colors.push_back(c);
        log("draw_surface(" + fnum(x) + "," + fnum(y) + "," + fnum(z) + "," + fnum(w) + "," + fnum(h) + ")");
    }
    void start_surface_quad(PexaCanvas*) override { log("start_surface_quad"); }
    void end_surface_quad() override { log("end_surface_quad"); }
    void draw_surface_quad(Pexa3DPoint&, Pexa3DPoint&, Pexa3DPoint&, Pexa3DPoint&, const PexaFARGBColor&,
                           const PexaFARGBColor&) override
    {
        log("draw_surface_quad");
    }
    // Draws the polygons of the pass asked for, like the render port: the first pass
    // skips blended materials and reports them.
    void draw_shape(Pexa3DShape* shape, bool& second_pass, PexaRendererOverrideVertexList* override_list) override
    {
        // second_pass is both input and output, so the requested pass has to be logged before the
        // flag is overwritten below.
        log(std::string("draw_shape(") + (second_pass ? "second" : "first") + ")");
        override_given = override_list != nullptr;
        // Copied, or reset to an empty list when none is given, so that the list of an earlier
        // shape does not linger.
        last_override = override_list ? *override_list : PexaRendererOverrideVertexList{};
        shape_lock_count = shape->lock_count;
        shape_lock_flags = shape->lock_flags;
        if (second_pass)
        {
            // After the second pass nothing remains, and clearing the flag tells the caller that
            // no further pass is wanted.
            second_pass = false;
            return;
        }
        // The flag is false on entry to the first pass and becomes true if at least one polygon
        // has a blended material. Polygons without a material don't count.
        for (auto const& p : shape->polygons)
            if (p.material && (p.material->flags & pxmatf_Blended))
                second_pass = true;
    }
    void start_picking(unsigned long n) override { log("start_picking(" + num(long(n)) + ")"); }
    std::vector<PexaPickHit>* end_picking() override
    {
        log("end_picking");
        // Points to the member, so it stays valid as long as the recorder lives. The hits are
        // handed out again at each call until the test changes them.
        return &hits;
    }
    void set_picking_id(unsigned long id) override { log("set_picking_id(" + num(long(id)) + ")"); }
    PexaPickRequest* get_pick_mode() override { return pick; }
    void flush_pipeline() override { log("flush_pipeline"); }
    void enable_fog(bool e) override { log("enable_fog(" + num(e) + ")"); }
    void set_fog_density(float) override { log("set_fog_density"); }
    void set_fog_color(const PexaFARGBColor&) override { log("set_fog_color"); }
    void set_fog_range(float, float) override { log("set_fog_range"); }
    void enable_texture_persp(bool e) override { log("enable_texture_persp(" + num(e) + ")"); }
    void enable_override_viewport_bounds(const PexaRect& r) override { log("enable_override_viewport_bounds" + rect(&r)); }
    void disable_override_viewport_bounds() override { log("disable_override_viewport_bounds"); }

private:
    void log(std::string s) { calls.push_back(std::move(s)); }
    // Takes a long, so flags print as 0 or 1 and enumerations as their value.
    static std::string num(long v) { return std::to_string(v); }
    static std::string fnum(float v)
    {
        char b[32];
        // %g writes up to six significant digits and drops trailing zeros, so 1.0 becomes "1" and
        // 0.2f becomes "0.2" despite its inexact binary value.
        std::snprintf(b, sizeof b, "%g", double(v));
        return b;
    }
    static std::string color(PexaFARGBColor const& c)
    {
        return "(" + fnum(c.red) + "," + fnum(c.green) + "," + fnum(c.blue) + "," + fnum(c.alpha) + ")";
    }
    static std::string rect(PexaRect const* r)
    {
        // Some calls pass an optional rectangle, and its absence must show in the log.
        if (!r)
            return "(null)";
        return "(" + num(r->left) + "," + num(r->top) + "," + num(r->right) + "," + num(r->bottom) + ")";
    }
};
