#include "VexaloVersion.h"

namespace vexalo {

const char* versionString() { return "0.1.0"; }

std::vector<std::string> capabilities() {
  return {
      "engine foundation: strings, typed streams, errors, messages, engines, memory, clock",
  };
}

}  // namespace vexalo
