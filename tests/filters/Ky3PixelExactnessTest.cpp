// Every pixel kernel and built-in CPU filter against the plain loops they
// were before (ScalarReference.h), word for word: on odd sizes (one pixel,
// widths that are not a multiple of any vector width, 1080p-wide rows),
// with runs that end inside a row or beyond the rows, into a separate
// buffer and in place, over every class of parameter each one has.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Ky3DataCruncher.h"
#include "Ky3PixelFilterPool.h"
#include "Ky3PixelKernels.h"
#include "Ky3PureFPixAlphaFilters.h"
#include "Ky3PureFPixBlurFilters.h"
#include "Ky3PureFPixColourFilters.h"
#include "PixelReference.h"
#include "ScalarReference.h"

namespace {

using Image = std::vector<uint32_t>;
// Runs a kernel or filter over a buffer: count pixels, rows of w, h rows.
using Run = std::function<void(const uint32_t* source, uint32_t* destination, uint32_t count, int w, int h)>;

// The real code and its scalar counterpart with the same parameters bound in. Both take the same
// five arguments, so the comparison needs to know nothing about the kernel or filter behind them.
struct ExactCase {
    std::string name;
    Run real;
    Run reference;
};

// NaN and infinity go in as parameters raw; the reference decides what they mean, and the real
// code has to agree.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Prints six decimals, enough to tell the smallest level in use, 1e-6, from 0: it reads 0.000001.
std::string text(double x)
{
    return std::to_string(x);
}

// A filter object of class Filter, set up by setUp, run through its apply.
template <typename Filter, typename SetUp>
Run filterRun(SetUp setUp)
{
    // A new filter object is made for every run, so nothing a filter keeps from an earlier run,
    // such as values derived from its settings, can influence the next one. setUp is copied into
    // the closure and applied before apply.
    return [setUp](const uint32_t* s, uint32_t* d, uint32_t count, int w, int h) {
        Filter filter;
        setUp(filter);
        filter.apply(s, d, count, w, h);
    };
}

// Kernel calls against scalarref functions or a loop written in the case itself. Parameters go raw
// to both sides, so conversion and clamping are compared along with the pixel arithmetic.
void addKernelCases(std::vector<ExactCase>& cases)
{
    // Red, green, blue and tolerance. The last tolerance does not fit a signed 32-bit value.
    const uint32_t keys[][4] = {{0, 0, 0, 0}, {0x80, 0xFF, 0x10, 25}, {255, 255, 255, 255}, {12, 200, 40, 4000000000u}};
    for (const auto& key : keys) {
        const uint32_t r = key[0], g = key[1], b = key[2], t = key[3];
        cases.push_back({"chromaKeyToAlpha " + std::to_string(r) + "," + std::to_string(g) + "," +
                             std::to_string(b) + " tolerance " + std::to_string(t),
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             Ky3DataCruncher::chromaKeyToAlpha(r, g, b, t, s, d, n);
                         },
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             scalarref::chromaKeyToAlpha(r, g, b, t, s, d, n);
                         }});
    }
    // Types and modes beyond the enumerations write nothing.
    for (int type : {0, 1, 2, 3, 4, 7}) {
        // Type 7 and mode 3 lie outside the enumerations. In a separate buffer such a case must
        // leave the fill words, and in place the source pixels.
        for (int mode : {0, 1, 3}) {
            cases.push_back({"constantLumakeyToAlpha type " + std::to_string(type) + " mode " + std::to_string(mode),
                             [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                                 Ky3DataCruncher::constantLumakeyToAlpha(Ky3LumakeyType(type), Ky3AlphaWriteMode(mode),
                                                                         s, d, n);
                             },
                             [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                                 scalarref::constantLumakeyToAlpha(type, mode, s, d, n);
                             }});
        }
    }
    using SourceKernel = void (*)(Ky3AlphaWriteMode, const uint32_t*, uint32_t*, uint32_t);
    // The position in this table is the type number passed to the reference, so the two must stay
    // in step.
    const SourceKernel sourceKernels[] = {
        Ky3DataCruncher::constantDarkLumakeyToAlphaARGB, Ky3DataCruncher::constantLightLumakeyToAlphaARGB,
        Ky3DataCruncher::constantRedLumakeyToAlphaARGB, Ky3DataCruncher::constantGreenLumakeyToAlphaARGB,
        Ky3DataCruncher::constantBlueLumakeyToAlphaARGB};
    for (int type = 0; type < 5; ++type) {
        // These functions are entered without constantLumakeyToAlpha choosing them, so mode 2
        // tests their own handling of a mode outside the enumeration.
        for (int mode : {0, 1, 2}) {
            const SourceKernel kernel = sourceKernels[type];
            cases.push_back({"lumakey source kernel " + std::to_string(type) + " mode " + std::to_string(mode),
                             [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                                 kernel(Ky3AlphaWriteMode(mode), s, d, n);
                             },
                             [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                                 scalarref::constantLumakeyToAlpha(type, mode, s, d, n);
                             }});
        }
    }
    // The alpha filters' factors (1 .. 256), and factors of 16 bits and beyond,
    // whose products wrap as the words' arithmetic does.
    for (uint32_t k : {0u, 1u, 128u, 256u, 0xFFFFu, 0x10000u, 0x10180u, 0x1234567u, 0x80000001u}) {
        // Only the low 16 bits of the factor reach the result, because just bits 8 to 15 of the
        // product are kept. Alpha 255 times 0x10180 is 0x1007E80, which gives alpha 0x7E, the same
        // as a factor of 0x180. A vector version with 16-bit lanes must arrive at the same byte.
        // 256 leaves alpha as it is, and 128 turns 255 into 127.
        cases.push_back({"scaleAlpha " + std::to_string(k),
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             // The function is taken straight from the table of the level in use,
                             // so the case itself keeps an empty run away from it.
                             if (n > 0)
                                 Ky3PixelKernels::table().scaleAlpha(k, s, d, n);
                         },
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             for (uint32_t i = 0; i < n; ++i)
                                 d[i] = (s[i] & 0xFFFFFFu) | ((((s[i] >> 24) * k) >> 8) << 24);
                         }});
    }
    // 0xFF00FF00 has bits above the 24 colour bits, where the alpha taken from blue goes, so both
    // sides must treat them alike.
    for (uint32_t colour : {0x000000u, 0x123456u, 0xFFFFFFu, 0xFF00FF00u}) {
        cases.push_back({"colorToAlphaAndFillRGB " + std::to_string(colour),
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             Ky3DataCruncher::colorToAlphaAndFillRGB(colour, s, d, n);
                         },
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             scalarref::colorToAlphaAndFillRGB(colour, s, d, n);
                         }});
    }
    // Runs from far below to far above the useful levels, with both infinities and NaN, since
    // turning such floats into integers needs a defined result that agrees with the reference.
    const float levels[] = {-1e9f, -127.0f, -1.0f, -0.3f, 0.0f, 0.25f, 0.7f, 1.0f, 1.3f, 4.0f, 127.0f, 1e9f,
                            kNaN,  kInf,    -kInf};
    for (float level : levels) {
        cases.push_back({"saturate " + text(level),
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             Ky3DataCruncher::saturate(level, s, d, n);
                         },
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             scalarref::saturate(level, s, d, n);
                         }});
        // Contrast depends on the means of the entire run. When a run is split into parts, these
        // must still be the means of all count pixels, or the parts would differ from the
        // reference.
        cases.push_back({"contrast " + text(level),
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             Ky3DataCruncher::contrast(level, s, d, n);
                         },
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             scalarref::contrast(level, s, d, n);
                         }});
    }
    // Factors from 0 to 1, spilling ones above 1, and ones that saturate or read as 0.
    const float factors[][4] = {{1, 1, 1, 1},       {0.5f, 0.25f, 0.75f, 1},   {0, 0, 0, 0},
                                {2, 3, 1.5f, 1.1f}, {kNaN, -1, kInf, 1e20f},   {0.999f, 0.001f, 0.5f, 0.5f},
                                {200.0f / 256, 0.5f, 0.25f, 1}};
    // The four values are copied into the closures, which run after this table is gone.
    for (const auto& f : factors) {
        cases.push_back({"modulate " + text(f[0]) + "," + text(f[1]) + "," + text(f[2]) + "," + text(f[3]),
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             Ky3DataCruncher::modulate(f[0], f[1], f[2], f[3], s, d, n);
                         },
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             scalarref::modulate(f[0], f[1], f[2], f[3], s, d, n);
                         }});
    }
    // smooth, level, limit: the identity, thresholds alone, both, and values the kernel clamps.
    const int reducer[][3] = {{0, 0, 0}, {0, 255, 256}, {128, 200, 100}, {255, 0, 256}, {1, 1, 1}, {-5, 300, 400}};
    // The last row has all three settings out of range, and the raw values go to the reference as
    // well, so each side does its own clamping.
    for (const auto& p : reducer) {
        cases.push_back({"alphaNoiseReducer " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                             std::to_string(p[2]),
                         [=](const uint32_t* s, uint32_t* d, uint32_t, int w, int h) {
                             // The reducer covers w x h pixels and takes no count. On the shape 9
                             // x 5 with count 42 it therefore also handles the three words after
                             // the run; they lie in the spare words of the buffers and are
                             // compared like the rest.
                             Ky3DataCruncher::alphaNoiseReducer(s, d, w, h, p[0], p[1], p[2]);
                         },
                         [=](const uint32_t* s, uint32_t* d, uint32_t, int w, int h) {
                             scalarref::alphaNoiseReducer(s, d, w, h, p[0], p[1], p[2]);
                         }});
    }
}

void addColourFilterCases(std::vector<ExactCase>& cases)
{
    // Red, green, blue and tolerance as fractions. The third row puts NaN, infinity, a negative
    // and a value above 1 through the conversion to channel values.
    const float keys[][4] = {{0, 0, 0, 0.1f}, {0.5f, 1, 0.06f, 0.1f}, {kNaN, kInf, -1, 2}, {1, 1, 1, 0}};
    for (const auto& k : keys) {
        cases.push_back({"Ky3PureFPixChromaKey " + text(k[0]) + "," + text(k[1]) + "," + text(k[2]) + "," + text(k[3]),
                         filterRun<Ky3PureFPixChromaKey>([k](Ky3PureFPixChromaKey& f) {
                             f.red = k[0];
                             f.green = k[1];
                             f.blue = k[2];
                             f.tolerance = k[3];
                         }),
                         [k](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             scalarref::chromaKeyFilter(k[0], k[1], k[2], k[3], s, d, n);
                         }});
    }
    // The filter is compared with the same reference as the bare kernel, where mode 1 is multiply.
    for (int type = 0; type < 5; ++type) {
        cases.push_back({"Ky3PureFPixLumakey " + std::to_string(type),
                         filterRun<Ky3PureFPixLumakey>([type](Ky3PureFPixLumakey& f) {
                             f.keySource = Ky3LumakeyType(type);
                             f.mode = ky3_AlphaWriteMultiply;
                         }),
                         [type](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             scalarref::constantLumakeyToAlpha(type, 1, s, d, n);
                         }});
    }
    // Only a few levels are needed, as addKernelCases covers the extremes; these show that the
    // filters pass their level on unchanged.
    for (float level : {-1.0f, 0.2f, 1.0f, 2.5f}) {
        cases.push_back({"Ky3PureFPixSaturate " + text(level),
                         filterRun<Ky3PureFPixSaturate>([level](Ky3PureFPixSaturate& f) { f.level = level; }),
                         [level](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             scalarref::saturate(level, s, d, n);
                         }});
        cases.push_back({"Ky3PureFPixContrast " + text(level),
                         filterRun<Ky3PureFPixContrast>([level](Ky3PureFPixContrast& f) { f.level = level; }),
                         [level](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             scalarref::contrast(level, s, d, n);
                         }});
    }
    // 51.5 / 255 lies halfway between the channel steps 51 and 52, so it shows a difference in
    // rounding; 300.5 / 256 does the same for a factor in 256ths.
    const float additive[] = {-2, -1, -0.5f, 0, 0.2f, 51.5f / 255, 1, 2, kNaN};
    const float multiplicative[] = {0, 0.0625f, 0.5f, 1, 300.5f / 256, 1.7f, 300, kNaN, -1};
    for (bool add : {true, false}) {
        // The chosen table is copied into a temporary vector, which lives until the loop ends.
        for (float value : add ? std::vector<float>(std::begin(additive), std::end(additive))
                               : std::vector<float>(std::begin(multiplicative), std::end(multiplicative))) {
            cases.push_back({std::string("Ky3PureFPixLuminosity ") + (add ? "additive " : "multiplicative ") +
                                 text(value),
                             filterRun<Ky3PureFPixLuminosity>([add, value](Ky3PureFPixLuminosity& f) {
                                 f.additive = add;
                                 f.value = value;
                             }),
                             [add, value](const uint32_t* s, uint32_t* d, uint32_t, int w, int h) {
                                 // The reference works on whole rows and takes no count, so on
                                 // shapes with an extra the filter has to cover w x h pixels too.
                                 scalarref::luminosityFilter(add, value, s, d, w, h);
                             }});
        }
    }
}

// The noise draws from generators shared by every noise filter: each run
// starts both from the same seeds, and the seeds a run leaves are part of
// what it gives (written after the pixels, beyond count).
void addNoiseCases(std::vector<ExactCase>& cases)
{
    const uint32_t startColour = 314159265u, startAlpha = 0xDEADBEEFu;
    for (int flags = 0; flags < 8; ++flags) {
        // The three bits give the eight combinations of switches: 5 is alpha and monochromatic
        // without colour, 6 is colour and monochromatic without alpha.
        const bool toAlpha = flags & 1, toColor = flags & 2, mono = flags & 4;
        for (float level : {0.3f, 1.0f, 2.0f, 1e-6f, 0.0f, -1.0f, kNaN}) {
            cases.push_back({"Ky3PureFPixNoise alpha " + std::to_string(toAlpha) + " colour " +
                                 std::to_string(toColor) + " mono " + std::to_string(mono) + " level " + text(level),
                             [=](const uint32_t* s, uint32_t* d, uint32_t count, int w, int h) {
                                 // filterRun does not fit here, because the seeds have to be set
                                 // just before apply and read just after it.
                                 Ky3PureFPixNoise filter;
                                 filter.toAlpha = toAlpha;
                                 filter.toColor = toColor;
                                 filter.monochromatic = mono;
                                 filter.level = level;
                                 // The seeds are static members and move on with the draws.
                                 // Without this reset, a run would begin where the previous filter
                                 // stopped and no longer match the reference.
                                 Ky3PureFPixNoise::colourSeed = startColour;
                                 Ky3PureFPixNoise::alphaSeed = startAlpha;
                                 filter.apply(s, d, count, w, h);
                                 // Both words fall in the eight spare words behind the run, so the
                                 // comparison covers them. They show a wrong number of draws even
                                 // if the pixels happen to agree. They must be written after
                                 // apply, which may itself write there when the rows reach beyond
                                 // count.
                                 d[count] = Ky3PureFPixNoise::colourSeed;
                                 d[count + 1] = Ky3PureFPixNoise::alphaSeed;
                             },
                             [=](const uint32_t* s, uint32_t* d, uint32_t count, int w, int h) {
                                 // The reference keeps its seeds in a local object, so it neither
                                 // reads nor disturbs the filters' shared ones.
                                 scalarref::NoiseSeeds seeds{startColour, startAlpha};
                                 scalarref::noiseFilter(seeds, toAlpha, toColor, mono, level, s, d, w, h);
                                 d[count] = seeds.colour;
                                 d[count + 1] = seeds.alpha;
                             }});
        }
    }
}

void addBlurCases(std::vector<ExactCase>& cases)
{
    // A blur reads neighbours of the pixel it writes, so the in-place run is the harder one:
    // source pixels still needed must be kept before they are overwritten.
    for (float level : {0.0f, 0.05f, 0.1f, 0.3f, 0.5f, 1.0f, 2.0f, -1.0f, kNaN, kInf}) {
        cases.push_back({"Ky3PureFPixHBlur " + text(level),
                         filterRun<Ky3PureFPixHBlur>([level](Ky3PureFPixHBlur& f) { f.level = level; }),
                         [level](const uint32_t* s, uint32_t* d, uint32_t n, int w, int h) {
                             scalarref::hBlurFilter(level, s, d, n, w, h);
                         }});
    }
    // Horizontal level, then vertical. The pairs 0.3, 1 and 1, 0.3 would show the two axes being
    // swapped.
    const float boxes[][2] = {{0.1f, 0.1f}, {0, 0}, {0.3f, 1}, {1, 0.3f}, {2, 2}, {kNaN, 0.5f}, {0.05f, kInf}};
    for (bool alphaOnly : {false, true}) {
        for (const auto& box : boxes) {
            const float x = box[0], y = box[1];
            const std::string name = std::string(alphaOnly ? "Ky3PureFPixAlphaBlur " : "Ky3PureFPixBoxBlur ") +
                                     text(x) + "," + text(y);
            // filterRun hides the filter class behind Run, which gives both branches the same
            // type, as the conditional operator needs.
            Run real = alphaOnly ? filterRun<Ky3PureFPixAlphaBlur>([=](Ky3PureFPixAlphaBlur& f) {
                f.levelX = x;
                f.levelY = y;
            })
                                 : filterRun<Ky3PureFPixBoxBlur>([=](Ky3PureFPixBoxBlur& f) {
                                       f.levelX = x;
                                       f.levelY = y;
                                   });
            // One reference serves both filters; alphaOnly selects which of them it stands for.
            cases.push_back({name, real, [=](const uint32_t* s, uint32_t* d, uint32_t n, int w, int h) {
                                 scalarref::boxBlurFilter(x, y, alphaOnly, s, d, n, w, h);
                             }});
        }
    }
}

void addAlphaFilterCases(std::vector<ExactCase>& cases)
{
    // Smooth, level and limit as fractions, unlike the whole numbers the kernel takes. The last
    // row is above 1, below 0 and NaN.
    const float reducer[][3] = {{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, {0.2f, 0.9f, 0.4f}, {2, -1, kNaN}};
    for (const auto& p : reducer) {
        cases.push_back({"Ky3PureFPixAlphaNoiseReducer " + text(p[0]) + "," + text(p[1]) + "," + text(p[2]),
                         filterRun<Ky3PureFPixAlphaNoiseReducer>([p](Ky3PureFPixAlphaNoiseReducer& f) {
                             f.smooth = p[0];
                             f.level = p[1];
                             f.limit = p[2];
                         }),
                         [p](const uint32_t* s, uint32_t* d, uint32_t n, int w, int h) {
                             scalarref::alphaNoiseReducerFilter(p[0], p[1], p[2], s, d, n, w, h);
                         }});
    }
    // left, right, top, bottom: the whole image, a middle, a half, right before left, beyond the image, NaN.
    const float rects[][4] = {{0, 1, 0, 1},    {0.25f, 0.75f, 0.25f, 0.75f}, {0.5f, 1, 0, 1},
                              {0.8f, 0.2f, 0.1f, 0.9f}, {-1, 2, -1, 2}, {kNaN, 0.6f, 0.3f, kNaN}};
    // Fractions seldom fall on pixel edges: 0.25 of a 9 pixel row is 2.25, so the filter and the
    // reference must round the same way.
    for (const auto& r : rects) {
        const std::string where = text(r[0]) + "," + text(r[1]) + "," + text(r[2]) + "," + text(r[3]);
        // The reference has a rectangle type of its own, filled in the same order: left, right,
        // top, bottom.
        const scalarref::CropRect rect{r[0], r[1], r[2], r[3]};
        cases.push_back({"Ky3PureFPixCrop " + where, filterRun<Ky3PureFPixCrop>([r](Ky3PureFPixCrop& f) {
                             f.rect = {r[0], r[1], r[2], r[3]};
                         }),
                         [rect](const uint32_t* s, uint32_t* d, uint32_t n, int w, int h) {
                             scalarref::cropFilter(rect, s, d, n, w, h);
                         }});
        // The border filter is tried with no, half and full level on the same six rectangles,
        // which gives 18 cases.
        for (float level : {0.0f, 0.5f, 1.0f}) {
            cases.push_back({"Ky3PureFPixAlphaBorder " + where + " level " + text(level),
                             filterRun<Ky3PureFPixAlphaBorder>([r, level](Ky3PureFPixAlphaBorder& f) {
                                 f.rect = {r[0], r[1], r[2], r[3]};
                                 f.level = level;
                             }),
                             [rect, level](const uint32_t* s, uint32_t* d, uint32_t n, int w, int h) {
                                 scalarref::alphaBorderFilter(rect, level, s, d, n, w, h);
                             }});
        }
    }
    // This filter is run with its defaults, so the set-up is empty.
    cases.push_back({"Ky3PureFPixSmoothBorder", filterRun<Ky3PureFPixSmoothBorder>([](Ky3PureFPixSmoothBorder&) {}),
                     [](const uint32_t* s, uint32_t* d, uint32_t n, int w, int h) {
                         scalarref::smoothBorderFilter(s, d, n, w, h);
                     }});
    // Size, then level. Sizes of 0, below 0, above 1 and NaN test how the line height is limited
    // before it is used to step through the rows.
    const float lines[][2] = {{1, 0}, {0, 0.5f}, {0.5f, 1}, {2, 0.3f}, {kNaN, 0.5f}, {-3, 0.2f}, {0.9f, kInf}};
    for (const auto& l : lines) {
        cases.push_back({"Ky3PureFPixAlphaLines " + text(l[0]) + "," + text(l[1]),
                         filterRun<Ky3PureFPixAlphaLines>([l](Ky3PureFPixAlphaLines& f) {
                             f.size = l[0];
                             f.level = l[1];
                         }),
                         [l](const uint32_t* s, uint32_t* d, uint32_t n, int w, int h) {
                             scalarref::alphaLinesFilter(l[0], l[1], s, d, n, w, h);
                         }});
    }
}

std::vector<ExactCase> exactCases()
{
    // The order of the cases also decides which random images they get, since the seed advances
    // from shape to shape: a case inserted early changes the images of those after it.
    std::vector<ExactCase> cases;
    addKernelCases(cases);
    addColourFilterCases(cases);
    addNoiseCases(cases);
    addBlurCases(cases);
    addAlphaFilterCases(cases);
    return cases;
}

// The runs every case is tried on: rows of w pixels, h rows, and a count
// that ends the run inside the last row or a few pixels beyond the rows.
struct Shape {
    int w, h;
    // Must stay from -8 to 8. The source has w x h + 8 words, which bounds it above; the buffers
    // have count + 8 words, and code that goes by w x h still has to fit in them, which bounds it
    // below.
    int extra;  // count = w x h + extra
};

// Most widths leave a remainder after whole vectors of 4 or 8 pixels. 9 x 5 - 3 gives 42 pixels
// and ends the run in the last row; 17 x 4 + 5 gives 73 and goes past it.
const Shape kShapes[] = {
    {1, 1, 0},  {1, 6, 0},  {6, 1, 0},   {2, 2, 0},   {3, 3, 0},  {7, 3, 0},   {9, 5, 0},    {13, 11, 0},
    {17, 4, 0}, {31, 9, 0}, {33, 17, 0}, {67, 13, 0}, {9, 5, -3}, {17, 4, 5},  {1920, 3, 0}, {1925, 4, -7},
};

// Empty when the words are the same, else where they first differ.
std::string difference(const Image& real, const Image& expected)
{
    // Walks over the expected words, so real must be at least as long. An index of count or more
    // points to a word behind the run.
    for (size_t i = 0; i < expected.size(); ++i)
        if (real[i] != expected[i])
            return "word " + std::to_string(i) + " is " + std::to_string(real[i]) + ", the reference's " +
                   std::to_string(expected[i]);
    return {};
}

// One case on one shape, into a separate buffer and in place; the buffers
// hold guard words beyond count, which both must leave as they are.
void expectSameAsReference(const ExactCase& c, const Shape& shape, const Image& source)
{
    // Computed in 64 bits with sign, so that a negative extra is subtracted before the conversion
    // to unsigned.
    const uint32_t count = uint32_t(int64_t(shape.w) * shape.h + shape.extra);
    const size_t size = size_t(count) + 8;
    // The expected and real buffers start with the same fill, so a word that neither side writes
    // compares equal, and one that only one side writes shows up.
    Image expected(size, 0xA5A5A5A5u);
    c.reference(source.data(), expected.data(), count, shape.w, shape.h);
    Image separate(size, 0xA5A5A5A5u);
    c.real(source.data(), separate.data(), count, shape.w, shape.h);
    // A failed ASSERT leaves this function only; the caller has to ask for the failure itself.
    ASSERT_EQ(difference(separate, expected), "") << "into a separate buffer";

    // The copy stops at count and the fill follows, so code that reads beyond the run finds the
    // same words on both sides.
    Image expectedInPlace(source.begin(), source.begin() + count);
    expectedInPlace.resize(size, 0xA5A5A5A5u);
    // The reference runs in place too, as the words behind the run differ from those in the
    // separate case: there the source had random pixels, here it has fill words.
    c.reference(expectedInPlace.data(), expectedInPlace.data(), count, shape.w, shape.h);
    Image inPlace(source.begin(), source.begin() + count);
    inPlace.resize(size, 0xA5A5A5A5u);
    c.real(inPlace.data(), inPlace.data(), count, shape.w, shape.h);
    ASSERT_EQ(difference(inPlace, expectedInPlace), "") << "in place";
}

// Every case on every shape gives the reference's words.
void expectAllSameAsReference()
{
    // Starts from 1 on each call, so every vector level, with or without the pool, is tested on
    // the same images.
    uint32_t seed = 1;
    for (const ExactCase& c : exactCases()) {
        SCOPED_TRACE(c.name);
        for (const Shape& shape : kShapes) {
            SCOPED_TRACE(std::to_string(shape.w) + " x " + std::to_string(shape.h) + " + " +
                         std::to_string(shape.extra));
            const Image source = pixelref::randomImage(size_t(shape.w) * shape.h + 8, seed++);
            expectSameAsReference(c, shape, source);
            // Stops at the first difference, instead of repeating it for the remaining shapes and
            // cases. The flag belongs to the whole test, so after a failure a later level stops
            // after its first shape.
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// The vector tables this processor runs, each in use for one scope.
std::vector<Ky3PixelKernels::Level> levels()
{
    // A table the processor lacks is left out, because its instructions could not be executed
    // here.
    std::vector<Ky3PixelKernels::Level> supported;
    for (auto level : {Ky3PixelKernels::ky3_VectorsSSE2, Ky3PixelKernels::ky3_VectorsAVX2})
        if (Ky3PixelKernels::supported(level))
            supported.push_back(level);
    return supported;
}

// Switches the process-wide kernel table for a scope. The old level is read in the initializer,
// before the switch, so the destructor can put it back for later tests, even after a failed
// assertion.
struct UseLevel {
    explicit UseLevel(Ky3PixelKernels::Level level) : previous(Ky3PixelKernels::level())
    {
        EXPECT_TRUE(Ky3PixelKernels::use(level));
    }
    ~UseLevel() { Ky3PixelKernels::use(previous); }
    Ky3PixelKernels::Level previous;
};

TEST(Ky3PixelExactnessTest, EveryKernelAndFilterGivesTheReferencePixels)
{
    for (auto level : levels()) {
        // Needs a name to last until the end of the loop body, and has to come before the trace,
        // which reads the name of the table now in use.
        UseLevel use(level);
        SCOPED_TRACE(Ky3PixelKernels::table().name);
        expectAllSameAsReference();
    }
}

// Split over a pool whose parts may be a single row or a few pixels, each
// kernel and filter still gives the reference's words.
TEST(Ky3PixelExactnessTest, PartsOnThePoolGiveTheReferencePixels)
{
    // Three participants and the smallest part size make even the small shapes split.
    Ky3PixelFilterPool pool(3, 1);
    // Without the three participants the runs might not be split, and the test would prove nothing
    // about parts.
    ASSERT_EQ(pool.participants(), 3);
    // Declared after the pool, so it is destroyed first and the pool is no longer in use when it
    // goes away.
    Ky3PixelFilterPool::Use use(&pool);
    for (auto level : levels()) {
        UseLevel vectors(level);
        SCOPED_TRACE(Ky3PixelKernels::table().name);
        // Splitting must not show in the result: a blur needs pixels from beyond its part,
        // contrast the means of the whole run, and noise the draws of the pixels before its part.
        expectAllSameAsReference();
    }
}

}  // namespace
