#pragma once

namespace vexalo {

// The program's version text, e.g. "0.1.0".
const char* versionString();

}  // namespace vexalo
