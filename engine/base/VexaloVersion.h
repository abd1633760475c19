#pragma once

#include <string>
#include <vector>

namespace vexalo {

// The program's version text, e.g. "0.1.0".
const char* versionString();

// One line per thing the program can do in this build, for `vexalo --version` and the start banner.
std::vector<std::string> capabilities();

}  // namespace vexalo
