// GPU filters made by the tests: an invert of the colour channels and a
// generator that lays an opaque rectangle over the image.
#pragma once

#include "Ky3PureFPixCoreImage.h"
#include "PexaGL.h"

namespace gputest {

class InvertFilter : public Ky3PureFPixCoreImage {
public:
    InvertFilter() : Ky3PureFPixCoreImage(nullptr) {}
    bool buildGPU() override { return buildable; }
    void prepareParams(int w, int h) override
    {
        preparedWidth = w;
        preparedHeight = h;
    }
    bool drawGPU(const Ky3GPUImage& input, int w, int h) override
    {
        ++runs;
        // The input copied, then white minus the copy on the colour channels.
        glBindTexture(input.target, input.name);
        glEnable(input.target);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2i(0, 0);
        glTexCoord2f(input.maxU, 0);
        glVertex2i(w, 0);
        glTexCoord2f(input.maxU, input.maxV);
        glVertex2i(w, h);
        glTexCoord2f(0, input.maxV);
        glVertex2i(0, h);
        glEnd();
        glDisable(input.target);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glColor4f(1, 1, 1, 1);
        glRecti(0, 0, w, h);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_BLEND);
        return true;
    }
    bool buildable = true;
    int runs = 0;
    int preparedWidth = 0;
    int preparedHeight = 0;
};

// Draws an opaque colour over the pixels x0 <= x < x1 of every row.
class BandGenerator : public Ky3PureFPixCoreImage {
public:
    BandGenerator(int x0, int x1, float r, float g, float b) : Ky3PureFPixCoreImage(nullptr), x0(x0), x1(x1)
    {
        colour[0] = r, colour[1] = g, colour[2] = b;
    }
    bool buildGPU() override { return true; }
    bool isSource() override { return true; }
    bool drawGPU(const Ky3GPUImage&, int, int h) override
    {
        ++runs;
        glColor4f(colour[0], colour[1], colour[2], 1);
        glRecti(x0, 0, x1, h);
        return true;
    }
    int x0;
    int x1;
    float colour[3];
    int runs = 0;
};

}  // namespace gputest
