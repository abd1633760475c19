/*
 * Finds or makes the script companion of a stored media or media set. Both of() methods go through
 * companionOf, which looks in the owner's extension slot and fills it on first use, so later calls
 * give the same companion while it stays in the slot.
 */
#include "Ky3PurePlayMediaExt.h"

#include "Ky3PureAbstractMedia.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PyInit.h"

namespace {

// The companion in owner's extension slot, made with (owner, partner) when
// the slot holds none.
template <class Companion, class Owner, class Partner>
Companion* companionOf(Owner* owner, Partner* partner)
{
    if (owner == nullptr)
        return nullptr;
    // The cast gives null for an empty slot and for an extension of another type alike; in both
    // cases a new companion is put in the slot. When one exists, partner is ignored, even if it
    // differs from the one it was made with.
    if (auto* existing = dynamic_cast<Companion*>(owner->extension))
        return existing;
    auto* made = new Companion(owner, partner);
    owner->setExtension(made);
    return made;
}

} // namespace

const char* const Ky3PurePlayMediaSetExt::scriptClassName = "Ky3MediaSet";
const char* const Ky3PurePlayMediaExt::scriptClassName = "Ky3Media";

Ky3PurePlayMediaSetExt::Ky3PurePlayMediaSetExt(Ky3PureMediaSet* set, Ky3PureScene* owner)
    : Ky3PyHandlerSupervisor(Ky3PyInit::findClass(scriptClassName)), mediaSet(set), scene(owner)
{
}

Ky3PurePlayMediaSetExt* Ky3PurePlayMediaSetExt::of(Ky3PureMediaSet* set, Ky3PureScene* scene)
{
    return companionOf<Ky3PurePlayMediaSetExt>(set, scene);
}

Ky3PurePlayMediaExt::Ky3PurePlayMediaExt(Ky3PureAbstractMedia* stored, Ky3PurePlayMediaSetExt* setExtension)
    : Ky3PyHandlerSupervisor(Ky3PyInit::findClass(scriptClassName)), media(stored), mediaSetExtension(setExtension)
{
}

Ky3PurePlayMediaExt* Ky3PurePlayMediaExt::of(Ky3PureAbstractMedia* media, Ky3PurePlayMediaSetExt* setExtension)
{
    return companionOf<Ky3PurePlayMediaExt>(media, setExtension);
}
