// The catalogue's GLSL filters run by the GPU player canvas in headless
// OpenGL, read back and compared with per-pixel models (within 1 per
// channel). The source image is 16 x 8, asymmetric, with alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "GPUCanvasTestSupport.h"
#include "GPUFilterTestSupport.h"
#include "Ky3GLSLFilter.h"
#include "Ky3PlayerCanvas.h"
#include "Ky3PlayerUniversalFilterManager.h"
#include "Ky3PureFPixCoreImage.h"
#include "Ky3PurePixelFilterList.h"
#include "Ky3PureRenderingContextInfo.h"
#include "PexaCanvas.h"

namespace {

// The source, the canvas and the view all take this size. The channel values in sourceImage and
// the pixel limits in the crop model are worked out for 16 x 8, so a change here means working
// those out again.
constexpr int W = 16;
constexpr int H = 8;

// Straight colour, channels 0 to 1.
struct Colour {
    double r = 0, g = 0, b = 0, a = 0;
};

// Words are ARGB with alpha in the top byte. The shift by 24 needs no mask because the word is
// unsigned.
Colour unpack(uint32_t w)
{
    return {((w >> 16) & 255) / 255.0, ((w >> 8) & 255) / 255.0, (w & 255) / 255.0, (w >> 24) / 255.0};
}

uint32_t pack(const Colour& c)
{
    // The clamp comes before the rounding, so a model that overshoots saturates instead of
    // spilling into the next channel's bits. For example, 0.5 becomes 127.5 and rounds to 128.
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Rows top first; no two pixels alike, a few translucent ones.
std::vector<uint32_t> sourceImage()
{
    std::vector<uint32_t> words;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t a = (x + y) % 5 == 0 ? 0x80u : 0xffu;
            // Red tells the column and green the row, so a shifted or flipped image can't match.
            // Pixel (1, 2) has red 24, green 68, blue 65 and full alpha: 0xff184441. The highest
            // red is 15 * 16 + 8 = 248; a 17th column would give 264 and run into the alpha byte.
            words.push_back(a << 24 | uint32_t(x * 16 + 8) << 16 | uint32_t(y * 32 + 4) << 8 | uint32_t((x * 7 + y * 29) % 256));
        }
    return words;
}

using Model = std::function<Colour(int x, int y)>;  // x from the left, y from the top

// Asks the model in the same order in which run reads the canvas, so equal indices mean the same
// pixel.
std::vector<uint32_t> modelled(const Model& model)
{
    std::vector<uint32_t> words;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            words.push_back(pack(model(x, y)));
    return words;
}

// Each channel within 1; the first mismatches are named.
void expectNear(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected)
{
    // Guards the indexing below: run answers an empty vector when the canvas has no valid pixels.
    // The assertion leaves only this function, and the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    int reported = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        bool near = true;
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = static_cast<int>((actual[i] >> shift) & 255), e = static_cast<int>((expected[i] >> shift) & 255);
            near = near && std::abs(a - e) <= 1;
        }
        // The counter moves only on a mismatch, so at most six pixels are printed for each
        // comparison. By then the test has failed, whatever the rest hold.
        if (!near && reported++ < 6) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%d, %d): %08x, expected %08x", static_cast<int>(i % W),
                          static_cast<int>(i / W), actual[i], expected[i]);
            ADD_FAILURE() << text;
        }
    }
}

// The source's straight colour, premultiplied, sampled between texel
// centres at a point of image space (y up), transparent outside.
Colour sampled(const std::vector<uint32_t>& image, double px, double py)
{
    // Texel centres lie at half units, and y is turned over because the rows are stored top first.
    // The point (0.5, 7.5) gives (0, 0), exactly the top left pixel; (1, 7.5) gives gx = 0.5, an
    // even mix of the first two pixels of that row.
    const double gx = px - 0.5, gy = (H - py) - 0.5;
    // floor rather than a cast: a cast would round -0.5 to 0 and take a neighbour outside the
    // image for an edge pixel.
    const double fx = std::floor(gx), fy = std::floor(gy);
    const double tx = gx - fx, ty = gy - fy;
    auto texel = [&](double cx, double cy) {
        const int x = static_cast<int>(cx), y = static_cast<int>(cy);
        // Neighbours outside count as transparent, so a sample near the border fades in alpha
        // instead of repeating the edge.
        if (cx < 0 || cy < 0 || x >= W || y >= H)
            return Colour{};
        Colour c = unpack(image[static_cast<std::size_t>(y * W + x)]);
        // Weighted by alpha before mixing, so that a transparent neighbour adds no colour of its
        // own. The division at the end turns the mix back into straight colour.
        return Colour{c.r * c.a, c.g * c.a, c.b * c.a, c.a};
    };
    auto mix = [](const Colour& a, const Colour& b, double t) {
        return Colour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
    };
    const Colour low = mix(texel(fx, fy), texel(fx + 1, fy), tx);
    const Colour high = mix(texel(fx, fy + 1), texel(fx + 1, fy + 1), tx);
    const Colour p = mix(low, high, ty);
    // Where nothing is covered there is no alpha to divide by.
    if (p.a <= 0)
        return {};
    return {p.r / p.a, p.g / p.a, p.b / p.a, p.a};
}

// Saturation scales the distance from the luma, brightness is added, and contrast then scales the
// distance from 0.5. The luma is taken before the loop because the loop overwrites the channels it
// is made of. A grey of 0.5 with (0.5, 0.2, 1.75) becomes 0.7 and then 0.2 * 1.75 + 0.5 = 0.85.
Colour colourControls(Colour c, double saturation, double brightness, double contrast)
{
    const double luma = 0.2125 * c.r + 0.7154 * c.g + 0.0721 * c.b;
    for (double* v : {&c.r, &c.g, &c.b}) {
        const double s = luma + (*v - luma) * saturation + brightness;
        *v = std::clamp((s - 0.5) * contrast + 0.5, 0.0, 1.0);
    }
    return c;
}

// Only the luma of the input survives, so a second tint works on the grey value of the first one's
// result. The model with two tints packs and unpacks between the calls, which rounds the first
// result to bytes.
Colour tint(Colour c, double r, double g, double b)
{
    const double luma = 0.2125 * c.r + 0.7154 * c.g + 0.0721 * c.b;
    return {luma * r, luma * g, luma * b, c.a};
}

// Holds a GL setup and a filled filter catalogue for one test. A test may call run repeatedly: the
// source is filled again, the list rebuilt and the canvas replaced each time.
class GLSLFilters : public ::testing::Test {
protected:
    GLSLFilters() : gl(W, H), drawing(W, H, gl.viewTarget.get())
    {
        Ky3PurePythonLock lock;
        gpufiltertest::buildCatalogue(nullptr);
    }
    ~GLSLFilters() override
    {
        // The canvas and the list go before the context is released and before the buffers are
        // counted: the count of 0 below shows that the canvas gave back what it had taken.
        canvas.reset();
        list.reset();
        Ky3GLSLFilterCatalogue::releaseContext(&gl.sharedHandle);
        EXPECT_EQ(Ky3PBuffer::allocatedCount(), 0u);
        EXPECT_EQ(gl.errors(), 0u);
        Ky3PurePythonLock lock;
        gpufiltertest::emptyCatalogue();
    }
    // The filters of a Python list run over image; the read-back, rows top
    // first.
    std::vector<uint32_t> run(const std::string& filters, const std::vector<uint32_t>& image = sourceImage())
    {
        source.set_flags(pxc_CanvasARGB);
        source.create(W, H, nullptr, 1);
        source.lock(kPexaLockWrite);
        // Rows are stepped by row_pixels, which need not equal the width, while the vector is
        // packed at W words a row.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                source.pixels[y * source.row_pixels + x] = image[static_cast<std::size_t>(y * W + x)];
        source.unlock();
        {
            // The lock covers both the evaluation and the build. As d is declared after it, d is
            // destroyed while the lock is still held.
            Ky3PurePythonLock lock;
            filtertest::Ref d(filtertest::eval(filters));
            list->build(d.get());
        }
        // A new canvas for each run, so no result of an earlier filter list can be taken for this
        // one's.
        canvas = std::make_unique<Ky3PlayerCanvas>();
        bool changed = false;
        canvas->applyFilters(true, changed, list.get(), &source, true, false);
        gl.view.make_current();
        std::vector<uint32_t> words;
        // A canvas without valid pixels yields an empty vector, which the callers' size checks
        // report as a failure.
        if (!canvas->pixelsValid)
            return words;
        canvas->lock(kPexaLockRead);
        for (int y = 0; y < canvas->height; ++y)
            for (int x = 0; x < canvas->width; ++x)
                words.push_back(canvas->pixels[y * canvas->row_pixels + x]);
        canvas->unlock();
        return words;
    }

    // Declared before drawing, whose constructor takes the view target from it, and so destroyed
    // after it.
    gputest::SharedGL gl;
    Ky3PureRenderingContextInfo::Scope drawing;
    PexaCanvas source;
    std::unique_ptr<Ky3PurePixelFilterList> list = std::make_unique<Ky3PurePixelFilterList>();
    std::unique_ptr<Ky3PlayerCanvas> canvas;
};

}  // namespace

TEST_F(GLSLFilters, EveryCatalogueFilterBuildsAndRuns)
{
    ASSERT_TRUE(gl.valid());
    // With an empty catalogue the loop below would pass without testing anything.
    ASSERT_FALSE(Ky3PlayerUniversalFilterManager::freeframes.empty());
    for (const Ky3PlayerUniversalFilter& entry : Ky3PlayerUniversalFilterManager::freeframes) {
        SCOPED_TRACE(entry.name);
        std::unique_ptr<Ky3PureFPixCoreImage> filter;
        {
            Ky3PurePythonLock lock;
            filtertest::Ref d(filtertest::eval("{'FILTER': '" + entry.name + "'}"));
            filter = std::make_unique<Ky3PureFPixCoreImage>(d.get());
        }
        // buildGPU is called here directly and not through a canvas, so the test enters the shared
        // context itself and leaves it again before run.
        gl.sharedHandle.enter_context();
        EXPECT_TRUE(filter->buildGPU());
        gl.sharedHandle.exit_context();
        EXPECT_EQ(filter->isSource(), entry.pluginType == 1);
        // Only the number of words is checked, 16 * 8 = 128: each filter must lead to a full
        // read-back. What the pixels hold is the subject of the other tests.
        EXPECT_EQ(run("[{'FILTER': '" + entry.name + "'}]").size(), static_cast<std::size_t>(W * H));
        EXPECT_EQ(gl.errors(), 0u);
    }
}

// Identities of filters that move pixels: the image reads back as it was,
// so rows and image space run the right way.
TEST_F(GLSLFilters, IdentitiesReadBackTheImageUnchanged)
{
    ASSERT_TRUE(gl.valid());
    // The last entry chains two filters at neutral settings, color controls left at their defaults
    // and a twirl slider at 0.5, so the image must also survive two passes.
    const char* identities[] = {
        "[{'FILTER': '(CI) Affine Transform', 'PARAMETERS': {'Transform X': '0', 'Transform ROTATE': '0'}}]",
        "[{'FILTER': '(CI) Four Corner Perspective', 'PARAMETERS': {'Top Left X': 0, 'Top Left Y': 0, "
        "'Top Right X': 1, 'Top Right Y': 0, 'Bottom Right X': 1, 'Bottom Right Y': 1, 'Bottom Left X': 0, "
        "'Bottom Left Y': 1}}]",
        "[{'FILTER': '(CI) Crop', 'PARAMETERS': {'Rectangle X1': 0}}]",
        "[{'FILTER': '(CI) Color Controls'}, {'FILTER': '(CI) Twirl', 'PARAMETERS': {'Angle': 0.5}}]",
    };
    for (const char* filters : identities) {
        SCOPED_TRACE(filters);
        expectNear(run(filters), sourceImage());
    }
}

TEST_F(GLSLFilters, FiltersFollowTheirModels)
{
    ASSERT_TRUE(gl.valid());
    const std::vector<uint32_t> image = sourceImage();
    // The models hold image by reference, so it has to outlive the cases.
    auto at = [&](int x, int y) { return unpack(image[static_cast<std::size_t>(y * W + x)]); };
    struct Case {
        const char* filters;
        Model model;
    };
    // The first case's sliders run linearly over the ranges named: 0.25 gives saturation 0.5, 0.6
    // gives brightness 0.2, and 0.4 gives contrast 0.25 + 0.4 * 3.75 = 1.75.
    const Case cases[] = {
        // Saturation 0 to 2, brightness -1 to 1, contrast 0.25 to 4.
        {"[{'FILTER': '(CI) Color Controls', 'PARAMETERS': {'Saturation': 0.25, 'Brightness': 0.6, 'Contrast': 0.4}}]",
         [&](int x, int y) { return colourControls(at(x, y), 0.5, 0.2, 1.75); }},
        // The rectangle from a quarter to three quarters across, a quarter to
        // half down.
        {"[{'FILTER': '(CI) Crop', 'PARAMETERS': {'Rectangle X1': 0.25, 'Rectangle Y1': 0.25, 'Rectangle X2': 0.75, "
         "'Rectangle Y2': 0.5}}]",
         [&](int x, int y) { return x >= 4 && x < 12 && y >= 2 && y < 4 ? at(x, y) : Colour{}; }},
        // Points are moved by (2, -8), scaled by (0.5, 2), then turned a
        // quarter to the left about the origin (bottom left).
        {"[{'FILTER': '(CI) Affine Transform', 'PARAMETERS': {'Transform X': '2', 'Transform Y': '-8', "
         "'Transform SCALE X': '0.5', 'Transform SCALE Y': '2', 'Transform ROTATE': '90'}}]",
         [&](int x, int y) {
             // The model goes backwards, from an output pixel's centre (y up) to the source point.
             // Forwards, (x, y) goes to ((x + 2) * 0.5, (y - 8) * 2) and then, turned, to (-(y -
             // 8) * 2, (x + 2) * 0.5). Solved for the source, x = qy / 0.5 - 2 and y = 8 - qx / 2.
             const double qx = x + 0.5, qy = H - (y + 0.5);
             return sampled(image, qy / 0.5 - 2, -qx / 2 + 8);
         }},
        // A generator laid over the image: half-transparent red on the left
        // to half-transparent blue on the right.
        {"[{'FILTER': '(CI) Linear Gradient', 'PARAMETERS': {'Point 0 X': 0, 'Point 0 Y': 0.5, 'Point 1 X': 1, "
         "'Point 1 Y': 0.5, 'Color 0 R': 1, 'Color 0 G': 0, 'Color 0 B': 0, 'Color 0 A': 0.5, 'Color 1 R': 0, "
         "'Color 1 G': 0, 'Color 1 B': 1, 'Color 1 A': 0.5}}]",
         [&](int x, int y) {
             // Taken at the pixel's centre, so the ends of the gradient are not quite reached: t
             // runs from 0.03125 to 0.96875.
             const double t = (x + 0.5) / W;
             const Colour s{1 - t, 0, t, 0.5};
             const Colour d = at(x, y);
             // The image's alpha enters only the alpha channel; the colours are weighted by the
             // generator's alpha alone. An opaque pixel stays opaque, 0.5 + 1 * 0.5.
             return Colour{s.r * s.a + d.r * (1 - s.a), s.g * s.a + d.g * (1 - s.a), s.b * s.a + d.b * (1 - s.a),
                           s.a + d.a * (1 - s.a)};
         }},
        // Two filters of one kind each take their own values: the second
        // one's colour given in part takes the defaults, not the first's.
        {"[{'FILTER': '(CI) Monochrome Tint', 'PARAMETERS': {'Color R': 1, 'Color G': 0.25, 'Color B': 0}}, "
         "{'FILTER': '(CI) Monochrome Tint', 'PARAMETERS': {'Color G': 1}}]",
         [&](int x, int y) { return tint(unpack(pack(tint(at(x, y), 1, 0.25, 0))), 0.6, 1, 0.3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters);
        expectNear(run(c.filters), modelled(c.model));
    }
}

TEST_F(GLSLFilters, TheChainStopsAtTheFirstFilterThatCannotBeBuiltAndKeepsTheEarlierOnes)
{
    ASSERT_TRUE(gl.valid());
    const std::vector<uint32_t> image = sourceImage();
    const Model inverted = [&](int x, int y) {
        const Colour c = unpack(image[y * W + x]);
        return Colour{1 - c.r, 1 - c.g, 1 - c.b, c.a};
    };
    struct Case {
        const char* filters;
        Model model;
    };
    // In the first two cases the entry in the middle cannot be built. If it were merely skipped,
    // the two inversions would cancel out and give the source back, so a single inversion shows
    // that the third filter did not run.
    const Case cases[] = {
        {"[{'FILTER': '(CI) Invert'}, {'FILTER': '(CI) Missing'}, {'FILTER': '(CI) Invert'}]", inverted},
        {"[{'FILTER': '(CI) Invert'}, {'FILTER': '(CI)'}, {'FILTER': '(CI) Invert'}]", inverted},
        {"[{'FILTER': '(CI) Invert', 'PARAMETERS': {'Invert Alpha': 1}}]",
         [&](int x, int y) {
             // Opaque pixels end with alpha 0 yet must keep their inverted colour, since
             // expectNear compares all four bytes: 0xff184441 becomes 0x00e7bbbe.
             const Colour c = unpack(image[y * W + x]);
             return Colour{1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
         }},
        {"[{'FILTER': '(CI) Invert'}, {'FILTER': '(CI) Invert'}, {'FILTER': '(CI) Invert'}]", inverted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters);
        expectNear(run(c.filters), modelled(c.model));
    }
}

TEST_F(GLSLFilters, ABlurOfOneColourKeepsItsColourAndAlpha)
{
    ASSERT_TRUE(gl.valid());
    // With every pixel alike, a blur whose weights sum to 1 changes nothing. Weights that sum to
    // something else, or transparency drawn in from beyond the border, would show as a changed
    // colour or alpha.
    const std::vector<uint32_t> flat(W * H, 0x80336699u);
    expectNear(run("[{'FILTER': '(CI) Gaussian Blur', 'PARAMETERS': {'Radius': 0.05}}]", flat), flat);
}
