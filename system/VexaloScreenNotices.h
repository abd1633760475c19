// Failures the user must see on screen, not only in the log: a damaged
// settings file moved aside, a module file that cannot be read. Whoever
// meets one logs its line as before and adds a sentence here; the program's
// window side takes them (take) once it can show them, and shows each one
// once. Without a window side they stay here unseen, as the log has them.
//
// Any thread may add and take.
#pragma once

#include <string>
#include <vector>

namespace VexaloScreenNotices {

// Adds a sentence for the screen.
void add(const std::string& text);
// The sentences added since the last take, in their order; they are gone
// from here after.
std::vector<std::string> take();

}  // namespace VexaloScreenNotices
