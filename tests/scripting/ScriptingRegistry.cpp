// The registry of the script class tests: the classes of the module in their
// registration order, with a bundle that has no doc table.
#include "Ky3PyScriptClasses.h"
#include "ScriptTestSupport.h"

void scripttest::ensureRegistry()
{
    scripttest::registry(Ky3PyScriptClasses::registrationOrder(), "");
}
