// OpenGL render targets: first-render preparation, texture sizes, and the
// order in which a target frees its textures and announces its end.
#include "GLTestSupport.h"

#include <string>
#include <utility>

TEST_F(GLPortTest, FirstRenderReadsTheContextOnce)
{
    // llvmpipe offers eight units and rectangle textures.
    EXPECT_EQ(target->max_texture_units, 4);
    EXPECT_TRUE(target->rectangle_textures);
    EXPECT_FALSE(target->first_render);
    target->max_texture_units = 2;
    target->rectangle_textures = false;
    target->prepare_first_render();
    EXPECT_EQ(target->max_texture_units, 2) << "not prepared twice";
    EXPECT_FALSE(target->rectangle_textures);
    EXPECT_EQ(port()->get_max_texture_passes(), 2);
    EXPECT_EQ(target->engine_id, 3);
    // A fresh target starts unprepared.
    HeadlessTarget other(context.get());
    EXPECT_TRUE(other.first_render);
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
        heard.emplace_back(message, glIsTexture(texture) == GL_TRUE);
    }
};
} // namespace

TEST_F(GLPortTest, DeletingATargetFreesItsTexturesBeforeAnnouncingIt)
{
    PexaCanvas canvas;
    fill_canvas(canvas, 8, 8, Rgba{1, 2, 3, 255}, true);
    PexaGLCanvas* slave = port()->find_canvas_texture(&canvas, 5, 5);
    ASSERT_NE(slave, nullptr);
    DeletionLog log;
    log.texture = slave->texture_name;
    target->addlistener(&log);
    port()->addlistener(&log);
    port()->end_render();
    target.reset();
    const std::vector<std::pair<long, bool>> expected{
        {kPexaMsgRenderTargetDeleted, false}, {kPexaMsgRenderPortDeleted, false}, {kPexaMsgEngineDeleted, false}};
    EXPECT_EQ(log.heard, expected);
    EXPECT_TRUE(canvas.slaves.empty());
}
