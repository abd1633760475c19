// Whether the scripts running now change the show on their own or for the
// user. Module handlers that run by themselves (a module's periodical,
// start, pause, stop, its state saved or restored, a restored project's
// control values) make automatic changes; what follows the user's keys,
// mouse, MIDI, menus and moved controls does not. The main document keeps
// automatic changes out of the project's unsaved changes: what handlers
// animate is no change the user made.
//
// A Scope marks the calling thread's scripts as automatic until it ends;
// scopes nest, and a scope made with on false marks nothing. Each thread
// counts its own scopes (the render thread runs every script).
#pragma once

class Ky3PureAutomaticChange {
public:
    class Scope {
    public:
        explicit Scope(bool on = true);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool counted;
    };

    // True inside a Scope of the calling thread.
    static bool active();
};
