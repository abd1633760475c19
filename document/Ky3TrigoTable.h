// Process-wide tables of 16384 sines and cosines over one turn: entry i holds
// the sine (cosine) of i x 2pi / 16384. Users index them with a truncated
// integer masked with 16383, so indices wrap around the turn. The player host
// builds them at launch, before any document runs, and frees them at
// termination; they are null before init and after cleanup.
#pragma once

class Ky3TrigoTable {
public:
    static constexpr int size = 16384;
    static constexpr int mask = size - 1;

    static void init();
    static void cleanup();

    static float* sinTable;
    static float* cosTable;
};
