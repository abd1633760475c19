// The live capture representation with pixel filters, surface settings and
// keyframes, and "representVideoCapture" of world objects as scripts call it,
// over capture channels of a fake backend.
#include <gtest/gtest.h>

#include <memory>

#include "Ky3PlayerPanel.h"
#include "Ky3PlayerVideoCapture.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3PureCanvasElement.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureTimeLine.h"
#include "Ky3PureWORVideoCapture.h"
#include "PexaWorld.h"
#include "VideoCaptureTestSupport.h"
#include "WorldObjectTestSupport.h"

using namespace wotest;
using namespace vctest;

namespace {

// Fixture for the capture representation. The tests share `state` with the fake backend, so they
// set what device 0 delivers without a real camera, and every `manager->idle()` runs one pass of
// the capture work by hand. `channel` is a plain pointer got from `manager` and is only good while
// the manager lives. `manager` is declared after `defaults` and `state`, so it is destroyed before
// them.
class VideoCaptureRepresentationTest : public ::testing::Test {
protected:
    VideoCaptureRepresentationTest()
    {
        state->list = {fakeDevice(0, "Cam")};
        state->width = 64;
        state->height = 48;
        state->feed->frameWidth = 64;
        state->feed->frameHeight = 48;
        manager = std::make_unique<Ky3PlayerVideoCaptureManager>(std::make_unique<FakeBackend>(state));
        channel = manager->getVideoCapture(0);
    }
    // One frame through the capture thread's pass.
    void deliverFrame()
    {
        // The frame has to be offered before the pass, because it is the pass that fetches it.
        state->feed->available = 1;
        manager->idle();
    }

    ScopedDefaults defaults;
    std::shared_ptr<FakeBackend::State> state = std::make_shared<FakeBackend::State>();
    std::unique_ptr<Ky3PlayerVideoCaptureManager> manager;
    Ky3PlayerVideoCapture* channel = nullptr;
};

}  // namespace

TEST_F(VideoCaptureRepresentationTest, FiltersComeBackAfterTheBuffersChange)
{
    Ky3PurePythonLock python;
    FilterCanvasScope filters;
    CountingObject owner;
    // The test never deletes `r` itself. It hands it to `owner` and ends by attaching nullptr, so
    // `r` must not be used after that last call.
    auto* r = new Ky3PureWORVideoCapture(channel);
    owner.attachRepresentation(r);
    // This pass comes without a frame and lets the channel open first, as the script test below
    // also shows; `deliverFrame` then brings the picture.
    manager->idle();
    deliverFrame();
    render(*r);
    PexaCanvas* frame = r->element->canvas;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(r->getRenderSurface(false), frame);

    PyObject* description = PyList_New(0);
    r->setSurfacePixelFilters(description);
    ASSERT_NE(filters.last, nullptr);
    EXPECT_EQ(filters.made, 1);
    FakeFilterCanvas* first = filters.last;
    EXPECT_EQ(first->list()->builds, 1);
    EXPECT_EQ(r->filterDescription, description);
    // One reference is the test's own from PyList_New, the second belongs to the representation.
    // After the removal further down the count is back at 1, which the final Py_DECREF gives up.
    EXPECT_EQ(Py_REFCNT(description), 2) << "one reference kept";
    EXPECT_FALSE(r->isReady()) << "the filters are not ready";
    EXPECT_EQ(first->source, frame) << "they were handed the frame";
    first->ready = true;
    EXPECT_TRUE(r->isReady());

    // A new scale reopens the channel a second later with new buffers.
    ManualClock clock;
    // The two passes that follow happen before the clock moves; only the 1000 ms step lets the
    // third one reopen the channel.
    manager->setScale(0, 0.5f);
    manager->idle();
    manager->idle();
    clock.advance(1000);
    testing::internal::CaptureStderr();
    manager->idle();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(channel->isOpen());
    // The checks on the replaced filter canvas and the cleared frame come after this call, which
    // stands for the drawing thread's share of the buffer change.
    manager->glThreadProcessDeadBuffers();
    ASSERT_EQ(filters.made, 2) << "a new filter canvas";
    EXPECT_EQ(r->pixelFilterCanvas, filters.last);
    EXPECT_EQ(filters.last->list()->builds, 1) << "built from the kept description";
    EXPECT_EQ(r->element->canvas, nullptr) << "the old frame is no longer shown";
    deliverFrame();
    render(*r);
    EXPECT_EQ(filters.last->source, r->element->canvas);
    ASSERT_NE(r->element->canvas, nullptr);
    // Half of 64 gives a 32 pixel wide buffer, while the representation keeps reporting the
    // unscaled 64 so that layouts don't move.
    EXPECT_EQ(r->element->canvas->width, 32);
    EXPECT_EQ(r->getWidth(), 64.0f);

    // Removed filters stay removed across the next change.
    r->removeSurfacePixelFilters();
    EXPECT_EQ(r->filterDescription, nullptr);
    EXPECT_EQ(Py_REFCNT(description), 1);
    // The change is announced directly here. With no description kept there is nothing to build
    // filters from, so the canvas stays null.
    r->videoCaptureBufferDidChange();
    EXPECT_EQ(r->pixelFilterCanvas, nullptr);
    Py_DECREF(description);
    owner.attachRepresentation(nullptr);
}

TEST_F(VideoCaptureRepresentationTest, SurfaceStateAndKeyframes)
{
    Ky3PurePythonLock python;
    Ky3PureWORVideoCapture r(channel);
    r.setSurfaceTransparency(true);
    EXPECT_TRUE(r.getSurfaceTransparency());
    EXPECT_EQ(r.getSurfaceBlendFuncSrc(), pxt_Src_Alpha);
    EXPECT_EQ(r.getSurfaceBlendFuncDest(), pxt_Inv_Src_Alpha);
    // All four factors are set to One first, so the checks below show that switching transparency
    // off resets each of them, the alpha pair included.
    r.setSurfaceBlendFuncSeparate(pxt_One, pxt_One, pxt_One, pxt_One);
    r.setSurfaceTransparency(false);
    EXPECT_FALSE(r.getSurfaceTransparency());
    EXPECT_EQ(r.getSurfaceBlendFuncSrc(), pxt_One);
    EXPECT_EQ(r.getSurfaceBlendFuncDest(), pxt_Zero);
    EXPECT_EQ(r.getSurfaceBlendFuncSrcAlpha(), pxt_Zero);
    EXPECT_EQ(r.getSurfaceBlendFuncDestAlpha(), pxt_Zero);

    const float half[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    r.setSurfaceColorModulate(4, half);
    r.setSurfaceBlendFunc(pxt_Src_Alpha, pxt_One);
    Ky3PureTimeLine recorded;
    r.recordKeyframes(&recorded, 0.0, false);
    EXPECT_EQ(recorded.tracks.size(), 9u);

    // A timeline without the tracks leaves everything as it was.
    Ky3PureTimeLine empty;
    r.applyKeyframes(&empty, 1.0);
    float c[4] = {};
    r.getSurfaceColorModulate(c);
    EXPECT_EQ(c[1], 0.25f);
    EXPECT_EQ(r.getSurfaceBlendFuncDest(), pxt_One);

    // Other values are set before the recorded timeline is applied, so what is read back can only
    // come from its keys. They were recorded at 0.0 and still hold at 1.0.
    const float white[4] = {1, 1, 1, 1};
    r.setSurfaceColorModulate(4, white);
    r.setSurfaceBlendFunc(pxt_One, pxt_Zero);
    r.applyKeyframes(&recorded, 1.0);
    r.getSurfaceColorModulate(c);
    EXPECT_EQ(c[3], 0.75f);
    EXPECT_EQ(r.getSurfaceBlendFuncSrc(), pxt_Src_Alpha);

    // Without a channel the filters are not taken.
    Ky3PureWORVideoCapture none(nullptr);
    FilterCanvasScope filters;
    none.setSurfacePixelFilters(Py_None);
    EXPECT_EQ(filters.last, nullptr);
    EXPECT_EQ(none.filterDescription, nullptr);
}

TEST_F(VideoCaptureRepresentationTest, ScriptsRepresentAChannelOrNothing)
{
    Ky3PurePythonLock python;
    ensureScriptClasses();
    PexaWorld world;
    Ky3PlayerPanel panel(nullptr, ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect{}, PexaUniString("P"), 0, 0,
                         ky3_AntiAliasingNone, false);
    panel.world = &world;
    Ky3PurePlayWorldObject* object = panel.createWorldObject(PexaUniString("w"));
    ASSERT_NE(object, nullptr);
    PyObject* wrapper = object->create_handle_instance();

    PyObject* result = PyObject_CallMethod(wrapper, "representVideoCapture", "i", 0);
    EXPECT_EQ(result, Py_None);
    Py_XDECREF(result);
    ASSERT_NE(object->representation, nullptr);
    EXPECT_EQ(object->getTypeDescString(), PexaUniString("VIDEO_CAPTURE"));
    manager->idle();
    EXPECT_TRUE(channel->isOpen()) << "the representation uses the channel";
    deliverFrame();
    EXPECT_EQ(object->getWidth(), 64.0f);

    // The fake backend lists device 0 alone, so neither number names a channel.
    for (int number : {4, -1}) {
        result = PyObject_CallMethod(wrapper, "representVideoCapture", "i", number);
        Py_XDECREF(result);
        EXPECT_EQ(object->representation, nullptr) << number;
    }
    manager->idle();
    EXPECT_FALSE(channel->active) << "no user left";

    result = PyObject_CallMethod(wrapper, "representVideoCapture", "s", "0");
    EXPECT_EQ(result, Py_None) << "a wrong argument gives None";
    Py_XDECREF(result);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    panel.releaseWorldObject(object);
    Py_DECREF(wrapper);
    // The world belongs to this function, so the panel lets go of it before its own destructor
    // runs.
    panel.world = nullptr;
}
