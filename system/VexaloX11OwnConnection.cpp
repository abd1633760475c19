/*
 * Opens an X connection on demand and hands it out while it lives. Each call of use goes through
 * ready, which either tries to open the display, if the wait since the last try is over, or reads
 * off pending events. The lost_ flag, set when the connection breaks, stops both paths.
 */
#include "VexaloX11OwnConnection.h"

#include <X11/Xlib.h>

#include <algorithm>

#include "VexaloX11DisplayLoss.h"

VexaloX11OwnConnection::VexaloX11OwnConnection(std::function<void(_XDisplay*)> mapped, std::string display_name,
                                               std::function<Clock::time_point()> now)
    : mapped_(std::move(mapped)), display_name_(std::move(display_name)), now_(std::move(now))
{
}

VexaloX11OwnConnection::~VexaloX11OwnConnection()
{
    if (display_ != nullptr && !lost_.load())
        XCloseDisplay(display_);
}

_XDisplay* VexaloX11OwnConnection::ready()
{
    if (display_ == nullptr)
    {
        const Clock::time_point now = now_();
        if (tried_ && now - last_try_ < retry_spacing_)
            return nullptr;
        if (VexaloX11DisplayLoss::windowDisplayLost())
            return nullptr; // no new connection to a display that is gone
        // Doubled before the open, so it sets the wait after this try: 1, 2, 4 and so on to 32,
        // then 60 seconds instead of 64.
        if (tried_)
            retry_spacing_ = std::min<Clock::duration>(2 * retry_spacing_, longest_retry_spacing);
        tried_ = true;
        last_try_ = now;
        display_ = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
        if (display_ == nullptr)
            return nullptr;
        VexaloX11DisplayLoss::tolerate(display_, &lost_);
        if (mapped_)
            mapped_(display_);
        return lost_.load() ? nullptr : display_;
    }
    // The server tells every client of a changed keyboard or modifier mapping; nothing else is
    // asked of this connection, and whatever else comes is dropped.
    bool remapped = false;
    while (!lost_.load() && XPending(display_) > 0)
    {
        XEvent event{};
        XNextEvent(display_, &event);
        if (event.type == MappingNotify)
        {
            XRefreshKeyboardMapping(&event.xmapping);
            remapped = true;
        }
    }
    // Several mapping events read in one pass lead to a single call, made after Xlib's own key
    // tables are refreshed.
    if (remapped && mapped_ && !lost_.load())
        mapped_(display_);
    return lost_.load() ? nullptr : display_;
}
