// OpenGL render targets: first-render preparation, texture sizes, and the
// order in which a target frees its textures and announces its end.
#include "GLTestSupport.h"

#include <string>

#include "PexaRenderer.h"
#include "PexaViewPort.h"
#include <memory>
#include <utility>
#include <vector>

// The target reads its limits from the OpenGL context during the first prepared render and keeps
// them in its own fields. Of the eight units the context offers it takes four.
TEST_F(GLPortTest, FirstRenderReadsTheContextOnce)
{
    // llvmpipe offers eight units and rectangle textures.
    EXPECT_EQ(target->max_texture_units, 4);
    EXPECT_TRUE(target->rectangle_textures);
    EXPECT_FALSE(target->first_render);
    // These values differ from what the context gave (4 and true), so a second read of the context
    // would overwrite them and show up in the checks below.
    target->max_texture_units = 2;
    target->rectangle_textures = false;
    target->prepare_first_render();
    EXPECT_EQ(target->max_texture_units, 2) << "not prepared twice";
    EXPECT_FALSE(target->rectangle_textures);
    // The port takes its pass count from the target's field, so the changed 2 shows here too.
    EXPECT_EQ(port()->get_max_texture_passes(), 2);
    EXPECT_EQ(target->engine_id, 3);
    // A fresh target starts unprepared.
    PexaPureGLRenderTarget other(gl.get());
    EXPECT_TRUE(other.first_render);
    // Construction alone makes one port and enters it in the list; no context has to be entered
    // for that.
    EXPECT_EQ(other.ports.size(), 1u);
    EXPECT_EQ(other.ports.front(), other.port);
}

TEST_F(GLPortTest, TextureSizesAreRoundedUpToPowersOfTwoWithinTheMaximum)
{
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    ASSERT_GE(max_size, 4096);
    const long max = max_size;
    struct Case
    {
        long w, h, want_w, want_h;
    };
    // Each side is handled on its own: 300 rises to 512 and 200 to 256, while a power of two stays
    // as it is. A side beyond the maximum ends at the maximum, so 3 * max becomes max, and zero or
    // negative sides become 1.
    const Case cases[] = {
        {300, 200, 512, 256},
        {256, 256, 256, 256},
        {1, 1, 1, 1},
        {max + 904, 10, max, 16},
        {5000, 3 * max, 8192, max},
        {0, -5, 1, 1},
    };
    for (const Case& c : cases)
    {
        // The sizes are passed by reference and changed in place, so each case works on copies.
        long w = c.w;
        long h = c.h;
        target->check_texture_size(w, h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.want_w, c.want_h)) << c.w << " x " << c.h;
    }
}

namespace
{
// Records the messages and whether the texture was still alive at each.
struct DeletionLog : PexaListener
{
    unsigned texture = 0;
    std::vector<std::pair<long, bool>> heard;
    void listen_to_message(long message, void*) override
    {
        // The texture is looked up while the message is being delivered, so the log shows the
        // order of freeing and announcing, not just the end state. glIsTexture needs a current
        // context for this.
        heard.emplace_back(message, glIsTexture(texture) == GL_TRUE);
    }
};
} // namespace

TEST_F(GLPortTest, DeletingATargetFreesItsTexturesBeforeAnnouncingIt)
{
    PexaCanvas canvas;
    fill_canvas(canvas, 8, 8, Rgba{1, 2, 3, 255}, true);
    // Asking for the canvas's texture creates it and links it to the canvas; the link is what
    // canvas.slaves is checked for at the end.
    PexaGLCanvas* slave = port()->find_canvas_texture(&canvas, 5, 5);
    ASSERT_NE(slave, nullptr);
    DeletionLog log;
    // The name is copied as a plain number because the slave itself does not outlive the target.
    log.texture = slave->texture_name;
    // One log listens to both the target and its port, so their messages land in a single list in
    // the order sent.
    target->addlistener(&log);
    port()->addlistener(&log);
    port()->end_render();
    target.reset();
    // False in the first pair already proves the texture was gone before anything was announced.
    const std::vector<std::pair<long, bool>> expected{
        {kPexaMsgRenderTargetDeleted, false}, {kPexaMsgRenderPortDeleted, false}, {kPexaMsgEngineDeleted, false}};
    EXPECT_EQ(log.heard, expected);
    EXPECT_TRUE(canvas.slaves.empty());
}

namespace
{
// A viewport that records what the target hands it.
class RecordingViewPort : public PexaViewPort
{
public:
    void render_viewport(PexaRendererInterface* renderer) override
    {
        seen_renderer = renderer;
        // The request and the pick mode are copied during the render, because the target clears
        // both once the pick is over.
        seen_pick_request = pick_request;
        seen_pick_mode = renderer->get_pick_mode();
        ++renders;
        PexaRect view{};
        renderer->get_view_bounds(view);
        seen_bounds = view;
        // Draw a little so the pick has a hit.
        renderer->start_picking(1);
        renderer->set_picking_id(4);
        std::vector<PexaRenderVertex> v(3);
        v[1].point = Pexa3DPoint(1, 0, 0);
        v[2].point = Pexa3DPoint(0, 1, 0);
        renderer->draw(v, pxdraw_Triangles);
        hits = renderer->end_picking()->size();
    }
    bool analyze_picking_result(PexaPickRequest& request) override
    {
        analysed = &request;
        // Records whether the target had already taken its request back when it asked for the
        // analysis.
        pick_request_at_analysis = pick_request;
        return true;
    }

    PexaRendererInterface* seen_renderer = nullptr;
    PexaPickRequest* seen_pick_request = nullptr;
    PexaPickRequest* seen_pick_mode = nullptr;
    PexaPickRequest* analysed = nullptr;
    // Starts as a non-null marker that is never dereferenced, so a null found later can only have
    // been written by analyze_picking_result.
    PexaPickRequest* pick_request_at_analysis = reinterpret_cast<PexaPickRequest*>(1);
    PexaRect seen_bounds{};
    size_t hits = 0;
    int renders = 0;
};

// A port whose frame never starts (its window would be off screen).
class OffScreenPort : public PexaGLRenderPort
{
public:
    using PexaGLRenderPort::PexaGLRenderPort;
    bool begin_render() override { return false; }
};
} // namespace

TEST_F(GLPortTest, RenderAndPickAViewportThroughTheTargetsPort)
{
    port()->end_render();
    RecordingViewPort viewport;
    viewport.bounds = PexaRect{0, 0, 32, 16};
    // The fixture has entered the context before, so the render is measured against this count.
    const int entered = gl->entered;
    target->render_viewport(&viewport);
    EXPECT_EQ(viewport.renders, 1);
    EXPECT_EQ(viewport.seen_renderer, static_cast<PexaRendererInterface*>(port()));
    EXPECT_EQ(viewport.seen_pick_mode, nullptr);
    EXPECT_EQ(viewport.seen_bounds.right, 32);
    EXPECT_EQ(viewport.seen_bounds.bottom, 16);
    EXPECT_EQ(gl->entered, entered + 1);
    // Equal counts mean that every entry into the context has been paired with an exit.
    EXPECT_EQ(gl->exited, gl->entered);
    EXPECT_EQ(viewport.analysed, nullptr);

    PexaPickRequest request;
    target->pick_viewport(&viewport, &request);
    EXPECT_EQ(viewport.renders, 2);
    EXPECT_EQ(viewport.seen_pick_request, &request);
    EXPECT_EQ(viewport.seen_pick_mode, &request);
    EXPECT_EQ(viewport.hits, 1u);
    EXPECT_EQ(viewport.analysed, &request);
    // The viewport's request is cleared before the analysis, which gets the request as its
    // argument instead.
    EXPECT_EQ(viewport.pick_request_at_analysis, nullptr);
    EXPECT_EQ(viewport.pick_request, nullptr);
    EXPECT_EQ(target->get_pick_mode(), nullptr);
    EXPECT_EQ(gl->exited, gl->entered);
    EXPECT_FALSE(port()->clipping_on);
    // Opens a frame again, since the test closed the one it was given.
    ASSERT_TRUE(port()->begin_render());
}

TEST_F(GLPortTest, APickWhoseFrameCannotStartStillClearsTheRequest)
{
    port()->end_render();
    delete target->port;
    target->port = new OffScreenPort(target.get());
    RecordingViewPort viewport;
    PexaPickRequest request;
    target->pick_viewport(&viewport, &request);
    EXPECT_EQ(viewport.renders, 0);
    EXPECT_EQ(viewport.pick_request, nullptr);
    EXPECT_EQ(target->get_pick_mode(), nullptr);
    // The analysis is still called although nothing was rendered, so a viewport must cope with a
    // request that has no hits.
    EXPECT_EQ(viewport.analysed, &request);
    EXPECT_EQ(gl->exited, gl->entered);
    target->render_viewport(&viewport);
    EXPECT_EQ(viewport.renders, 0);
    target.reset();
}

namespace
{
// Draws into whatever port asks it to, as a viewport of an engine window would.
struct PortClient : PexaListener
{
    int draws = 0;
    void listen_to_message(long message, void* parameter) override
    {
        // Only the draw message carries a renderer as its parameter; the cast below would be wrong
        // for others.
        if (message != kPexaMsgRenderPortDraw)
            return;
        ++draws;
        static_cast<PexaRendererInterface*>(parameter)->clear_all_buffers(rgba(0, 1, 0));
    }
};
} // namespace

TEST_F(GLPortTest, TheRendererPathRendersEveryPortOfAGLTarget)
{
    port()->end_render();
    PexaBroadcaster clock;
    PexaRenderer renderer(nullptr, &clock);
    auto* gl_target = new PexaGLRenderTarget(&renderer);
    EXPECT_EQ(gl_target->engine_id, 3);
    EXPECT_EQ(gl_target->get_pick_mode(), nullptr);
    PexaRect bounds{0, 0, W, H};
    PexaRenderPort* first = gl_target->new_port();
    first->set_bounds(bounds);
    PortClient client;
    first->addlistener(&client);
    // The request travels from the clock through the renderer to the target, whose port then sends
    // its listener the draw message.
    clock.broadcast_message(kPexaMsgRenderRequest, nullptr);
    EXPECT_EQ(client.draws, 1);
    EXPECT_FALSE(gl_target->first_render);
    EXPECT_TRUE(near_rgba(pixel(3, 3), Rgba{0, 255, 0, 255}));
    PexaRect screen{};
    EXPECT_FALSE(gl_target->get_video_bounds(screen));
    ASSERT_TRUE(port()->begin_render());
}

TEST(GLTargetContexts, ATargetDeletesItsTexturesInItsOwnContextWhileAnotherIsCurrent)
{
    // Two contexts that share nothing hand out the same texture names. The
    // first target goes while the second context is current: its textures
    // must die in the first context and leave the second's alone.
    VexaloHeadlessGLContext first_context(16, 16);
    VexaloHeadlessGLContext second_context(16, 16);
    ASSERT_TRUE(first_context.is_valid()) << first_context.error_text();
    ASSERT_TRUE(second_context.is_valid()) << second_context.error_text();
    PexaCanvas red;
    PexaCanvas blue;
    fill_canvas(red, 8, 8, Rgba{255, 0, 0, 255}, true);
    fill_canvas(blue, 8, 8, Rgba{0, 0, 255, 255}, true);
    // Held by pointer so that it can be destroyed mid-test. Contexts and canvases are declared
    // before both targets and therefore outlive them.
    auto first = std::make_unique<PexaPureGLRenderTarget>(&first_context);
    PexaPureGLRenderTarget second(&second_context);

    first->enter_context();
    first->prepare_first_render();
    const PexaGLCanvas* red_texture = first->port->find_canvas_texture(&red, pxglc_Single, 0);
    // From here on the second context is current, and it still is when the first target is
    // destroyed.
    second.enter_context();
    second.prepare_first_render();
    const PexaGLCanvas* blue_texture = second.port->find_canvas_texture(&blue, pxglc_Single, 0);
    ASSERT_NE(red_texture, nullptr);
    ASSERT_NE(blue_texture, nullptr);
    const unsigned name = blue_texture->texture_name;
    // The clash of names is what gives the test its force: with different names, a delete in the
    // wrong context would go unnoticed.
    ASSERT_EQ(red_texture->texture_name, name) << "the contexts should hand out the same first name";

    first.reset();
    EXPECT_TRUE(red.slaves.empty());

    // Set explicitly, so the checks do not depend on which context the destruction left current.
    second_context.make_current();
    EXPECT_TRUE(glIsTexture(name));
    std::vector<uint8_t> texels(8 * 8 * 4);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // A blue first texel shows that the second texture kept its contents as well as its name.
    EXPECT_EQ((Rgba{texels[0], texels[1], texels[2], texels[3]}), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The same name must be dead here, which shows that the delete reached the first context.
    first_context.make_current();
    EXPECT_FALSE(glIsTexture(name));
}
