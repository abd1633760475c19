/*
 * Drives Flash streams against a test plug-in that records its instances, calls, events and fed
 * data. A stream is built in processStreams, and most later changes, such as rate, position and
 * quality, are only noted by their setters and carried out in the next pass. The tests therefore
 * set something, run a pass, and then compare the plug-in's record with the canvas the stream
 * shows. An instance is made only if load() has succeeded before the pass. A released stream
 * likewise stays until a pass deletes it.
 */
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FlashTestSupport.h"

namespace fs = std::filesystem;

// load() is left out here. The stream must still count as built, because otherwise waitReady would
// block for good, but it never runs and the plug-in is never initialised.
TEST_F(FlashHostTest, WithoutThePlugInStreamsAreBuiltButShowNothing)
{
    const fs::path movie = writeMovie("movie.swf");
    Ky3PlayerFlashStream* stream = makeStream(movie);
    // The length is known before the build and without a plug-in, so it cannot depend on a running
    // instance.
    EXPECT_EQ(stream->getTimeLength(), 1.0);
    EXPECT_FALSE(stream->isBuilt());
    EXPECT_FALSE(Ky3PlayerFlashStream::processStreams());
    EXPECT_TRUE(stream->isBuilt());
    EXPECT_FALSE(stream->isRunning());
    stream->waitReady();
    stream->setTimeRate(1.0);
    Ky3PlayerFlashStream::processStreams();
    EXPECT_EQ(stream->getFlashCanvas(), nullptr);
    EXPECT_FALSE(stream->checkPanelRefresh(true));
    EXPECT_EQ(stream->getTimeLength(), 1.0);
    EXPECT_EQ(plugin->initCalls, 0);
}

TEST_F(FlashHostTest, ABuiltStreamPlaysItsMovieInAnInstanceOfItsOwn)
{
    ASSERT_TRUE(load());
    SwfSpec spec;
    // SWF measures its frame in twips, 20 to a pixel, so 3200 by 2400 twips become the 160 by 120
    // pixels checked below.
    spec.xMax = 160 * 20;
    spec.yMax = 120 * 20;
    spec.frames = 240;
    const fs::path movie = writeMovie("movie.swf", spec);
    Ky3PlayerFlashStream* stream = makeStream(movie);
    EXPECT_EQ(stream->getFlashCanvas(), nullptr);
    EXPECT_FALSE(Ky3PlayerFlashStream::processStreams());
    ASSERT_TRUE(stream->isBuilt());
    ASSERT_TRUE(stream->isRunning());
    EXPECT_EQ(stream->getWidth(), 160);
    EXPECT_EQ(stream->getHeight(), 120);
    EXPECT_EQ(stream->getTotalFrames(), 240);
    // 240 frames in 10 seconds means the default rate of SwfSpec is 24 frames a second. Later
    // tests that leave the rate alone rely on this.
    EXPECT_EQ(stream->getTimeLength(), 10.0);

    ASSERT_EQ(plugin->instances.size(), 1u);
    const FlashTestInstance& made = plugin->instances[0];
    // The stream is passed as the instance's ndata, which is how a callback that gets only the NPP
    // can find its stream.
    EXPECT_EQ(made.ndataAtNew, stream);
    EXPECT_EQ(made.mode, NP_EMBED);
    const std::vector<std::pair<std::string, std::string>> args = {
        {"QUALITY", "low"}, {"LOOP", "true"},      {"allowscriptaccess", "always"},
        {"PLAY", "true"},   {"WMODE", "windowed"}, {"TYPE", "application/x-shockwave-flash"}};
    EXPECT_EQ(made.args, args);
    EXPECT_EQ(made.setValueResult, NPERR_NO_ERROR);
    EXPECT_TRUE(made.windowInvoked);
    EXPECT_TRUE(made.windowPropertyIsWindow);
    EXPECT_EQ(made.window.type, NPWindowTypeDrawable);
    EXPECT_EQ(made.window.width, 160u);
    EXPECT_EQ(made.window.height, 120u);
    EXPECT_EQ(made.bitmap.height, 120);

    ASSERT_EQ(made.streams.size(), 1u);
    const FlashTestStream& fed = made.streams[0];
    EXPECT_EQ(fed.url, "file://" + movie.string());
    EXPECT_EQ(fed.ndata, stream);
    // NP_ASFILE asks for the data and for a file name as well, so the record has to show both the
    // written bytes and the path.
    EXPECT_EQ(fed.type, NP_ASFILE);
    EXPECT_EQ(fed.end, fs::file_size(movie));
    EXPECT_EQ(fed.bytes, readText(movie));
    EXPECT_EQ(fed.asFile, movie.string());
    EXPECT_EQ(fed.destroyReason, NPRES_DONE);

    // The first frame was drawn and handed over; the movie waits stopped.
    EXPECT_EQ(made.countCalls("TotalFrames"), 1);
    EXPECT_EQ(made.calls.back().method, "StopPlay");
    EXPECT_FALSE(made.playing);
    EXPECT_EQ(made.events.size(), 1u);
    // Called with false the check only looks; with true it also clears the mark. That is why the
    // third call finds nothing new.
    EXPECT_TRUE(stream->checkPanelRefresh(false));
    EXPECT_TRUE(stream->checkPanelRefresh(true));
    EXPECT_FALSE(stream->checkPanelRefresh(true));
    PexaCanvas* shown = stream->getFlashCanvas();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, 160);
    EXPECT_EQ(shown->flags, pxc_CanvasTexturePriority | pxc_CanvasRectangleTexture | pxc_CanvasARGB);
    EXPECT_EQ(shown->filtering_mag, pxt_Filter_Linear);
    EXPECT_EQ(shown->filtering_min, pxt_Filter_Nearest);
    EXPECT_EQ(shown->pixels[0], flashTestFrameColour(0));
    // The last pixel of the last row. The row offset uses row_pixels and not the width, because
    // rows may be padded.
    EXPECT_EQ(shown->pixels[shown->row_pixels * 119 + 159], flashTestFrameColour(0));
    // Without a new frame the same canvas stays shown.
    EXPECT_EQ(stream->getFlashCanvas(), shown);

    // Filters act on the canvas already shown, with no pass in between.
    stream->set_filtering(pxt_Filter_Nearest, pxt_Filter_Linear_Mipmap_Linear);
    EXPECT_EQ(shown->filtering_mag, pxt_Filter_Nearest);
    EXPECT_EQ(shown->filtering_min, pxt_Filter_Linear_Mipmap_Linear);

    int frame = -1;
    EXPECT_EQ(stream->invoke("CurrentFrame", frame), 0);
    EXPECT_EQ(frame, 0);
    bool playing = true;
    EXPECT_EQ(stream->invoke("IsPlaying", playing), 0);
    EXPECT_FALSE(playing);
    // IsPlaying answers with a bool, so asking for an int gives 9 and leaves frame as it was. A
    // method the movie does not know gives 1.
    EXPECT_EQ(stream->invoke("IsPlaying", frame), 9);
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(stream->invoke("Unknown", nullptr, 0, nullptr), 1);

    // Deleting the stream destroys its instance and frees every object.
    releaseStream(stream);
    Ky3PlayerFlashStream::processStreams();
    EXPECT_TRUE(plugin->instances[0].destroyed);
    EXPECT_EQ(plugin->liveObjects, 0);
}

TEST_F(FlashHostTest, RatesAndTimesBecomeCommandsOfTheMovie)
{
    ASSERT_TRUE(load());
    SwfSpec spec;
    // The SWF frame rate is an 8.8 fixed-point number, so 12 frames a second is 12 * 256 = 3072.
    spec.rate = 12 << 8;
    spec.frames = 100;
    Ky3PlayerFlashStream* stream = builtStream(spec);
    FlashTestInstance& made = plugin->instances.at(0);
    struct Case {
        double rate;
        const char* command;
    };
    // Only zero stops the movie. Negative and fractional rates give a plain Play, since the
    // command carries no speed. Going from -2.0 to 0.5 sends Play again although the movie already
    // plays.
    for (const Case& c : {Case{1.0, "Play"}, Case{0.0, "StopPlay"}, Case{-2.0, "Play"}, Case{0.5, "Play"},
                          Case{0.0, "StopPlay"}}) {
        made.calls.clear();
        stream->setTimeRate(c.rate);
        Ky3PlayerFlashStream::processStreams();
        ASSERT_FALSE(made.calls.empty()) << c.rate;
        EXPECT_EQ(made.calls[0].method, c.command) << c.rate;
    }

    // Paused: 2.5 s at 12 frames a second is frame 30, and the movie stays.
    made.calls.clear();
    stream->setTimePosition(2.5);
    Ky3PlayerFlashStream::processStreams();
    ASSERT_EQ(made.calls.size(), 1u);
    EXPECT_EQ(made.calls[0].method, "GotoFrame");
    EXPECT_EQ(made.calls[0].intArgs, std::vector<int32_t>{30});
    EXPECT_EQ(shownColour(stream), flashTestFrameColour(30));

    // Playing: the movie goes on from the new frame.
    stream->setTimeRate(1.0);
    // This pass uses up the pending Play, so that the calls recorded after the clear come from the
    // seek alone: 5 s at 12 frames a second is frame 60.
    Ky3PlayerFlashStream::processStreams();
    made.calls.clear();
    stream->setTimePosition(5.0);
    Ky3PlayerFlashStream::processStreams();
    ASSERT_EQ(made.calls.size(), 2u);
    EXPECT_EQ(made.calls[0].intArgs, std::vector<int32_t>{60});
    EXPECT_EQ(made.calls[1].method, "Play");

    // Times before the start, beyond any frame or not a number.
    for (double seconds : {-1.0, 1e300, std::nan("")}) {
        made.calls.clear();
        stream->setTimePosition(seconds);
        Ky3PlayerFlashStream::processStreams();
        ASSERT_FALSE(made.calls.empty());
        // Comparing NaN is false, so NaN and -1.0 both expect frame 0. 1e300 s is past the range
        // of an int32_t and is held at INT32_MAX.
        EXPECT_EQ(made.calls[0].intArgs, std::vector<int32_t>{seconds > 1.0 ? INT32_MAX : 0}) << seconds;
    }
}

TEST_F(FlashHostTest, PlayingFramesTravelThroughTheRingOnlyWhileTheMoviePlays)
{
    ASSERT_TRUE(load());
    SwfSpec spec;
    // Four frames make the movie wrap round within the loop below: pass 4 shows frame 0 again, and
    // pass 6 shows frame 2.
    spec.frames = 4;
    Ky3PlayerFlashStream* stream = builtStream(spec);
    FlashTestInstance& made = plugin->instances.at(0);
    EXPECT_EQ(shownColour(stream), flashTestFrameColour(0));
    EXPECT_TRUE(stream->checkPanelRefresh(true));

    // Paused without a seek: no events at all.
    const std::size_t events = made.events.size();
    Ky3PlayerFlashStream::processStreams();
    Ky3PlayerFlashStream::processStreams();
    EXPECT_EQ(made.events.size(), events);
    EXPECT_FALSE(stream->checkPanelRefresh(true));

    stream->setTimeRate(1.0);
    for (int pass = 1; pass <= 6; ++pass) {
        Ky3PlayerFlashStream::processStreams();
        EXPECT_TRUE(stream->checkPanelRefresh(true)) << pass;
        EXPECT_EQ(shownColour(stream), flashTestFrameColour(pass % 4)) << pass;
    }
    // Each pass sends a null event, and an update event after the plug-in
    // asked to be drawn.
    EXPECT_EQ(made.events.size(), events + 12);
    EXPECT_EQ(made.events[events].what, ky3_FlashNullEvent);
    EXPECT_EQ(made.events[events + 1].what, ky3_FlashUpdateEvent);

    // Frames the render thread did not take are replaced by newer ones; the
    // shown canvas is never the one being written.
    PexaCanvas* before = stream->getFlashCanvas();
    Ky3PlayerFlashStream::processStreams();
    Ky3PlayerFlashStream::processStreams();
    PexaCanvas* after = stream->getFlashCanvas();
    EXPECT_NE(after, before);
    EXPECT_EQ(after->pixels[0], flashTestFrameColour(0));
}

TEST_F(FlashHostTest, AQualityChangeMakesANewInstanceAtTheSameFrame)
{
    ASSERT_TRUE(load());
    SwfSpec spec;
    spec.frames = 50;
    Ky3PlayerFlashStream* stream = builtStream(spec);
    // One second at the default 24 frames a second is frame 24, which the new instance must find
    // again after the quality change.
    stream->setTimePosition(1.0);
    Ky3PlayerFlashStream::processStreams();
    ASSERT_EQ(plugin->instances.at(0).currentFrame, 24);

    // Quality is an argument given when an instance is made, so a change needs a new instance. The
    // stream must bring the old frame and the playing or stopped state over to it.
    stream->setQuality(ky3_MediaStreamQualityHigh);
    Ky3PlayerFlashStream::processStreams();
    ASSERT_EQ(plugin->instances.size(), 2u);
    EXPECT_TRUE(plugin->instances[0].destroyed);
    const FlashTestInstance& remade = plugin->instances[1];
    EXPECT_EQ(remade.arg("QUALITY"), "high");
    EXPECT_EQ(remade.streams.size(), 1u);
    EXPECT_EQ(remade.currentFrame, 24);
    EXPECT_FALSE(remade.playing);
    EXPECT_EQ(shownColour(stream), flashTestFrameColour(24));

    // Playing: the new instance plays on.
    stream->setTimeRate(1.0);
    stream->setQuality(ky3_MediaStreamQualityNormal);
    Ky3PlayerFlashStream::processStreams();
    ASSERT_EQ(plugin->instances.size(), 3u);
    // Normal quality is passed to the plug-in as "low", just as in the build test above.
    EXPECT_EQ(plugin->instances[2].arg("QUALITY"), "low");
    EXPECT_TRUE(plugin->instances[2].playing);
}

TEST_F(FlashHostTest, AStreamReleasedBeforeItsBuildIsNeverBuilt)
{
    ASSERT_TRUE(load());
    Ky3PlayerFlashStream* stream = makeStream(writeMovie("movie.swf"));
    // The release comes before any pass, so the stream is dropped without an instance being made
    // for it.
    releaseStream(stream);
    EXPECT_FALSE(Ky3PlayerFlashStream::processStreams());
    EXPECT_TRUE(plugin->instances.empty());
}

TEST_F(FlashHostTest, StreamsWaitForTheirMemoryCopyAndPlayFromIt)
{
    ASSERT_TRUE(load());
    const fs::path movie = writeMovie("movie.swf");
    Ky3PlayerFlashStreamMem* copy = makeCopy(movie);
    Ky3PlayerFlashStream* stream = makeStream(movie, ky3_MediaStreamQualityHigh, copy);
    EXPECT_TRUE(stream->waitingForPreload());
    // True means a stream is still waiting to be built. This pass does not load the copy; that
    // takes the copies' own pass below.
    EXPECT_TRUE(Ky3PlayerFlashStream::processStreams());
    EXPECT_FALSE(stream->isBuilt());

    Ky3PlayerFlashStreamMem::processMemStreamFlash();
    ASSERT_TRUE(copy->isReady());
    EXPECT_FALSE(stream->waitingForPreload());
    // The file changes after it was copied: the stream plays what the copy
    // holds, in one write.
    const std::string held = readText(movie);
    SwfSpec changed;
    // The padding changes the file's size, so both the length and the bytes show whether the
    // stream used the copy or the file.
    changed.padding = 2000;
    writeBytes(movie, makeSwf(changed));
    EXPECT_FALSE(Ky3PlayerFlashStream::processStreams());
    ASSERT_TRUE(stream->isRunning());
    const FlashTestStream& fed = plugin->instances.at(0).streams.at(0);
    // Data in memory goes over whole, in a single write at offset 0 after one question about how
    // much the plug-in can take.
    EXPECT_EQ(fed.offsets, std::vector<int32_t>{0});
    EXPECT_EQ(fed.writeReadyCalls, 1);
    EXPECT_EQ(fed.bytes, held);
    EXPECT_EQ(fed.end, held.size());
    EXPECT_EQ(plugin->instances[0].arg("QUALITY"), "high");
}

TEST_F(FlashHostTest, AFailedMemoryCopyLeavesTheStreamToTheFile)
{
    ASSERT_TRUE(load());
    const fs::path movie = writeMovie("movie.swf");
    // No file of this name is written, so loading the copy fails and the stream has to read its
    // own movie.
    Ky3PlayerFlashStreamMem* copy = makeCopy(folder.path / "elsewhere.swf");
    Ky3PlayerFlashStream* stream = makeStream(movie, ky3_MediaStreamQualityNormal, copy);
    process();
    EXPECT_TRUE(copy->isFailed());
    ASSERT_TRUE(stream->isRunning());
    EXPECT_EQ(plugin->instances.at(0).streams.at(0).bytes, readText(movie));
}

TEST_F(FlashHostTest, APlugInThatFailsTheBuildLeavesTheStreamNotRunning)
{
    // One way for a build to fail. instances is how many the plug-in has on record afterwards: 0
    // when none could be made, 1 when a later step failed and the instance had to be destroyed
    // again.
    struct Case {
        const char* what;
        void (*setup)(FlashTestControl&);
        std::size_t instances;
    };
    const Case cases[] = {
        {"no instance entry", [](FlashTestControl& c) { c.noNew = true; }, 0},
        {"instance refused", [](FlashTestControl& c) { c.newResult = NPERR_OUT_OF_MEMORY_ERROR; }, 0},
        {"old drawing model", [](FlashTestControl& c) { c.drawingModel = NPDrawingModelQuickDraw; }, 1},
        {"window refused", [](FlashTestControl& c) { c.setWindowResult = NPERR_GENERIC_ERROR; }, 1},
        {"stream refused", [](FlashTestControl& c) { c.newStreamResult = NPERR_GENERIC_ERROR; }, 1},
        {"data refused", [](FlashTestControl& c) { c.refuseWrites = true; }, 1},
    };
    const fs::path movie = writeMovie("movie.swf");
    for (const Case& c : cases) {
        // The order matters. The plug-in is unloaded before its recorded state is replaced, and
        // setup comes after the replacement, which would otherwise wipe its settings, but before
        // load().
        Ky3FlashTools::cleanup();
        *plugin = FlashTestState{};
        c.setup(plugin->control);
        ASSERT_TRUE(load()) << c.what;
        Ky3PlayerFlashStream* stream = makeStream(movie);
        process();
        // A failed build still counts as built, so that nobody goes on waiting for the stream.
        EXPECT_TRUE(stream->isBuilt()) << c.what;
        EXPECT_FALSE(stream->isRunning()) << c.what;
        EXPECT_EQ(stream->getFlashCanvas(), nullptr) << c.what;
        EXPECT_EQ(plugin->instances.size(), c.instances) << c.what;
        for (const FlashTestInstance& made : plugin->instances)
            EXPECT_TRUE(made.destroyed) << c.what;
        EXPECT_EQ(plugin->liveObjects, 0) << c.what;
        drain();
    }

    // A file that is not a movie.
    Ky3FlashTools::cleanup();
    *plugin = FlashTestState{};
    ASSERT_TRUE(load());
    // Five bytes without a SWF header. The stream gives up before asking the plug-in for an
    // instance.
    writeBytes(folder.path / "text.swf", {'h', 'e', 'l', 'l', 'o'});
    Ky3PlayerFlashStream* text = makeStream(folder.path / "text.swf");
    process();
    EXPECT_FALSE(text->isRunning());
    EXPECT_TRUE(plugin->instances.empty());
}

TEST_F(FlashHostTest, WithoutAnEventEntryTheMovieIsNeitherDrawnNorDriven)
{
    plugin->control.noEvent = true;
    ASSERT_TRUE(load());
    Ky3PlayerFlashStream* stream = builtStream();
    // A missing event entry does not fail the build: the stream runs, but its queued commands are
    // never sent.
    ASSERT_TRUE(stream->isRunning());
    stream->setTimeRate(1.0);
    Ky3PlayerFlashStream::processStreams();
    // The play command stays queued; nothing was drawn but the empty bitmap.
    EXPECT_EQ(plugin->instances.at(0).countCalls("Play"), 0);
}

TEST_F(FlashHostTest, WaitReadyReturnsOnceTheGuiThreadBuiltTheStream)
{
    ASSERT_TRUE(load());
    Ky3PlayerFlashStream* stream = makeStream(writeMovie("movie.swf"));
    std::atomic<bool> returned{false};
    // waitReady runs no passes itself, so it needs this second thread while the test thread does
    // the building.
    std::thread render([&] {
        stream->waitReady();
        returned = true;
    });
    while (!stream->isBuilt())
        Ky3PlayerFlashStream::processStreams();
    // The thread refers to stream and returned, so it is joined before either is checked.
    render.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(stream->isRunning());
}

namespace {

// Three different values, one of them negative, so that swapped coordinates or a lost sign would
// show up in the events.
void pointerAt(int32_t& x, int32_t& y, uint16_t& modifiers)
{
    x = 120;
    y = -15;
    modifiers = 0x0300;
}

}  // namespace

TEST_F(FlashHostTest, EventsCarryThePointerAndTheModifierKeys)
{
    ASSERT_TRUE(load());
    // Installed before the build because the build already sends the first event. It is taken out
    // again below, since the query is shared by all streams and would otherwise stay for later
    // tests.
    Ky3FlashTools::setInputQuery(pointerAt);
    Ky3PlayerFlashStream* stream = builtStream();
    stream->setTimeRate(1.0);
    Ky3PlayerFlashStream::processStreams();
    Ky3FlashTools::setInputQuery(nullptr);
    const FlashTestInstance& made = plugin->instances.at(0);
    // One event from the build, then a null event and an update event from the playing pass.
    ASSERT_EQ(made.events.size(), 3u);
    for (const Ky3FlashEvent& event : made.events) {
        EXPECT_EQ(event.whereX, 120);
        EXPECT_EQ(event.whereY, -15);
        EXPECT_EQ(event.modifiers, 0x0300);
        EXPECT_EQ(event.message, 0u);
    }
}

TEST_F(FlashHostTest, TheDrawingModelIsTheOnlyValueAPlugInSets)
{
    ASSERT_TRUE(load());
    Ky3PlayerFlashStream* stream = builtStream();
    const NPNetscapeFuncs& b = plugin->browser;
    NPP npp = plugin->instances.at(0).npp;
    EXPECT_EQ(stream->getDrawingModel(), NPDrawingModelCoreGraphics);
    // The value travels in the pointer itself and is not an address. A model of 2 is refused and
    // leaves the earlier choice in place, while 0 below is accepted as QuickDraw.
    EXPECT_EQ(b.setvalue(npp, NPPVpluginDrawingModel, reinterpret_cast<void*>(2)), NPERR_GENERIC_ERROR);
    EXPECT_EQ(b.setvalue(npp, NPPVpluginTransparentBool, nullptr), NPERR_GENERIC_ERROR);
    EXPECT_EQ(stream->getDrawingModel(), NPDrawingModelCoreGraphics);
    EXPECT_EQ(b.setvalue(npp, NPPVpluginDrawingModel, reinterpret_cast<void*>(0)), NPERR_NO_ERROR);
    EXPECT_EQ(stream->getDrawingModel(), NPDrawingModelQuickDraw);
    // A handle without ndata leads to no stream. The call reports success, but the model of the
    // existing stream must not change.
    NPP_t unowned{nullptr, nullptr};
    EXPECT_EQ(b.setvalue(&unowned, NPPVpluginDrawingModel, reinterpret_cast<void*>(1)), NPERR_NO_ERROR);
    EXPECT_EQ(stream->getDrawingModel(), NPDrawingModelQuickDraw);

    // With the old model a redraw request is answered with a second null event.
    FlashTestInstance& made = plugin->instances[0];
    // The build came before the switch to the old model, so its events are left out of the count.
    const std::size_t events = made.events.size();
    stream->setTimeRate(1.0);
    Ky3PlayerFlashStream::processStreams();
    ASSERT_EQ(made.events.size(), events + 2);
    EXPECT_EQ(made.events[events + 1].what, ky3_FlashNullEvent);
}

TEST_F(FlashHostTest, AStreamThatOutlivesItsPlugInMakesNoFurtherCalls)
{
    ASSERT_TRUE(load());
    Ky3PlayerFlashStream* stream = builtStream();
    ASSERT_TRUE(stream->isRunning());
    FlashTestInstance& made = plugin->instances.at(0);
    // Counted while the plug-in is still loaded; after the cleanup neither number may grow.
    const std::size_t events = made.events.size();
    const std::size_t calls = made.calls.size();

    EXPECT_TRUE(Ky3FlashTools::cleanup());
    // Rate and quality are set with no plug-in to receive them. They stay noted, and the pass
    // after the next load applies both.
    stream->setTimeRate(1.0);
    stream->setQuality(ky3_MediaStreamQualityHigh);
    Ky3PlayerFlashStream::processStreams();
    int frame = -1;
    // Without the plug-in a call gives 2, unlike the 1 for an unknown method or the 9 for a wrong
    // result type.
    EXPECT_EQ(stream->invoke("CurrentFrame", frame), 2);
    EXPECT_EQ(made.events.size(), events);
    EXPECT_EQ(made.calls.size(), calls);
    // The last frame stays shown.
    EXPECT_EQ(shownColour(stream), flashTestFrameColour(0));

    // Loaded again, the stream makes a new instance for its quality change.
    ASSERT_TRUE(load());
    Ky3PlayerFlashStream::processStreams();
    ASSERT_EQ(plugin->instances.size(), 2u);
    // The old instance is given up without a destroy call, because the stream makes no further
    // calls to it once its plug-in has been unloaded.
    EXPECT_FALSE(plugin->instances[0].destroyed);
    EXPECT_EQ(plugin->instances[1].arg("QUALITY"), "high");
    EXPECT_TRUE(plugin->instances[1].playing);
}
