/*
 * Holds one replaceable callback in a function-local static, built on first use, so installing
 * works even during static initialisation.
 */
#include "VXLFrontEndFocus.h"

#include <utility>

namespace {

std::function<bool()>& installed()
{
    static std::function<bool()> answer;
    return answer;
}

}  // namespace

void VXLFrontEndFocus::install(std::function<bool()> removeFocusFromVexalo)
{
    installed() = std::move(removeFocusFromVexalo);
}

bool VXLFrontEndFocus::removeFocusFromVexalo()
{
    const std::function<bool()>& answer = installed();
    return answer ? answer() : false;
}
