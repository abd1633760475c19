// Panels made by the frame tick of the running player host: the tick waits
// in its busy wait while the host's own main periodical builds and takes
// down the window.
#include "PanelTestSupport.h"

#include <atomic>

#include "Ky3PlayerExtension.h"
#include "Ky3SysVersion.h"
#include "WaitFor.h"

using namespace paneltest;

namespace {

// The host with the interpreter left to the test binary.
class LaunchedClient : public Ky3PlayerClient {
protected:
    bool shiftHeldAtLaunch() override { return false; }
    void finalizeInterpreter() override {}
};

// Makes a panel on the first tick, draws it on a later one and deletes it.
class PanelMakingExtension : public Ky3PlayerExtension {
public:
    void earlyInitialize() override {}
    void launchPython() override {}
    void launch() override {}
    void mainThreadPeriodical() override {}
    void documentThreadPeriodical() override
    {
        switch (step.load()) {
        case 0:
            panel = Ky3PlayerPanel::create(nullptr, ky3_PanelBorderless, ky3_PanelBackPlain, {0, 0, 32, 32},
                                           PexaUniString("tick"), 0, 0, ky3_AntiAliasingNone, false);
            panel->createLayer(PexaUniString("base"), ky3_LayerInit2D);
            madeOn = std::this_thread::get_id();
            step = 1;
            break;
        case 1:
            if (panel->needsRefresh() && panel->render(false)) {
                panel->flip_buffer();
                step = 2;
            }
            break;
        case 2:
            delete panel;
            panel = nullptr;
            step = 3;
            break;
        default:
            break;
        }
    }
    bool openFile(const std::string&) override { return false; }
    void applicationDidBecomeActive() override {}
    void receiveOutputStdOut(const std::string&) override {}
    void prepareForTerminate() override {}
    void applicationWillTerminate() override {}

    std::atomic<int> step{0};
    Ky3PlayerPanel* panel = nullptr;
    std::thread::id madeOn;
};

}  // namespace

TEST(PanelsInThePlayer, TheTickMakesDrawsAndDeletesAPanel)
{
    Ky3SysVersion::overrideCorevideo(1);  // the tick runs on the display link
    PanelMakingExtension extension;
    {
        LaunchedClient client;
        client.pluginClass = &extension;
        client.applicationWillFinishLaunching();
        client.applicationDidFinishLaunching();
        // Only the event loop runs here: the host's periodical serves the panels.
        const auto end = std::chrono::steady_clock::now() + testwait::patience;
        while (extension.step != 3 && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(extension.step.load(), 3);
        EXPECT_NE(extension.madeOn, std::this_thread::get_id()) << "made by the tick's thread";
        client.applicationWillTerminate();
    }
    Ky3SysVersion::overrideCorevideo(-1);
    Ky3PlayerHost::install(&host());
    EXPECT_TRUE(Ky3PlayerPanel::panelList.empty());
}
