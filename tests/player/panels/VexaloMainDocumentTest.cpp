// The main document of the bundle the build lays beside vexalo, launched by
// the running player host with the media runtime's services: it opens its
// titled output window with four 2D layers (the test image's colour bars and
// moving marker, the caption with the clock, the movie and a spare layer),
// keys change the mixer's values through the key table and setValue and the
// pictures through their surfaces, dropped movies and images load into the
// focused layer, and every function of vexaloscriptinterface answers the
// call the program prepares ("result = vexaloscriptinterface.f(p0,...)"
// evaluated in the main document) with the type its caller relies on. With
// the module runtime's extension, module passes tick with the frames, a
// layer-bound instance's control reaches setValue with its layer's position,
// and the main thread takes the module lock while the render thread holding
// it waits for the main thread's movie work.
#include "MainDocumentTestSupport.h"
#include "VXLHandlerWatchdog.h"
#include "WaitFor.h"

TEST(VexaloBundle, TheBuildLaysTheMainDocumentAndTheScriptModuleBesideTheProgram)
{
    EXPECT_TRUE(fs::is_regular_file(bundle / "Resources" / "Main.obx"));
    EXPECT_TRUE(fs::is_regular_file(bundle / "Resources" / "vexaloscriptinterface.py"));
    EXPECT_TRUE(fs::is_regular_file(bundle / "vexalo"));
}

TEST_F(MainDocumentTest, ItOpensOneTitledWindowWithFourLayersAndTheTestImage)
{
    EXPECT_EQ(extension.run([] { return Ky3PlayerPanel::panelList.size(); }), 2u) << "the output and its preview";
    PexaFloatRect frame{};
    extension.run([&] { panel->getFrame(frame); });
    EXPECT_EQ(frame.right - frame.left, 1024);
    EXPECT_EQ(frame.bottom - frame.top, 576);
    EXPECT_TRUE(serveUntil([&] { return panel->window->title() == "Vexalo"; }));
    const size_t layers = extension.run([&] { return panel->layers.size(); });
    EXPECT_EQ(layers, 4u);
    EXPECT_EQ(call("getStackLayerId", {}).repr, "{1: 0, 2: 1, 3: 2, 4: 3}");

    std::unique_ptr<PexaCanvas> frameNow = capture();
    ASSERT_EQ(frameNow->width, 1024);
    ASSERT_EQ(frameNow->height, 576);
    // The colour bars, edge to edge, and the strip below them.
    for (int index = 0; index < 8; ++index)
        EXPECT_TRUE(near_rgba(barAt(*frameNow, index), barColours[index])) << "bar " << index;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{127, 431}, std::pair{1023, 0}})
        EXPECT_TRUE(near_rgba(pixelOf(*frameNow, x, y), barColours[x / 128])) << x << ", " << y;
    for (auto [x, y] : {std::pair{0, 432}, std::pair{1023, 575}, std::pair{900, stripRow}})
        EXPECT_TRUE(near_rgba(pixelOf(*frameNow, x, y), stripColour)) << x << ", " << y;

    // The marker runs along the strip: it is somewhere else a few frames later.
    const int first = markerLeft(*frameNow);
    EXPECT_GE(first, 0) << "no marker";
    EXPECT_TRUE(isWhite(pixelOf(*frameNow, first + 31, markerRow)));
    EXPECT_FALSE(isWhite(pixelOf(*frameNow, first + 32, markerRow)) && first + 32 < 1024);
    EXPECT_TRUE(near_rgba(pixelOf(*frameNow, first + 16, markerRow - 20), stripColour)) << "the marker is 32 high";
    int later = first;
    EXPECT_TRUE(serveUntil([&] {
        later = markerLeft(*capture());
        return later >= 0 && later != first;
    })) << "the marker stays at " << first;

    // The caption: the title and the clock in white in the strip.
    EXPECT_TRUE(serveUntil([&] { return captionPixels(*capture()) > 100; })) << "no caption";
    const std::string caption = extension.run([&] {
        return evaluateInMainDocument(main, "result = mixer.contents[1].getText()\n", {}).repr;
    });
    // 'Vexalo  hh:mm:ss'
    const std::string clock = caption.size() == 18 ? caption.substr(9, 8) : "";
    const bool timeOfDay = clock.size() == 8 && clock[2] == ':' && clock[5] == ':' &&
                           std::all_of(clock.begin(), clock.end(), [](char c) { return c == ':' || std::isdigit(c); });
    EXPECT_TRUE(caption.rfind("'Vexalo  ", 0) == 0 && timeOfDay) << caption;
}

// The preview window, 480 wide and 4/3 until told another ratio, shows the
// whole output scaled to fit, centred, through its mirror list; the output
// itself stays as it was. A ratio that is no number above 0 is refused.
TEST_F(MainDocumentTest, ThePreviewShowsTheOutputScaledToItsRatio)
{
    EXPECT_TRUE(serveUntil([&] { return preview->window->title() == "Vexalo Preview"; }));
    const auto size = [&] {
        PexaFloatRect frame{};
        extension.run([&] { preview->getFrame(frame); });
        return std::pair{static_cast<int>(frame.right - frame.left), static_cast<int>(frame.bottom - frame.top)};
    };
    EXPECT_EQ(size(), (std::pair{480, 360}));
    // 1024 x 576 at 480 / 1024: 480 x 270, 45 rows of black above and below.
    const auto showsTheBars = [&](int top) {
        std::unique_ptr<PexaCanvas> shown = capture(preview);
        bool all = shown->width == 480;
        for (int index = 0; index < 8 && all; ++index)
            all = near_rgba(pixelOf(*shown, 60 * index + 30, top + 94), barColours[index], 3);
        return all;
    };
    EXPECT_TRUE(serveUntil([&] { return showsTheBars(45); })) << "the preview does not show the bars";
    std::unique_ptr<PexaCanvas> shown = capture(preview);
    for (auto [x, y] : {std::pair{240, 20}, std::pair{10, 340}})
        EXPECT_TRUE(near_rgba(pixelOf(*shown, x, y), black)) << x << ", " << y;
    EXPECT_TRUE(near_rgba(pixelOf(*shown, 240, 45 + 220), stripColour)) << "the strip below the bars";
    std::unique_ptr<PexaCanvas> output = capture();
    for (int index = 0; index < 8; ++index)
        EXPECT_TRUE(near_rgba(barAt(*output, index), barColours[index])) << "the output's bar " << index;

    const auto setRatio = [&](const std::string& ratio) {
        return extension.run(
            [&] { return evaluateInMainDocument(main, "result = mixer.setPreviewRatio(p0)\n", {Param::o(ratio)}); });
    };
    for (const char* refused : {"0", "-1.5", "'wide'", "float('nan')", "True"}) {
        const Answer answer = setRatio(refused);
        EXPECT_EQ(answer.repr, "False") << refused;
        EXPECT_EQ(lineCount(answer.printed), 1u) << refused << answer.printed;
    }
    EXPECT_EQ(setRatio("16 / 9").repr, "True");
    EXPECT_TRUE(serveUntil([&] { return size() == std::pair{480, 270}; }));
    EXPECT_TRUE(serveUntil([&] { return showsTheBars(0); })) << "the bars fill the 16/9 preview";
}

// "applyPreferences" gives the preview the stored ratio: a named one, or the
// custom numerator over denominator; a stored value that is no dictionary,
// or a custom ratio without a positive side, leaves the preview as it is.
TEST_F(MainDocumentTest, ApplyPreferencesGivesThePreviewTheStoredRatio)
{
    EXPECT_TRUE(serveUntil([&] { return preview->window->title() == "Vexalo Preview"; }));
    const auto size = [&] {
        PexaFloatRect frame{};
        extension.run([&] { preview->getFrame(frame); });
        return std::pair{static_cast<int>(frame.right - frame.left), static_cast<int>(frame.bottom - frame.top)};
    };
    const auto apply = [&](const std::string& stored) {
        const std::string document =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + stored + "</plist>\n";
        VexaloPlist value = VexaloPropertyList::fromXML(document);
        ASSERT_TRUE(value) << stored;
        VexaloUserDefaults::standardUserDefaults().setObject(value.get(), "VXL_PREFERENCES");
        const Answer answer = extension.run([&] {
            return evaluateInMainDocument(main, "ky3.callFunction('applyPreferences', 'applyPreferences', '')\n", {});
        });
        EXPECT_EQ(answer.printed, "") << stored;
    };
    struct Case {
        const char* stored;
        std::pair<int, int> size;
    };
    const Case cases[] = {
        {"<dict><key>PREVIEW_RATIO</key><string>16/9</string></dict>", {480, 270}},
        {"<array><string>4/1</string></array>", {480, 270}},
        {"<dict><key>PREVIEW_RATIO</key><string>Custom</string><key>PREVIEW_RATIO_VALUE_NUM</key><integer>2</integer>"
         "<key>PREVIEW_RATIO_VALUE_DEN</key><integer>1</integer></dict>",
         {480, 240}},
        {"<dict><key>PREVIEW_RATIO</key><string>Custom</string><key>PREVIEW_RATIO_VALUE_NUM</key><integer>0</integer>"
         "<key>PREVIEW_RATIO_VALUE_DEN</key><integer>0</integer></dict>",
         {480, 240}},
        {"<dict><key>PREVIEW_RATIO</key><string>4/1</string></dict>", {480, 120}},
    };
    for (const Case& c : cases) {
        apply(c.stored);
        EXPECT_TRUE(serveUntil([&] { return size() == c.size; })) << c.stored;
    }
}

// Keys go through the key table and setValue: 1-4 choose the focused layer,
// arrows move it, "+" and "-" change its opacity, "h" hides and shows it,
// "b" cycles its blend mode; a target the editor puts into the table in
// place is served the same way.
TEST_F(MainDocumentTest, KeysChangeTheFocusedLayerThroughTheKeyTable)
{
    EXPECT_EQ(value("layer_focus"), "1");
    press("2");
    EXPECT_EQ(value("layer_focus"), "2");
    EXPECT_EQ(call("getFocusLayerPosition", {}).repr, "1");
    press("RIGHTARROW", true);
    press("RIGHTARROW", true);
    press("TOPARROW", true);
    EXPECT_EQ(value("layer_x", 2), "32.0");
    EXPECT_EQ(value("layer_y", 2), "16.0");
    EXPECT_EQ(value("layer_x", 1), "0.0") << "only the focused layer moves";
    press("-");
    EXPECT_EQ(value("layer_opacity"), "0.9");
    press("+");
    press("+");
    EXPECT_EQ(value("layer_opacity"), "1.0") << "opacity stays within 0 and 1";
    // The white caption added and screened shows, multiplied it leaves the
    // strip as it was; no mode shows the caption's box.
    const struct {
        const char* blend;
        bool shows;
    } captionBlends[] = {{"'ADD'", true}, {"'MULTIPLY'", false}, {"'SCREEN'", true}, {"'NORMAL'", true}};
    for (const auto& blend : captionBlends) {
        press("b");
        EXPECT_EQ(value("layer_blend"), blend.blend) << "the blend modes cycle";
        std::unique_ptr<PexaCanvas> blended = capture();
        EXPECT_EQ(captionPixels(*blended) > 100, blend.shows) << blend.blend;
        EXPECT_EQ(darkerThanTheStrip(*blended), 0) << blend.blend;
        if (!blend.shows) {
            EXPECT_EQ(captionPlace(*blended, [](const Rgba& pixel) { return !near_rgba(pixel, stripColour, 3); }), 0)
                << blend.blend;
        }
    }
    EXPECT_TRUE(serveUntil([&] { return captionPixels(*capture()) > 100; })) << "no caption";
    press("h");
    EXPECT_EQ(value("layer_visible", 2), "False");
    EXPECT_EQ(captionPixels(*capture()), 0) << "the hidden caption shows";

    // The test image's layer: hidden it leaves a black frame (nothing of the
    // frame before), shown it is back, dimmed by its opacity.
    press("1");
    press("h");
    EXPECT_EQ(value("layer_visible", 1), "False");
    std::unique_ptr<PexaCanvas> hidden = capture();
    for (auto [x, y] : {std::pair{64, barRow}, std::pair{512, 288}, std::pair{900, stripRow}})
        EXPECT_TRUE(near_rgba(pixelOf(*hidden, x, y), black)) << x << ", " << y;
    EXPECT_EQ(markerLeft(*hidden), -1);
    press("h");
    EXPECT_TRUE(near_rgba(barAt(*capture(), 1), barColours[1]));
    for (int i = 0; i < 5; ++i)
        press("-");
    EXPECT_EQ(value("layer_opacity"), "0.5");
    std::unique_ptr<PexaCanvas> dimmed = capture();
    EXPECT_TRUE(near_rgba(barAt(*dimmed, 0), Rgba{96, 96, 96, 255}));
    EXPECT_TRUE(near_rgba(barAt(*dimmed, 4), Rgba{96, 0, 96, 255}));
    // Added over the black of the cleared frame, the bars look the same.
    press("b");
    EXPECT_EQ(value("layer_blend"), "'ADD'");
    EXPECT_TRUE(near_rgba(barAt(*capture(), 4), Rgba{96, 0, 96, 255}));
    press("b");
    EXPECT_EQ(value("layer_blend"), "'MULTIPLY'");
    EXPECT_TRUE(near_rgba(barAt(*capture(), 4), black)) << "multiplied with the black of the cleared frame";
    press("b");
    press("b");

    // The editor changes the table in place; the next key follows it.
    extension.run([&] {
        evaluateInMainDocument(main, "vexaloscriptinterface.getKeyDict()['x'] = 'layer_move_y -4'\n", {});
    });
    press("x");
    EXPECT_EQ(value("layer_y", 1), "-4.0");
    press("q");
    EXPECT_EQ(value("layer_focus"), "1") << "a key without a target changes nothing";
}

// Every function of the interface, called as the program's prepared call
// does it: the parameters in the order and types of the contract, and the
// result of the type the caller relies on. Functions whose part of the
// application is missing answer their neutral result and say so in one line.
TEST_F(MainDocumentTest, EveryInterfaceFunctionAnswersThePreparedCall)
{
    const std::string canvas = "None";
    const struct {
        const char* function;
        std::vector<Param> params;
        const char* type;
        const char* repr;  // nullptr: not compared
        size_t lines;      // lines printed
    } cases[] = {
        {"setValue", {Param::s("layer_opacity"), Param::o("0.25"), Param::i(3), Param::s("Module")}, "float", "0.25", 0},
        {"getValue", {Param::s("layer_opacity"), Param::i(3), Param::s("Module")}, "float", "0.25", 0},
        {"setValue", {Param::s("ctrl_ui_focusedControl"), Param::o("'layer_x'"), Param::i(0), Param::s("")}, "str",
         "'layer_x'", 0},
        {"getValue", {Param::s("ctrl_ui_focusedControl"), Param::i(0), Param::s("")}, "str", "'layer_x'", 0},
        {"unfocusedControl", {}, "NoneType", "None", 0},
        {"getValue", {Param::s("ctrl_ui_focusedControl"), Param::i(0), Param::s("")}, "str", "''", 0},
        {"setPixelFiltersPRE", {Param::o("[]"), Param::i(1), Param::s("Module")}, "bool", "True", 0},
        {"setPixelFiltersPOST", {Param::o("None"), Param::i(1), Param::s("Module")}, "bool", "True", 0},
        {"updatePixelFilters", {Param::i(1)}, "NoneType", "None", 0},
        {"getStackLayerId", {}, "dict", "{1: 0, 2: 1, 3: 2, 4: 3}", 0},
        {"getFocusLayerPosition", {}, "int", "0", 0},
        {"setLayerToCanvas", {Param::o(canvas), Param::s("preview"), Param::i(10)}, "NoneType", "None", 0},
        {"setLayerToCanvas", {Param::o(canvas), Param::s("preview"), Param::i(5)}, "NoneType", "None", 1},
        {"getKeyDict", {}, "dict", nullptr, 0},
        {"getMidiKeyDict", {}, "dict", "{}", 0},
        {"updateKeysMapDisplay", {}, "NoneType", "None", 0},
        {"getTimeRecord", {}, "float", nullptr, 0},
        {"isDialogOpen", {}, "int", "0", 0},
        {"takeProjectToOpen", {}, "str", "''", 0},
        // Into a folder that is not there: one alert each.
        {"startLogicalRender",
         {Param::s("mjpeg"), Param::i(640), Param::i(480), Param::i(25), Param::i(0), Param::i(10),
          Param::s("/nonexistent-vexalo/r.mov"), Param::i(80), Param::i(80)},
         "NoneType", "None", 1},
        {"startRecordToDisk",
         {Param::s("mjpeg"), Param::i(640), Param::i(480), Param::i(25), Param::s("/nonexistent-vexalo/d.mov"),
          Param::i(80), Param::i(80)},
         "NoneType", "None", 1},
        {"getMultiPanelDict", {}, "dict", "{}", 0},
        {"screenClipUpdate", {Param::o("{'WINDOWS': {}}")}, "NoneType", "None", 0},
        {"eraseModuleDelta", {Param::s("Module")}, "NoneType", "None", 0},
        {"eraseAllPixelFiltersPREandPOST", {Param::s("Module")}, "NoneType", "None", 0},
        {"setPixelFiltersPRE", {Param::o("{'FILTER': 'CROP'}"), Param::i(1), Param::s("Module")}, "NoneType", "None",
         1},
        {"setPixelFiltersPOST", {Param::o("[]"), Param::i(9), Param::s("Module")}, "NoneType", "None", 1},
        {"setPixelFiltersPOST", {Param::o("[]"), Param::s("1"), Param::s("Module")}, "NoneType", "None", 1},
        {"updatePixelFilters", {Param::i(-2)}, "NoneType", "None", 1},
        {"eraseAllPixelFiltersPREandPOST", {Param::i(1)}, "NoneType", "None", 1},
        // Unknown keywords, missing layers and wrong argument types: None and one line.
        {"setValue", {Param::s("no_such_keyword"), Param::f(1), Param::i(0), Param::s("")}, "NoneType", "None", 1},
        {"getValue", {Param::s("layer_x"), Param::i(9), Param::s("")}, "NoneType", "None", 1},
        {"setValue", {Param::s("layer_x"), Param::s("far"), Param::i(1), Param::s("")}, "NoneType", "None", 1},
        {"setValue", {Param::s("layer_x"), Param::f(1), Param::f(1), Param::s("")}, "NoneType", "None", 1},
        {"getValue", {Param::i(3), Param::i(0), Param::s("")}, "NoneType", "None", 1},
        {"startRecordToDisk", {Param::s("mjpeg"), Param::i(640)}, "NoneType", "None", 1},
        {"screenClipUpdate", {Param::o("[1, 2]")}, "NoneType", "None", 1},
        // Not a function of the interface: the call fails and answers -1.
        {"noSuchFunction", {}, "int", "-1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const Answer answer = call(c.function, c.params);
        EXPECT_EQ(answer.type, c.type) << answer.repr << " " << answer.printed;
        if (c.repr != nullptr) {
            EXPECT_EQ(answer.repr, c.repr) << answer.printed;
        }
        EXPECT_EQ(lineCount(answer.printed), c.lines) << answer.printed;
    }
    // The key table is the very dictionary the mixer reads, with the keys of
    // the mixer.
    EXPECT_NE(call("getKeyDict", {}).repr.find("'h': 'layer_visible_toggle'"), std::string::npos);
    // A function whose part is missing says so once, not on every call.
    EXPECT_EQ(lineCount(call("getTimeRecord", {}).printed), 0u);

    // The keywords, read as the front end reads them, are those setValue takes.
    const Answer keywords = extension.run(
        [&] { return evaluateInMainDocument(main, "kattr = vexaloscriptinterface.getKeywords()\n", {}, "kattr"); });
    EXPECT_EQ(keywords.type, "list");
    for (const char* keyword : {"layer_focus", "layer_x", "layer_opacity", "layer_visible", "layer_blend",
                                "ctrl_ui_focusedControl"})
        EXPECT_NE(keywords.repr.find(std::string("'") + keyword + "'"), std::string::npos) << keyword;
}

// The functions the front end calls by name exist in the main document,
// none of them a stand-in any more (each has its own tests: the project,
// layer, media, screenshot, record and map functions).
TEST_F(MainDocumentTest, TheFrontEndsFunctionsAreAllThere)
{
    const char* functions[] = {
        "menuSetInputFactorySettings", "menuSaveMidiMapAsDefault", "menuSaveKeyboardMapAsDefault",
        "menuClearKeyboardMap", "menuSaveMapAsDefaults", "menuResetMap", "menuClearMap", "menuExportMidiMap",
        "menuImportMidiMap", "menuExportKeyMap", "menuImportKeyMap", "menuUpdateInputMode", "menuOpenLogicalRecord",
        "menuStopRecordToDisk", "menuSaveLogicalRecord", "menuUpdateMouseMode", "menuUpdateOutput"};
    for (const char* function : functions) {
        SCOPED_TRACE(function);
        const bool found = extension.run([&] {
            Ky3PureScene* holder = nullptr;
            return main->document->globalScene->findFunction(PexaUniString(function), &holder) != nullptr;
        });
        EXPECT_TRUE(found);
    }
}

// Dropped movies and images load into the focused layer and show through
// its surface: opacity and blend mode lay them over the test image, "h"
// hides them. A file that is not a media, or a media file that cannot be
// read, leaves the layer as it was and says so in one line.
TEST_F(MainDocumentTest, DroppedMediaLoadIntoTheFocusedLayer)
{
    TempFolder folder;
    const fs::path notes = folder.path / "notes.txt";
    writeText(notes, "not a media");
    std::string printed = dropAndRead({notes}, "is not a media");
    EXPECT_EQ(lineCount(printed), 1u) << printed;
    EXPECT_EQ(value("layer_media"), "''");
    // A file that is not there says so, whatever its name.
    for (const char* name : {"gone.mov", "gone.txt"}) {
        printed = dropAndRead({folder.path / name}, (folder.path / name).string() + " not found");
        EXPECT_EQ(lineCount(printed), 1u) << printed;
        EXPECT_EQ(value("layer_media"), "''");
    }
    EXPECT_TRUE(near_rgba(barAt(*capture(), 1), barColours[1])) << "the test image is left as it was";

    // A movie of 32 x 24 pixels, all of one colour: fitted to the window
    // (768 x 576 from x = 128) on the movie layer.
    const Rgba colour{128, 64, 32, 255};
    fixtures::MovieSpec spec;
    spec.picture = [](int, int, int) { return 0xFF804020u; };
    const fs::path movie = folder.path / "plain.mov";
    ASSERT_TRUE(fixtures::writeMovie(movie, spec));
    press("3");
    drop({movie});
    Rgba seen{};
    EXPECT_TRUE(pixelBecomes(200, barRow, colour, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_EQ(value("layer_media"), "'" + movie.string() + "'");
    std::unique_ptr<PexaCanvas> frameNow = capture();
    EXPECT_TRUE(near_rgba(pixelOf(*frameNow, 200, 500), colour, 3));
    EXPECT_TRUE(near_rgba(barAt(*frameNow, 0), barColours[0])) << "the test image beside the movie";

    // The blend modes over the yellow bar (191, 191, 0), then half opacity.
    const struct {
        const char* blend;
        Rgba expected;
    } blends[] = {{"'ADD'", {255, 255, 32, 255}},
                  {"'MULTIPLY'", {96, 48, 0, 255}},
                  {"'SCREEN'", {223, 207, 32, 255}},
                  {"'NORMAL'", colour}};
    for (const auto& blend : blends) {
        press("b");
        EXPECT_EQ(value("layer_blend"), blend.blend);
        EXPECT_TRUE(near_rgba(pixelOf(*capture(), 200, barRow), blend.expected, 3)) << blend.blend;
    }
    for (int i = 0; i < 5; ++i)
        press("-");
    EXPECT_TRUE(near_rgba(pixelOf(*capture(), 200, barRow), Rgba{160, 128, 16, 255}, 3));
    press("h");
    EXPECT_TRUE(near_rgba(pixelOf(*capture(), 200, barRow), barColours[1]));
    press("h");

    // A movie file that cannot be read leaves the movie where it was and
    // says so in one line naming the file and the reason, and in the alert's
    // line, also when it is dropped again (a failed reading is not
    // remembered).
    const fs::path broken = folder.path / "broken.mov";
    writeText(broken, "not a movie inside");
    {
        testsupport::StandardErrorFile errors;
        ASSERT_TRUE(errors.valid());
        const std::string line = "Movie " + broken.string() + " cannot be read: ";
        takeConsole();
        for (std::size_t drops = 1; drops <= 2; ++drops) {
            drop({broken});
            EXPECT_TRUE(serveUntil([&] { return count(errors.text(), broken.string()) >= drops; }))
                << errors.text();
        }
        const std::string said = errors.text();
        EXPECT_EQ(count(said, broken.string()), 2u) << said;
        EXPECT_EQ(count(said, line), 2u) << said;
        const std::string alerted = "main document: The movie " + broken.string() + " cannot be read";
        printed.clear();
        EXPECT_TRUE(serveUntil([&] {
            printed += takeConsole();
            return count(printed, alerted) >= 2;
        })) << printed;
        EXPECT_EQ(lineCount(printed), 2u) << printed;
    }
    EXPECT_EQ(value("layer_media"), "'" + movie.string() + "'");
    EXPECT_TRUE(near_rgba(pixelOf(*capture(), 200, barRow), Rgba{160, 128, 16, 255}, 3));

    // An image on the spare layer, over the movie.
    const fs::path image = folder.path / "plain.png";
    ASSERT_TRUE(fixtures::writeImage(image, "png", 16, 12, 0xFF20C040u));
    press("4");
    drop({image});
    EXPECT_TRUE(pixelBecomes(200, barRow, Rgba{32, 192, 64, 255}, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_EQ(value("layer_media", 4), "'" + image.string() + "'");
}

// The movie layer shows the first media of the document's "movie" set when
// its scene starts; without a media, a layer is back to what it showed at
// the start.
TEST_F(MainDocumentTest, TheMovieLayerShowsTheDocumentsMovieSet)
{
    TempFolder folder;
    fixtures::MovieSpec spec;
    spec.picture = [](int, int, int) { return 0xFF3060A0u; };
    const fs::path movie = folder.path / "set.mov";
    ASSERT_TRUE(fixtures::writeMovie(movie, spec));
    const Answer answer = extension.run([&] {
        return evaluateInMainDocument(main,
                                      "ky3.createMediaSet('movie').createMedia('clip', p0)\n"
                                      "mixer.enterScene()\n"
                                      "result = vexaloscriptinterface.getValue('layer_media', 3, '')\n",
                                      {Param::s(movie.string())});
    });
    EXPECT_EQ(answer.repr, "'" + movie.string() + "'") << answer.printed;
    Rgba seen{};
    EXPECT_TRUE(pixelBecomes(512, 288, Rgba{48, 96, 160, 255}, seen)) << seen[0] << " " << seen[1] << " " << seen[2];

    EXPECT_EQ(call("setValue", {Param::s("layer_media"), Param::o("''"), Param::i(3), Param::s("")}).repr, "''");
    EXPECT_TRUE(near_rgba(barAt(*capture(), 4), barColours[4]));
}

namespace {

// The main document run with the module runtime's extension.
class ModulesInThePlayer : public MainDocumentTest {
protected:
    void SetUp() override
    {
        VXLModuleHostExtension::installServices();
        extension.inner = &modules;
        MainDocumentTest::SetUp();
    }
    void TearDown() override
    {
        stopModules();
        MainDocumentTest::TearDown();
    }

    // A playing layer-bound module of one instance on layerID, counting its
    // passes in "ticks" (render thread).
    VXLModuleInstance* addCounter(const std::string& name, int layerID)
    {
        return extension.run([&] {
            VXLModuleManager::lock();
            VXLModule* module = VXLModuleManager::newModule(PexaUniString(name));
            module->scripts[vxl_PERIODICAL] = PexaUniString("ticks = ticks + 1 if 'ticks' in globals() else 1\n");
            module->layerContextual = true;
            VXLModuleInstance* instance = module->newInstance(nullptr, layerID);
            instance->state = vxl_InstanceStartRequested;
            module->wantedState = vxl_ModulePlaying;
            VXLModuleManager::unlock();
            return instance;
        });
    }

    // The passes the instance counted (render thread).
    long ticks(VXLModuleInstance* instance)
    {
        return extension.run([&] {
            Ky3PurePythonLock python;
            PyObject* value =
                instance->pyDictionary != nullptr ? PyDict_GetItemString(instance->pyDictionary, "ticks") : nullptr;
            return value != nullptr && PyLong_Check(value) ? PyLong_AsLong(value) : 0L;
        });
    }

    VXLModuleHostExtension modules;
};

// Runs body on this thread; a body that never returns is the fault: it is
// reported and the test binary ended instead of holding up the run.
void endIfItHangs(const char* fault, const std::function<void()>& body)
{
    std::promise<void> done;
    std::thread guard([finished = done.get_future(), fault] {
        if (finished.wait_for(testwait::patience) != std::future_status::ready) {
            std::fprintf(stderr, "%s\n", fault);
            std::_Exit(1);
        }
    });
    body();
    done.set_value();
    guard.join();
}

}  // namespace

// Module passes tick with the frames, and a control of an instance bound to
// the third layer of the stack hands its value to setValue with that layer's
// position (the program's count: 3), asked of the layer stack through the
// service table.
TEST_F(ModulesInThePlayer, PassesTickAndALayerBoundControlReachesSetValue)
{
    const Answer third =
        extension.run([&] {
            return evaluateInMainDocument(
                main, "result = [k for k, v in vexaloscriptinterface.getStackLayerId().items() if v == 2][0]\n", {});
        });
    ASSERT_EQ(third.type, "int") << third.repr;
    const int layerID = std::stoi(third.repr);
    VXLModuleInstance* instance = addCounter("Mover", layerID);
    EXPECT_TRUE(serveUntil([&] { return ticks(instance) >= 3; })) << "the module's passes do not tick";
    EXPECT_EQ(extension.run([&] { return Ky3PlayerHost::get()->layerIDtoLayerPos(layerID); }), 2);

    Ky3PurePlayEvent control;
    control.kind = ky3_EventModuleControl;
    control.controlName = "layer_x";
    control.value = 48;
    control.layerID = layerID;
    control.moduleName = PexaUniString("Mover");
    extension.run([&] { main->eventPool->addEvent(control); });
    extension.run([] {});
    extension.run([] {});
    EXPECT_EQ(value("layer_x", 3), "48.0");
    for (long other : {1L, 2L, 4L})
        EXPECT_EQ(value("layer_x", other), "0.0") << other;

    // A layer the stack does not know: nothing is set.
    control.layerID = 999999;
    control.value = 64;
    extension.run([&] { main->eventPool->addEvent(control); });
    extension.run([] {});
    extension.run([] {});
    for (long position : {1L, 2L, 3L, 4L})
        EXPECT_NE(value("layer_x", position), "64.0") << position;
}

// The render thread holds the module lock and waits for the main thread's
// movie work; the main thread asking for the module lock meanwhile does that
// work while it retries, so both go on.
TEST_F(ModulesInThePlayer, TheMainThreadServesItsMovieWorkWhileItWaitsForTheModuleLock)
{
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    std::atomic<bool> mainWaiting{false};
    std::atomic<bool> movieWorkRan{false};
    std::atomic<bool> holding{false};
    // The main thread's movie work (this thread's only: the hook is swapped here).
    const Ky3PlayerServiceHooks::Work captureIdle = services.videoCaptureIdle;
    services.videoCaptureIdle = [&, captureIdle] {
        if (mainWaiting)
            movieWorkRan = true;
        return captureIdle ? captureIdle() : false;
    };
    std::future<void> renderSide = extension.post([&] {
        VXLModuleManager::lock();
        holding = true;
        Ky3PlayerTools::busyWaitUntil(movieWorkRan);
        VXLModuleManager::unlock();
    });
    ASSERT_TRUE(serveUntil([&] { return holding.load(); }));
    endIfItHangs("the main thread and the render thread wait for each other on the module lock", [&] {
        mainWaiting = true;
        VXLModuleManager::lock();
        VXLModuleManager::unlock();
    });
    EXPECT_TRUE(movieWorkRan);
    EXPECT_TRUE(serveUntil([&] { return renderSide.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    services.videoCaptureIdle = captureIdle;
}

// The render thread holds the module lock and then needs the interpreter, as
// the handlers it runs under the lock do; the main thread that holds the
// interpreter and asks for the module lock meanwhile gives the interpreter up
// while it waits, so both go on.
TEST_F(ModulesInThePlayer, TheMainThreadGivesTheInterpreterUpWhileItWaitsForTheModuleLock)
{
    std::atomic<bool> holding{false};
    std::atomic<bool> mainWaiting{false};
    std::future<void> renderSide = extension.post([&] {
        VXLModuleManager::lock();
        holding = true;
        while (!mainWaiting)
            Ky3PlayerTools::sleep(0.001);
        {
            Ky3PurePythonLock python;
            PyRun_SimpleString("under_the_module_lock = True\n");
        }
        VXLModuleManager::unlock();
    });
    ASSERT_TRUE(serveUntil([&] { return holding.load(); }));
    endIfItHangs("the main thread keeps the interpreter while it waits for the module lock", [&] {
        Ky3PurePythonLock python;
        mainWaiting = true;
        VXLModuleManager::lock();
        VXLModuleManager::unlock();
    });
    EXPECT_TRUE(serveUntil([&] { return renderSide.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
}

// Modules' filter lists reach a layer's picture: a crop of the left half
// set on the test image layer as the program's prepared calls set it shows
// black where the left half was, PRE lists before POST lists; it stays
// when a media replaces the layer's picture, and goes when the module's
// lists are erased.
TEST_F(MainDocumentTest, ModulesFilterListsReachTheLayersPictures)
{
    Rgba seen{};
    const Rgba black{0, 0, 0, 255};
    const Param crop = Param::o("[{'FILTER': '(VX) Crop', 'PARAMETERS': {'Left': 0.5}}]");
    EXPECT_EQ(call("setPixelFiltersPRE", {crop, Param::i(1), Param::s("Cropper")}).repr, "True");
    EXPECT_TRUE(near_rgba(barAt(*capture(), 1), barColours[1])) << "nothing shows before the update";
    EXPECT_EQ(call("updatePixelFilters", {Param::i(1)}).printed, "");
    EXPECT_TRUE(pixelBecomes(128 * 1 + 64, barRow, black, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_TRUE(near_rgba(barAt(*capture(), 5), barColours[5])) << "the right half stays";

    // A second module's POST list runs after the crop: the alpha crop of
    // the whole picture at level 0 leaves nothing.
    const Param clear = Param::o("[{'FILTER': 'ALPHA_CROP', 'LEFT': 1, 'LEVEL': 0}]");
    EXPECT_EQ(call("setPixelFiltersPOST", {clear, Param::i(1), Param::s("Clearer")}).repr, "True");
    call("updatePixelFilters", {Param::i(1)});
    EXPECT_TRUE(pixelBecomes(128 * 5 + 64, barRow, black, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    call("eraseAllPixelFiltersPREandPOST", {Param::s("Clearer")});
    EXPECT_TRUE(pixelBecomes(128 * 5 + 64, barRow, barColours[5], seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_TRUE(near_rgba(barAt(*capture(), 1), black)) << "the other module's crop stays";

    // An image dropped on the layer gets the layer's filters again: its
    // left half (the window's x from 128 to 512) is cut.
    TempFolder folder;
    const fs::path image = folder.path / "plain.png";
    ASSERT_TRUE(fixtures::writeImage(image, "png", 16, 12, 0xFF20C040u));
    press("1");
    drop({image});
    EXPECT_TRUE(pixelBecomes(700, barRow, Rgba{32, 192, 64, 255}, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_TRUE(near_rgba(pixelOf(*capture(), 300, barRow), black, 3));

    call("eraseAllPixelFiltersPREandPOST", {Param::s("Cropper")});
    EXPECT_TRUE(pixelBecomes(300, barRow, Rgba{32, 192, 64, 255}, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
}

namespace {

// The main document run with the module runtime and the application's script
// classes made when the interpreter starts, the bridge bound as "vxl".
class ScriptClassesInThePlayer : public ModulesInThePlayer {
protected:
    void SetUp() override
    {
        VXLModuleHostExtension::installServices();
        extension.inner = &modules;
        extension.onLaunchPython = [] { EXPECT_TRUE(VXLScriptClasses::registerAll()); };
        extension.onTerminate = [] { VXLScriptClasses::unbindBridge(); };
        MainDocumentTest::SetUp();
    }

    // A playing module of one instance (on layerID, -1 for none) with those
    // handlers (render thread).
    void addModule(const std::string& name, const std::map<int, std::string>& handlers, int layerID = -1)
    {
        extension.run([&] {
            VXLModuleManager::lock();
            VXLModule* module = VXLModuleManager::newModule(PexaUniString(name));
            for (const auto& [kind, text] : handlers)
                module->scripts[kind] = PexaUniString(text);
            module->layerContextual = layerID != -1;
            module->newInstance(nullptr, layerID)->state = vxl_InstanceStartRequested;
            module->wantedState = vxl_ModulePlaying;
            VXLModuleManager::unlock();
        });
    }

    // The layer id at a stack position (0 the bottom).
    int layerIdAt(int position)
    {
        const Answer found = extension.run([&] {
            return evaluateInMainDocument(main,
                                          "result = [k for k, v in vexaloscriptinterface.getStackLayerId().items() "
                                          "if v == " + std::to_string(position) + "][0]\n",
                                          {});
        });
        EXPECT_EQ(found.type, "int") << found.repr;
        return found.type == "int" ? std::stoi(found.repr) : -1;
    }

    // What a frame showed: the repr of an expression of the main document
    // and the output's pixel at 200, barRow.
    struct Shown {
        std::string value;
        Rgba pixel;
    };

    // What the frames of the count ticks after start (render thread) showed,
    // gathered while this thread, the main thread, stands still.
    std::vector<Shown> framesAfter(const std::function<void()>& start, const std::string& expression, int count)
    {
        std::vector<Shown> gathered;
        std::promise<void> done;
        std::function<void(int)> look = [&](int left) {
            auto frame = std::make_unique<PexaCanvas>();
            panel->captureFrame(frame.get());
            gathered.push_back({evaluateInMainDocument(main, "result = " + expression + "\n", {}).repr,
                                pixelOf(*frame, 200, barRow)});
            if (left > 1)
                extension.post([&look, left] { look(left - 1); });
            else
                done.set_value();
        };
        extension.post([&] {
            start();
            extension.post([&look, count] { look(count); });
        });
        std::future<void> finished = done.get_future();
        EXPECT_EQ(finished.wait_for(testwait::patience), std::future_status::ready)
            << "the frames stood still until the main thread went on";
        EXPECT_TRUE(serveUntil([&] { return finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return gathered;
    }
};

}  // namespace

// A module bound to the test image's layer crops it with setFilters; a
// module's PERIODICAL moves the layer with vexalo.setValue (layer 10 is the
// bottom one); the map event a slider posts for "layer_opacity" fades it to
// the bottom layer's black.
TEST_F(ScriptClassesInThePlayer, ModulesChangeTheLayersInThePicture)
{
    Rgba seen{};
    const int testImage = layerIdAt(0);
    addModule("Cropper",
              {{vxl_INIT, "vexalo.setFilters([{'FILTER': '(VX) Crop', 'PARAMETERS': {'Left': 0.5}}], 0, 0)\n"}},
              testImage);
    EXPECT_TRUE(pixelBecomes(128 * 1 + 64, barRow, black, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_TRUE(near_rgba(barAt(*capture(), 5), barColours[5])) << "the right half stays";

    addModule("Mover", {{vxl_PERIODICAL, "vexalo.setValue('layer_x', 32, 10)\n"}});
    // The picture moved right by 32: the crop's edge (the image's x 512, the
    // fifth bar's left side) is at the window's x 544 now.
    EXPECT_TRUE(pixelBecomes(540, barRow, black, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    std::unique_ptr<PexaCanvas> moved = capture();
    EXPECT_TRUE(near_rgba(pixelOf(*moved, 548, barRow), barColours[4], 3));
    EXPECT_TRUE(near_rgba(pixelOf(*moved, 700, barRow), barColours[5], 3));
    EXPECT_EQ(value("layer_x", 1), "32.0");
    EXPECT_EQ(value("layer_x", 2), "0.0");

    Ky3PurePlayEvent control;
    control.kind = ky3_EventModuleControl;
    control.controlName = "layer_opacity";
    control.value = 0;
    control.layerID = testImage;
    control.moduleName = PexaUniString("Mover");
    extension.run([&] { main->eventPool->addEvent(control); });
    EXPECT_TRUE(pixelBecomes(700, barRow, black, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_EQ(value("layer_opacity", 1), "0.0");
}

// A key moves the focused layer; the mixer tells the modules, and the layer
// a KEYWORDEVENT handler is given, handed back to vexalo.setValue, reaches
// the same layer.
TEST_F(ScriptClassesInThePlayer, AKeyChangeReachesKeywordEventsOnItsLayer)
{
    addModule("Follower", {{vxl_KEYWORDEVENT, "if keyword == 'layer_move_x':\n"
                                              "    seen = globals().setdefault('seen', [])\n"
                                              "    seen.append((param, layer))\n"
                                              "    vexalo.setValue('layer_y', param, layer)\n"}});
    // Started in a module pass.
    extension.run([] {});
    extension.run([] {});
    press("RIGHTARROW", true);
    EXPECT_TRUE(serveUntil([&] { return value("layer_y", 1) == "16.0"; })) << value("layer_y", 1);
    press("3");
    press("RIGHTARROW", true);
    press("RIGHTARROW", true);
    EXPECT_TRUE(serveUntil([&] { return value("layer_y", 3) == "32.0"; })) << value("layer_y", 3);
    EXPECT_EQ(value("layer_y", 1), "16.0");
    EXPECT_EQ(value("layer_y", 2), "0.0");
    EXPECT_EQ(value("layer_y", 4), "0.0");
    const std::string seen = extension.run([] {
        Ky3PurePythonLock python;
        VXLModule* follower = VXLModuleManager::findByName(PexaUniString("Follower"));
        PyObject* dict = follower != nullptr && !follower->instances.empty() ? follower->instances[0]->pyDictionary
                                                                             : nullptr;
        PyObject* list = dict != nullptr ? PyDict_GetItemString(dict, "seen") : nullptr;
        return list != nullptr ? text(list, true) : std::string("none");
    });
    EXPECT_EQ(seen, "[(16.0, 10), (16.0, 8), (32.0, 8)]");
}

// A GPU filter in a module's filter list reaches the layer's picture in the
// output view: the first two bars show inverted, and the picture comes back
// when the list is erased.
TEST_F(MainDocumentTest, AGPUFilterReachesTheLayersPicture)
{
    Rgba seen{};
    auto inverted = [](const Rgba& c) { return Rgba{255 - c[0], 255 - c[1], 255 - c[2], c[3]}; };
    const Param invert = Param::o("[{'FILTER': '(CI) Invert'}]");
    EXPECT_EQ(call("setPixelFiltersPRE", {invert, Param::i(1), Param::s("Inverter")}).repr, "True");
    call("updatePixelFilters", {Param::i(1)});
    EXPECT_TRUE(pixelBecomes(128 * 1 + 64, barRow, inverted(barColours[1]), seen))
        << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_TRUE(near_rgba(barAt(*capture(), 0), inverted(barColours[0]), 3));
    call("eraseAllPixelFiltersPREandPOST", {Param::s("Inverter")});
    EXPECT_TRUE(pixelBecomes(128 * 1 + 64, barRow, barColours[1], seen)) << seen[0] << " " << seen[1] << " " << seen[2];
}

// A module drawing sent to layer 10 (the bottom one as module scripts count,
// and the number a drawing area of a module bound to the bottom layer sends)
// shows on the output window fitted in place of the test image, with its
// caption kept; the same canvas sent again after new drawing shows the
// change; the layer's media set again takes the drawing's place.
TEST_F(MainDocumentTest, AModuleDrawingSentToALayerShowsInTheWindow)
{
    Rgba seen{};
    // A 64 x 36 canvas painted with one colour (drawing colours are alpha
    // first), new or the one the bottom layer shows.
    auto painted = [](const std::string& canvas, const std::string& colour) {
        return "(lambda o: (lambda c, r: (c.setSize(64, 36, 0) if c.width == 0 else None, r.set(0, 0, 64, 36), "
               "c.paintRect(r, " + colour + ", 'ONE', 'ZERO'), c)[3])(" + canvas + ", o.Ky3Rect()))"
               "(__import__('orbisel'))";
    };
    const Answer sent = call("setLayerToCanvas", {Param::o(painted("o.Ky3Canvas()", "[1.0, 1.0, 0.0, 0.0]")),
                                                  Param::s("drawn"), Param::i(10)});
    EXPECT_EQ(sent.repr, "None");
    // 64 x 36 fills the 1024 x 576 window.
    EXPECT_TRUE(pixelBecomes(128 * 5 + 64, barRow, Rgba{255, 0, 0, 255}, seen))
        << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_TRUE(near_rgba(pixelOf(*capture(), 10, 560), Rgba{255, 0, 0, 255}, 3));
    EXPECT_EQ(extension.run([&] {
                  return evaluateInMainDocument(main, "result = vexaloscriptinterface.layerAt(1).caption\n", {}).repr;
              }),
              "'drawn'");
    call("setLayerToCanvas",
         {Param::o(painted("__import__('vexaloscriptinterface').layerAt(1).canvas", "[1.0, 0.0, 0.0, 1.0]")),
          Param::s("again"), Param::i(10)});
    EXPECT_TRUE(pixelBecomes(128 * 5 + 64, barRow, Rgba{0, 0, 255, 255}, seen))
        << seen[0] << " " << seen[1] << " " << seen[2];

    // The layer's media set again: the test image is back.
    call("setValue", {Param::s("layer_media"), Param::o("''"), Param::i(1), Param::s("")});
    EXPECT_TRUE(pixelBecomes(128 * 5 + 64, barRow, barColours[5], seen)) << seen[0] << " " << seen[1] << " " << seen[2];
}

// An imported clip is read and loaded by the media threads while the frames
// go on: the layer shows its clip until the new one is ready, then the new
// one. Here the main thread, which reads the imported files, stands still
// for a while: the frame ticks go on and show the old clip. A clip the media
// cache holds (the old one, given back by the layer) comes back at once: its
// first frame is in one of the two frames drawn after the import.
TEST_F(ScriptClassesInThePlayer, AnImportKeepsTheOldClipUntilTheNewOneIsReady)
{
    TempFolder folder;
    const fs::path clips[] = {folder.path / "first.mov", folder.path / "second.mov"};
    const uint32_t colours[] = {0xFF804020u, 0xFF2060A0u};
    const Rgba first{128, 64, 32, 255};
    const Rgba second{32, 96, 160, 255};
    for (int i = 0; i < 2; ++i) {
        fixtures::MovieSpec spec;
        const uint32_t colour = colours[i];
        spec.picture = [colour](int, int, int) { return colour; };
        ASSERT_TRUE(fixtures::writeMovie(clips[i], spec));
    }
    press("3");
    drop({clips[0]});
    Rgba seen{};
    ASSERT_TRUE(pixelBecomes(200, barRow, first, seen)) << seen[0] << " " << seen[1] << " " << seen[2];

    // The movie layer's media and its pixel in the frames of the three ticks
    // after the import.
    std::string imported;
    const std::vector<Shown> shown = framesAfter(
        [&] {
            imported =
                evaluateInMainDocument(main, "result = mixer.importMedias([p0])\n", {Param::s(clips[1].string())}).repr;
        },
        "mixer.media[2].path", 3);
    EXPECT_EQ(imported, "[3]");
    ASSERT_EQ(shown.size(), 3u);
    for (const Shown& frame : shown) {
        EXPECT_EQ(frame.value, "'" + clips[0].string() + "'") << "the old clip until the new one is ready";
        EXPECT_TRUE(near_rgba(frame.pixel, first, 3)) << frame.pixel[0] << " " << frame.pixel[1] << " " << frame.pixel[2];
    }
    EXPECT_EQ(value("layer_media"), "'" + clips[1].string() + "'");
    EXPECT_TRUE(pixelBecomes(200, barRow, second, seen)) << seen[0] << " " << seen[1] << " " << seen[2];

    // The first clip again, held by the media cache, its stream parked.
    const std::string probe = "(lambda m: (bool(m.isCached() and m.isReady()), m.release())[0])"
                              "(mixer.mediaSet.createMedia('probe', '" + clips[0].string() + "'))";
    ASSERT_TRUE(serveUntil([&] { return py(probe) == "True"; }));
    std::promise<std::vector<Rgba>> after;
    std::vector<Rgba> pixels;
    std::function<void(int)> frameAfter = [&](int left) {
        auto frame = std::make_unique<PexaCanvas>();
        panel->captureFrame(frame.get());
        pixels.push_back(pixelOf(*frame, 200, barRow));
        if (left > 1)
            extension.post([&frameAfter, left] { frameAfter(left - 1); });
        else
            after.set_value(pixels);
    };
    extension.post([&] {
        evaluateInMainDocument(main, "result = mixer.importMedias([p0])\n", {Param::s(clips[0].string())});
        extension.post([&frameAfter] { frameAfter(2); });
    });
    std::future<std::vector<Rgba>> cachedFrames = after.get_future();
    ASSERT_TRUE(serveUntil([&] { return cachedFrames.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const std::vector<Rgba> twoFrames = cachedFrames.get();
    ASSERT_EQ(twoFrames.size(), 2u);
    EXPECT_TRUE(near_rgba(twoFrames[1], first, 3))
        << "the cached clip's first frame is drawn within two ticks of its import: " << twoFrames[1][0] << " "
        << twoFrames[1][1] << " " << twoFrames[1][2];
}

namespace {

// A module's state and the repr of a variable of its first instance ("" when
// it has none), read on the render thread.
struct ModuleLook {
    int state = -1;
    std::string variable;
};

ModuleLook lookAtModule(TestExtension& extension, const std::string& name, const std::string& variable)
{
    return extension.run([&] {
        ModuleLook look;
        VXLModuleManager::lock();
        VXLModule* module = VXLModuleManager::findByName(PexaUniString(name));
        if (module != nullptr) {
            look.state = module->currentState;
            Ky3PurePythonLock python;
            PyObject* dict = !module->instances.empty() ? module->instances[0]->pyDictionary : nullptr;
            PyObject* value = dict != nullptr ? PyDict_GetItemString(dict, variable.c_str()) : nullptr;
            look.variable = value != nullptr ? text(value, true) : "";
        }
        VXLModuleManager::unlock();
        return look;
    });
}

}  // namespace

// The main document's work a module handler asks for through vexalo.setValue
// is done whole, however long it takes, outside the handler's time limit
// (150 ms here; the mixer is slowed to take 0.6 s for each change it shows):
// a switch of the layer set shown, and back, two layers' media, a value set
// before the handler's own loop (which the limit still cuts, pausing its
// module), and a value whose news a KEYWORDEVENT handler of another module
// answers with a loop (that handler is cut and its module paused, the
// mixer's work going on); a handler that goes on after the limit cut it
// asks for nothing more. After each, every slot of the output shows the
// layer of its position in the set shown, at that layer's place, with its
// media (or the media on its way).
TEST_F(ScriptClassesInThePlayer, TheMainDocumentsWorkAModuleAsksForIsDoneWhole)
{
    TempFolder folder;
    const fs::path images[] = {folder.path / "first.png", folder.path / "second.png"};
    for (const fs::path& image : images)
        ASSERT_TRUE(fixtures::writeImage(image, "png", 16, 12, 0xFF20C040u));
    struct Limit {
        const int was = VXLHandlerWatchdog::limitMs;
        Limit() { VXLHandlerWatchdog::limitMs = 150; }
        ~Limit() { VXLHandlerWatchdog::limitMs = was; }
    } limit;
    addModule("Looper", {{vxl_KEYWORDEVENT, "if keyword == 'layer_y':\n    while True: pass\n"}});
    const std::string slowed = "mixer.__dict__.update(feedback=(lambda tell: lambda position, keyword: "
                               "(__import__('time').sleep(0.6), tell(position, keyword))[1])(mixer.feedback))";
    EXPECT_EQ(py(slowed), "None");
    const std::string consistent =
        "(lambda stack: len(mixer.bound) == len(stack) and all(b is s and mixer.placed[n][:2] == [s.x, s.y] and "
        "(mixer.mediaPaths[n] == s.media or (mixer.waiting[n] or {}).get('path') == s.media) "
        "for n, (b, s) in enumerate(zip(mixer.bound, stack))))"
        "(vexaloscriptinterface.layerSet(vexaloscriptinterface.shownSet()))";
    struct Case {
        const char* module;
        std::string asks;    // PERIODICAL, run once; then "asked = 2"
        std::string then;    // after that
        bool paused;         // by the limit
        std::string shown;   // true once the change shows
        std::string answer;  // of vexalo.setValue, kept in "answer" ("" for none)
    };
    const Case cases[] = {
        {"Set B", "vexalo.setValue('ctrl_layerStack_setGroupB', 1, 0)\n", "", false,
         "vexaloscriptinterface.shownSet() == 'B' and len(mixer.bound) == 1", ""},
        {"Set A", "vexalo.setValue('ctrl_layerStack_setGroupA', 1, 0)\n", "", false,
         "vexaloscriptinterface.shownSet() == 'A' and len(mixer.bound) == 4", ""},
        {"Media",
         "vexalo.setValue('layer_media', '" + images[0].string() + "', 8)\n" +
             "vexalo.setValue('layer_media', '" + images[1].string() + "', 7)\n",
         "", false, "mixer.mediaPaths[2:4] == ['" + images[0].string() + "', '" + images[1].string() + "']", ""},
        {"Mover", "vexalo.setValue('layer_x', 48, 10)\n", "while True: pass\n", true, "mixer.placed[0][0] == 48.0",
         ""},
        {"Lifter", "vexalo.setValue('layer_y', 24, 10)\n", "", false, "mixer.placed[0][1] == 24.0", ""},
        // A handler that goes on after the limit cut it asks for nothing.
        {"Swallower",
         "try:\n    while True:\n        n = 1\nexcept BaseException:\n    answer = vexalo.setValue('layer_x', 99, 10)\n", "",
         true, "mixer.placed[0][0] == 48.0 and vexaloscriptinterface.layerAt(1).x == 48.0", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        std::string handler = "if 'asked' not in globals():\n    asked = 1\n";
        const std::string body = c.asks + "asked = 2\n" + c.then;
        for (std::size_t at = 0, end; at < body.size(); at = end + 1) {
            end = body.find('\n', at);
            handler += "    " + body.substr(at, end - at) + "\n";
        }
        addModule(c.module, {{vxl_PERIODICAL, handler}});
        ASSERT_TRUE(serveUntil([&] { return !lookAtModule(extension, c.module, "asked").variable.empty(); }));
        EXPECT_EQ(lookAtModule(extension, c.module, "asked").variable, "2");
        EXPECT_EQ(lookAtModule(extension, c.module, "answer").variable, c.answer);
        EXPECT_EQ(py(consistent), "True");
        EXPECT_TRUE(serveUntil([&] { return py(c.shown) == "True"; })) << py(c.shown);
        const int wanted = c.paused ? vxl_ModulePaused : vxl_ModulePlaying;
        EXPECT_TRUE(serveUntil([&] { return lookAtModule(extension, c.module, "").state == wanted; }))
            << lookAtModule(extension, c.module, "").state;
    }
    EXPECT_TRUE(serveUntil([&] { return lookAtModule(extension, "Looper", "").state == vxl_ModulePaused; }));
    EXPECT_EQ(py("mixer.__dict__.pop('feedback') is not None"), "True");
}

// Layers' media a module asks for with vexalo.setValue are read and loaded
// as imported ones are: the handler asks and returns, and the frames go on
// showing the layers' clips while the main thread, which reads the files,
// stands still; then each layer shows the clip its "layer_media" names.
TEST_F(ScriptClassesInThePlayer, MediaAModuleAsksForLoadAsImportedOnes)
{
    TempFolder folder;
    const fs::path clips[] = {folder.path / "old3.mov", folder.path / "old4.mov", folder.path / "new3.mov",
                              folder.path / "new4.mov"};
    const uint32_t colours[] = {0xFF804020u, 0xFF2060A0u, 0xFF40A060u, 0xFFA04080u};
    for (int i = 0; i < 4; ++i) {
        fixtures::MovieSpec spec;
        const uint32_t colour = colours[i];
        spec.picture = [colour](int, int, int) { return colour; };
        ASSERT_TRUE(fixtures::writeMovie(clips[i], spec));
    }
    const Rgba oldTop{32, 96, 160, 255};
    const Rgba newTop{160, 64, 128, 255};
    const std::string quoted[] = {"'" + clips[0].string() + "'", "'" + clips[1].string() + "'",
                                  "'" + clips[2].string() + "'", "'" + clips[3].string() + "'"};
    press("3");
    drop({clips[0]});
    press("4");
    drop({clips[1]});
    Rgba seen{};
    ASSERT_TRUE(pixelBecomes(200, barRow, oldTop, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    ASSERT_TRUE(serveUntil([&] { return py("[m.path for m in mixer.media[2:4]]") == "[" + quoted[0] + ", " + quoted[1] + "]"; }));

    addModule("Chooser", {{vxl_INIT, "request = None\n"},
                          {vxl_PERIODICAL, "if request:\n"
                                           "    for layer, path in request:\n"
                                           "        vexalo.setValue('layer_media', path, layer)\n"
                                           "    request = None\n"}});
    ASSERT_TRUE(serveUntil([&] { return lookAtModule(extension, "Chooser", "request").variable == "None"; }));

    // The movie layers' media and the top pixel in the frames of the three
    // ticks after the module was given its request.
    const std::vector<Shown> shown = framesAfter(
        [&] {
            VXLModuleManager::lock();
            VXLModule* chooser = VXLModuleManager::findByName(PexaUniString("Chooser"));
            {
                Ky3PurePythonLock python;
                PyObject* request = Py_BuildValue("((is)(is))", 8, clips[2].c_str(), 7, clips[3].c_str());
                PyDict_SetItemString(chooser->instances[0]->pyDictionary, "request", request);
                Py_XDECREF(request);
            }
            VXLModuleManager::unlock();
        },
        "[m.path for m in mixer.media[2:4]]", 3);
    ASSERT_EQ(shown.size(), 3u);
    for (const Shown& frame : shown) {
        EXPECT_EQ(frame.value, "[" + quoted[0] + ", " + quoted[1] + "]") << "the old clips until the new ones are ready";
        EXPECT_TRUE(near_rgba(frame.pixel, oldTop, 3)) << frame.pixel[0] << " " << frame.pixel[1] << " " << frame.pixel[2];
    }
    EXPECT_EQ(lookAtModule(extension, "Chooser", "request").variable, "None");
    EXPECT_EQ(value("layer_media", 3), quoted[2]);
    EXPECT_EQ(value("layer_media", 4), quoted[3]);
    EXPECT_TRUE(pixelBecomes(200, barRow, newTop, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_TRUE(serveUntil([&] { return py("[m.path for m in mixer.media[2:4]]") == "[" + quoted[2] + ", " + quoted[3] + "]"; }))
        << py("[m.path for m in mixer.media[2:4]]");
    EXPECT_EQ(lookAtModule(extension, "Chooser", "").state, vxl_ModulePlaying);
}
