// What a module window asks of the application front end: when a module
// window becomes the key window, the front end takes the keyboard focus
// away from the main interface's controls (so that keys typed into a panel
// do not also drive them). The front end installs its answer at launch;
// until it does, nobody takes the focus away and the request says so.
#pragma once

#include <functional>

namespace VXLFrontEndFocus {

// The front end's answer: true when it took the focus from the main
// interface. Null uninstalls. GUI thread.
void install(std::function<bool()> removeFocusFromVexalo);
// Asks the front end to take the focus from the main interface; false when
// no front end is installed or it did not take it. GUI thread.
bool removeFocusFromVexalo();

}  // namespace VXLFrontEndFocus
