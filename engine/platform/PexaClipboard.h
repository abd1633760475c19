// The text clipboard of the engine's own platform layer.
#pragma once

#include <cstdint>

class PexaMoveableMem;

// Clip types: 1 text; no other type is supported.
using pxt_ClipType = int32_t;
constexpr pxt_ClipType pxclip_Text = 1;

class PexaClipboard
{
public:
    static void open() {}
    static void close() {}
    // Puts the block's bytes on the clipboard as text (type 1 only).
    static void add_clip(pxt_ClipType type, PexaMoveableMem& data);
    // Type 1 only: when the clipboard can be reached the block is emptied first, then the text
    // is read into it. True only when text was read.
    static bool get_clip(pxt_ClipType type, PexaMoveableMem& data);
    // Whether the clipboard holds text (type 1 only).
    static bool clip_exist(pxt_ClipType type);
    static void clear();
};
