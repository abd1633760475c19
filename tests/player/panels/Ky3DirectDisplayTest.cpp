// Full-screen panels and their displays: the two screens of the test's X
// server, capture, bounds, display modes through XRandR and, for switching
// (the virtual server offers one mode each), through a recording stand-in.
#include "PanelTestSupport.h"

#include "VexaloDisplayModes.h"

using namespace paneltest;

namespace {

// Display modes of two displays that record every switch, with whether the
// display was captured at that moment.
class RecordingModes : public VexaloDisplayModes {
public:
    std::vector<VexaloDisplayMode> modes(int display) override
    {
        if (display == 0)
            return {{1024, 768, 32, 60, 1}, {640, 480, 32, 60, 2}, {640, 480, 32, 75, 3}, {800, 600, 32, 60, 4}};
        return {{800, 600, 32, 60, 10}};
    }
    bool currentMode(int display, VexaloDisplayMode& mode) override
    {
        mode = display == 0 ? modes(0)[current] : modes(1)[0];
        return true;
    }
    bool setMode(int display, const VexaloDisplayMode& mode) override
    {
        const uint32_t id = Ky3PlayerClient::displayIDForScreen(QGuiApplication::screens().value(display));
        switches.push_back(std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" +
                           std::to_string(mode.refreshRate) + (Ky3DirectDisplay::isCaptured(id) ? " captured" : ""));
        for (std::size_t i = 0; i < modes(0).size(); ++i)
            if (display == 0 && modes(0)[i].id == mode.id)
                current = i;
        return true;
    }

    std::size_t current = 0;
    std::vector<std::string> switches;
};

class FullScreenTest : public ::testing::Test {
protected:
    void TearDown() override { Ky3DirectDisplay::setModeSystem(nullptr); }

    Ky3PlayerWindowPanel* fullScreen(int display, int width = 0, int height = 0, int depth = 0, int refresh = 0)
    {
        return render.run([&] {
            return static_cast<Ky3PlayerWindowPanel*>(Ky3PlayerPanel::createFullscreen(
                nullptr, PexaUniString("F"), display, width, height, depth, refresh, 0, ky3_AntiAliasingNone, false));
        });
    }

    RenderThread render;
};

}  // namespace

// The X server's two screens as displays: bounds, modes read through XRandR,
// and no display past the last.
TEST(Ky3DirectDisplay, TheScreensAreTheDisplays)
{
    Ky3DirectDisplay displays;
    ASSERT_EQ(displays.Init(), 2u);
    struct Case {
        int index;
        float width;
        float height;
        std::size_t modes;
    };
    for (const Case& c : {Case{0, 1024, 768, 1}, Case{1, 800, 600, 1}, Case{2, 0, 0, 0}, Case{-1, 0, 0, 0}}) {
        SCOPED_TRACE(c.index);
        float x = 1;
        float y = 1;
        float width = 1;
        float height = 1;
        displays.GetDisplayBounds(c.index, x, y, width, height);
        EXPECT_EQ(x + y, 0);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        std::vector<Ky3DirectDisplayMode> modes{Ky3DirectDisplayMode{}};
        displays.findDisplayModes(c.index, modes);
        ASSERT_EQ(modes.size(), c.modes);
        if (c.modes != 0) {
            EXPECT_EQ(modes[0].width, c.width);
            EXPECT_EQ(modes[0].height, c.height);
            EXPECT_EQ(modes[0].bitsPerPixel, 32);
        }
        EXPECT_EQ(displays.getCurrentHZ(c.index), 0) << "a virtual screen has no refresh rate";
    }
    EXPECT_FALSE(displays.Capture(2));
    EXPECT_FALSE(displays.Release(0)) << "not captured";
    EXPECT_TRUE(displays.Capture(0));
    EXPECT_FALSE(displays.Capture(0)) << "captured already";
    EXPECT_TRUE(displays.Release(0));
}

// A full-screen panel covers its display with a frameless window and a view
// (on the second X screen it cannot share the shared context, made on the
// main screen also when this view comes first); a display past the last, or one captured already,
// gives no window and creation failed.
TEST_F(FullScreenTest, FullScreenPanelsCaptureTheirDisplay)
{
    Ky3PlayerWindowPanel* panel = fullScreen(1);
    ASSERT_FALSE(panel->creationFailed);
    ASSERT_NE(panel->window, nullptr);
    EXPECT_EQ(panel->window->screen(), QGuiApplication::screens().value(1));
    EXPECT_EQ(panel->window->geometry(), QRect(0, 0, 800, 600));
    EXPECT_TRUE(panel->window->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(panel->fullScreenFrame.right, 800);
    EXPECT_EQ(panel->fullScreenFrame.bottom, 600);
    EXPECT_FALSE(panel->view->useSharedContext);
    EXPECT_EQ(Ky3OpenGLView::fullScreenViewList(), std::vector<Ky3OpenGLView*>{panel->view});
    EXPECT_EQ(panel->capturedDisplay, 1);

    for (int display : {1, 2, -1}) {
        SCOPED_TRACE(display);
        Ky3PlayerWindowPanel* failed = fullScreen(display);
        EXPECT_TRUE(failed->creationFailed);
        EXPECT_EQ(failed->window, nullptr);
        EXPECT_TRUE(failed->isReady());
        PexaFloatRect frame{1, 2, 3, 4};
        render.run([&] {
            failed->getFrame(frame);
            failed->refresh();
            EXPECT_FALSE(failed->visible());
            EXPECT_FALSE(failed->needsRefresh());
            EXPECT_FALSE(failed->render(true));
            failed->activate();
        });
        EXPECT_EQ(frame.right, 3);
        {
            Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockPanelListThread, Ky3PlayerTools::unlockPanelListThread);
            EXPECT_EQ(Ky3PlayerPanel::panelList.size(), 1u);
        }
        render.run([&] { delete failed; });
    }
    render.run([&] { delete panel; });
    EXPECT_TRUE(Ky3OpenGLView::fullScreenViewList().empty());
    Ky3PlayerWindowPanel* again = fullScreen(1);
    EXPECT_FALSE(again->creationFailed) << "released with its panel";
    render.run([&] { delete again; });
}

// A full-screen panel asking for a size switches to the best mode of the
// display (the size, then the nearest refresh rate), and the display gets its
// mode back before it is released.
TEST_F(FullScreenTest, ASwitchedModeIsRestoredBeforeRelease)
{
    auto modes = std::make_unique<RecordingModes>();
    RecordingModes* recorded = modes.get();
    Ky3DirectDisplay::setModeSystem(std::move(modes));
    Ky3PlayerWindowPanel* panel = fullScreen(0, 640, 480, 32, 72);
    EXPECT_TRUE(panel->modeSwitched);
    EXPECT_EQ(panel->savedMode.width, 1024);
    render.run([&] { delete panel; });
    EXPECT_EQ(recorded->switches, (std::vector<std::string>{"640x480@75 captured", "1024x768@60 captured"}));

    recorded->switches.clear();
    panel = fullScreen(0, 0, 0, 0, 0);
    EXPECT_FALSE(panel->modeSwitched) << "no size asked for";
    render.run([&] { delete panel; });
    EXPECT_TRUE(recorded->switches.empty());
}

// The full-screen view whose window is the key window is the current
// responder; it stops being one when its panel goes.
TEST_F(FullScreenTest, TheKeyFullScreenViewIsTheResponder)
{
    Ky3PlayerWindowPanel* panel = fullScreen(0);
    render.run([&] { panel->activate(); });
    ASSERT_TRUE(serveUntil([&] { return Ky3OpenGLView::currentFullScreenResponder() == panel->view; }));
    EXPECT_EQ(Ky3PlayerPanel::getActivePanel(), panel);
    render.run([&] { delete panel; });
    EXPECT_EQ(Ky3OpenGLView::currentFullScreenResponder(), nullptr);
    EXPECT_EQ(Ky3PlayerPanel::getActivePanel(), nullptr);
}
