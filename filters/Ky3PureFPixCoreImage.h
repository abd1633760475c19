// A GPU filter of a chain ("(CI) " names), kept in the chain's GPU list for
// the GPU canvas; the chain never runs it on pixels. It keeps a copy of its
// filter dictionary; without a GPU filter catalogue it draws nothing.
//
// The GPU canvas runs the chain's filters in order on the render thread, the
// shared OpenGL context current: build makes the filter's GPU program (a
// filter that cannot be built ends the chain), prepareParams sets it up for
// the image size, and drawGPU draws the filter's output into the frame buffer
// the pass bound. A source (a generator) draws an image of its own, which the
// pass lays over the current image.
#pragma once

#include "Ky3PureAbstractPixelFilter.h"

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

    // Makes the filter's GPU program; false when the filter cannot run (no
    // GPU filter catalogue here: always false).
    virtual bool buildGPU() { return false; }
    // Sets the filter up for an image of width x height pixels.
    virtual void prepareParams(int width, int height) { (void)width, (void)height; }
    // The filter makes an image of its own, laid over the current image.
    virtual bool isSource() { return false; }
    // Draws the filter's output of input (ignored by a source) over the
    // frame buffer bound: width x height pixels, viewport and projection in
    // pixels from (0, 0), texture environment "replace", blending as the
    // pass set it. False when nothing was drawn.
    virtual bool drawGPU(const Ky3GPUImage& input, int width, int height)
    {
        (void)input, (void)width, (void)height;
        return false;
    }

    // The copy of the filter dictionary (owned), or null.
    PyObject* attributes = nullptr;
};
