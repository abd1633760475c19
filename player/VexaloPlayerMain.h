// The program around the player host: checks that a display can be opened,
// starts the Qt GUI application, runs the two launch phases with the files
// given on the command line, the event loop, and termination, which SIGINT
// and SIGTERM start as well.
#pragma once

// Returns the program's exit status: 0 after a normal termination, 2 when no
// X display can be opened.
int vexaloPlayerMain(int argc, char** argv);
