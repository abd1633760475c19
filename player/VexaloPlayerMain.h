// The program around the player host: keeps libdbus from forking a session
// bus launcher when no bus address is given, checks that a display can be opened,
// starts the Qt GUI application, runs the two launch phases with the files
// given on the command line, the event loop, and termination, which SIGINT
// and SIGTERM start as well.
#pragma once

class Ky3PlayerExtension;

// Returns the program's exit status: 0 after a normal termination, 2 when no
// X display can be opened. extension (not owned, may be null) becomes the
// player host's extension before launch.
int vexaloPlayerMain(int argc, char** argv, Ky3PlayerExtension* extension = nullptr);
