// A clock that scripts advance themselves, the way a movie's playback
// position behaves: a time position inside a length, moved by elapsed time
// times a rate, and held inside a selection of that length by stopping at
// its ends, looping around it, or bouncing back and forth (auto-reverse,
// which flips the rate at each end). The script class Ky3MovieTimer wraps
// one record.
//
// Non-finite numbers (NaN, infinities) are ignored by every setter and by
// advance: one such value would otherwise poison the position for good.
#pragma once

class Ky3MovieTimer {
public:
    double position = 0.0;        // seconds
    double rate = 0.0;            // position change per elapsed second; 0 stops
    double selectionStart = 0.0;  // fraction of the length, 0 to 1
    double selectionEnd = 1.0;    // fraction of the length, 0 to 1
    double length = 0.0;          // seconds
    bool autoReverse = false;
    bool loop = false;

    void setTimeRate(double newRate);
    // position = newPosition held to 0 ... length.
    void setTimePosition(double newPosition);
    // The position is not adjusted.
    void setTimeLength(double newLength);
    // Both ends held to 0 ... 1, the start not after the end. Unless
    // keepPosition: a changed start moves the position to the new start, else
    // a changed end to the new end; then the position is held to 0 ... length.
    void setTimeSelection(double start, double end, bool keepPosition);
    // Moves the position by elapsed × rate inside the selection: stopping at
    // its ends, or with loop wrapping around it (both ends inside), or with
    // auto-reverse (loop then ignored) reflecting at its ends, each
    // reflection flipping the rate's sign. Nothing while the rate is 0 or the
    // length is not above 0; an empty selection puts the position on it.
    void advance(double elapsed);
};
