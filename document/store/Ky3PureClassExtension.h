#pragma once

// Runtime state that the play runtime hangs on a stored model object (a media
// descriptor or a media set). The model object owns it and deletes it with
// itself; it is never stored.
class Ky3PureClassExtension {
public:
    virtual ~Ky3PureClassExtension() = default;
};

// Puts next in the owner's extension slot, deleting what was there.
inline void ky3_replaceExtension(Ky3PureClassExtension *&slot, Ky3PureClassExtension *next)
{
    if (next == slot)
        return;
    delete slot;
    slot = next;
}
