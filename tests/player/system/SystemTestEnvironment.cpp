// The environment of the system query and system panel tests: an X server of
// their own with two screens (1024 x 768 and 800 x 600, each at 0, 0 for Qt),
// a Qt widgets application on it (xcb), the interpreter with every script
// class, and the player host installed (not launched).
#include "SystemTestSupport.h"

#include "Ky3PlayerServiceHooks.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PyInit.h"
#include "Ky3PyScriptClasses.h"
#include "PlayerTestEnvironment.h"

#include <memory>

// The interpreter's interned objects, Qt's D-Bus connection and GLib's
// per-thread blocks live until the process ends; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpython3.11\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libfontconfig.so\n";
}

namespace systemtest {

namespace {

Ky3PlayerClient* theHost = nullptr;

std::unique_ptr<Ky3PyInit> registry;

const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new PlayerTestEnvironment({
    .name = "vexalo_test_player_system",
    .screens = {"1024x768x24", "800x600x24"},
    .widgets = true,
    .interpreter = true,
    .start =
        [] {
            registry = std::make_unique<Ky3PyInit>(Ky3PyScriptClasses::registrationOrder());
            theHost = new Ky3PlayerClient();
            Ky3PlayerHost::install(theHost);
        },
    .stop =
        [] {
            Ky3PlayerHost::install(nullptr);
            Ky3PlayerServiceHooks::clear();
            delete theHost;
            theHost = nullptr;
        },
    .stopped = [] { registry.reset(); },
}));

}  // namespace

Ky3PlayerClient& host()
{
    return *theHost;
}

}  // namespace systemtest
