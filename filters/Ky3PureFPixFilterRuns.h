// Helpers of the filters that work on whole rows of a pixel run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Ky3PixelFilterPool.h"

namespace Ky3PureFPixFilterRuns {

// The rows of a run that filters walk row by row: rows, fewer when count
// holds fewer whole rows of rowLength pixels; 0 without rows.
inline int wholeRows(uint32_t count, int rowLength, int rows)
{
    if (rowLength <= 0 || rows <= 0)
        return 0;
    return static_cast<int>(std::min<int64_t>(rows, count / static_cast<uint32_t>(rowLength)));
}

// The alpha factor k = truncate(255 x level) + 1 of the alpha scalings
// (A x k) >> 8, from 1 (level 0 or less, or NaN) to 256 (level 1 or more).
inline uint32_t alphaFactor(float level)
{
    const double x = level != level ? 0.0 : std::clamp(255.0 * static_cast<double>(level), 0.0, 255.0);
    return static_cast<uint32_t>(x) + 1;
}

// Scratch memory of the calling thread: slot 0 or 1, words long at least,
// kept for the thread's next use.
inline uint32_t* scratch(size_t words, int slot)
{
    thread_local std::vector<uint32_t> slots[2];
    std::vector<uint32_t>& memory = slots[slot];
    if (memory.size() < words)
        memory.resize(words);
    return memory.data();
}

// Copies rows first .. end - 1 of a run of rows of w pixels when the
// buffers differ, over the filter pool.
inline void copyRows(const uint32_t* source, uint32_t* destination, int w, int first, int end)
{
    if (source == destination || end <= first)
        return;
    Ky3PixelFilterPool::forRows(end - first, w, 4, [&](int from, int to) {
        const int64_t start = int64_t(first + from) * w;
        std::memcpy(destination + start, source + start, size_t(to - from) * size_t(w) * sizeof(uint32_t));
    });
}

}  // namespace Ky3PureFPixFilterRuns
