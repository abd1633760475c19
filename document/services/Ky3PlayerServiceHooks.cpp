/*
 * Keeps the shared table in a function-local static; clear() assigns an empty table over it, so
 * references from shared() stay valid.
 */
#include "Ky3PlayerServiceHooks.h"

Ky3PlayerServiceHooks& Ky3PlayerServiceHooks::shared()
{
    static Ky3PlayerServiceHooks hooks;
    return hooks;
}

void Ky3PlayerServiceHooks::clear()
{
    shared() = Ky3PlayerServiceHooks();
}
