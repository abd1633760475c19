/*
 * Checks an off-screen OpenGL context with real GL calls: the tests clear or draw, then compare
 * what read_pixels and read_pixel bring back. GL calls act on the context current in the calling
 * thread, so tests with several contexts call make_current before each switch. GL keeps an error
 * recorded until it is asked for, so a glGetError check also covers the calls before it.
 */
#include "VexaloHeadlessGLContext.h"

#include <gtest/gtest.h>

// Has to be defined before the GL headers are read, as glext.h declares its functions only then.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

TEST(HeadlessGLContext, ClearsAndReadsBackThroughItsFrameBuffer)
{
    VexaloHeadlessGLContext context(16, 8);
    ASSERT_TRUE(context.is_valid()) << context.error_text();
    EXPECT_TRUE(context.is_current());
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Stops the test here, since strstr must not be given a null pointer.
    ASSERT_NE(version, nullptr);
    // glBegin and the matrix stack used below are gone from a core profile.
    EXPECT_NE(std::strstr(version, "Compatibility"), nullptr) << version;

    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Fixed-function drawing works: a green quad over the left half.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel, so the quad covers columns 0 to 7: x = 2 turns green and x = 12 keeps
    // the red clear colour.
    glOrtho(0, 16, 0, 8, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(8, 0);
    glVertex2f(8, 8);
    glVertex2f(0, 8);
    glEnd();

    std::vector<uint32_t> pixels = context.read_pixels();
    ASSERT_EQ(pixels.size(), 16u * 8u);
    uint8_t left[4];
    uint8_t right[4];
    context.read_pixel(2, 3, left);
    context.read_pixel(12, 3, right);
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(left[1], 255);
    EXPECT_EQ(right[0], 255);
    EXPECT_EQ(right[1], 0);
    EXPECT_EQ(right[3], 255);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
    // Rows are packed without padding: pixel (12, 3) is number 3 * 16 + 12 = 60, its red byte at
    // 240.
    EXPECT_EQ(bytes[(3 * 16 + 12) * 4 + 0], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(HeadlessGLContext, ResizeKeepsTheContextUsable)
{
    VexaloHeadlessGLContext context(4, 4);
    ASSERT_TRUE(context.is_valid()) << context.error_text();
    ASSERT_TRUE(context.resize(32, 20));
    EXPECT_EQ(context.width(), 32);
    EXPECT_EQ(context.height(), 20);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t px[4];
    // The last pixel of the new size lies far outside the old 4 by 4, so blue here shows that the
    // storage grew.
    context.read_pixel(31, 19, px);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(context.read_pixels().size(), 32u * 20u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(HeadlessGLContext, TwoContextsSwitchAndKeepTheirOwnPixels)
{
    VexaloHeadlessGLContext first(4, 4);
    VexaloHeadlessGLContext second(4, 4);
    ASSERT_TRUE(first.is_valid() && second.is_valid());
    ASSERT_TRUE(first.make_current());
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(second.make_current());
    EXPECT_FALSE(first.is_current());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(first.make_current());
    uint8_t px[4];
    // Would read 0 if both contexts drew into one frame buffer, as the second cleared to black
    // last.
    first.read_pixel(1, 1, px);
    EXPECT_EQ(px[0], 255);
    first.release_current();
    EXPECT_FALSE(first.is_current());
}

TEST(HeadlessGLContext, BadSizeIsAnErrorNotACrash)
{
    VexaloHeadlessGLContext context(0, 0);
    EXPECT_FALSE(context.is_valid());
    EXPECT_FALSE(context.error_text().empty());
    EXPECT_TRUE(context.read_pixels().empty());
    // Non-zero values show that read_pixel writes its result even without a valid context.
    uint8_t px[4] = {1, 2, 3, 4};
    context.read_pixel(0, 0, px);
    EXPECT_EQ(px[0], 0);
}

TEST(HeadlessGLContext, ASharingContextSeesTheOtherOnesTextures)
{
    VexaloHeadlessGLContext shared(1, 1);
    ASSERT_TRUE(shared.is_valid()) << shared.error_text();
    VexaloHeadlessGLContext view(4, 4, &shared);
    ASSERT_TRUE(view.is_valid()) << view.error_text();
    VexaloHeadlessGLContext alone(4, 4);
    ASSERT_TRUE(alone.is_valid()) << alone.error_text();

    ASSERT_TRUE(shared.make_current());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint32_t green = 0xff00ff00u;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &green);
    glFlush();

    ASSERT_TRUE(view.make_current());
    // A generated name counts as a texture only once it has been bound, hence the glBindTexture
    // above.
    EXPECT_TRUE(glIsTexture(texture));
    ASSERT_TRUE(alone.make_current());
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The name means nothing in the unrelated context, where deleting it would be silently
    // ignored.
    ASSERT_TRUE(shared.make_current());
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
