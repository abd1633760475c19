/*
 * Holds the current render target and its size in static fields. A Scope saves the old values,
 * sets its own and restores them when destroyed, so nested scopes must end in reverse order.
 */
#include "Ky3PureRenderingContextInfo.h"

int32_t Ky3PureRenderingContextInfo::outputWidth = 0;
int32_t Ky3PureRenderingContextInfo::outputHeight = 0;
PexaEngine* Ky3PureRenderingContextInfo::renderTarget = nullptr;

Ky3PureRenderingContextInfo::Scope::Scope(int32_t width, int32_t height, PexaEngine* target)
    : previousWidth(outputWidth), previousHeight(outputHeight), previousTarget(renderTarget)
{
    outputWidth = width;
    outputHeight = height;
    renderTarget = target;
}

Ky3PureRenderingContextInfo::Scope::~Scope()
{
    outputWidth = previousWidth;
    outputHeight = previousHeight;
    renderTarget = previousTarget;
}
