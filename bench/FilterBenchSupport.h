// The frame the filter benchmarks run on: 1920x1080 random pixels, made once.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace filterbench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr uint32_t kCount = uint32_t(kWidth) * kHeight;

inline const std::vector<uint32_t>& sourceImage()
{
    static const std::vector<uint32_t> image = [] {
        std::vector<uint32_t> pixels(kCount);
        std::mt19937 random(7);
        for (uint32_t& p : pixels)
            p = random();
        return pixels;
    }();
    return image;
}

}  // namespace filterbench
