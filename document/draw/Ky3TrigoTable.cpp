#include "Ky3TrigoTable.h"

#include <array>
#include <cmath>

namespace {

// The tables live for the whole process: init fills them once and points the
// public pointers at them, so they can never be read freed.
std::array<float, Ky3TrigoTable::size> sineValues;
std::array<float, Ky3TrigoTable::size> cosineValues;
bool filled = false;

}  // namespace

float* Ky3TrigoTable::sinTable = nullptr;
float* Ky3TrigoTable::cosTable = nullptr;

void Ky3TrigoTable::init()
{
    if (!filled) {
        for (int i = 0; i < size; ++i) {
            const float angle = static_cast<float>(i) * step;
            sineValues[static_cast<std::size_t>(i)] = std::sin(angle);
            cosineValues[static_cast<std::size_t>(i)] = std::cos(angle);
        }
        filled = true;
    }
    sinTable = sineValues.data();
    cosTable = cosineValues.data();
}

void Ky3TrigoTable::cleanup()
{
    sinTable = nullptr;
    cosTable = nullptr;
}

int Ky3TrigoTable::index(float position)
{
    if (!std::isfinite(position))
        return 0;
    // Whole turns do not change the entry; taking them off first keeps the
    // truncation inside the range of an int.
    if (std::fabs(position) >= 1073741824.0f)
        position = std::fmod(position, static_cast<float>(size));
    return static_cast<int>(position) & mask;
}

const float* Ky3TrigoTable::sines()
{
    if (sinTable == nullptr)
        init();
    return sinTable;
}

const float* Ky3TrigoTable::cosines()
{
    if (cosTable == nullptr)
        init();
    return cosTable;
}
