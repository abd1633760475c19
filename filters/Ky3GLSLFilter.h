// Our GPU filters: a fixed catalogue of GLSL filters, each declared in the
// attribute vocabulary the filter catalogue reads (a name, a display name and
// described inputs in order), and the filter object a layer's GPU filter
// builds by name, sets input by input and draws in the GPU pass.
//
// Image space is y-up, in pixels: (0, 0) is the bottom-left corner of the
// image, (W, H) the top-right. Buffers of the pass hold the image's top row
// at GL row 0, so a shader turns an image-space y into a GL row with
// y' = H - y where it samples.
//
// Images are straight (not premultiplied) 8-bit RGBA; a filter that mixes
// pixels premultiplies before mixing. Programs are compiled once per shared
// context (render thread only); a program that fails to compile or link is
// logged once and its filter cannot be built.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PexaGLContext;
struct Ky3GPUImage;

// Attribute classes and types of the declarations.
inline constexpr const char* ky3_GPUClassNumber = "NSNumber";
inline constexpr const char* ky3_GPUClassColour = "CIColor";
inline constexpr const char* ky3_GPUClassVector = "CIVector";
inline constexpr const char* ky3_GPUClassImage = "CIImage";
inline constexpr const char* ky3_GPUClassTransform = "NSAffineTransform";
inline constexpr const char* ky3_GPUTypeBoolean = "CIAttributeTypeBoolean";
inline constexpr const char* ky3_GPUTypeScalar = "CIAttributeTypeScalar";
inline constexpr const char* ky3_GPUTypeAngle = "CIAttributeTypeAngle";
inline constexpr const char* ky3_GPUTypeDistance = "CIAttributeTypeDistance";
inline constexpr const char* ky3_GPUTypeRectangle = "CIAttributeTypeRectangle";
inline constexpr const char* ky3_GPUTypePosition = "CIAttributeTypePosition";
inline constexpr const char* ky3_GPUTypePosition3 = "CIAttributeTypePosition3";

// The attribute dictionary of one input.
struct Ky3GPUFilterInputAttributes {
    std::string className;                   // the attribute class
    std::string type;                        // the attribute type; empty for none
    std::optional<std::string> displayName;  // none: no display name
    double defaultNumber = 0;                // a number's default (a boolean's: 0 or 1)
    std::array<float, 4> defaultComponents{};  // a colour's red to alpha, a vector's X to W
    std::optional<double> sliderMin;
    std::optional<double> sliderMax;
};

struct Ky3GPUFilterInput {
    std::string key;
    // None: the input is not described by a dictionary.
    std::optional<Ky3GPUFilterInputAttributes> attributes;
};

struct Ky3GPUFilterDeclaration {
    std::string name;                        // the filter's name; empty for none
    std::optional<std::string> displayName;  // none: no display name
    std::vector<Ky3GPUFilterInput> inputs;   // the input keys in order
};

// An affine transform of image space: x' = m11 x + m21 y + tX,
// y' = m12 x + m22 y + tY.
struct Ky3GPUTransform {
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, tX = 0, tY = 0;
    // The steps prepend: each applies to points before the steps taken.
    void translate(float x, float y);
    void scale(float x, float y);
    void rotateByDegrees(float degrees);
};

// A filter made by name: its inputs set one by one, then drawn in the pass.
class Ky3GLSLFilter {
public:
    virtual ~Ky3GLSLFilter() = default;

    // Every input to its declared default.
    virtual void setDefaults() = 0;
    virtual void setNumber(const std::string& key, float value) = 0;
    virtual void setBoolean(const std::string& key, bool value) = 0;
    // A vector of count components (2 to 4).
    virtual void setVector(const std::string& key, const float* components, int count) = 0;
    virtual void setColour(const std::string& key, float red, float green, float blue, float alpha) = 0;
    virtual void setTransform(const std::string& key, const Ky3GPUTransform& transform) = 0;

    // Makes the filter's programs in the current (shared) context, once per
    // context; false when they cannot be made.
    virtual bool build(PexaGLContext* context) = 0;
    // Draws the output of input (ignored by a generator) over width x height
    // pixels of the frame buffer bound (viewport and projection in pixels);
    // false when nothing was drawn.
    virtual bool draw(const Ky3GPUImage& input, int width, int height) = 0;
};

class Ky3GLSLFilterCatalogue {
public:
    // The declarations the filter catalogue lists: the built-in table unless
    // a test replaced it.
    static const std::vector<Ky3GPUFilterDeclaration>& declarations();
    // The built-in table.
    static const std::vector<Ky3GPUFilterDeclaration>& builtIn();
    // Replaces the table (null: the built-in one again).
    static void replaceTable(const std::vector<Ky3GPUFilterDeclaration>* table);

    // A new filter of that name, or null when there is none.
    static std::unique_ptr<Ky3GLSLFilter> filterWithName(const std::string& name);
    using Maker = std::function<std::unique_ptr<Ky3GLSLFilter>(const std::string&)>;
    // Replaces how filters are made (an empty maker: the built-in filters).
    static void setMaker(Maker maker);

    // Deletes the programs and buffers made in that context (entered here);
    // null: in every context. Done with the pool's cleanup.
    static void releaseContext(PexaGLContext* context);
};
