#include "Ky3MovieTimer.h"

#include <algorithm>
#include <cmath>

namespace {

// Wraps and reflections are done one at a time, as many as a step needs;
// a step that needs more is reduced by division first (a huge step, or a
// tiny selection), which gives the same place.
constexpr int stepByStepLimit = 64;

double clampUnit(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// p wrapped into [S, E] by whole selection lengths L, as subtracting L while
// above E and adding it while below S does.
double wrapped(double p, double S, double E, double L)
{
    if (p > E + stepByStepLimit * L) {
        const double r = std::fmod(p - E, L);
        p = r > 0.0 ? S + r : E;
    } else if (p < S - stepByStepLimit * L) {
        const double r = std::fmod(S - p, L);
        p = r > 0.0 ? E - r : S;
    }
    while (p > E)
        p -= L;
    while (p < S)
        p += L;
    return p;
}

} // namespace

void Ky3MovieTimer::setTimeRate(double newRate)
{
    if (std::isfinite(newRate))
        rate = newRate;
}

void Ky3MovieTimer::setTimePosition(double newPosition)
{
    if (!std::isfinite(newPosition))
        return;
    position = newPosition;
    if (position < 0.0)
        position = 0.0;
    if (position > length)
        position = length;
}

void Ky3MovieTimer::setTimeLength(double newLength)
{
    if (std::isfinite(newLength))
        length = newLength;
}

void Ky3MovieTimer::setTimeSelection(double start, double end, bool keepPosition)
{
    if (!std::isfinite(start) || !std::isfinite(end))
        return;
    const double e = clampUnit(end);
    const double s = std::min(clampUnit(start), e);
    if (!keepPosition) {
        if (s != selectionStart)
            position = s * length;
        else if (e != selectionEnd)
            position = e * length;
        if (position < 0.0)
            position = 0.0;
        if (position > length)
            position = length;
    }
    selectionStart = s;
    selectionEnd = e;
}

void Ky3MovieTimer::advance(double elapsed)
{
    if (rate == 0.0 || !(length > 0.0) || !std::isfinite(elapsed))
        return;
    const double s = clampUnit(selectionStart);
    const double e = std::max(clampUnit(selectionEnd), s);
    const double S = s * length;
    const double E = e * length;
    if (S == E) {
        position = S;
        return;
    }
    const double d = elapsed * rate;
    if (!std::isfinite(d) || !std::isfinite(position + d))
        return;
    const double L = E - S;
    if (autoReverse) {
        double p = position + d;
        int reflections = 0;
        if (p > E + stepByStepLimit * L || p < S - stepByStepLimit * L) {
            // The folding of p into [S, E] and the parity of the reflections
            // that reach it.
            const double x = p - S;
            const double periods = std::floor(x / (2.0 * L));
            double m = x - periods * 2.0 * L;
            if (m < 0.0 || m >= 2.0 * L)
                m = 0.0;
            const long crossings = x > L ? static_cast<long>(std::fmod(std::ceil(x / L) - 1.0, 2.0))
                                         : static_cast<long>(std::fmod(std::ceil(-x / L), 2.0));
            p = S + (m <= L ? m : 2.0 * L - m);
            reflections = static_cast<int>(crossings);
        }
        while (p > E || p < S) {
            p = p > E ? 2.0 * E - p : 2.0 * S - p;
            ++reflections;
        }
        if (reflections % 2 != 0)
            rate = -rate;
        position = p;
    } else if (loop) {
        position = wrapped(position + d, S, E, L);
    } else {
        position = std::clamp(position + d, S, E);
    }
}
