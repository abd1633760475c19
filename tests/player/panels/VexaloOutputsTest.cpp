// The bundle's main document beside its windows: the output full screen on
// the last display and back, the multi-output panels on both X screens, the anti-aliasing of panels opened after the
// preferences, the mouse modes moving the real pointer, and the output
// window's title showing the project's name.
#include "MainDocumentTestSupport.h"

#include "Ky3PlayerSystemDialogs.h"
#include "Ky3Window.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

#include <functional>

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
    // Whether the panel shows its parts side by side (equal parts, left to
    // right), each the bars listed for it spread over the part's width (an
    // empty list: the part is black), at the row that percent of the panel's
    // height gives (0.35 is in the bars, which take the top three quarters
    // of the output, when the panel shows the output's whole height).
    bool showsParts(Ky3PlayerWindowPanel* shown, const std::vector<std::vector<int>>& parts, int percent = 35)
    {
        std::unique_ptr<PexaCanvas> frame = capture(shown);
        if (frame->width <= 0 || parts.empty())
            return false;
        const int row = frame->height * percent / 100;
        const double partWidth = double(frame->width) / double(parts.size());
        for (std::size_t part = 0; part < parts.size(); ++part) {
            const std::vector<int>& bars = parts[part];
            if (bars.empty()) {
                if (!near_rgba(pixelOf(*frame, int(partWidth * (double(part) + 0.5)), row), black, 4))
                    return false;
                continue;
            }
            const double barWidth = partWidth / double(bars.size());
            for (std::size_t i = 0; i < bars.size(); ++i) {
                const int x = int(partWidth * double(part) + barWidth * (double(i) + 0.5));
                if (!near_rgba(pixelOf(*frame, x, row), barColours[bars[i]], 4))
                    return false;
            }
        }
        return true;
    }
    // A setup whose third screen (past the two displays: a window) shows a
    // clip, with the extra keys given (Python text after a comma); what the
    // scripts printed.
    std::string update(const std::string& extra)
    {
        return call("screenClipUpdate",
                    {Param::o("{'ENABLED': 1, 'CLIPS': [{'X': -320, 'Y': -240, 'WIDTH': 640, 'HEIGHT': 480}], "
                              "'SCREENS': [{'CLIP': -1}, {'CLIP': -1}, {'CLIP': 0}]" +
                              extra + "}")})
            .printed;
    }
    // The multi-output windows' frames, as the scripts report them.
    std::string frame() { return call("getMultiPanelDict", {}).repr; }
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

// An alert shows on the menu window's screen, else on the output window's,
// never on a screen a full-screen output covers (the audience's picture):
// there it goes to the other screen.
TEST_F(OutputsTest, AlertsStayOffTheFullScreenOutput)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    const struct {
        const char* what;
        int menuScreen;  // -1: no menu window
        const char* mode;
        int expected;
    } cases[] = {
        {"windowed, no menu window", -1, "WINDOWED", 0},
        {"full screen on the second screen", -1, "FULLSCREEN", 0},
        {"the menu window on the second screen", 1, "WINDOWED", 1},
        {"the menu window under the full-screen output", 1, "FULLSCREEN", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ky3Window::setMenuWindowFrame(c.menuScreen < 0 ? QRect() : QRect(0, 0, 400, 30), screens.value(c.menuScreen));
        EXPECT_EQ(menu("menuUpdateOutput", c.mode).printed, "");
        QPointer<QMessageBox> box = Ky3PlayerSystemDialogs::alertBox("The movie cannot be read.");
        EXPECT_TRUE(serveUntil([&] { return box->isVisible(); }));
        EXPECT_EQ(box->screen(), screens.value(c.expected));
        EXPECT_TRUE(screens.value(c.expected)->geometry().contains(box->frameGeometry().center()));
        Ky3PlayerSystemDialogs::closeAlerts();
        EXPECT_TRUE(box.isNull());
    }
    Ky3Window::setMenuWindowFrame(QRect());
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

// Screens of type 1 and 2 show two or three clips side by side: the first
// screen (1024 x 768) the output's right half beside its left half, the
// second (800 x 600) three quarters of the output's width in three parts.
// A second or third clip of -1, or naming no clip, leaves its part black; a
// type outside 0 to 2 shows the first clip over the whole screen, said in one
// line.
TEST_F(OutputsTest, ScreensOfTypeOneAndTwoShowTheirClipsSideBySide)
{
    // Clips 0 to 3: the output's quarters, left to right (two bars each);
    // clips 4 and 5: its left and right halves; clip 6 its upper half, clip
    // 7 its lowest quarter (the dark strip; y counts upwards).
    const std::string clips =
        "'CLIPS': [{'X': -512, 'Y': -288, 'WIDTH': 256, 'HEIGHT': 576}, {'X': -256, 'Y': -288, 'WIDTH': 256, "
        "'HEIGHT': 576}, {'X': 0, 'Y': -288, 'WIDTH': 256, 'HEIGHT': 576}, {'X': 256, 'Y': -288, 'WIDTH': 256, "
        "'HEIGHT': 576}, {'X': -512, 'Y': -288, 'WIDTH': 512, 'HEIGHT': 576}, {'X': 0, 'Y': -288, 'WIDTH': 512, "
        "'HEIGHT': 576}, {'X': -512, 'Y': 0, 'WIDTH': 1024, 'HEIGHT': 288}, "
        "{'X': -512, 'Y': -288, 'WIDTH': 1024, 'HEIGHT': 144}]";
    const auto update = [&](const std::string& first, const std::string& second) {
        return call("screenClipUpdate",
                    {Param::o("{'ENABLED': 1, " + clips + ", 'SCREENS': [" + first + ", " + second + "]}")})
            .printed;
    };
    EXPECT_EQ(update("{'TYPE': 1, 'CLIP': 5, 'CLIPB': 4, 'CLIPC': 0}",
                     "{'TYPE': 2, 'CLIP': 0, 'CLIPB': 1, 'CLIPC': 3}"),
              "");
    Ky3PlayerWindowPanel* first = panelNamed("Vexalo Output 1");
    Ky3PlayerWindowPanel* second = panelNamed("Vexalo Output 2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->window->screen(), QGuiApplication::screens().value(1));
    EXPECT_TRUE(serveUntil([&] { return showsParts(first, {{4, 5, 6, 7}, {0, 1, 2, 3}}); }))
        << "the right half beside the left half";
    EXPECT_TRUE(serveUntil([&] { return showsParts(second, {{0, 1}, {2, 3}, {6, 7}}); })) << "three quarters";
    EXPECT_EQ(call("getMultiPanelDict", {}).repr,
              "{'Vexalo Output 1': [0.0, 0.0, 1024.0, 768.0], 'Vexalo Output 2': [0.0, 168.0, 800.0, 600.0]}");

    // Second and third clips that show nothing: -1, absent, or naming no clip.
    EXPECT_EQ(update("{'TYPE': 1, 'CLIP': 1, 'CLIPB': -1}", "{'TYPE': 2, 'CLIP': 9, 'CLIPB': 2}"), "");
    first = panelNamed("Vexalo Output 1");
    second = panelNamed("Vexalo Output 2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(serveUntil([&] { return showsParts(first, {{2, 3}, {}}); }));
    EXPECT_TRUE(serveUntil([&] { return showsParts(second, {{}, {4, 5}, {}}); }));
    // A screen none of whose parts shows a clip opens nothing.
    EXPECT_EQ(update("{'TYPE': 2, 'CLIP': -1, 'CLIPB': 8, 'CLIPC': -1}", "{'TYPE': 1, 'CLIP': -1}"), "");
    EXPECT_EQ(panelsNamed("Vexalo Output 1") + panelsNamed("Vexalo Output 2"), 0);

    // Types outside 0 to 2: the first clip over the whole screen, one line each.
    const Answer unknown = call(
        "screenClipUpdate",
        {Param::o("{'ENABLED': 1, " + clips +
                  ", 'SCREENS': [{'TYPE': 3, 'CLIP': 4, 'CLIPB': 5}, {'TYPE': 'two', 'CLIP': 5, 'CLIPB': 4}]}")});
    EXPECT_EQ(lineCount(unknown.printed), 2u) << unknown.printed;
    first = panelNamed("Vexalo Output 1");
    second = panelNamed("Vexalo Output 2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(serveUntil([&] { return showsParts(first, {{0, 1, 2, 3}}); }));
    EXPECT_TRUE(serveUntil([&] { return showsParts(second, {{4, 5, 6, 7}}); }));

    // Clips above and below the middle: the upper half's bars down to the
    // panel's bottom, the strip over the whole panel.
    EXPECT_EQ(update("{'CLIP': 6}", "{'TYPE': 1, 'CLIP': 7, 'CLIPB': 7}"), "");
    first = panelNamed("Vexalo Output 1");
    second = panelNamed("Vexalo Output 2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(serveUntil([&] { return showsParts(first, {{0, 1, 2, 3, 4, 5, 6, 7}}, 90); }));
    EXPECT_TRUE(serveUntil([&] {
        std::unique_ptr<PexaCanvas> frame = capture(second);
        return frame->width == 800 && near_rgba(pixelOf(*frame, 380, 300), stripColour, 4) &&
               near_rgba(pixelOf(*frame, 780, 300), stripColour, 4);
    })) << "the strip";
    EXPECT_EQ(call("screenClipUpdate", {Param::o("{'ENABLED': 0}")}).printed, "");
}

// The output leaving full screen takes the multi-output screens with it:
// "WINDOWED" turns the full-screen screens into windows (the setup edited
// meanwhile keeps them so), "FULLSCREEN" shows them full screen on their
// displays again; a setup switched off and on starts full screen.
TEST_F(OutputsTest, LeavingFullScreenPutsTheMultiOutputScreensInWindows)
{
    // Screen 1 has a display, screen 3 none (always a window).
    const auto update = [&](int enabled, int width) {
        return call("screenClipUpdate",
                    {Param::o("{'ENABLED': " + std::to_string(enabled) + ", 'CLIPS': [{'X': -512, 'Y': -288, 'WIDTH': " +
                              std::to_string(width) + ", 'HEIGHT': 576}], "
                              "'SCREENS': [{'CLIP': 0}, {'CLIP': -1}, {'CLIP': 0}]}")})
            .printed;
    };
    // Per screen shown: whether it is full screen.
    const auto screens = [&] {
        std::vector<bool> full;
        for (const char* name : {"Vexalo Output 1", "Vexalo Output 3"})
            if (Ky3PlayerWindowPanel* shown = panelNamed(name))
                full.push_back(shown->capturedDisplay >= 0);
        return full;
    };
    const struct {
        const char* what;
        std::function<std::string()> step;
        std::vector<bool> expected;
    } steps[] = {
        {"enabled", [&] { return update(1, 1024); }, {true, false}},
        {"windowed", [&] { return menu("menuUpdateOutput", "WINDOWED").printed; }, {false, false}},
        {"edited while windowed", [&] { return update(1, 512); }, {false, false}},
        {"full screen", [&] { return menu("menuUpdateOutput", "FULLSCREEN").printed; }, {true, false}},
        {"windowed again", [&] { return menu("menuUpdateOutput", "WINDOWED").printed; }, {false, false}},
        {"switched off", [&] { return update(0, 512); }, {}},
        {"switched on", [&] { return update(1, 512); }, {true, false}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.step(), "");
        EXPECT_EQ(screens(), step.expected);
    }
    EXPECT_EQ(update(0, 512), "");
}

// A screen's window resized (here by the scripts, as the user would) lays
// its parts out again for its new size: the two halves keep filling it. The
// setup edited afterwards keeps the window, where it is, and shows the new
// clips in it.
TEST_F(OutputsTest, AResizedWindowLaysItsPartsOutAgain)
{
    const auto update = [&](const std::string& third) {
        return call("screenClipUpdate",
                    {Param::o("{'ENABLED': 1, 'CLIPS': [{'X': -512, 'Y': -288, 'WIDTH': 512, 'HEIGHT': 576}, "
                              "{'X': 0, 'Y': -288, 'WIDTH': 512, 'HEIGHT': 576}], "
                              "'SCREENS': [{'CLIP': -1}, {'CLIP': -1}, {" +
                              third + "}]}")})
            .printed;
    };
    EXPECT_EQ(update("'TYPE': 1, 'CLIP': 1, 'CLIPB': 0"), "");
    Ky3PlayerWindowPanel* window = panelNamed("Vexalo Output 3");
    ASSERT_NE(window, nullptr);
    const auto fills = [&](int width, const std::vector<std::vector<int>>& parts) {
        return serveUntil([&] { return capture(window)->width == width && showsParts(window, parts); });
    };
    EXPECT_TRUE(fills(320, {{4, 5, 6, 7}, {0, 1, 2, 3}}));
    EXPECT_EQ(py("outputs.multiPanels[0].setFrame(mixer.rect(160, 96, 640, 240))"), "None");
    EXPECT_TRUE(fills(640, {{4, 5, 6, 7}, {0, 1, 2, 3}}));

    // The setup edited: the same window, where it was put, shows the clips anew.
    EXPECT_EQ(py("setattr(outputs, 'keptForTest', outputs.multiPanels[0])"), "None");
    EXPECT_EQ(update("'TYPE': 1, 'CLIP': 0, 'CLIPB': 1"), "");
    EXPECT_EQ(py("outputs.multiPanels[0] is outputs.keptForTest"), "True");
    EXPECT_TRUE(fills(640, {{0, 1, 2, 3}, {4, 5, 6, 7}}));
    EXPECT_EQ(call("getMultiPanelDict", {}).repr, "{'Vexalo Output 3': [160.0, 96.0, 640.0, 240.0]}");
    EXPECT_EQ(call("screenClipUpdate", {Param::o("{'ENABLED': 0}")}).printed, "");
    EXPECT_EQ(py("outputs.keptForTest.name"), "None") << "the window closed";
    EXPECT_EQ(py("delattr(outputs, 'keptForTest')"), "None");
}

// The clips shown in the preview ("SHOW_IN_PREVIEW") are framed there in
// their colours, where the preview shows them (480 x 360: the output at
// 0.46875, 45 rows of black above and below it; the left half, the upper
// right quarter); with
// "SHOW_INFO_IN_PREVIEW" each has its info inside its top left corner. A
// clip not shown, or a setup not enabled, draws nothing.
TEST_F(OutputsTest, ClipFramesOnThePreviewInTheirColours)
{
    const Rgba orange{255, 128, 0, 255};
    const Rgba azure{0, 128, 255, 255};
    const auto setup = [&](int enabled, int showRight, int info) {
        return "{'ENABLED': " + std::to_string(enabled) + ", 'SHOW_INFO_IN_PREVIEW': " + std::to_string(info) +
               ", 'CLIPS': [{'X': -512, 'Y': -288, 'WIDTH': 512, 'HEIGHT': 576, 'SHOW_IN_PREVIEW': 1, "
               "'COLOR_RED': 1.0, 'COLOR_GREEN': 0.5, 'COLOR_BLUE': 0.0, 'COLOR_ALPHA': 1.0}, "
               "{'X': 0, 'Y': 0, 'WIDTH': 512, 'HEIGHT': 288, 'SHOW_IN_PREVIEW': " +
               std::to_string(showRight) +
               ", 'COLOR_RED': 0.0, 'COLOR_GREEN': 0.5, 'COLOR_BLUE': 1.0, 'COLOR_ALPHA': 1.0}], "
               "'SCREENS': [{'CLIP': -1}]}";
    };
    const auto near = [](const Rgba& seen, const Rgba& expected) { return near_rgba(seen, expected, 6); };
    // The info's pixels, orange over the grey and yellow bars (its strokes
    // are thin and smoothed), inside the left clip's top left corner (its
    // frame left out).
    const auto infoPixels = [&](PexaCanvas& frame) {
        int count = 0;
        for (int y = 47; y < 66; ++y)
            for (int x = 2; x < 110; ++x) {
                const Rgba pixel = pixelOf(frame, x, y);
                count += pixel[0] > 215 && pixel[2] < 80 ? 1 : 0;
            }
        return count;
    };
    EXPECT_EQ(call("screenClipUpdate", {Param::o(setup(1, 0, 0))}).printed, "");
    // The left half: columns 0 to 239, rows 45 to 314; its frame two pixels wide.
    const auto leftFramed = [&](PexaCanvas& frame) {
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 180}, {1, 100}, {120, 45}, {120, 46},
                                                                    {238, 180}, {239, 250}, {120, 314}})
            if (!near(pixelOf(frame, x, y), orange))
                return false;
        return true;
    };
    EXPECT_TRUE(serveUntil([&] { return leftFramed(*capture(preview)); })) << "the left clip's frame";
    {
        std::unique_ptr<PexaCanvas> frame = capture(preview);
        EXPECT_TRUE(near(pixelOf(*frame, 30, 180), barColours[0])) << "inside the frame the output shows";
        EXPECT_TRUE(near(pixelOf(*frame, 360, 46), barColours[6])) << "the right clip is not framed";
        EXPECT_TRUE(near(pixelOf(*frame, 120, 20), black)) << "outside the output";
        EXPECT_EQ(infoPixels(*frame), 0);
    }

    EXPECT_EQ(call("screenClipUpdate", {Param::o(setup(1, 1, 1))}).printed, "");
    EXPECT_TRUE(serveUntil([&] {
        std::unique_ptr<PexaCanvas> frame = capture(preview);
        return leftFramed(*frame) && near(pixelOf(*frame, 360, 46), azure) && near(pixelOf(*frame, 479, 100), azure) &&
               near(pixelOf(*frame, 360, 179), azure) && near(pixelOf(*frame, 479, 200), black) &&
               infoPixels(*frame) >= 10;
    })) << "both frames and the info";
    // The preview at "4/1" (480 x 120: the output at 0.2083, 213 pixels wide
    // from column 133): the frames are drawn again for its new size.
    EXPECT_EQ(applyPreferences("<dict><key>PREVIEW_RATIO</key><string>4/1</string></dict>"), "");
    EXPECT_TRUE(serveUntil([&] {
        std::unique_ptr<PexaCanvas> frame = capture(preview);
        return frame->height == 120 && near(pixelOf(*frame, 134, 60), orange) &&
               near(pixelOf(*frame, 10, 60), black) && near(pixelOf(*frame, 200, 60), barColours[2]);
    })) << "the frames follow the preview's size";

    EXPECT_EQ(call("screenClipUpdate", {Param::o(setup(0, 1, 1))}).printed, "");
    EXPECT_TRUE(serveUntil([&] {
        std::unique_ptr<PexaCanvas> frame = capture(preview);
        return near(pixelOf(*frame, 134, 60), barColours[0]) && near(pixelOf(*frame, 200, 1), barColours[2]);
    })) << "no frames while the setup is not enabled";
}

// A screen past the displays opens a window; "WIN_LOCATION" puts it at the
// frame stored for it in "WINDOWS", "RESET_WIN_LOCATION" (or a frame that is
// not one) at its first place.
TEST_F(OutputsTest, WindowsOfScreensWithoutADisplayKeepTheirPlace)
{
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

// A screen's window opens clear of the setup window whose frame the setup
// gives (its Import, Export and Reset buttons stay uncovered): right of it,
// else above it, left or under it, where the first display (1024 x 768) has
// room; a setup window it does not cover, or one with no room beside it,
// leaves the first place. "RESET_WIN_LOCATION" puts an open window there too.
TEST_F(OutputsTest, WindowsOpenClearOfTheSetupWindow)
{
    struct Case {
        const char* what;
        const char* setupWindow;
        const char* opened;
    };
    const Case cases[] = {
        {"right of it", "[0, 200, 600, 400]", "[680.0, 96.0, 320.0, 240.0]"},
        {"above it", "[100, 50, 950, 200]", "[160.0, 266.0, 320.0, 240.0]"},
        {"left of it", "[400, 50, 624, 700]", "[0.0, 96.0, 320.0, 240.0]"},
        {"under it", "[0, 300, 1024, 400]", "[160.0, 44.0, 320.0, 240.0]"},
        {"not covered", "[600, 400, 300, 300]", "[160.0, 96.0, 320.0, 240.0]"},
        {"no room", "[0, 0, 1000, 700]", "[160.0, 96.0, 320.0, 240.0]"},
        {"no frame", "'wide'", "[160.0, 96.0, 320.0, 240.0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(update(std::string(", 'SETUP_WINDOW': ") + c.setupWindow), "");
        const std::string expected = std::string("{'Vexalo Output 3': ") + c.opened + "}";
        EXPECT_TRUE(serveUntil([&] { return frame() == expected; })) << frame();
        EXPECT_EQ(update(", 'ENABLED': 0"), "");
    }
    EXPECT_EQ(update(""), "");
    EXPECT_TRUE(serveUntil([&] { return frame() == "{'Vexalo Output 3': [160.0, 96.0, 320.0, 240.0]}"; })) << frame();
    EXPECT_EQ(update(", 'RESET_WIN_LOCATION': 1, 'SETUP_WINDOW': [0, 200, 600, 400]"), "");
    EXPECT_TRUE(serveUntil([&] { return frame() == "{'Vexalo Output 3': [680.0, 96.0, 320.0, 240.0]}"; })) << frame();
    EXPECT_EQ(update(", 'ENABLED': 0"), "");
}

// A screen with a display that leaves full screen opens its window clear of
// the setup window the last setup gave, at each leave; once a setup came
// without one (its window hidden), at its first place.
TEST_F(OutputsTest, ScreensLeavingFullScreenOpenClearOfTheSetupWindow)
{
    const auto firstScreen = [&](const std::string& extra) {
        return call("screenClipUpdate",
                    {Param::o("{'ENABLED': 1, 'CLIPS': [{'X': -320, 'Y': -240, 'WIDTH': 640, 'HEIGHT': 480}], "
                              "'SCREENS': [{'CLIP': 0}]" +
                              extra + "}")})
            .printed;
    };
    const auto windowed = [&](const std::string& expected) {
        EXPECT_EQ(menu("menuUpdateOutput", "WINDOWED").printed, "");
        return serveUntil([&] { return frame() == "{'Vexalo Output 1': " + expected + "}"; });
    };
    const std::string clear = "[616.0, 96.0, 320.0, 240.0]";
    EXPECT_EQ(firstScreen(", 'SETUP_WINDOW': [0, 200, 600, 400]"), "");
    ASSERT_NE(panelNamed("Vexalo Output 1"), nullptr);
    EXPECT_GE(panelNamed("Vexalo Output 1")->capturedDisplay, 0) << "full screen on its display";
    EXPECT_TRUE(windowed(clear)) << frame();
    EXPECT_EQ(menu("menuUpdateOutput", "FULLSCREEN").printed, "");
    EXPECT_TRUE(windowed(clear)) << "left again: " << frame();
    EXPECT_EQ(menu("menuUpdateOutput", "FULLSCREEN").printed, "");
    EXPECT_EQ(firstScreen(""), "");
    EXPECT_TRUE(windowed("[96.0, 96.0, 320.0, 240.0]")) << frame();
    EXPECT_EQ(firstScreen(", 'ENABLED': 0"), "");
}
