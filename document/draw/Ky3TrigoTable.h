// Process-wide tables of 16384 sines and cosines over one turn: entry i holds
// the sine (cosine) of i x 0.0003834952 (2pi / 16384). Users index them with
// a truncated integer masked with 16383, so indices wrap around the turn. The
// player host fills them at launch, before any document runs, and lets them
// go at termination; sinTable and cosTable are null before init and after
// cleanup. The readers below fill them on first use, so a transformer that
// draws before init or after cleanup never reads a null table. Render
// thread only once documents run.
#pragma once

class Ky3TrigoTable {
public:
    static constexpr int size = 16384;
    static constexpr int mask = size - 1;
    static constexpr float step = 0.0003834952f;  // 2pi / 16384 in single precision

    static void init();
    static void cleanup();

    // The entry of a position on the table (an angle divided by step):
    // truncated toward zero, then masked, so -1 reads entry 16383. A position
    // beyond the range of an int wraps the same way; an infinite one or one
    // that is not a number reads entry 0.
    static int index(float position);
    static float sinAt(int i) { return sines()[i & mask]; }
    static float cosAt(int i) { return cosines()[i & mask]; }
    // The tables, filled first when they are not.
    static const float* sines();
    static const float* cosines();

    static float* sinTable;
    static float* cosTable;
};
