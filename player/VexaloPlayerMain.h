// The program around the player host: keeps libdbus from forking a session
// bus launcher when no bus address is given, checks that a display can be opened,
// starts the Qt GUI application, runs the two launch phases with the files
// given on the command line, the event loop, and termination, which SIGINT
// and SIGTERM start as well (a signal the GUI thread does not take within a
// few seconds ends the process by itself).
#pragma once

#include <string>
#include <vector>

class Ky3PlayerExtension;

// The files the command line names, as the player opens them: every argument
// that is neither an option for Qt (one beginning with "-") nor the value of
// such an option, made absolute.
std::vector<std::string> vexaloCommandLineFiles(int argc, char** argv);

// A second start, before Qt starts: while a player of this user serves the
// document server's socket, the files of the command line are handed to it
// (without files it is asked to bring its windows to the front). Answers the
// program's exit status then: 0 when the player took everything, 1 when it
// refused a file; -1 when no player answered and this one starts as usual.
int vexaloSecondStart(int argc, char** argv);

// Returns the program's exit status: 0 after a normal termination, 2 when no
// X display can be opened. extension (not owned, may be null) becomes the
// player host's extension before launch.
int vexaloPlayerMain(int argc, char** argv, Ky3PlayerExtension* extension = nullptr);
