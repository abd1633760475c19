/*
 * Uses a counter rather than a flag, so closing an inner scope leaves the outer one in force.
 */
#include "Ky3PureAutomaticChange.h"

namespace {

thread_local int automaticDepth = 0;

}  // namespace

Ky3PureAutomaticChange::Scope::Scope(bool on) : counted(on)
{
    if (counted)
        ++automaticDepth;
}

Ky3PureAutomaticChange::Scope::~Scope()
{
    if (counted)
        --automaticDepth;
}

bool Ky3PureAutomaticChange::active()
{
    return automaticDepth > 0;
}
