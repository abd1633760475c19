/*
 * Holds the one installed renderer in a function-local static pointer, null until install sets it
 * and never deleted here.
 */
#include "Ky3PlayerASyncTextBase.h"

namespace {
Ky3PlayerASyncTextBase*& installed()
{
    static Ky3PlayerASyncTextBase* renderer = nullptr;
    return renderer;
}
}  // namespace

Ky3PlayerASyncTextBase* Ky3PlayerASyncTextBase::get()
{
    return installed();
}

void Ky3PlayerASyncTextBase::install(Ky3PlayerASyncTextBase* renderer)
{
    installed() = renderer;
}
