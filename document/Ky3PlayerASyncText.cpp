/*
 * Keeps one process-wide renderer pointer, null until install sets it; replacing it deletes
 * nothing.
 */
#include "Ky3PlayerASyncText.h"

namespace {
Ky3PlayerASyncText*& installed()
{
    static Ky3PlayerASyncText* renderer = nullptr;
    return renderer;
}
}  // namespace

Ky3PlayerASyncText* Ky3PlayerASyncText::get()
{
    return installed();
}

void Ky3PlayerASyncText::install(Ky3PlayerASyncText* renderer)
{
    installed() = renderer;
}
