/*
 * Moves text between moveable memory blocks and the clipboard of the platform port. Each call
 * fetches the port anew and does nothing, or answers false, without one.
 */
#include "PexaClipboard.h"

#include <cstring>
#include <string>

#include "PexaMoveableMem.h"
#include "PexaPlatformPort.h"

void PexaClipboard::add_clip(pxt_ClipType type, PexaMoveableMem& data)
{
    PexaPlatformPort* port = PexaPlatformPort::port();
    if (type != pxclip_Text || !port)
        return;
    long const size = data.getsize();
    auto const* bytes = static_cast<char const*>(data.lock());
    // An empty block still sends an empty text to the port.
    std::string text = size > 0 && bytes ? std::string(bytes, std::size_t(size)) : std::string();
    data.unlock();
    port->clipboard_put_text(text);
}

bool PexaClipboard::get_clip(pxt_ClipType type, PexaMoveableMem& data)
{
    PexaPlatformPort* port = PexaPlatformPort::port();
    if (type != pxclip_Text || !port)
        return false;
    std::string text;
    if (!port->clipboard_get_text(text))
        return false;
    data.setsize(0);
    // Empty text counts as nothing read, though the block has already been emptied.
    if (text.empty())
        return false;
    // The size must be set before locking, since memcpy writes text.size() bytes, without a
    // closing zero.
    data.setsize(long(text.size()));
    std::memcpy(data.lock(), text.data(), text.size());
    data.unlock();
    return true;
}

bool PexaClipboard::clip_exist(pxt_ClipType type)
{
    PexaPlatformPort* port = PexaPlatformPort::port();
    return type == pxclip_Text && port && port->clipboard_has_text();
}

void PexaClipboard::clear()
{
    if (PexaPlatformPort* port = PexaPlatformPort::port())
        port->clipboard_clear();
}
