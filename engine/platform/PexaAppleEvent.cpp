/*
 * Connects the platform's application events to the one instance held in `installed`. The
 * constructor registers a table of plain functions with the platform port, and each function
 * forwards its event to that instance. Opening documents and quitting become messages to the main
 * supervisor, while the other two events are just answered with 0. The destructor takes the
 * registrations back.
 */
#include "PexaAppleEvent.h"

#include <vector>

#include "PexaEventManager.h"
#include "PexaFilePath.h"
#include "PexaSupervisor.h"

PexaAppleEvent* PexaAppleEvent::installed = nullptr;

namespace
{

// The entry of one row: the installed instance's operation; always answers 0 (no error).
template <long (PexaAppleEvent::*Operation)(PexaAppleEventDesc const&, PexaAppleEventDesc*, long)>
long handler_entry(PexaAppleEventDesc const& event, PexaAppleEventDesc* reply, long refcon)
{
    // The pointer is tested on each call, so an event arriving without an instance does nothing.
    if (PexaAppleEvent::installed)
        (PexaAppleEvent::installed->*Operation)(event, reply, refcon);
    return 0;
}

constexpr PexaAppleEventEntry AEOpenHandler = &handler_entry<&PexaAppleEvent::ae_openapplication>;
constexpr PexaAppleEventEntry AEOpenDocHandler = &handler_entry<&PexaAppleEvent::ae_opendocument>;
constexpr PexaAppleEventEntry AEQuitHandler = &handler_entry<&PexaAppleEvent::ae_quit>;
constexpr PexaAppleEventEntry AEPrintHandler = &handler_entry<&PexaAppleEvent::ae_print>;

struct HandlerRow
{
    uint32_t event_class;
    uint32_t event_id;
    PexaAppleEventEntry entry;
};

// Constructor and destructor both walk this table, so a row added here is installed and removed
// alike.
constexpr HandlerRow handler_table[] = {
    {kPexaAEClassCore, kPexaAEOpenApplication, AEOpenHandler},
    {kPexaAEClassCore, kPexaAEOpenDocuments, AEOpenDocHandler},
    {kPexaAEClassCore, kPexaAEQuitApplication, AEQuitHandler},
    {kPexaAEClassCore, kPexaAEPrintDocuments, AEPrintHandler},
};

} // namespace

PexaAppleEvent::PexaAppleEvent()
{
    // The old instance must have been made with new. It goes first because its destructor removes
    // the same handlers, which would otherwise undo the registration below.
    if (installed && installed != this)
        delete installed;
    PexaPlatformPort* port = PexaPlatformPort::port();
    if (port && port->application_events_available())
    {
        for (HandlerRow const& row : handler_table)
            port->install_application_event(row.event_class, row.event_id, row.entry, 0);
        // Remembered so that the destructor removes handlers only if this instance registered
        // them.
        handlers_installed = true;
    }
    installed = this;
}

PexaAppleEvent::~PexaAppleEvent()
{
    if (installed != this)
        return;
    PexaPlatformPort* port = PexaPlatformPort::port();
    if (port && handlers_installed)
    {
        for (HandlerRow const& row : handler_table)
            port->remove_application_event(row.event_class, row.event_id, row.entry);
    }
    installed = nullptr;
}

long PexaAppleEvent::ae_openapplication(PexaAppleEventDesc const&, PexaAppleEventDesc*, long) { return 0; }

long PexaAppleEvent::ae_print(PexaAppleEventDesc const&, PexaAppleEventDesc*, long) { return 0; }

long PexaAppleEvent::ae_opendocument(PexaAppleEventDesc const& event, PexaAppleEventDesc*, long)
{
    if (!event.has_list)
        return 0;
    std::vector<PexaFilePath*> paths;
    for (std::optional<std::string> const& item : event.items)
    {
        // An item without a value ends the list: "a", none, "b" opens only "a".
        if (!item)
            break;
        auto* path = new PexaFilePath();
        path->setpath(*item);
        paths.push_back(path);
    }
    // The listener gets a pointer to this local list, and the paths are deleted right afterwards,
    // so it must copy whatever it wants to keep.
    if (!paths.empty() && PexaSupervisor::main_supervisor)
        PexaSupervisor::main_supervisor->listen_to_message(kPexaMsgOpenDocuments, &paths);
    for (PexaFilePath* path : paths)
        delete path;
    return 0;
}

long PexaAppleEvent::ae_quit(PexaAppleEventDesc const&, PexaAppleEventDesc*, long)
{
    if (PexaSupervisor::main_supervisor)
        PexaSupervisor::main_supervisor->listen_to_message(kPexaMsgQuit, nullptr);
    return 0;
}
