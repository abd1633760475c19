// alsa-lib prints its own diagnostics on standard error, several pieces for
// one failure. Every part of the program that uses ALSA (sound input, MIDI)
// installs this handler first; it logs each message as one line
// "ALSA: <function>: <message>", followed by the error text when there is
// one. While a VexaloAlsaMessages lives on a thread, that thread's messages
// are gathered instead and logged together as one line when it ends.
#pragma once

#include <string>

// Installs the handler (once per process; later calls do nothing).
void vexalo_alsa_install_error_log();

// Gathers the library's messages of the calling thread during one operation.
class VexaloAlsaMessages {
public:
    VexaloAlsaMessages();
    // Logs what was gathered as one line "ALSA: <first>; <second>; ...",
    // unless discarded.
    ~VexaloAlsaMessages();
    VexaloAlsaMessages(const VexaloAlsaMessages&) = delete;
    VexaloAlsaMessages& operator=(const VexaloAlsaMessages&) = delete;

    // Drops what was gathered and what comes until the end: the operation's
    // failure is expected and says enough.
    void discard() { discarded = true; }
    const std::string& text() const { return gathered; }

    // Handler use: appends one message.
    void add(const std::string& message);

private:
    VexaloAlsaMessages* outer;
    std::string gathered;
    bool discarded = false;
};
