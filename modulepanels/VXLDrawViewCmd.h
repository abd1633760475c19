// One queued drawing command of a drawing area: a code (0 to 21), eighteen
// float words (words 1 to 18) and one text. A plain value, copied into and
// out of the area's queues.
//
// Codes: 0 clear the current layer, 1 line, 2 rectangle outline, 3 filled
// rectangle, 4 oval outline, 5 filled oval, 6 cubic curve, 7 commit, 8 text,
// 9 arc outline, 10 filled arc, 11 send to a mixer layer, 12 current layer,
// 13 new path, 14 stroke the path, 15 path move, 16 path line, 17 snapshot
// to the frame stack, 18 remove a frame, 19 remove all frames, 20 send a
// frame to a mixer layer, 21 erase mode. Colours are red in word 12, green
// 13, blue 14 and alpha 11.
#pragma once

#include <array>
#include <cstdint>

#include "PexaUniString.h"

enum VXLDrawCode : int32_t {
    vxl_DrawClear = 0,
    vxl_DrawLine = 1,
    vxl_DrawFrameRect = 2,
    vxl_DrawPaintRect = 3,
    vxl_DrawFrameOval = 4,
    vxl_DrawPaintOval = 5,
    vxl_DrawCurve = 6,
    vxl_DrawFinish = 7,
    vxl_DrawString = 8,
    vxl_DrawFrameArc = 9,
    vxl_DrawPaintArc = 10,
    vxl_DrawSendToLayer = 11,
    vxl_DrawSetLayer = 12,
    vxl_DrawBezierNew = 13,
    vxl_DrawBezierDraw = 14,
    vxl_DrawBezierMoveTo = 15,
    vxl_DrawBezierLineTo = 16,
    vxl_DrawAddFrame = 17,
    vxl_DrawRemoveFrame = 18,
    vxl_DrawRemoveAllFrames = 19,
    vxl_DrawSendFrameToLayer = 20,
    vxl_DrawEraseMode = 21,
};

struct VXLDrawViewCmd {
    int32_t code = 0;
    std::array<float, 19> words{};  // words[1] .. words[18]; words[0] unused
    PexaUniString text;
    // A send to a layer asked for by an automatic change
    // (Ky3PureAutomaticChange), which the project does not count.
    bool automatic = false;

    float& word(int i) { return words[static_cast<std::size_t>(i)]; }
    float word(int i) const { return words[static_cast<std::size_t>(i)]; }
    // Red, green, blue and alpha, 0 to 1.
    void setColour(float r, float g, float b, float a)
    {
        words[12] = r;
        words[13] = g;
        words[14] = b;
        words[11] = a;
    }
};
