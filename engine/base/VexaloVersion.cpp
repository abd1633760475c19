/*
 * Returns the version text, a literal that callers never free.
 */
#include "VexaloVersion.h"

namespace vexalo {

const char* versionString() { return "0.1.0"; }

}  // namespace vexalo
