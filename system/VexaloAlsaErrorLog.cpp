/*
 * Turns each alsa-lib diagnostic into one line of text, then passes it to the innermost gatherer
 * of the calling thread or, without one, prints it at once. Gatherers on one thread form a chain
 * through outer.
 */
#include "VexaloAlsaErrorLog.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

thread_local VexaloAlsaMessages* gatherer = nullptr;

void logAlsaError(const char*, int, const char* function, int err, const char* fmt, ...)
{
    // vsnprintf cuts a longer message at 511 characters.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::string message = std::string(function != nullptr ? function : "?") + ": " + text;
    // One line: the library's messages may hold line breaks of their own.
    for (char& c : message) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    while (!message.empty() && message.back() == ' ')
        message.pop_back();
    if (err != 0)
        message += std::string(": ") + snd_strerror(err);
    if (gatherer != nullptr)
        gatherer->add(message);
    else
        std::fprintf(stderr, "ALSA: %s\n", message.c_str());
}

}  // namespace

void vexalo_alsa_install_error_log()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(logAlsaError); });
}

// Must end on the thread that made it, innermost first, since gatherer is per thread and the
// destructor puts outer back.
VexaloAlsaMessages::VexaloAlsaMessages() : outer(gatherer)
{
    vexalo_alsa_install_error_log();
    gatherer = this;
}

VexaloAlsaMessages::~VexaloAlsaMessages()
{
    gatherer = outer;
    if (!discarded && !gathered.empty())
        std::fprintf(stderr, "ALSA: %s\n", gathered.c_str());
}

void VexaloAlsaMessages::add(const std::string& message)
{
    if (discarded)
        return;
    // Messages "a" and "b" gather as "a; b".
    if (!gathered.empty())
        gathered += "; ";
    gathered += message;
}
