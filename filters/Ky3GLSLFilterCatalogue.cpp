/*
 * Draws a set of named image filters with GLSL 1.20 fragment shaders, and lists each with its
 * inputs and defaults. One static table pairs a declaration with its shader passes; a filter made
 * by name refers to its table entry, holds its own input values and copies them into the shader
 * uniforms of the same name on each pass. Programs and one intermediate buffer are cached per GL
 * context and shared by the filters there, until that context is released. A filter is given its
 * context by build(), which must come before draw(), and GL work needs that context current. The
 * affine transform operations come first, and their result reaches a shader as a 3x3 matrix.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "Ky3GLSLFilter.h"
#include "Ky3PBuffer.h"
#include "Ky3PureFPixCoreImage.h"
#include "PexaGL.h"
#include "PexaGLContext.h"

// The offset is taken in the transform's own axes, so it goes through the existing matrix first.
// After scale(2, 3), translate(10, 5) adds 20 to tX and 15 to tY.
void Ky3GPUTransform::translate(float x, float y)
{
    tX += m11 * x + m21 * y;
    tY += m12 * x + m22 * y;
}

// Scales the two axis vectors and leaves tX and tY alone, so points are scaled before the
// transform already held is applied.
void Ky3GPUTransform::scale(float x, float y)
{
    m11 *= x;
    m12 *= x;
    m21 *= y;
    m22 *= y;
}

// Puts the rotation in front of the existing transform, as translate() and scale() do. The
// identity turned by 90 degrees becomes m11 0, m12 1, m21 -1, m22 0, which is counterclockwise
// with y up.
void Ky3GPUTransform::rotateByDegrees(float degrees)
{
    // Exact for multiples of 90 degrees.
    const double radians = std::fmod(static_cast<double>(degrees), 360.0) * M_PI / 180.0;
    double c = std::cos(radians);
    double s = std::sin(radians);
    const double quarter = std::fmod(static_cast<double>(degrees), 90.0);
    if (quarter == 0.0) {
        // The cosine of 90 degrees computed from a rounded pi is a tiny nonzero number; rounding
        // gives exactly 0, 1 or -1, so quarter turns add no skew to the matrix.
        c = std::round(c);
        s = std::round(s);
    }
    // The old values are copied first because each new element needs two of them; writing m11 in
    // place would spoil the sum for m21.
    const float a = m11, b = m12, cc = m21, d = m22;
    m11 = static_cast<float>(a * c + cc * s);
    m12 = static_cast<float>(b * c + d * s);
    m21 = static_cast<float>(-a * s + cc * c);
    m22 = static_cast<float>(-b * s + d * c);
}

namespace {

// ---------------------------------------------------------------------------
// The built-in filters: declaration and fragment passes. A filter of two
// passes draws the first into a stage buffer (premultiplied, 16-bit floats)
// and the second from it.

Ky3GPUFilterInput image(const char* key = "inputImage", const char* name = "Image")
{
    Ky3GPUFilterInputAttributes a;
    a.className = ky3_GPUClassImage;
    a.displayName = name;
    return {key, a};
}

// The range is recorded in the declaration only. setNumber() does not enforce it, so a shader has
// to cope with values outside it, as kBlur does by raising a negative radius to 0.
Ky3GPUFilterInput number(const char* key, const char* name, const char* type, double value, double lo, double hi)
{
    Ky3GPUFilterInputAttributes a;
    a.className = ky3_GPUClassNumber;
    a.type = type;
    a.displayName = name;
    a.defaultNumber = value;
    a.sliderMin = lo;
    a.sliderMax = hi;
    return {key, a};
}

// A boolean has the number class and is told apart by its type alone; setDefaults() relies on that
// to choose the kind of value.
Ky3GPUFilterInput boolean(const char* key, const char* name, bool value)
{
    Ky3GPUFilterInputAttributes a;
    a.className = ky3_GPUClassNumber;
    a.type = ky3_GPUTypeBoolean;
    a.displayName = name;
    a.defaultNumber = value ? 1 : 0;
    return {key, a};
}

// Four floats are stored whatever the input needs. A shader uniform with fewer components takes
// the leading ones, so a position leaves the last two at 0.
Ky3GPUFilterInput components(const char* key, const char* name, const char* className, const char* type,
                             std::array<float, 4> value)
{
    Ky3GPUFilterInputAttributes a;
    a.className = className;
    a.type = type;
    a.displayName = name;
    a.defaultComponents = value;
    return {key, a};
}

Ky3GPUFilterInput colour(const char* key, const char* name, std::array<float, 4> value)
{
    return components(key, name, ky3_GPUClassColour, "", value);
}

Ky3GPUFilterInput position(const char* key, const char* name, float x, float y)
{
    return components(key, name, ky3_GPUClassVector, ky3_GPUTypePosition, {x, y, 0, 0});
}

// The input keys in the declaration must be spelled like the uniforms in the passes, since run()
// matches them by name. An empty list of passes means the filter is declared but cannot be made
// here.
struct Definition {
    Ky3GPUFilterDeclaration declaration;
    std::vector<std::string> passes;
};

// Works on straight colour in the order saturation, brightness, contrast, so contrast also
// multiplies the brightness offset. Contrast pivots on 0.5: a channel at 0.75 with contrast 2
// becomes 1.0, while 0.5 stays put. Like the other passes it has no version line, because link()
// puts kPrelude in front.
const char* const kColourControls = R"(
uniform float inputSaturation;
uniform float inputBrightness;
uniform float inputContrast;
void main()
{
    vec4 c = vx_texel(vx_pixel());
    float luma = dot(c.rgb, vec3(0.2125, 0.7154, 0.0721));
    vec3 rgb = mix(vec3(luma), c.rgb, inputSaturation) + inputBrightness;
    rgb = (rgb - 0.5) * inputContrast + 0.5;
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), c.a);
}
)";

const char* const kInvert = R"(
uniform bool inputInvertAlpha;
void main()
{
    vec4 c = vx_texel(vx_pixel());
    gl_FragColor = vec4(1.0 - c.rgb, inputInvertAlpha ? 1.0 - c.a : c.a);
}
)";

// The intensity blends from the original colour at 0 to the tint scaled by the pixel's luma at 1.
// Alpha is passed through, and the alpha of inputColor has no effect.
const char* const kMonochrome = R"(
uniform vec4 inputColor;
uniform float inputIntensity;
void main()
{
    vec4 c = vx_texel(vx_pixel());
    float luma = dot(c.rgb, vec3(0.2125, 0.7154, 0.0721));
    gl_FragColor = vec4(clamp(mix(c.rgb, luma * inputColor.rgb, inputIntensity), 0.0, 1.0), c.a);
}
)";

// Each vector holds the weights of the four input channels for one output channel. The dot
// products use straight colour, and clamping comes after the bias, so a bias can bring a negative
// sum back into range.
const char* const kColourMatrix = R"(
uniform vec4 inputRVector;
uniform vec4 inputGVector;
uniform vec4 inputBVector;
uniform vec4 inputAVector;
uniform vec4 inputBiasVector;
void main()
{
    vec4 c = vx_texel(vx_pixel());
    vec4 o = vec4(dot(c, inputRVector), dot(c, inputGVector), dot(c, inputBVector), dot(c, inputAVector));
    gl_FragColor = clamp(o + inputBiasVector, 0.0, 1.0);
}
)";

// Goes backwards from the output position to the source position by inverting the 2x2 part after
// taking off the translation. With a scale of 2 and a translation of 10, output x 30 reads source
// x (30 - 10) / 2 = 10. A matrix that cannot be inverted draws transparent instead of dividing by
// zero.
const char* const kAffineTransform = R"(
uniform mat3 inputTransform;
void main()
{
    float a = inputTransform[0][0];
    float b = inputTransform[0][1];
    float c = inputTransform[1][0];
    float d = inputTransform[1][1];
    float det = a * d - b * c;
    if (abs(det) < 1e-12) {
        gl_FragColor = vec4(0.0);
        return;
    }
    vec2 r = vx_position() - inputTransform[2].xy;
    gl_FragColor = vx_sample(vec2(d * r.x - c * r.y, a * r.y - b * r.x) / det);
}
)";

// The rectangle is x, y, width, height with y up, and its far edges are excluded, so two
// rectangles sharing an edge do not both claim a pixel there. Pixels inside are copied without
// resampling and keep their place.
const char* const kCrop = R"(
uniform vec4 inputRectangle;
void main()
{
    vec2 p = vx_position();
    bool inside = p.x >= inputRectangle.x && p.x < inputRectangle.x + inputRectangle.z &&
                  p.y >= inputRectangle.y && p.y < inputRectangle.y + inputRectangle.w;
    gl_FragColor = inside ? vx_texel(vx_pixel()) : vec4(0.0);
}
)";

// The image lies in the plane z = 0 facing +z. Light falls off with the angle from the beam's
// axis, raised to the concentration, and with the slant at which it meets the plane (toLight.z).
// The fallback directions avoid dividing by a zero length when the light sits on the pixel or on
// its own target.
const char* const kSpotLight = R"(
uniform vec3 inputLightPosition;
uniform vec3 inputLightPointsAt;
uniform float inputBrightness;
uniform float inputConcentration;
uniform vec4 inputColor;
vec3 direction(vec3 v, vec3 otherwise)
{
    float l = length(v);
    return l > 0.0 ? v / l : otherwise;
}
void main()
{
    vec4 c = vx_texel(vx_pixel());
    vec3 p = vec3(vx_position(), 0.0);
    vec3 toLight = direction(inputLightPosition - p, vec3(0.0, 0.0, 1.0));
    vec3 axis = direction(inputLightPointsAt - inputLightPosition, vec3(0.0, 0.0, -1.0));
    float spot = pow(max(dot(-toLight, axis), 0.0), max(inputConcentration, 0.0));
    float light = max(inputBrightness, 0.0) * spot * max(toLight.z, 0.0);
    gl_FragColor = vec4(clamp(c.rgb * inputColor.rgb * light, 0.0, 1.0), c.a);
}
)";

// Looks up where each output pixel came from, hence the negated angle. The turn fades with the
// square of the distance from the rim: halfway out t is 0.5, so a quarter of the angle applies,
// and at the radius it is 0, which joins the untouched surroundings without a seam.
const char* const kTwirl = R"(
uniform vec2 inputCenter;
uniform float inputRadius;
uniform float inputAngle;
void main()
{
    vec2 d = vx_position() - inputCenter;
    float r = length(d);
    if (inputRadius > 0.0 && r < inputRadius) {
        float t = 1.0 - r / inputRadius;
        float a = -inputAngle * t * t;
        d = vec2(cos(a) * d.x - sin(a) * d.y, sin(a) * d.x + cos(a) * d.y);
    }
    gl_FragColor = vx_sample(inputCenter + d);
}
)";

// The projective map of the unit square onto the four corners (bottom left,
// bottom right, top right, top left), inverted per fragment.
const char* const kPerspective = R"(
uniform vec2 inputTopLeft;
uniform vec2 inputTopRight;
uniform vec2 inputBottomRight;
uniform vec2 inputBottomLeft;
void main()
{
    vec2 p0 = inputBottomLeft, p1 = inputBottomRight, p2 = inputTopRight, p3 = inputTopLeft;
    vec2 s1 = p1 - p2, s2 = p3 - p2, s3 = p0 - p1 + p2 - p3;
    float den = s1.x * s2.y - s2.x * s1.y;
    if (abs(den) < 1e-9) {
        gl_FragColor = vec4(0.0);
        return;
    }
    float g = (s3.x * s2.y - s2.x * s3.y) / den;
    float h = (s1.x * s3.y - s3.x * s1.y) / den;
    float a = p1.x - p0.x + g * p1.x, b = p3.x - p0.x + h * p3.x, c = p0.x;
    float d = p1.y - p0.y + g * p1.y, e = p3.y - p0.y + h * p3.y, f = p0.y;
    vec2 q = vx_position();
    float u = (e - f * h) * q.x + (c * h - b) * q.y + (b * f - c * e);
    float v = (f * g - d) * q.x + (a - c * g) * q.y + (c * d - a * f);
    float w = (d * h - e * g) * q.x + (b * g - a * h) * q.y + (a * e - b * d);
    if (abs(w) < 1e-12) {
        gl_FragColor = vec4(0.0);
        return;
    }
    vec2 uv = vec2(u, v) / w;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) {
        gl_FragColor = vec4(0.0);
        return;
    }
    gl_FragColor = vx_sample(uv * vx_size);
}
)";

// One half of a separable blur (standard deviation half the radius), edges
// repeated: across from the input into the stage buffer premultiplied, then
// down from the stage buffer, straight again.
const std::string kBlur = R"(
uniform float inputRadius;
void main()
{
    vec2 c = vx_pixel();
    float sigma = max(inputRadius, 0.0) * 0.5;
    if (sigma < 0.1) {
        gl_FragColor = BLUR_OUT(BLUR_IN(vx_texel(c)));
        return;
    }
    int n = int(min(ceil(sigma * 3.0), 300.0));
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = -n; i <= n; ++i) {
        float w = exp(-float(i * i) / (2.0 * sigma * sigma));
        sum += w * BLUR_IN(vx_texel(c + BLUR_STEP * float(i)));
        total += w;
    }
    gl_FragColor = BLUR_OUT(sum / total);
}
)";
// The macros must come before the shared body that uses them. Colours are premultiplied before
// summing so that transparent pixels do not bleed their hidden colour into the result. A radius of
// 10 gives sigma 5 and n 15, thus 31 samples per pixel; n stops growing at 300.
const std::string kBlurAcross =
    "#define BLUR_STEP vec2(1.0, 0.0)\n#define BLUR_IN(c) vx_premultiplied(c)\n#define BLUR_OUT(p) (p)\n" + kBlur;
// Its input is the stage buffer, already premultiplied, so BLUR_IN leaves it alone and BLUR_OUT
// divides alpha out again. Changing the format of one pass means changing the other with it.
const std::string kBlurDown =
    "#define BLUR_STEP vec2(0.0, 1.0)\n#define BLUR_IN(c) (c)\n#define BLUR_OUT(p) vx_straight(p)\n" + kBlur;

// Projects the position onto the line between the points: with points at (0, 0) and (200, 200),
// position (100, 100) gives t = 0.5. Coinciding points give t = 0, so the whole area takes colour
// 0. The blend is premultiplied so that a transparent end does not tint the middle.
const char* const kLinearGradient = R"(
uniform vec2 inputPoint0;
uniform vec2 inputPoint1;
uniform vec4 inputColor0;
uniform vec4 inputColor1;
void main()
{
    vec2 d = inputPoint1 - inputPoint0;
    float l = dot(d, d);
    float t = l > 0.0 ? clamp(dot(vx_position() - inputPoint0, d) / l, 0.0, 1.0) : 0.0;
    vec4 a = vx_premultiplied(clamp(inputColor0, 0.0, 1.0));
    vec4 b = vx_premultiplied(clamp(inputColor1, 0.0, 1.0));
    gl_FragColor = vx_straight(mix(a, b, t));
}
)";

// The table is built on the first call and then stays as it is. CatalogueFilter keeps a reference
// into it, so entries must not move or go away while filters exist.
const std::vector<Definition>& definitions()
{
    using A = std::array<float, 4>;
    static const std::vector<Definition> table = {
        {{"VXAffineTransform",
          "Affine Transform",
          {image(), components("inputTransform", "Transform", ky3_GPUClassTransform, "", A{})}},
         {kAffineTransform}},
        {{"VXColorControls",
          "Color Controls",
          {image(), number("inputSaturation", "Saturation", ky3_GPUTypeScalar, 1, 0, 2),
           number("inputBrightness", "Brightness", ky3_GPUTypeScalar, 0, -1, 1),
           number("inputContrast", "Contrast", ky3_GPUTypeScalar, 1, 0.25, 4)}},
         {kColourControls}},
        {{"VXColorMatrix",
          "Color Matrix",
          {image(), components("inputRVector", "Red Vector", ky3_GPUClassVector, "", A{1, 0, 0, 0}),
           components("inputGVector", "Green Vector", ky3_GPUClassVector, "", A{0, 1, 0, 0}),
           components("inputBVector", "Blue Vector", ky3_GPUClassVector, "", A{0, 0, 1, 0}),
           components("inputAVector", "Alpha Vector", ky3_GPUClassVector, "", A{0, 0, 0, 1}),
           components("inputBiasVector", "Bias Vector", ky3_GPUClassVector, "", A{0, 0, 0, 0})}},
         {kColourMatrix}},
        {{"VXColorMonochrome",
          "Monochrome Tint",
          {image(), colour("inputColor", "Color", A{0.6f, 0.45f, 0.3f, 1}),
           number("inputIntensity", "Intensity", ky3_GPUTypeScalar, 1, 0, 1)}},
         {kMonochrome}},
        {{"VXCrop",
          "Crop",
          {image(), components("inputRectangle", "Rectangle", ky3_GPUClassVector, ky3_GPUTypeRectangle,
                               A{0, 0, 300, 300})}},
         {kCrop}},
        {{"VXDissolve",
          "Dissolve",
          {image(), image("inputTargetImage", "Target Image"),
           number("inputTime", "Time", ky3_GPUTypeScalar, 0, 0, 1)}},
         {}},
        {{"VXGaussianBlur",
          "Gaussian Blur",
          {image(), number("inputRadius", "Radius", ky3_GPUTypeDistance, 10, 0, 100)}},
         {kBlurAcross, kBlurDown}},
        {{"VXInvert", "Invert", {image(), boolean("inputInvertAlpha", "Invert Alpha", false)}}, {kInvert}},
        {{"VXLinearGradient",
          "Linear Gradient",
          {position("inputPoint0", "Point 0", 0, 0), position("inputPoint1", "Point 1", 200, 200),
           colour("inputColor0", "Color 0", A{1, 1, 1, 1}), colour("inputColor1", "Color 1", A{0, 0, 0, 1})}},
         {kLinearGradient}},
        {{"VXPerspective",
          "Four Corner Perspective",
          {image(), position("inputTopLeft", "Top Left", 0, 300), position("inputTopRight", "Top Right", 300, 300),
           position("inputBottomRight", "Bottom Right", 300, 0),
           position("inputBottomLeft", "Bottom Left", 0, 0)}},
         {kPerspective}},
        {{"VXSpotLight",
          "Spot Light",
          {image(),
           components("inputLightPosition", "Light Position", ky3_GPUClassVector, ky3_GPUTypePosition3,
                      A{400, 600, 150, 0}),
           components("inputLightPointsAt", "Light Points At", ky3_GPUClassVector, ky3_GPUTypePosition3,
                      A{200, 200, 0, 0}),
           number("inputBrightness", "Brightness", ky3_GPUTypeDistance, 3, 0, 10),
           number("inputConcentration", "Concentration", ky3_GPUTypeScalar, 0.1, 0.001, 1.5),
           colour("inputColor", "Color", A{1, 1, 1, 1})}},
         {kSpotLight}},
        {{"VXTwirl",
          "Twirl",
          {image(), position("inputCenter", "Center", 150, 150),
           number("inputRadius", "Radius", ky3_GPUTypeDistance, 300, 0, 500),
           number("inputAngle", "Angle", ky3_GPUTypeAngle, 3.14159265, -12.5663706, 12.5663706)}},
         {kTwirl}},
    };
    return table;
}

// Gives null both for an unknown name and for an entry without passes, such as VXDissolve, so a
// caller cannot tell the two apart.
const Definition* definitionOf(const std::string& name)
{
    for (const Definition& d : definitions())
        if (d.declaration.name == name)
            return d.passes.empty() ? nullptr : &d;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Programs and stage buffers, per shared context.

// What every pass can use: the input image (a rectangle or a 2D texture),
// its pixel size and helpers in GL pixels (row 0 the image's top row) and in
// image space (y up).
const char* const kPrelude = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
uniform vx_sampler vx_image;
uniform vec2 vx_imageScale;
uniform vec2 vx_size;
vec4 vx_texel(vec2 glPixel) { return vx_lookup(vx_image, glPixel * vx_imageScale); }
vec2 vx_pixel() { return gl_TexCoord[0].xy; }
vec2 vx_position() { return vec2(gl_TexCoord[0].x, vx_size.y - gl_TexCoord[0].y); }
vec4 vx_premultiplied(vec4 c) { return vec4(c.rgb * c.a, c.a); }
vec4 vx_straight(vec4 p) { return p.a > 0.0 ? vec4(clamp(p.rgb / p.a, 0.0, 1.0), min(p.a, 1.0)) : vec4(0.0); }
vec4 vx_premultipliedTexel(vec2 c)
{
    if (c.x < 0.0 || c.y < 0.0 || c.x > vx_size.x || c.y > vx_size.y)
        return vec4(0.0);
    return vx_premultiplied(vx_texel(c));
}
vec4 vx_sample(vec2 p)
{
    vec2 g = vec2(p.x, vx_size.y - p.y) - 0.5;
    vec2 f = floor(g);
    vec2 t = g - f;
    vec2 c = f + 0.5;
    vec4 low = mix(vx_premultipliedTexel(c), vx_premultipliedTexel(c + vec2(1.0, 0.0)), t.x);
    vec4 high = mix(vx_premultipliedTexel(c + vec2(0.0, 1.0)), vx_premultipliedTexel(c + vec2(1.0, 1.0)), t.x);
    return vx_straight(mix(low, high, t.y));
}
)";

// The type is the one the linked shader reports, and apply() picks the GL call from it rather than
// from the kind of the stored value.
struct Uniform {
    GLint location = -1;
    GLenum type = 0;
};

// A failed program stays in the cache with id 0, so a shader that does not build is not compiled
// again on each draw.
struct Program {
    GLuint id = 0;
    bool failed = false;
    std::map<std::string, Uniform> uniforms;
};

// The texture and framebuffer names are made once and kept; a new size only replaces the texture's
// storage. The complete flag remembers a failed check for the current size.
struct Stage {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
    bool complete = false;
};

// One stage serves all two-pass filters of a context, whatever their name, so its pixels mean
// something only between the two passes of a single draw().
struct ContextObjects {
    std::map<std::string, Program> programs;
    Stage stage;
};

// Entries of a std::map keep their address when others are added, so the pointers that program()
// and stageOf() hand out stay valid until releaseContext() erases the context's entry.
std::map<PexaGLContext*, ContextObjects>& objects()
{
    static std::map<PexaGLContext*, ContextObjects> all;
    return all;
}

// Messages are remembered by their full text, so a failure met on every frame is printed once per
// run, while a different label or compiler log still gets through.
void logOnce(const std::string& what)
{
    static std::set<std::string> told;
    if (told.insert(what).second)
        std::fprintf(stderr, "Vexalo - GPU filter: %s\n", what.c_str());
}

// Returns 0 on failure, with the shader object already deleted. The caller owns a nonzero result.
// The compiler's log is cut to 1023 characters.
GLuint compile(GLenum kind, const std::string& source, const std::string& label)
{
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        logOnce(label + " does not compile: " + log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Builds a program from a fragment shader alone; the fixed vertex stage supplies gl_TexCoord[0],
// which the prelude reads. The same body is built for either kind of texture by defining the
// sampler type and lookup function differently. On failure the returned program is marked failed
// and owns no GL object.
Program link(const std::string& body, bool rectangle, const std::string& label)
{
    Program program;
    std::string source = kPrelude;
    const std::string sampler = rectangle ? "#define vx_sampler sampler2DRect\n#define vx_lookup texture2DRect\n"
                                          : "#define vx_sampler sampler2D\n#define vx_lookup texture2D\n";
    // The version directive has to stay first in the source, so the defines go right after the
    // first line break, ahead of the prelude code that uses them.
    source.insert(source.find('\n') + 1, sampler);
    source += body;
    GLuint shader = compile(GL_FRAGMENT_SHADER, source, label);
    if (shader == 0) {
        program.failed = true;
        return program;
    }
    program.id = glCreateProgram();
    glAttachShader(program.id, shader);
    glLinkProgram(program.id);
    // The shader is still attached, so GL only marks it here and frees it together with the
    // program.
    glDeleteShader(shader);
    GLint ok = GL_FALSE;
    glGetProgramiv(program.id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetProgramInfoLog(program.id, sizeof log, nullptr, log);
        logOnce(label + " does not link: " + log);
        glDeleteProgram(program.id);
        program.id = 0;
        program.failed = true;
        return program;
    }
    GLint count = 0;
    glGetProgramiv(program.id, GL_ACTIVE_UNIFORMS, &count);
    // Uniforms that the compiler dropped as unused are not listed, so a missing name is normal and
    // run() skips it.
    for (GLint i = 0; i < count; ++i) {
        char name[128] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program.id, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        program.uniforms[name] = {glGetUniformLocation(program.id, name), type};
    }
    return program;
}

// ---------------------------------------------------------------------------
// The built-in filter.

struct Value {
    enum Kind { Number, Boolean, Vector, Colour, Transform } kind = Number;
    float v[6] = {};
};

// Expected use is setDefaults(), then the setters, then build() and draw(). Values are sent anew
// on each pass, because the program is shared with other filters of the same name in that context
// and may still hold their settings.
class CatalogueFilter : public Ky3GLSLFilter {
public:
    explicit CatalogueFilter(const Definition& definition) : definition(definition) {}

    // Clears first, so values set earlier are lost. Image inputs get no entry, since the picture
    // comes in through draw().
    void setDefaults() override
    {
        values.clear();
        for (const Ky3GPUFilterInput& input : definition.declaration.inputs) {
            if (!input.attributes)
                continue;
            const Ky3GPUFilterInputAttributes& a = *input.attributes;
            Value value;
            if (a.className == ky3_GPUClassNumber) {
                value.kind = a.type == ky3_GPUTypeBoolean ? Value::Boolean : Value::Number;
                value.v[0] = static_cast<float>(a.defaultNumber);
            } else if (a.className == ky3_GPUClassColour || a.className == ky3_GPUClassVector) {
                value.kind = a.className == ky3_GPUClassColour ? Value::Colour : Value::Vector;
                std::copy(a.defaultComponents.begin(), a.defaultComponents.end(), value.v);
            } else if (a.className == ky3_GPUClassTransform) {
                value.kind = Value::Transform;
                // A transform starts as the identity and not from the declaration's components,
                // which are zeros and would make a matrix that kAffineTransform cannot invert.
                const float identity[6] = {1, 0, 0, 1, 0, 0};
                std::copy(identity, identity + 6, value.v);
            } else {
                continue;
            }
            values[input.key] = value;
        }
    }
    void setNumber(const std::string& key, float number) override { set(key, Value::Number, &number, 1); }
    void setBoolean(const std::string& key, bool on) override
    {
        const float number = on ? 1.0f : 0.0f;
        set(key, Value::Boolean, &number, 1);
    }
    // The count is limited to 0 to 4 before copying. Setting two components replaces the whole
    // value, so the third and fourth become 0 instead of keeping what they held.
    void setVector(const std::string& key, const float* c, int count) override
    {
        set(key, Value::Vector, c, std::clamp(count, 0, 4));
    }
    void setColour(const std::string& key, float r, float g, float b, float a) override
    {
        const float c[4] = {r, g, b, a};
        set(key, Value::Colour, c, 4);
    }
    void setTransform(const std::string& key, const Ky3GPUTransform& t) override
    {
        const float m[6] = {t.m11, t.m12, t.m21, t.m22, t.tX, t.tY};
        set(key, Value::Transform, m, 6);
    }

    // Compiles ahead of time, since the kind of input texture is not known until draw(). The blur
    // needs three programs: its first pass for both kinds and its second for rectangles only. It
    // stops at the first failure; programs built before that stay cached.
    bool build(PexaGLContext* shared) override
    {
        context = shared;
        for (std::size_t pass = 0; pass < definition.passes.size(); ++pass) {
            // The first pass reads the input (either kind of texture), a
            // later one the stage buffer (a rectangle texture).
            for (bool rectangle : {true, false}) {
                if (pass > 0 && !rectangle)
                    continue;
                if (program(pass, rectangle) == nullptr)
                    return false;
            }
        }
        return true;
    }

    // Draws into the framebuffer bound by the caller. Neither the viewport nor the matrices are
    // set here, so the caller's must map 0 to width and 0 to height onto the target, and they
    // apply to the stage buffer as well.
    bool draw(const Ky3GPUImage& input, int width, int height) override
    {
        if (width <= 0 || height <= 0 || definition.passes.empty())
            return false;
        if (definition.passes.size() == 1)
            return run(0, input, width, height);
        // Two passes through the stage buffer of this size.
        GLint target = 0;
        // The caller's draw framebuffer is noted before the stage is bound, because the second
        // pass has to draw into it.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
        Stage* stage = stageOf(width, height);
        if (stage == nullptr)
            return false;
        glBindFramebuffer(GL_FRAMEBUFFER, stage->framebuffer);
        // The stage may still hold pixels from an earlier draw, perhaps by another filter, so it
        // is cleared before the first pass.
        glClear(GL_COLOR_BUFFER_BIT);
        const bool first = run(0, input, width, height);
        // Restored before the result is checked, so a failed first pass does not leave the caller
        // drawing into the stage.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
        if (!first)
            return false;
        Ky3GPUImage staged;
        staged.target = GL_TEXTURE_RECTANGLE;
        staged.name = stage->texture;
        staged.width = width;
        staged.height = height;
        // Rectangle textures are addressed in pixels, so the extent equals the size and run()
        // works out a scale of 1.
        staged.maxU = static_cast<float>(width);
        staged.maxV = static_cast<float>(height);
        return run(1, staged, width, height);
    }

private:
    // Neither the key nor the kind is checked against the declaration. A key without a matching
    // uniform is stored and then ignored when drawing.
    void set(const std::string& key, Value::Kind kind, const float* c, int count)
    {
        Value value;
        value.kind = kind;
        std::copy(c, c + count, value.v);
        values[key] = value;
    }

    // Fetches a cached program or builds it on first use. A key looks like VXGaussianBlur/0/2d and
    // doubles as the label in error messages. Null means that there is no context or that the
    // program failed, now or earlier.
    const Program* program(std::size_t pass, bool rectangle)
    {
        if (context == nullptr)
            return nullptr;
        const std::string key =
            definition.declaration.name + "/" + std::to_string(pass) + (rectangle ? "/rectangle" : "/2d");
        auto& programs = objects()[context].programs;
        auto found = programs.find(key);
        if (found == programs.end())
            found = programs.emplace(key, link(definition.passes[pass], rectangle, key)).first;
        return found->second.failed ? nullptr : &found->second;
    }

    // Returns the stage at exactly this size, reallocating it when the size differs, so drawing
    // alternately at two sizes reallocates each time. After a failed check the same size gives
    // null at once, and another size tries again.
    Stage* stageOf(int width, int height)
    {
        Stage& stage = objects()[context].stage;
        if (stage.texture != 0 && stage.width == width && stage.height == height)
            return stage.complete ? &stage : nullptr;
        if (stage.texture == 0) {
            glGenTextures(1, &stage.texture);
            glGenFramebuffers(1, &stage.framebuffer);
        }
        stage.width = width;
        stage.height = height;
        glBindTexture(GL_TEXTURE_RECTANGLE, stage.texture);
        // Clamping repeats the edge pixels when the second blur pass reads beyond the stage.
        // Nearest filtering suits it because that pass reads at pixel centres.
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        GLint target = 0;
        // Attaching the texture needs the stage framebuffer bound, so the current draw binding is
        // saved here and put back after the check.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
        glBindFramebuffer(GL_FRAMEBUFFER, stage.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, stage.texture, 0);
        stage.complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
        if (!stage.complete)
            logOnce("no stage buffer of 16-bit floats; two-pass filters draw nothing");
        return stage.complete ? &stage : nullptr;
    }

    // Draws one pass as a quad over the whole area. Afterwards texture unit 0 is active with
    // nothing bound to the input's target, and no program is in use, so a caller with its own
    // shader must bind it again.
    bool run(std::size_t pass, const Ky3GPUImage& input, int width, int height)
    {
        const bool rectangle = input.target == GL_TEXTURE_RECTANGLE;
        // Without an input texture, as a gradient may be drawn, either variant would do; the
        // rectangle one is taken.
        const Program* p = program(pass, rectangle || input.name == 0);
        if (p == nullptr)
            return false;
        glUseProgram(p->id);
        auto uniform = [&](const char* name) -> const Uniform* {
            const auto found = p->uniforms.find(name);
            return found == p->uniforms.end() ? nullptr : &found->second;
        };
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        if (const Uniform* u = uniform("vx_image"))
            glUniform1i(u->location, 0);
        if (const Uniform* u = uniform("vx_size"))
            glUniform2f(u->location, w, h);
        if (const Uniform* u = uniform("vx_imageScale")) {
            // The scale turns pixels into texture coordinates. An image 100 wide in a 2D texture
            // 128 wide has maxU 0.78125, so the scale is 0.0078125 and pixel 50 reads at 0.390625.
            // An input without a size is taken to be as large as the drawing area.
            const float iw = input.width > 0 ? static_cast<float>(input.width) : w;
            const float ih = input.height > 0 ? static_cast<float>(input.height) : h;
            glUniform2f(u->location, input.maxU / iw, input.maxV / ih);
        }
        for (const auto& [key, value] : values) {
            if (const Uniform* u = uniform(key.c_str()))
                apply(*u, value);
        }
        glActiveTexture(GL_TEXTURE0);
        if (input.name != 0)
            glBindTexture(input.target, input.name);
        glBegin(GL_QUADS);
        // Texture coordinates equal the vertex positions, so the shader receives output pixels
        // whatever the texture's own size; vx_imageScale does the conversion later.
        const float corners[8] = {0, 0, w, 0, w, h, 0, h};
        for (int i = 0; i < 4; ++i) {
            glTexCoord2f(corners[2 * i], corners[2 * i + 1]);
            glVertex2f(corners[2 * i], corners[2 * i + 1]);
        }
        glEnd();
        if (input.name != 0)
            glBindTexture(input.target, 0);
        glUseProgram(0);
        return true;
    }

    // The uniform's type decides how many components are sent, so a position stored as four floats
    // reaches a vec2 as x and y. Types not listed are skipped.
    static void apply(const Uniform& u, const Value& value)
    {
        const float* v = value.v;
        switch (u.type) {
        case GL_FLOAT:
            glUniform1f(u.location, v[0]);
            break;
        case GL_BOOL:
        case GL_INT:
            glUniform1i(u.location, v[0] != 0 ? 1 : 0);
            break;
        case GL_FLOAT_VEC2:
            glUniform2f(u.location, v[0], v[1]);
            break;
        case GL_FLOAT_VEC3:
            glUniform3f(u.location, v[0], v[1], v[2]);
            break;
        case GL_FLOAT_VEC4:
            glUniform4f(u.location, v[0], v[1], v[2], v[3]);
            break;
        case GL_FLOAT_MAT3: {
            // Other kinds fill at most four of the six slots, which would give a matrix without
            // its translation.
            if (value.kind != Value::Transform)
                break;
            // GL reads the nine numbers column by column: the x axis, the y axis, then the
            // translation. That is why kAffineTransform finds tX and tY in inputTransform[2].
            const float m[9] = {v[0], v[1], 0, v[2], v[3], 0, v[4], v[5], 1};
            glUniformMatrix3fv(u.location, 1, GL_FALSE, m);
            break;
        }
        default:
            break;
        }
    }

    const Definition& definition;
    PexaGLContext* context = nullptr;
    std::map<std::string, Value> values;
};

// Not owned: whoever sets a replacement table must keep it alive until it is replaced again or
// reset to null.
const std::vector<Ky3GPUFilterDeclaration>* replacedTable = nullptr;
Ky3GLSLFilterCatalogue::Maker maker;

}  // namespace

// Copies the declarations once, including those without passes, so a name listed here can still
// give null from filterWithName().
const std::vector<Ky3GPUFilterDeclaration>& Ky3GLSLFilterCatalogue::builtIn()
{
    static const std::vector<Ky3GPUFilterDeclaration> table = [] {
        std::vector<Ky3GPUFilterDeclaration> declarations;
        for (const Definition& d : definitions())
            declarations.push_back(d.declaration);
        return declarations;
    }();
    return table;
}

const std::vector<Ky3GPUFilterDeclaration>& Ky3GLSLFilterCatalogue::declarations()
{
    return replacedTable != nullptr ? *replacedTable : builtIn();
}

// Null brings the built-in list back. Only the list changes: filterWithName() goes on looking
// names up among the built-in definitions.
void Ky3GLSLFilterCatalogue::replaceTable(const std::vector<Ky3GPUFilterDeclaration>* table)
{
    replacedTable = table;
}

// A maker that is set takes over completely; if it returns null, the built-in filters are not
// tried. The result still needs setDefaults() and build() before it can draw with its declared
// defaults.
std::unique_ptr<Ky3GLSLFilter> Ky3GLSLFilterCatalogue::filterWithName(const std::string& name)
{
    if (maker)
        return maker(name);
    const Definition* definition = definitionOf(name);
    if (definition == nullptr)
        return nullptr;
    return std::make_unique<CatalogueFilter>(*definition);
}

// An empty maker restores the built-in filters. Filters already made are not affected.
void Ky3GLSLFilterCatalogue::setMaker(Maker newMaker)
{
    maker = std::move(newMaker);
}

// Null releases the objects of every context. The stored context pointers are called here, so this
// must run before the context itself is destroyed.
void Ky3GLSLFilterCatalogue::releaseContext(PexaGLContext* context)
{
    auto& all = objects();
    for (auto it = all.begin(); it != all.end();) {
        if (context != nullptr && it->first != context) {
            ++it;
            continue;
        }
        // A context handed to another thread keeps its names until it ends.
        if (it->first->can_enter()) {
            // GL names belong to a context, so the deletes must happen while it is current;
            // otherwise they could hit equal numbers in another one.
            it->first->enter_context();
            for (auto& [key, program] : it->second.programs)
                if (program.id != 0)
                    glDeleteProgram(program.id);
            Stage& stage = it->second.stage;
            if (stage.framebuffer != 0)
                glDeleteFramebuffers(1, &stage.framebuffer);
            if (stage.texture != 0)
                glDeleteTextures(1, &stage.texture);
            it->first->exit_context();
        }
        // The entry goes even if the context could not be entered, so a later context at the same
        // address does not pick up stale names. erase() returns the next position, which keeps the
        // loop valid.
        it = all.erase(it);
    }
}
