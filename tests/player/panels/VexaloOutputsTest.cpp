// The bundle's main document beside its windows: the output full screen on
// the last display and back, the multi-output panels on both X screens, the anti-aliasing of panels opened after the
// preferences, the mouse modes moving the real pointer, and the output
// window's title showing the project's name.
#include "MainDocumentTestSupport.h"

#include <QGuiApplication>

namespace {

class OutputsTest : public MainDocumentTest {
protected:
    // Stores the preferences and applies them; what the scripts printed.
    std::string applyPreferences(const std::string& stored)
    {
        const std::string document =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + stored + "</plist>\n";
        VexaloPlist value = VexaloPropertyList::fromXML(document);
        EXPECT_TRUE(value) << stored;
        VexaloUserDefaults::standardUserDefaults().setObject(value.get(), "VXL_PREFERENCES");
        return menu("applyPreferences").printed;
    }
    int panelsNamed(const std::string& name)
    {
        return extension.run([&] {
            return static_cast<int>(std::count_if(Ky3PlayerPanel::panelList.begin(), Ky3PlayerPanel::panelList.end(),
                                                  [&](Ky3PlayerPanel* p) { return p->name == PexaUniString(name); }));
        });
    }
    // A few play steps of the main document.
    void steps()
    {
        for (int i = 0; i < 3; ++i)
            extension.run([] {});
    }
};

}  // namespace

// "FULLSCREEN" shows the output on the last display (the second X screen,
// 800 x 600), scaled to fit, and hides its window; asked again, it stays
// one panel; "WINDOWED" closes it and shows the window again. The panels
// opened after the preferences chose an anti-aliasing take it; the output
// window keeps its own.
TEST_F(OutputsTest, FullScreenOnTheLastDisplayAndBack)
{
    EXPECT_EQ(menu("menuUpdateOutput", "FULLSCREEN").printed, "");
    Ky3PlayerWindowPanel* full = panelNamed("Vexalo Full Screen");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->window->screen(), QGuiApplication::screens().value(1));
    EXPECT_EQ(full->window->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(full->antiAliasing, ky3_AntiAliasingNone);
    EXPECT_TRUE(serveUntil([&] { return !extension.run([&] { return panel->visible(); }); }))
        << "the output window stays";
    // 1024 x 576 at 800 / 1024: 800 x 450, 75 rows of black above and below.
    const auto showsTheBars = [&] {
        std::unique_ptr<PexaCanvas> shown = capture(full);
        bool all = shown->width == 800 && shown->height == 600;
        for (int index = 0; index < 8 && all; ++index)
            all = near_rgba(pixelOf(*shown, 100 * index + 50, 75 + 156), barColours[index], 3);
        return all && near_rgba(pixelOf(*shown, 400, 30), black, 3);
    };
    EXPECT_TRUE(serveUntil(showsTheBars)) << "the full screen does not show the output";
    EXPECT_EQ(menu("menuUpdateOutput", "FULLSCREEN").printed, "");
    EXPECT_EQ(panelsNamed("Vexalo Full Screen"), 1);

    const Answer refused = menu("menuUpdateOutput", "SIDEWAYS");
    EXPECT_EQ(lineCount(refused.printed), 1u) << refused.printed;
    EXPECT_EQ(panelsNamed("Vexalo Full Screen"), 1);

    EXPECT_EQ(menu("menuUpdateOutput", "WINDOWED").printed, "");
    EXPECT_EQ(panelsNamed("Vexalo Full Screen"), 0);
    EXPECT_TRUE(serveUntil([&] { return extension.run([&] { return panel->visible(); }); }));
    EXPECT_TRUE(serveUntil([&] { return near_rgba(barAt(*capture(), 2), barColours[2]); }));

    // The anti-aliasing of the preferences, for the panels opened from now on.
    EXPECT_EQ(applyPreferences("<dict><key>ANTIALIASING</key><string>MULTISAMPLE_4</string></dict>"), "");
    menu("menuUpdateOutput", "FULLSCREEN");
    full = panelNamed("Vexalo Full Screen");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->antiAliasing, ky3_AntiAliasingMultisample4);
    EXPECT_EQ(panel->antiAliasing, ky3_AntiAliasingNone);
    menu("menuUpdateOutput", "WINDOWED");
    // A word that names none keeps the one chosen, in one line.
    EXPECT_EQ(lineCount(applyPreferences("<dict><key>ANTIALIASING</key><string>SUPERSAMPLE</string></dict>")), 1u);
    EXPECT_EQ(py("outputs.antialiasing"), "'MULTISAMPLE_4'");
    menu("menuUpdateOutput", "FULLSCREEN");
    full = panelNamed("Vexalo Full Screen");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->antiAliasing, ky3_AntiAliasingMultisample4);
    menu("menuUpdateOutput", "WINDOWED");
}

// Where the pointer goes in each mode on a screen of 1024 x 768: "DESK"
// keeps it on the screen, "DESK_CIRCULAR" wraps it two points inside the
// opposite edge, "FREE" leaves it; then the real pointer, moved through the
// play steps.
TEST_F(OutputsTest, MouseModesMoveThePointer)
{
    const struct {
        const char* mode;
        int x, y;
        const char* expected;
    } cases[] = {
        {"FREE", -5, 900, "None"},          {"DESK", 500, 300, "None"},
        {"DESK", -5, 300, "(0, 300)"},      {"DESK", 1024, 800, "(1023, 767)"},
        {"DESK", 2000, -40, "(1023, 0)"},   {"DESK_CIRCULAR", 500, 300, "None"},
        {"DESK_CIRCULAR", 0, 300, "(1022, 300)"}, {"DESK_CIRCULAR", 1023, 300, "(2, 300)"},
        {"DESK_CIRCULAR", 500, 0, "(500, 766)"},  {"DESK_CIRCULAR", 500, 767, "(500, 2)"},
        {"DESK_CIRCULAR", -3, 900, "(1022, 2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(py("VexaloOutputs.pointerFor('" + std::string(c.mode) + "', " + std::to_string(c.x) + ", " +
                     std::to_string(c.y) + ", (0, 0, 1024, 768))"),
                  c.expected)
            << c.mode << " " << c.x << ", " << c.y;

    const auto pointerAt = [&](int x, int y) {
        extension.run([&] {
            return evaluateInMainDocument(main, "ky3.setMouseScreenCoordinates(p0, p1)\n", {Param::i(x), Param::i(y)});
        });
    };
    const auto pointerX = [&] { return py("int(ky3.getMouseScreenCoordinates()[0])"); };
    EXPECT_EQ(menu("menuUpdateMouseMode", "DESK_CIRCULAR").printed, "");
    pointerAt(0, 300);
    EXPECT_TRUE(serveUntil([&] { return pointerX() == "1022"; })) << pointerX();
    EXPECT_EQ(menu("menuUpdateMouseMode", "FREE").printed, "");
    pointerAt(0, 300);
    steps();
    EXPECT_EQ(pointerX(), "0");
    const Answer refused = menu("menuUpdateMouseMode", "LOOSE");
    EXPECT_EQ(lineCount(refused.printed), 1u) << refused.printed;
    EXPECT_EQ(py("outputs.mouseMode"), "'FREE'");
}

// The output window's title shows the name of the project saved or opened,
// and only the program's name for a new project.
TEST_F(OutputsTest, TheTitleShowsTheProjectsName)
{
    TempFolder folder("vexalo-title");
    const std::string path = (folder.path / "show.vxl").string();
    EXPECT_EQ(py("mixer.saveProject(" + py("'" + path + "'") + ")"), "True");
    EXPECT_TRUE(serveUntil([&] { return panel->window->title() == "Vexalo - show.vxl"; }))
        << panel->window->title().toStdString();
    EXPECT_EQ(py("mixer.panel.name"), "'Vexalo - show.vxl'");
    menu("menuNew");
    EXPECT_TRUE(serveUntil([&] { return panel->window->title() == "Vexalo"; }));
    menu("directOpenFile", path);
    EXPECT_TRUE(serveUntil([&] { return panel->window->title() == "Vexalo - show.vxl"; }));
}

// Two clips, the output's left and right halves, on screens 1 and 2: two
// full-screen panels, one on each X screen, each showing its half of the
// test image's bars over its whole width; their names and frames come back
// for the setup (y upwards from the bottom of the main screen); disabled,
// they close. A clip without a usable rectangle opens nothing, in one line.
TEST_F(OutputsTest, TwoClipsOnTwoScreensShowTheirHalves)
{
    const std::string setup =
        "{'ENABLED': 1, 'CLIPS': [{'X': -512, 'Y': -288, 'WIDTH': 512, 'HEIGHT': 576}, "
        "{'X': 0.0, 'Y': -288.0, 'WIDTH': 512.0, 'HEIGHT': 576.0}], "
        "'SCREENS': [{'CLIP': 0}, {'CLIP': 1}, {'CLIP': -1}, {'CLIP': 7}]}";
    EXPECT_EQ(call("screenClipUpdate", {Param::o(setup)}).printed, "");
    Ky3PlayerWindowPanel* left = panelNamed("Vexalo Output 1");
    Ky3PlayerWindowPanel* right = panelNamed("Vexalo Output 2");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(panelsNamed("Vexalo Output 3") + panelsNamed("Vexalo Output 4"), 0);
    EXPECT_EQ(left->window->screen(), QGuiApplication::screens().value(0));
    EXPECT_EQ(right->window->screen(), QGuiApplication::screens().value(1));
    // The bars take the top three quarters of the output: row 0.35 of the
    // panel's height is in them.
    const auto showsBars = [&](Ky3PlayerWindowPanel* shown, int first) {
        std::unique_ptr<PexaCanvas> frame = capture(shown);
        if (frame->width <= 0)
            return false;
        const int barWidth = frame->width / 4;
        for (int i = 0; i < 4; ++i)
            if (!near_rgba(pixelOf(*frame, barWidth * i + barWidth / 2, frame->height * 35 / 100),
                           barColours[first + i], 4))
                return false;
        return true;
    };
    EXPECT_TRUE(serveUntil([&] { return showsBars(left, 0); })) << "the left half on screen 1";
    EXPECT_TRUE(serveUntil([&] { return showsBars(right, 4); })) << "the right half on screen 2";
    EXPECT_EQ(call("getMultiPanelDict", {}).repr,
              "{'Vexalo Output 1': [0.0, 0.0, 1024.0, 768.0], 'Vexalo Output 2': [0.0, 168.0, 800.0, 600.0]}");

    const Answer unusable = call(
        "screenClipUpdate", {Param::o("{'ENABLED': 1, 'CLIPS': [{'X': 0, 'Y': 0, 'WIDTH': 0, 'HEIGHT': 'tall'}], "
                                      "'SCREENS': [{'CLIP': 0}]}")});
    EXPECT_EQ(lineCount(unusable.printed), 1u) << unusable.printed;
    EXPECT_EQ(panelsNamed("Vexalo Output 1"), 0);
    EXPECT_EQ(call("screenClipUpdate", {Param::o(setup)}).printed, "");
    EXPECT_EQ(panelsNamed("Vexalo Output 1") + panelsNamed("Vexalo Output 2"), 2);
    EXPECT_EQ(call("screenClipUpdate", {Param::o("{'ENABLED': 0}")}).printed, "");
    EXPECT_EQ(panelsNamed("Vexalo Output 1") + panelsNamed("Vexalo Output 2"), 0);
    EXPECT_EQ(call("getMultiPanelDict", {}).repr, "{}");
}

// A screen past the displays opens a window; "WIN_LOCATION" puts it at the
// frame stored for it in "WINDOWS", "RESET_WIN_LOCATION" (or a frame that is
// not one) at its first place.
TEST_F(OutputsTest, WindowsOfScreensWithoutADisplayKeepTheirPlace)
{
    const auto update = [&](const std::string& extra) {
        return call("screenClipUpdate",
                    {Param::o("{'ENABLED': 1, 'CLIPS': [{'X': -320, 'Y': -240, 'WIDTH': 640, 'HEIGHT': 480}], "
                              "'SCREENS': [{'CLIP': -1}, {'CLIP': -1}, {'CLIP': 0}]" +
                              extra + "}")})
            .printed;
    };
    const auto frame = [&] { return call("getMultiPanelDict", {}).repr; };
    const auto at = [&](const std::string& expected) {
        return serveUntil([&] { return frame() == expected; });
    };
    const std::string first = "{'Vexalo Output 3': [160.0, 96.0, 320.0, 240.0]}";
    EXPECT_EQ(update(""), "");
    EXPECT_TRUE(at(first)) << frame();
    EXPECT_EQ(update(", 'WIN_LOCATION': 1, 'WINDOWS': {'Vexalo Output 3': [200, 120, 400, 300]}"), "");
    EXPECT_TRUE(at("{'Vexalo Output 3': [200.0, 120.0, 400.0, 300.0]}")) << frame();
    EXPECT_EQ(update(", 'WIN_LOCATION': 1, 'WINDOWS': {'Vexalo Output 3': [200, 120, 0, 'high']}"), "");
    EXPECT_TRUE(at(first)) << frame();
    EXPECT_EQ(update(", 'WIN_LOCATION': 1, 'RESET_WIN_LOCATION': 1, "
                     "'WINDOWS': {'Vexalo Output 3': [200, 120, 400, 300]}"),
              "");
    EXPECT_TRUE(at(first)) << frame();
    EXPECT_EQ(update(", 'ENABLED': 0"), "");
    EXPECT_EQ(frame(), "{}");
}
