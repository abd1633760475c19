// Application events (open application, open documents, quit, print) turned into engine messages.
#pragma once

#include <cstdint>

#include "PexaPlatformPort.h"

constexpr uint32_t pexa_event_code(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

constexpr uint32_t kPexaAEClassCore = pexa_event_code('a', 'e', 'v', 't');
constexpr uint32_t kPexaAEOpenApplication = pexa_event_code('o', 'a', 'p', 'p');
constexpr uint32_t kPexaAEOpenDocuments = pexa_event_code('o', 'd', 'o', 'c');
constexpr uint32_t kPexaAEQuitApplication = pexa_event_code('q', 'u', 'i', 't');
constexpr uint32_t kPexaAEPrintDocuments = pexa_event_code('p', 'd', 'o', 'c');

// Message to the main supervisor: files to open; the parameter is a std::vector<PexaFilePath*>
// in the event's order, valid only during the call.
constexpr long kPexaMsgOpenDocuments = -131;

// The one installed set of application event handlers. Creating one replaces (deletes) the one
// installed before; its handlers reach the platform only when it has application events.
class PexaAppleEvent
{
public:
    PexaAppleEvent();
    PexaAppleEvent(PexaAppleEvent const&) = delete;
    PexaAppleEvent& operator=(PexaAppleEvent const&) = delete;
    // The installed instance removes its handlers and clears `installed`.
    virtual ~PexaAppleEvent();

    // Each answers an error code; these answer 0.
    virtual long ae_openapplication(PexaAppleEventDesc const& event, PexaAppleEventDesc* reply, long refcon);
    // Sends -131 with the paths of the list's items, up to the first item that is not a file,
    // when there is at least one and a main supervisor; the paths are deleted afterwards.
    virtual long ae_opendocument(PexaAppleEventDesc const& event, PexaAppleEventDesc* reply, long refcon);
    virtual long ae_print(PexaAppleEventDesc const& event, PexaAppleEventDesc* reply, long refcon);
    // Sends -100 (quit) to the main supervisor, if there is one.
    virtual long ae_quit(PexaAppleEventDesc const& event, PexaAppleEventDesc* reply, long refcon);

    static PexaAppleEvent* installed;

private:
    // Whether this instance put its handlers into the platform.
    bool handlers_installed = false;
};
