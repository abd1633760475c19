/*
 * Holds one callback that supplies rectangles, called afresh on each request so that its result is
 * not cached; without one the list is empty.
 */
#include "VXLFrontEndWindows.h"

#include <utility>

namespace {

std::function<std::vector<QRectF>()>& installed()
{
    static std::function<std::vector<QRectF>()> answer;
    return answer;
}

}  // namespace

void VXLFrontEndWindows::install(std::function<std::vector<QRectF>()> outputFrames)
{
    installed() = std::move(outputFrames);
}

std::vector<QRectF> VXLFrontEndWindows::outputFrames()
{
    const std::function<std::vector<QRectF>()>& answer = installed();
    return answer ? answer() : std::vector<QRectF>();
}
