/*
 * Lists Qt's screens by display ID and reads or changes their video modes through one mode system
 * shared by the whole process. Init fills the list that the other methods index, so it has to run
 * first. Bounds and captures go through the ID stored at an index, while mode calls pass the index
 * itself on, so the mode system must number displays in the same order. Capturing is pure
 * bookkeeping in a shared set and changes nothing on the screen.
 */
#include "Ky3DirectDisplay.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstdlib>
#include <set>

#include "Ky3PlayerClient.h"
#include "VexaloDisplayModes.h"

namespace {

std::unique_ptr<VexaloDisplayModes>& modeSystem()
{
    // Created on first use. Because the pointer is tested on each call, setting a null mode system
    // makes the next call create the XRandR one again.
    static std::unique_ptr<VexaloDisplayModes> modes;
    if (!modes)
        modes = VexaloDisplayModes::createXRandR();
    return modes;
}

std::set<uint32_t>& capturedDisplays()
{
    static std::set<uint32_t> captured;
    return captured;
}

Ky3DirectDisplayMode fromSystem(const VexaloDisplayMode& mode)
{
    // Filled by position, so the order of the fields matters here and in RestoreDisplayMode, which
    // converts the other way.
    return Ky3DirectDisplayMode{mode.width, mode.height, mode.bitsPerPixel, mode.refreshRate, mode.id};
}

// A size as an unsigned whole number; negative (and not a number) as 0.
long wholeSize(float size)
{
    return size > 0 ? static_cast<long>(size) : 0;
}

}  // namespace

uint32_t Ky3DirectDisplay::Init()
{
    displays.clear();
    for (QScreen* screen : QGuiApplication::screens())
        displays.push_back(Ky3PlayerClient::displayIDForScreen(screen));
    return count();
}

bool Ky3DirectDisplay::Capture(int index)
{
    if (!valid(index))
        return false;
    // False when the display is already captured, even through another object, since the set is
    // shared.
    return capturedDisplays().insert(displays[static_cast<size_t>(index)]).second;
}

bool Ky3DirectDisplay::Release(int index)
{
    if (!valid(index))
        return false;
    return capturedDisplays().erase(displays[static_cast<size_t>(index)]) != 0;
}

bool Ky3DirectDisplay::isCaptured(uint32_t displayID)
{
    return capturedDisplays().count(displayID) != 0;
}

void Ky3DirectDisplay::setModeSystem(std::unique_ptr<VexaloDisplayModes> modes)
{
    modeSystem() = std::move(modes);
}

bool Ky3DirectDisplay::SetDisplayMode(int index, float width, float height, int bitsPerPixel, double refreshRate)
{
    if (!valid(index))
        return false;
    const long wantedWidth = wholeSize(width);
    const long wantedHeight = wholeSize(height);
    const std::vector<VexaloDisplayMode> modes = modeSystem()->modes(index);
    const VexaloDisplayMode* best = nullptr;
    // For a wanted 1280 x 720, 1280 x 800 scores 80 and 1366 x 768 scores 86 + 48 = 134, so the
    // first wins. A wrong depth weighs as much as one pixel.
    auto distance = [&](const VexaloDisplayMode& mode) {
        return std::labs(mode.width - wantedWidth) + std::labs(mode.height - wantedHeight) +
               (bitsPerPixel > 0 && mode.bitsPerPixel != bitsPerPixel ? 1 : 0);
    };
    for (const VexaloDisplayMode& mode : modes) {
        // Equal distances are settled by the nearer refresh rate, and a full tie keeps the earlier
        // mode.
        if (best == nullptr || distance(mode) < distance(*best) ||
            (distance(mode) == distance(*best) &&
             std::fabs(mode.refreshRate - refreshRate) < std::fabs(best->refreshRate - refreshRate)))
            best = &mode;
    }
    return best != nullptr && modeSystem()->setMode(index, *best);
}

bool Ky3DirectDisplay::RestoreDisplayMode(int index, const Ky3DirectDisplayMode& mode)
{
    if (!valid(index) || mode.id == 0)
        return false;
    return modeSystem()->setMode(index,
                                 VexaloDisplayMode{mode.width, mode.height, mode.bitsPerPixel, mode.refreshRate, mode.id});
}

void Ky3DirectDisplay::GetDisplayBounds(int index, float& x, float& y, float& width, float& height)
{
    x = y = width = height = 0;
    QScreen* shown = screen(index);
    if (shown == nullptr)
        return;
    const QRect bounds = shown->geometry();
    x = static_cast<float>(bounds.x());
    y = static_cast<float>(bounds.y());
    width = static_cast<float>(bounds.width());
    height = static_cast<float>(bounds.height());
}

void Ky3DirectDisplay::findDisplayModes(int index, std::vector<Ky3DirectDisplayMode>& modes)
{
    modes.clear();
    if (!valid(index))
        return;
    for (const VexaloDisplayMode& mode : modeSystem()->modes(index))
        modes.push_back(fromSystem(mode));
}

int32_t Ky3DirectDisplay::getCurrentHZ(int index)
{
    Ky3DirectDisplayMode mode;
    return getCurrentMode(index, mode) ? mode.refreshRate : 0;
}

bool Ky3DirectDisplay::getCurrentMode(int index, Ky3DirectDisplayMode& mode)
{
    VexaloDisplayMode current;
    // On failure mode is left as the caller passed it.
    if (!valid(index) || !modeSystem()->currentMode(index, current))
        return false;
    mode = fromSystem(current);
    return true;
}

QScreen* Ky3DirectDisplay::screen(int index) const
{
    if (!valid(index))
        return nullptr;
    // Looked up afresh on each call, so no QScreen pointer is kept that could outlive its screen.
    return Ky3PlayerClient::screenForDisplayID(displays[static_cast<size_t>(index)]);
}
