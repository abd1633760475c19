// The media representation: elements and sizes per media kind, surface and
// time operations, preload playback, the failed preload and the failed
// stream, readiness with pixel filters, render surfaces and keyframes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../engine/scene/RecordingRenderer.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureCanvasElement.h"
#include "Ky3PurePeriodical.h"
#include "Ky3PureTimeLine.h"
#include "Ky3PureWORAbstractMedia.h"
#include "Ky3PureWorldObject.h"
#include "Pexa3DShapeElement.h"
#include "WorldObjectTestSupport.h"

using namespace wotest;

namespace {

bool registered(Ky3PureWORAbstractMedia& r)
{
    // True while the representation is in the periodical pass that calls update_logic. The tests
    // use it to see when a representation drops out and when it joins again.
    return r.registered;
}

std::string text(const PexaUniString& s)
{
    return Ky3PlayerTools::convertUniString(s);
}

// Gives null both when there is no element and when the element is of another kind, such as a
// shape.
PexaCanvasElement* canvasOf(Ky3PureWORAbstractMedia& r)
{
    return dynamic_cast<PexaCanvasElement*>(r.getElement());
}

}  // namespace

TEST(Ky3PureWORAbstractMedia, WithoutMediaItIsReadyAndHasNoElement)
{
    // With no media there is nothing to wait for, so it counts as ready at once. It has still
    // joined the periodical pass.
    Ky3PureWORAbstractMedia r(nullptr, PexaUniString("m"), PexaUniString("s"));
    EXPECT_TRUE(r.isReady());
    EXPECT_EQ(r.getElement(), nullptr);
    EXPECT_EQ(text(r.getTypeDescString()), "media (null)");
    EXPECT_EQ(r.type, ky3_RepresentationMedia);
    EXPECT_EQ(r.getRenderSurface(false), nullptr);
    EXPECT_TRUE(registered(r));
}

TEST(Ky3PureWORAbstractMedia, EachMediaKindHasItsElementNameAndSize)
{
    PexaCanvas image;
    sizeCanvas(image, 40, 20);
    FakePreload preload;  // 32 x 16
    FakeFlashStream flash;  // 40 x 30
    struct Case {
        ky3_MediaType type;
        const char* name;
        const char* element;  // "canvas", "shape" or "none"
        float width, height;
    };
    const Case cases[] = {
        {ky3_MediaImage, "MEDIA_IMAGE", "canvas", 40, 20},
        {ky3_MediaSound, "MEDIA_SOUND", "none", 0, 0},
        {ky3_MediaMovie, "MEDIA_MOVIE", "canvas", 32, 16},
        {ky3_MediaShape, "MEDIA_SHAPE", "shape", 0, 0},
        {ky3_MediaQuartzComposer, "MEDIA_QUARTZCOMPOSER", "none", 0, 0},
        {ky3_MediaFlash, "MEDIA_FLASH", "canvas", 40, 30},
        {ky3_MediaUnknown, "media (null)", "none", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With 0 as the second argument a movie plays from its preload, which is why the movie row
        // expects the preload's 32 x 16. Other tests pass 1 to get a stream from the start.
        FakeMedia media(c.type, 0);
        // Every kind is offered all three sources, each with its own size. A kind that read the
        // wrong source would show the wrong width and height.
        media.image = &image;
        media.preload = &preload;
        media.flashStream = &flash;
        {
            // The inner scope destroys the representation before the checks that follow it, which
            // look at what it gave back to the media.
            Ky3PureWORAbstractMedia r(&media, PexaUniString("m"), PexaUniString("s"));
            EXPECT_EQ(media.useCount, 1);
            EXPECT_EQ(text(r.getTypeDescString()), c.name);
            const std::string kind = dynamic_cast<Ky3PureCanvasElement*>(r.getElement()) != nullptr ? "canvas"
                                     : dynamic_cast<Pexa3DShapeElement*>(r.getElement()) != nullptr ? "shape"
                                                                                                     : "none";
            EXPECT_EQ(kind, c.element);
            EXPECT_EQ(r.getWidth(), c.width);
            EXPECT_EQ(r.getHeight(), c.height);
            EXPECT_EQ(r.getDepth(), 0.0f);
            // Elementless kinds take no surface settings.
            const float red[4] = {1, 0, 0, 1};
            r.setSurfaceColorModulate(4, red);
            // The 9s show whether anything was written. For a canvas got[1] becomes the green part
            // of red, 0. For other kinds the call returns 0 and leaves the array alone.
            float got[4] = {9, 9, 9, 9};
            const int written = r.getSurfaceColorModulate(got);
            EXPECT_EQ(written, kind == "canvas" ? 4 : 0);
            EXPECT_EQ(got[1], kind == "canvas" ? 0.0f : 9.0f);
        }
        EXPECT_EQ(media.useCount, 0) << "the media is unlocked";
        // Only a flash media lends out a flash stream, so only that kind has one to return when
        // the representation goes.
        EXPECT_EQ(media.releasedFlash.size(), c.type == ky3_MediaFlash ? 1u : 0u);
    }
}

TEST(Ky3PureWORAbstractMedia, SurfaceOperationsSetTheCanvasElement)
{
    FakeMedia media(ky3_MediaImage);
    Ky3PureWORAbstractMedia r(&media, PexaUniString("m"), PexaUniString("s"));
    PexaCanvasElement* e = canvasOf(r);
    ASSERT_NE(e, nullptr);
    const float additive[3] = {0.25f, 0.5f, 0.75f};
    // Three components are given, so the fourth, alpha, becomes 0 for the additive colour.
    r.setSurfaceColorAdditive(3, additive);
    EXPECT_EQ(e->additive.blue, 0.75f);
    EXPECT_EQ(e->additive.alpha, 0.0f);
    // The arguments are source, destination, source alpha and destination alpha. Setting separate
    // alpha factors first shows that switching transparency on puts them back to zero; otherwise
    // old alpha factors would stay active.
    r.setSurfaceBlendFuncSeparate(pxt_Dst_Color, pxt_One, pxt_One, pxt_One);
    r.setSurfaceTransparency(true);
    EXPECT_EQ(e->blend_src, pxt_Src_Alpha);
    EXPECT_EQ(e->blend_dst, pxt_Inv_Src_Alpha);
    EXPECT_EQ(e->blend_src_alpha, pxt_Zero);
    EXPECT_TRUE(r.getSurfaceTransparency());
    r.setSurfaceTransparency(false);
    EXPECT_EQ(e->blend_src, pxt_One);
    EXPECT_FALSE(r.getSurfaceTransparency());
    // The fourth factor differs from the rest, so reading it back shows that it was not mixed up
    // with another one.
    r.setSurfaceBlendFuncSeparate(pxt_Dst_Color, pxt_One, pxt_One, pxt_Src_Alpha);
    EXPECT_EQ(r.getSurfaceBlendFuncDestAlpha(), pxt_Src_Alpha);
    r.setSurfaceBlendEquation(pxbleq_Subtract);
    EXPECT_EQ(r.getSurfaceBlendEquation(), pxbleq_Subtract);
}

TEST(Ky3PureWORAbstractMedia, AnImageShowsOnceLoadedAndThenLeavesThePeriodicalPass)
{
    PexaCanvas image;  // outlives the element that shows it
    FakeMedia media(ky3_MediaImage);
    media.ready = false;
    CountingObject owner;
    auto* r = new Ky3PureWORAbstractMedia(&media, PexaUniString("m"), PexaUniString("s"));
    owner.attachRepresentation(r);
    // Attaching may refresh the owner, so the count starts here.
    owner.refreshes = 0;
    // Rendering before the image is loaded is allowed and leaves the element without a canvas.
    render(*r);
    EXPECT_EQ(canvasOf(*r)->canvas, nullptr);
    // While the media is not ready an update reports nothing, but the representation must stay in
    // the pass, or it would never notice that loading has finished.
    r->update_logic(16.0f);
    EXPECT_EQ(owner.refreshes, 0);
    EXPECT_TRUE(registered(*r));

    sizeCanvas(image, 8, 4);
    media.image = &image;
    media.ready = true;
    r->update_logic(16.0f);
    EXPECT_EQ(owner.refreshes, 1) << "ready once: the panel is told";
    EXPECT_FALSE(registered(*r)) << "nothing can change any more";
    render(*r);
    EXPECT_EQ(canvasOf(*r)->canvas, &image);
    EXPECT_FLOAT_EQ(owner.getWidth(), 8.0f);

    // The representation had left the pass, and filters can change the picture again, so even a
    // null filter argument brings it back.
    r->setSurfacePixelFilters(nullptr);
    EXPECT_TRUE(registered(*r)) << "pixel filters register again";
}

TEST(Ky3PureWORAbstractMedia, PreloadPlaybackStopsLoopsAndBounces)
{
    // One playback run. The clip is 1 second long, so selection bounds, which are fractions of the
    // length, read directly as seconds here.
    struct Case {
        const char* name;
        double rate;
        bool loop, autoReverse;
        double selStart, selEnd, from;
        // At rate 1, 1000 milliseconds move the position by 1 second. Bouncing twice with 2500
        // goes forward to 1, back to 0 and forward again to 0.5. Looping in 0.2 to 0.6 with 500
        // reaches 0.7, which is 0.1 too far, and so ends at 0.3.
        std::vector<float> steps;  // elapsed milliseconds of each update
        // The starting rate is multiplied by rateAfter for the check. A run that starts at -1 and
        // bounces has -1 here and ends at -1 * -1 = 1.
        double position, rateAfter;  // rateAfter: the sign the rate ends with
    };
    // A step that is not a number must leave the position as it was, because adding it would spoil
    // every later position.
    const double nan = std::nan("");
    const Case cases[] = {
        {"plays to its end and stops", 1, false, false, 0, 1, 0, {400, 400, 400}, 1.0, 1},
        {"loops to the selection start", 1, true, false, 0, 1, 0, {1200}, 0.2, 1},
        {"bounces back with a negative rate", 1, false, true, 0, 1, 0, {1200}, 0.8, -1},
        {"bounces twice", 1, false, true, 0, 1, 0, {2500}, 0.5, 1},
        {"bounces at the start", -1, false, true, 0, 1, 0.25, {500}, 0.25, -1},
        {"auto reverse wins over loop", 1, true, true, 0, 1, 0.5, {700}, 0.8, -1},
        {"loops inside a selection", 1, true, false, 0.2, 0.6, 0.2, {500}, 0.3, 1},
        {"loops backwards", -1, true, false, 0, 1, 0.1, {300}, 0.8, 1},
        {"an empty selection holds its start", 1, false, false, 0.5, 0.5, 0, {100}, 0.5, 1},
        {"clamps inside a selection", 1, false, false, 0.2, 0.6, 0.5, {900}, 0.6, 1},
        {"an elapsed time that is not a number leaves the position", 1, true, false, 0, 1, 0.3, {float(nan)}, 0.3, 1},
        {"a huge step loops at once", 1, true, false, 0, 1, 0, {1000000256.0f}, std::fmod(1000000256.0 * 0.001 - 1.0, 1.0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePreload preload;
        preload.length = 1.0;
        preload.frameDuration = 0.1;
        FakeMedia media(ky3_MediaMovie, 0);
        media.preload = &preload;
        Ky3PureWORAbstractMedia r(&media, PexaUniString("m"), PexaUniString("s"));
        EXPECT_EQ(r.movieStream, nullptr) << "a full preload plays from memory";
        // The selection is set before the position because a change of selection can move the
        // position. Writing preloadPosition directly also allows a start outside the selection, as
        // in the empty selection case.
        r.setTimeSelection(c.selStart, c.selEnd, true);
        r.preloadPosition = c.from;
        r.setTimeRate(c.rate);
        r.setTimeLoop(c.loop);
        r.setTimeRateAutoReverse(c.autoReverse);
        // Each entry is one separate update. A single large step may pass the end many times, so
        // the wrapping cannot depend on one step per loop.
        for (float step : c.steps)
            r.update_logic(step);
        // The tolerance covers rounding in the sums of float steps.
        EXPECT_NEAR(r.getTimePosition(), c.position, 1e-6);
        EXPECT_EQ(r.getTimeRate(), c.rate * c.rateAfter);
    }
}

TEST(Ky3PureWORAbstractMedia, PreloadFramesFollowThePositionAndMarkNewIndexes)
{
    PexaCanvas frames[3];
    FakePreload preload;
    // The length holds exactly three frames of 0.1 seconds, with indexes 0 to 2.
    preload.length = 0.3;
    preload.frameDuration = 0.1;
    for (PexaCanvas& f : frames) {
        sizeCanvas(f, 32, 16);
        preload.frames.push_back(&f);
    }
    FakeMedia media(ky3_MediaMovie, 0);
    media.preload = &preload;
    Ky3PureWORAbstractMedia r(&media, PexaUniString("m"), PexaUniString("s"));
    r.setTimeRate(1.0);
    // The frame index is the position divided by the frame duration and cut to a whole number:
    // 0.15 gives index 1.
    r.setTimePosition(0.15);
    r.update_logic(0.0f);  // the media is ready: that alone marks a change
    EXPECT_TRUE(r.modified);
    r.modified = false;
    r.update_logic(20.0f);  // 0.17: the same frame
    EXPECT_FALSE(r.modified);
    // The step leads from 0.17 to 0.22, and the index from 1 to 2. Only such a change of index
    // marks the representation as modified.
    r.update_logic(50.0f);  // 0.22: the next one
    EXPECT_TRUE(r.modified);
    render(r);
    EXPECT_EQ(canvasOf(r)->canvas, &frames[2]);
    // Every frame that was locked for use has been unlocked again.
    EXPECT_EQ(preload.locks, preload.unlocks);
    // The position is limited to 0.3, which would give index 3, one more than there is. The index
    // is limited separately, to 2.
    r.setTimePosition(5.0);
    EXPECT_DOUBLE_EQ(r.getTimePosition(), 0.3) << "clamped to the length";
    render(r);
    EXPECT_EQ(canvasOf(r)->canvas, &frames[2]) << "past the last frame shows the last";
    // A frame duration of 0 at position 0 gives no number: frame 0.
    preload.frameDuration = 0.0;
    r.setTimePosition(0.0);
    render(r);
    EXPECT_EQ(canvasOf(r)->canvas, &frames[0]);
}

TEST(Ky3PureWORAbstractMedia, SelectionAndBalanceAreClamped)
{
    FakePreload preload;
    preload.length = 10.0;
    FakeMedia media(ky3_MediaMovie, 0);
    media.preload = &preload;
    Ky3PureWORAbstractMedia r(&media, PexaUniString("m"), PexaUniString("s"));
    r.setTimePosition(7.0);
    // The end lies before the start, so the start is pulled down to the end and both become 0.2.
    // With a length of 10 the position moves from 7 to 0.2 * 10 = 2.
    r.setTimeSelection(0.5, 0.2, false);
    double s = 0, e = 0;
    r.getTimeSelection(s, e);
    EXPECT_DOUBLE_EQ(s, 0.2);
    EXPECT_DOUBLE_EQ(e, 0.2);
    EXPECT_DOUBLE_EQ(r.getTimePosition(), 2.0) << "the start changed: the position moves to it";
    // Only the end changes, so the position jumps to the new end, 0.9 * 10 = 9.
    r.setTimeSelection(0.2, 0.9, false);
    EXPECT_DOUBLE_EQ(r.getTimePosition(), 9.0) << "the end changed";
    // The balance is kept between -1 and 1, and values outside are cut to the nearer limit.
    r.setSoundBalance(3.0);
    EXPECT_DOUBLE_EQ(r.getSoundBalance(), 1.0);
    r.setSoundBalance(-3.0);
    EXPECT_DOUBLE_EQ(r.getSoundBalance(), -1.0);
    r.setSoundVolume(0.5);
    EXPECT_DOUBLE_EQ(r.getSoundVolume(), 0.5);
}

TEST(Ky3PureWORAbstractMedia, AFailedPreloadBecomesAStreamWithTheScriptsSettings)
{
    FakePreload preload;
    preload.length = 10.0;
    FakeMovieStream stream;
    FakeMedia media(ky3_MediaMovie, 0);
    media.preload = &preload;
    media.movieStream = &stream;
    Ky3PureWORAbstractMedia r(&media, PexaUniString("m"), PexaUniString("s"));
    ASSERT_EQ(r.movieStream, nullptr);
    // All these settings are made while the preload is in use and no stream exists. The
    // representation has to remember them, because the stream that may take over later knows none
    // of them.
    r.setTimeSelection(0.1, 0.9, true);
    r.setTimePosition(4.0);
    r.setTimeRate(2.0);
    r.setTimeRateAutoReverse(true);
    r.setTimeLoop(true);
    r.setSoundVolume(0.25);
    r.setSoundBalance(-0.5);

    // The failure is noticed inside isReady, which cancels the preload, takes a stream from the
    // media and passes the settings on.
    preload.failed = true;
    EXPECT_TRUE(r.isReady());
    EXPECT_EQ(r.movieStream, &stream);
    EXPECT_EQ(media.cancels, 1);
    // The position is sent first and in seconds, while the selection stays in fractions. The last
    // selection argument is 0, although the script had passed true.
    EXPECT_EQ(stream.calls, (std::vector<std::string>{"setTimePosition(4)", "setTimeRate(2)", "setAutoReverse(1)",
                                                       "setLoopMode(1)", "setMovieSelection(0.1,0.9,0)",
                                                       "setSoundVolume(0.25)", "setSoundBalance(-0.5)"}));
    // A second call must not take another stream or send the settings again.
    r.isReady();
    EXPECT_EQ(media.streamsTaken, 1) << "once";
    EXPECT_DOUBLE_EQ(r.getTimeLength(), 10.0) << "the stream's length";
}

TEST(Ky3PureWORAbstractMedia, AStreamThatCannotOpenItsFileLeavesTheMovieFailed)
{
    PexaCanvas frame;
    sizeCanvas(frame, 64, 48);
    FakeMovieStream stream;
    stream.canvas = &frame;
    // The 1 makes the movie start on a stream, so the first render already shows the stream's
    // canvas.
    FakeMedia media(ky3_MediaMovie, 1);
    media.movieStream = &stream;
    CountingObject owner;
    auto* r = new Ky3PureWORAbstractMedia(&media, PexaUniString("m"), PexaUniString("s"));
    owner.attachRepresentation(r);
    render(*r);
    EXPECT_EQ(canvasOf(*r)->canvas, &frame);
    EXPECT_EQ(r->getRenderSurface(false), &frame);

    // The file problem shows only when the stream is used again in a render, after the movie has
    // already been drawn once.
    stream.failedToOpen = true;
    render(*r);
    EXPECT_TRUE(r->movieFailed);
    // The pointer has to be dropped along with the return of the stream to the media, or later
    // calls would reach a stream the representation no longer holds.
    EXPECT_EQ(r->movieStream, nullptr);
    EXPECT_TRUE(stream.opened) << "not tried again";
    EXPECT_EQ(media.released, std::vector<Ky3PlayerMovieStreamBase*>{&stream}) << "given back";
    EXPECT_EQ(canvasOf(*r)->canvas, nullptr) << "nothing drawn";
    EXPECT_EQ(r->getRenderSurface(false), nullptr);
    EXPECT_EQ(r->getRenderSurface(true), nullptr);
    RecordingRenderer drawn;
    PexaRenderHTransform h;
    PexaMatrix_4x4 camera, projection;
    // Rendering through the owning object goes the whole way a real frame would, and no surface
    // may be drawn.
    owner.render(&drawn, h, camera, projection, nullptr, nullptr, 0);
    EXPECT_TRUE(drawn.named("draw_surface").empty());
    // A failed movie cannot change any more, so the next update takes it out of the pass.
    r->update_logic(16.0f);
    EXPECT_FALSE(registered(*r));
}

TEST(Ky3PureWORAbstractMedia, NewStreamFramesRefreshTheWorldObject)
{
    FakeMovieStream stream;
    FakeFlashStream flash;
    for (ky3_MediaType type : {ky3_MediaMovie, ky3_MediaFlash}) {
        FakeMedia media(type, 1);
        media.movieStream = &stream;
        media.flashStream = &flash;
        CountingObject owner;
        auto* r = new Ky3PureWORAbstractMedia(&media, PexaUniString("m"), PexaUniString("s"));
        owner.attachRepresentation(r);
        // The first update reports that the media is ready and causes a refresh of its own. It is
        // used up here so that the counts below come from new frames alone.
        r->update_logic(16.0f);  // ready once
        owner.refreshes = 0;
        r->update_logic(16.0f);
        EXPECT_EQ(owner.refreshes, 0);
        // Both fakes are marked, so the same lines serve the movie round and the flash round.
        stream.newFrame = flash.newFrame = true;
        r->update_logic(16.0f);
        EXPECT_EQ(owner.refreshes, 1);
        EXPECT_TRUE(registered(*r)) << "streams keep it in the pass";
    }
}

TEST(Ky3PureWORAbstractMedia, FlashMoviesTakeRatePositionAndLengthOnly)
{
    PexaCanvas frame;  // outlives the element that shows it
    FakeFlashStream flash;
    FakeMedia media(ky3_MediaFlash);
    media.flashStream = &flash;
    Ky3PureWORAbstractMedia r(&media, PexaUniString("m"), PexaUniString("s"));
    r.setTimeRate(2.0);
    EXPECT_EQ(flash.rate, 2.0);
    EXPECT_EQ(r.getTimeRate(), 2.0);
    r.setTimePosition(1.5);
    // The position is passed on to the flash stream but cannot be read back: the getter answers 0
    // for flash.
    EXPECT_EQ(flash.position, 1.5);
    EXPECT_EQ(r.getTimePosition(), 0.0);
    EXPECT_EQ(r.getTimeLength(), 5.0);
    // Setting the loop or the volume is accepted without an error and has no effect, and the
    // getters answer false and 0. The selection is reported as the full range, 0 to 1.
    r.setTimeLoop(true);
    EXPECT_FALSE(r.getTimeLoop());
    r.setSoundVolume(0.2);
    EXPECT_EQ(r.getSoundVolume(), 0.0);
    double s = -1, e = -1;
    r.getTimeSelection(s, e);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(e, 1.0);
    sizeCanvas(frame, 40, 30);
    // The stream gets its canvas only after the representation was built, so the render has to ask
    // for it again and not rely on an earlier answer.
    flash.canvas = &frame;
    render(r);
    EXPECT_EQ(canvasOf(r)->canvas, &frame);
}

namespace {
// A host whose busy wait makes the filter canvas ready after three waits.
class FilteringHost : public Ky3PlayerHost {
public:
    // Stands in for the real wait and makes progress by itself. Without the change on the third
    // call, waitReady would never return.
    void busyWait() override
    {
        if (++waits == 3 && filter != nullptr)
            filter->ready = true;
    }
    int waits = 0;
    FakeFilterCanvas* filter = nullptr;
};
}  // namespace

TEST(Ky3PureWORAbstractMedia, ReadinessWaitsForActiveFilters)
{
    // Inside this scope the filter canvases that representations create are fakes, and the latest
    // one can be reached through filters.last.
    FilterCanvasScope filters;
    PexaCanvas image;
    sizeCanvas(image, 8, 8);
    FakeMedia media(ky3_MediaImage);
    media.image = &image;
    Ky3PureWORAbstractMedia r(&media, PexaUniString("m"), PexaUniString("s"));
    r.setSurfacePixelFilters(Py_None);
    FakeFilterCanvas* filter = filters.last;
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->list()->builds, 1);
    // The image itself is loaded, so it is the filter alone that holds readiness back. Asking is
    // not passive: the call also gives the current image to the filter canvas.
    EXPECT_FALSE(r.isReady());
    EXPECT_EQ(filter->frameCounter, 1u) << "the current frame is handed to the filters";
    EXPECT_EQ(filter->source, &image);
    r.setTimeRate(1.0);  // an image has no time: the rate stays 0
    EXPECT_FALSE(r.isReady());

    FilteringHost host;
    host.filter = filter;
    // waitReady uses the installed host, so the fake must be in place before the call. It is taken
    // out again before the local object goes out of scope.
    Ky3PlayerHost::install(&host);
    r.waitReady();
    Ky3PlayerHost::install(nullptr);
    // The wait stops as soon as the filter is ready, with no extra round.
    EXPECT_EQ(host.waits, 3);
    EXPECT_TRUE(r.isReady());

    // Removing filters builds the list again, now inactive, instead of deleting the canvas.
    // Readiness no longer depends on it.
    r.removeSurfacePixelFilters();
    EXPECT_EQ(filter->list()->builds, 2);
    EXPECT_FALSE(filter->list()->isActive());
    EXPECT_EQ(r.pixelFilterCanvas, filter) << "the filter canvas stays";
    // The update still looks at the filter canvas when its list is inactive, and takes the mark so
    // that one request is not answered twice.
    filter->refresh = true;
    r.modified = false;
    r.update_logic(16.0f);
    EXPECT_FALSE(filter->refresh) << "its refresh mark was taken";
}

TEST(Ky3PureWORAbstractMedia, RenderSurfacesFilteredAndNot)
{
    FilterCanvasScope filters;
    PexaCanvas image;
    sizeCanvas(image, 8, 8);
    FakeMedia media(ky3_MediaImage);
    media.image = &image;
    Ky3PureWORAbstractMedia r(&media, PexaUniString("m"), PexaUniString("s"));
    render(r);
    // Asking for the plain surface creates no filter canvas. Asking for the filtered one does, and
    // gives it the image as its source.
    EXPECT_EQ(r.getRenderSurface(false), &image);
    EXPECT_EQ(filters.last, nullptr);
    EXPECT_EQ(r.getRenderSurface(true), &image) << "no reduced result yet";
    ASSERT_NE(filters.last, nullptr);
    EXPECT_EQ(filters.last->source, &image);
    PexaCanvas reduced;
    // As soon as a reduced result exists it takes the place of the source image.
    filters.last->reduced = &reduced;
    EXPECT_EQ(r.getRenderSurface(true), &reduced);

    FakePlayerCanvas player;
    sizeCanvas(player, 4, 4);
    FakeMedia other(ky3_MediaImage);
    other.image = &player;
    Ky3PureWORAbstractMedia onPlayer(&other, PexaUniString("m"), PexaUniString("s"));
    render(onPlayer);
    EXPECT_EQ(onPlayer.getRenderSurface(true), &player) << "a player canvas is its own filtered surface";
}

TEST(Ky3PureWORAbstractMedia, KeyframeTracksRecordAndApply)
{
    FakeMovieStream stream;
    stream.length = 20.0;
    FakeMedia media(ky3_MediaMovie, 1);
    media.movieStream = &stream;
    Ky3PureWORAbstractMedia r(&media, PexaUniString("m"), PexaUniString("s"));
    r.setTimeRate(1.0);
    r.setTimePosition(3.0);
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    r.setSurfaceColorModulate(4, half);

    Ky3PureTimeLine timeLine;
    // All tracks are recorded at time 0, so applying at time 1 further down finds these keyframes
    // still in effect.
    r.recordKeyframes(&timeLine, 0.0, false);
    EXPECT_EQ(timeLine.tracks.size(), 13u);
    double t = 0, v = 0;
    timeLine.getInfoAtPos(PexaUniString("timePosition"), 0, t, v);
    EXPECT_EQ(v, 3.0);
    timeLine.getInfoAtPos(PexaUniString("surfaceColorModulate_R"), 0, t, v);
    EXPECT_EQ(v, 0.5);

    // Changed since: applying brings the recorded state back.
    const float white[4] = {1, 1, 1, 1};
    r.setSurfaceColorModulate(4, white);
    // The setup has already sent calls to the stream. They are removed so that the next check sees
    // only what applyKeyframes sends.
    stream.calls.clear();
    r.applyKeyframes(&timeLine, 1.0);
    float c[4] = {};
    r.getSurfaceColorModulate(c);
    EXPECT_EQ(c[0], 0.5f);
    // The position is sent even though it has not changed. The rate and the loop mode are compared
    // first and sent only when they differ.
    EXPECT_EQ(stream.calls, std::vector<std::string>{"setTimePosition(3)"})
        << "the rate is set only when it differs";

    // Blend factors: separate when an alpha factor is set; truncated.
    timeLine.clearKeyFrames(PexaUniString("surfaceBlendFuncSrcAlpha"));
    timeLine.addKeyFrame(PexaUniString("surfaceBlendFuncSrcAlpha"), 0.0, 1.9, false);
    timeLine.clearKeyFrames(PexaUniString("surfaceBlendFuncSrc"));
    // Keyframes hold doubles, and the fraction is cut off: 6.7 becomes 6 and 1.9 becomes 1.
    // Rounding would choose 7 and 2, which are different blend factors.
    timeLine.addKeyFrame(PexaUniString("surfaceBlendFuncSrc"), 0.0, 6.7, false);
    r.applyKeyframes(&timeLine, 1.0);
    EXPECT_EQ(r.getSurfaceBlendFuncSrc(), pxt_Src_Alpha);
    EXPECT_EQ(r.getSurfaceBlendFuncSrcAlpha(), pxt_One);

    // An enabled but empty "timePosition" seeks to the current position every time.
    Ky3PureTimeLine empty;
    // An empty track answers true and leaves the passed value alone, so the current position, 7,
    // is what goes back to the stream.
    stream.position = 7.0;
    stream.calls.clear();
    r.applyKeyframes(&empty, 0.0);
    r.applyKeyframes(&empty, 0.0);
    EXPECT_EQ(stream.calls, (std::vector<std::string>{"setTimePosition(7)", "setTimePosition(7)"}));
    // A disabled track does nothing; a loop value that differs is applied.
    empty.setTrackEnabled(PexaUniString("timePosition"), false);
    // The loop mode is off and the track says 1, so the value differs and is sent. With the
    // position track disabled this is the only call.
    empty.addKeyFrame(PexaUniString("timeLoop"), 0.0, 1.0, false);
    stream.calls.clear();
    r.applyKeyframes(&empty, 0.0);
    EXPECT_EQ(stream.calls, std::vector<std::string>{"setLoopMode(1)"});
}

TEST(Ky3PureCanvasElement, APlayerCanvasDrawsItselfAtItsShownSize)
{
    FakePlayerCanvas player;
    sizeCanvas(player, 10, 10);
    Ky3PureCanvasElement element;
    element.set_canvas(&player);
    float w = 0, h = 0;
    // Without its gpu mark the player canvas is measured like an ordinary one, by its own 10 x 10.
    // With the mark its shown size of 100 x 50 counts instead.
    element.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 10.0f);
    player.gpu = true;
    element.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 100.0f);
    EXPECT_EQ(h, 50.0f);

    RecordingRenderer renderer;
    PexaRenderHTransform hx;
    PexaMatrix_4x4 camera, projection;
    // The canvas draws itself here, so the renderer must not receive a surface as well, or the
    // picture would be drawn twice.
    element.render(&renderer, hx, camera, projection, nullptr, nullptr, 0);
    EXPECT_EQ(player.drawnSizes, (std::vector<std::pair<float, float>>{{100.0f, 50.0f}}));
    EXPECT_TRUE(renderer.named("draw_surface").empty());

    // Without the mark the element draws an ordinary surface again, and the explicit size of 5 x 6
    // takes precedence over the canvas's 10 x 10.
    player.gpu = false;
    element.canvas_flags |= pxcanvf_ExplicitSize;
    element.width = 5;
    element.height = 6;
    element.render(&renderer, hx, camera, projection, nullptr, nullptr, 0);
    EXPECT_EQ(renderer.named("draw_surface"), std::vector<std::string>{"draw_surface(0,0,0,5,6)"});
    // The answer depends on the type of the canvas and not on its gpu mark, which is off at this
    // point. Null is allowed and gives false.
    EXPECT_TRUE(Ky3PlayerTools::isPlayerCanvasType(&player));
    PexaCanvas plain;
    EXPECT_FALSE(Ky3PlayerTools::isPlayerCanvasType(&plain));
    EXPECT_FALSE(Ky3PlayerTools::isPlayerCanvasType(nullptr));
    element.set_canvas(nullptr);
}
