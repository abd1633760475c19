/*
 * Fills two heap arrays with one turn of sines and cosines, and frees them again.
 */
#include "Ky3TrigoTable.h"

#include <cmath>

float* Ky3TrigoTable::sinTable = nullptr;
float* Ky3TrigoTable::cosTable = nullptr;

void Ky3TrigoTable::init()
{
    // A second call keeps the existing tables; cleanup() nulls the pointers, so init() can build
    // them anew afterwards.
    if (sinTable != nullptr)
        return;
    constexpr float step = 0.0003834952f;  // 2pi / 16384 in single precision
    sinTable = new float[size];
    cosTable = new float[size];
    for (int i = 0; i < size; ++i) {
        const float angle = static_cast<float>(i) * step;
        sinTable[i] = std::sin(angle);
        cosTable[i] = std::cos(angle);
    }
}

void Ky3TrigoTable::cleanup()
{
    delete[] sinTable;
    sinTable = nullptr;
    delete[] cosTable;
    cosTable = nullptr;
}
