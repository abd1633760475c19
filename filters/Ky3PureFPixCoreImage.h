// A GPU filter of a chain ("(CI) " names), kept in the chain's GPU list for
// the GPU canvas; the chain never runs it on pixels. It keeps a copy of its
// filter dictionary and builds the catalogue's filter of that name anew for
// every pass.
//
// The GPU canvas runs the chain's filters in order on the render thread, the
// shared OpenGL context current: build makes the filter's GPU program (a
// filter that cannot be built ends the chain), prepareParams sets it up for
// the image size, and drawGPU draws the filter's output into the frame buffer
// the pass bound. A source (a generator) draws an image of its own, which the
// pass lays over the current image.
//
// Parameters come as the catalogue entry lists them: STANDARD numbers and
// positions as fractions mapped into the parameter's range, positions from
// the left and from the top of the image, vector and transform components as
// texts. Grouped inputs (colour, position, rectangle, vector, transform) are
// assembled from their components by prepareParams, in image space (y up,
// pixels).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Ky3PureAbstractPixelFilter.h"

class Ky3GLSLFilter;

// A texture of the shared OpenGL context a GPU filter reads: its target
// (GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE), its name, the image size in
// pixels, and the texture coordinates of the image's far corner (the size for
// a rectangle texture, fractions of 1 for a 2D one). Row 0 of the image lies
// at v = 0.
struct Ky3GPUImage {
    unsigned target = 0;
    unsigned name = 0;
    int width = 0;
    int height = 0;
    float maxU = 0.0f;
    float maxV = 0.0f;
};

class Ky3PureFPixCoreImage : public Ky3PureAbstractPixelFilter {
public:
    // Needs the interpreter lock.
    explicit Ky3PureFPixCoreImage(PyObject* dict);
    // Releases the dictionary under the interpreter lock (any thread).
    ~Ky3PureFPixCoreImage() override;

    // Builds ciFilter from the description: the catalogue entry by "FILTER",
    // the filter by the entry's name with its defaults, then every
    // "PARAMETERS" value the entry lists. Every parameter's working value
    // starts from its default. No filter when the description, its name or
    // the entry is missing.
    void buidCI();

    // buidCI, then the filter's programs in the shared context; false when
    // the filter cannot run.
    virtual bool buildGPU();
    // Sets the grouped inputs of the last buidCI for an image of width x
    // height pixels.
    virtual void prepareParams(int width, int height);
    // The filter makes an image of its own, laid over the current image.
    virtual bool isSource();
    // Draws the filter's output of input (ignored by a source) over the
    // frame buffer bound: width x height pixels, viewport and projection in
    // pixels from (0, 0), texture environment "replace", blending as the
    // pass set it. False when nothing was drawn.
    virtual bool drawGPU(const Ky3GPUImage& input, int width, int height);

    // The copy of the filter dictionary (owned), or null.
    PyObject* description = nullptr;
    // The filter of the last buidCI, or null.
    std::unique_ptr<Ky3GLSLFilter> ciFilter;
    // The catalogue entry of the last buidCI, or null.
    Ky3PlayerUniversalFilter* entry = nullptr;
    // The first parameter of each group set by buidCI, waiting for
    // prepareParams.
    std::set<int> dirtyGroups;

private:
    // The description as read once (it never changes): the name and the
    // "PARAMETERS" values in dictionary order.
    struct Given {
        std::string key;
        bool isText = false;
        std::string text;
        double number = 0;
    };
    bool named = false;
    std::string filterName;
    bool hasParameters = false;
    std::vector<Given> given;
    // The working values of the entry's parameters as the last buidCI left
    // them: another filter of the same kind may write the entry's before
    // this one is prepared.
    std::vector<float> values;
};
