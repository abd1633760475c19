// The environment of the panel tests: an X server with two screens, the Qt
// GUI application on it (xcb, GLX), the interpreter, the panels of the
// player installed, and a host whose busy wait gives the render lock up.
#include "PanelTestSupport.h"

#include "Ky3PlayerServiceHooks.h"
#include "VexaloGLDrivers.h"
#include "PrivateXServer.h"

#include <cstdlib>
#include <memory>

namespace paneltest {

namespace {

Ky3PlayerClient* theHost = nullptr;

class PanelTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        server = std::make_unique<PrivateXServer>(std::vector<std::string>{"1024x768x24", "800x600x24"});
        ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
        setenv("DISPLAY", server->name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "vexalo_test_player_panels";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QGuiApplication>(argc, argv);
        QGuiApplication::setQuitOnLastWindowClosed(false);
        ASSERT_TRUE(Ky3PurePythonRuntime::start());
        {
            Ky3PurePythonLock python;
            PyRun_SimpleString("import builtins\nbuiltins.LOG = []\n");
        }
        theHost = new Ky3PlayerClient();
        Ky3PlayerHost::install(theHost);
        Ky3PlayerWindowPanel::install();
    }
    void TearDown() override
    {
        Ky3PlayerPanel::setFactories(nullptr, nullptr);
        Ky3PlayerServiceHooks::clear();
        delete theHost;
        theHost = nullptr;
        Ky3PurePythonRuntime::stop();
        VexaloGLDrivers::pinLoaded();
        application.reset();
        server.reset();
    }

private:
    std::unique_ptr<PrivateXServer> server;
    std::unique_ptr<QGuiApplication> application;
};

const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new PanelTestEnvironment);

}  // namespace

Ky3PlayerClient& host()
{
    return *theHost;
}

}  // namespace paneltest
