// The environment of the panel tests: an X server with two screens, the Qt
// application on it (xcb, GLX, widgets), the interpreter, the panels of the
// player installed, and a host whose busy wait gives the render lock up.
#include "PanelTestSupport.h"

#include "Ky3PlayerServiceHooks.h"
#include "VexaloGLDrivers.h"
#include "PlayerTestEnvironment.h"

namespace paneltest {

namespace {

Ky3PlayerClient* theHost = nullptr;

const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new PlayerTestEnvironment({
    .name = "vexalo_test_player_panels",
    .screens = {"1024x768x24", "800x600x24"},
    // The program's module windows are widgets, and the main document's
    // script dialogs are file dialogs.
    .widgets = true,
    .interpreter = true,
    .start =
        [] {
            {
                Ky3PurePythonLock python;
                PyRun_SimpleString("import builtins\nbuiltins.LOG = []\n");
            }
            theHost = new Ky3PlayerClient();
            Ky3PlayerHost::install(theHost);
            Ky3PlayerWindowPanel::install();
        },
    .stop =
        [] {
            Ky3PlayerPanel::setFactories(nullptr, nullptr);
            Ky3PlayerServiceHooks::clear();
            delete theHost;
            theHost = nullptr;
        },
    .stopped = [] { VexaloGLDrivers::pinLoaded(); },
}));

}  // namespace

Ky3PlayerClient& host()
{
    return *theHost;
}

}  // namespace paneltest
