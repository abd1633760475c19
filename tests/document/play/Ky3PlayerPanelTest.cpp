/*
 * Checks what a player panel without a window does to the objects around it: its layers in a
 * world, its camera, its refresh flag, its lists of mirrored script objects and its answers to
 * window queries. Each test makes panels with newPanel and deletes them itself, because deleting a
 * panel is the closing that the release checks look at. The fixture puts the panel objects in
 * place before a test and clears the script panel resolver after it, since the resolver is static
 * and would carry over into later tests.
 */
#include <gtest/gtest.h>

#include "Ky3PlayerPanel.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3PureWORCamera.h"
#include "PexaWorld.h"
#include "PlayRuntimeTestSupport.h"

using namespace playtest;

namespace {

Ky3PlayerPanel* newPanel(const char* name)
{
    return new Ky3PlayerPanel(nullptr, ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect{}, PexaUniString(name), 0,
                              0, ky3_AntiAliasingNone, false);
}

class NullCamera : public Ky3PureWORCamera {
public:
    NullCamera() : Ky3PureWORCamera(nullptr, nullptr) {}
    void linkViewPortForRender(PexaViewPort*) override {}
};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override { installPanelObjects(); }
    void TearDown() override { Ky3PlayerPanel::setScriptPanelResolver(nullptr); }
};

}  // namespace

TEST_F(PanelTest, ClosingReleasesThePlayLayersAndTheCamera)
{
    PexaWorld world;
    Ky3PlayerPanel* panel = newPanel("P");
    panel->world = &world;
    Ky3PurePlayLayer* back = panel->createLayer(PexaUniString("back"), ky3_LayerInit2D);
    Ky3PurePlayLayer* front = panel->createLayer(PexaUniString("front"), ky3_LayerInit3D);
    ASSERT_EQ(world.layers.size(), 2u);
    EXPECT_EQ(panel->findLayer(front->layer), front);
    EXPECT_EQ(panel->findLayer(nullptr), nullptr);
    // The pointer leads to no layer at all, so the call has to look the address up among the
    // panel's layers before it reads anything through it.
    panel->releaseLayer(reinterpret_cast<Ky3PurePlayLayer*>(&world));  // not one of its layers
    EXPECT_EQ(panel->layers, (std::vector<Ky3PurePlayLayer*>{back, front}));
    NullCamera camera;
    panel->setCamera(&camera);
    EXPECT_EQ(camera.panel, panel);
    // The world and the camera must still be alive here: closing takes both layers out of
    // world.layers and clears the camera's pointer to the panel.
    delete panel;
    EXPECT_TRUE(world.layers.empty());
    EXPECT_EQ(camera.panel, nullptr);
}

TEST_F(PanelTest, RefreshAndMirrors)
{
    Ky3PlayerPanel* shown = newPanel("shown");
    Ky3PlayerPanel* mirror = newPanel("mirror");
    EXPECT_TRUE(shown->isReady());
    EXPECT_FALSE(shown->needsRefresh());

    showPanels(mirror, true, {shown});
    EXPECT_TRUE(mirror->needsRefresh()) << "setting a mirror list draws the panel again";
    EXPECT_TRUE(mirror->render(false));

    // The lock is static and so holds for both panels. Requests made under it are dropped, not
    // kept for later, which is why neither panel needs a refresh after the unlocking.
    Ky3PlayerPanel::lockRefresh = true;  // ignored while locked
    shown->refresh();
    mirror->setRefreshIfCompositeThis(shown);
    Ky3PlayerPanel::lockRefresh = false;
    EXPECT_FALSE(shown->needsRefresh());
    EXPECT_FALSE(mirror->needsRefresh());

    shown->refresh();
    EXPECT_TRUE(shown->needsRefresh());
    EXPECT_TRUE(shown->render(false));
    EXPECT_FALSE(shown->needsRefresh());
    shown->setRefreshIfCompositeThis(mirror);  // shown does not show mirror
    EXPECT_FALSE(shown->needsRefresh());
    mirror->setRefreshIfCompositeThis(shown);
    EXPECT_TRUE(mirror->needsRefresh());
    delete shown;
    delete mirror;
}

// Setting a list keeps its objects in order with one reference each;
// anything but a list empties it; closing drops the references.
TEST_F(PanelTest, MirrorListsHoldTheirObjects)
{
    Ky3PlayerPanel* panel = newPanel("P");
    Ky3PurePythonLock python;
    PyObject* first = PyUnicode_FromString("first");
    PyObject* second = PyLong_FromLong(123456789);
    PyObject* list = PyList_New(0);
    PyList_Append(list, first);
    PyList_Append(list, second);
    PyObject* tuple = PyList_AsTuple(list);
    // The list and the tuple already hold a reference each, so this is the count to which the
    // panel adds its own.
    const Py_ssize_t before = Py_REFCNT(first);
    panel->setMirrorPanels(false, list);
    EXPECT_EQ(Py_REFCNT(first), before + 1);
    PyObject* back = panel->getMirrorPanels(false);
    ASSERT_EQ(PyList_Size(back), 2);
    EXPECT_EQ(PyList_GetItem(back, 0), first);
    EXPECT_EQ(PyList_GetItem(back, 1), second);
    Py_DECREF(back);
    EXPECT_EQ(Ky3PlayerPanel::livePanelOfScriptObject(first), nullptr) << "no panel stands behind a text";

    // The list adds a second reference from the panel, then the tuple empties this side again:
    // before + 2 falls back to before + 1, the one kept by the list set with false.
    panel->setMirrorPanels(true, list);
    panel->setMirrorPanels(true, tuple);
    EXPECT_TRUE(panel->mirrorsAfter.empty());
    EXPECT_EQ(Py_REFCNT(first), before + 1);
    delete panel;
    EXPECT_EQ(Py_REFCNT(first), before);
    Py_DECREF(tuple);
    Py_DECREF(list);
    Py_DECREF(first);
    Py_DECREF(second);
}

// Without a window: frames are only recorded, the window answers nothing.
TEST_F(PanelTest, AHeadlessPanelAnswersAsOneWithoutWindow)
{
    Ky3PlayerPanel* panel = newPanel("P");
    PexaFloatRect frame{1, 2, 3, 4};
    // Without a window the caller's 3 is left as it was, whereas getInnerFrame overwrites it with
    // 0.
    panel->getFrame(frame);
    EXPECT_EQ(frame.right, 3);
    panel->getInnerFrame(frame);
    EXPECT_EQ(frame.right, 0);
    panel->setFrame(PexaFloatRect{10, 20, 30, 40});
    EXPECT_EQ(panel->requestedFrame.bottom, 40);
    panel->setLevel(ky3_PanelLevelFront);
    EXPECT_EQ(panel->getLevel(), ky3_PanelLevelFront);
    panel->show();
    EXPECT_FALSE(panel->visible());
    float x = 5, y = 5;
    panel->getRelativeMousePos(x, y);
    EXPECT_EQ(x + y, 0);
    EXPECT_FALSE(panel->isMouseInsideFrame());
    EXPECT_TRUE(panel->getScreenCoords().empty());
    EXPECT_FALSE(panel->isSyphonEnabled());
    delete panel;
}
