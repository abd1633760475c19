// Play layers: the first 2D and 3D layers of a panel clear and test depth as a panel's
// base layer; later layers draw over them with the engine's defaults.
#include <gtest/gtest.h>

#include <string>

#include "../engine/scene/RecordingRenderer.h"
#include "Ky3PlayerPanel.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayLayer.h"
#include "PexaElement.h"
#include "PexaLayer.h"
#include "PexaWorld.h"

namespace
{
struct PanelWithWorld
{
    PexaWorld world;
    Ky3PlayerPanel panel{nullptr, ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect{}, PexaUniString(), 0, 0,
                         ky3_AntiAliasingNone, false};
    PanelWithWorld() { panel.world = &world; }
    // Layers are released from the back while both members are still alive. The loop ends only
    // because releaseLayer also takes the entry out of panel.layers.
    ~PanelWithWorld()
    {
        while (!panel.layers.empty())
            panel.releaseLayer(panel.layers.back());
    }
    // The clear calls one render of the layer makes.
    static std::vector<std::string> clears(PexaLayer* layer)
    {
        // The recorder keeps calls as text in the order they were made. The filter below keeps
        // those that begin with "clear_" or "set_zbuffer", which covers depth write, test and
        // function, so the returned list still shows whether a clear came before or after a depth
        // setting.
        RecordingRenderer r;
        PexaMatrix_4x4 camera;
        layer->render(&r, PexaRect{0, 0, 320, 240}, camera);
        std::vector<std::string> out;
        for (auto const& c : r.calls)
            if (c.rfind("clear_", 0) == 0 || c.rfind("set_zbuffer", 0) == 0)
                out.push_back(c);
        return out;
    }
};
} // namespace

TEST(Ky3PurePlayLayer, TwoDimensionalLayers)
{
    PanelWithWorld p;
    Ky3PurePlayLayer* first = p.panel.createLayer(Ky3PlayerTools::convertToUniString("back"), ky3_LayerInit2D);
    EXPECT_TRUE(p.panel.needsRefresh());
    Ky3PurePlayLayer* second = p.panel.createLayer(Ky3PlayerTools::convertToUniString("front"), ky3_LayerInit2D);
    ASSERT_EQ(p.panel.layers.size(), 2u);
    // A new layer goes to the end of the world's list, which is the place that later decides the
    // layer of newly linked elements.
    EXPECT_EQ(p.world.layers.back(), second->layer);
    EXPECT_EQ(first->layer->name, "back");
    EXPECT_EQ(first->panel, &p.panel);
    for (Ky3PurePlayLayer* l : {first, second})
    {
        EXPECT_TRUE(l->layer->get_pick_y_up());
        EXPECT_EQ(l->layer->projection_type, pxproj_Orthographic);
        // The depth range lies evenly around zero, so 2D elements may sit in front of or behind
        // the zero plane.
        EXPECT_EQ(l->layer->near_clip, -5000.0f);
        EXPECT_EQ(l->layer->far_clip, 5000.0f);
    }
    // The first layer clears colour and switches depth writing and testing off. The second must
    // show the same list without the clear, or it would wipe out what the first has drawn.
    EXPECT_EQ(PanelWithWorld::clears(first->layer),
              (std::vector<std::string>{"clear_colorbuffer(0,0,0,1)(null)", "set_zbuffer_write(0)",
                                        "set_zbuffer_test(0)", "set_zbuffer_func(2)"}));
    EXPECT_EQ(PanelWithWorld::clears(second->layer),
              (std::vector<std::string>{"set_zbuffer_write(0)", "set_zbuffer_test(0)", "set_zbuffer_func(2)"}));

    // Releasing takes the engine layer out of the world and refreshes the panel.
    p.panel.render(false);
    // Creating the layers had already marked the panel for refresh. The render comes first so that
    // the mark checked below can be put down to the release.
    p.panel.releaseLayer(first);
    EXPECT_EQ(p.world.layers.size(), 1u);
    EXPECT_EQ(p.panel.layers.size(), 1u);
    EXPECT_TRUE(p.panel.needsRefresh());
}

TEST(Ky3PurePlayLayer, ThreeDimensionalLayers)
{
    PanelWithWorld p;
    Ky3PurePlayLayer* first = p.panel.createLayer(PexaUniString(), ky3_LayerInit3D);
    Ky3PurePlayLayer* second = p.panel.createLayer(PexaUniString(), ky3_LayerInit3D);
    // The whole attribute word is compared, so an extra flag fails the test just as a missing one
    // does.
    EXPECT_EQ(first->layer->attributes, uint32_t(pxlayerf_Visible | 0x1B));
    EXPECT_EQ(first->layer->projection_type, pxproj_FieldOfView);
    EXPECT_EQ(first->layer->near_clip, 1.0f);
    EXPECT_EQ(first->layer->far_clip, 10000.0f);
    // Depth writing is switched on before the clear as well as after it. In OpenGL, for example, a
    // depth clear has no effect while the depth write mask is off.
    EXPECT_EQ(PanelWithWorld::clears(first->layer),
              (std::vector<std::string>{"set_zbuffer_write(1)", "clear_all_buffers(0,0,0,1)", "set_zbuffer_write(1)",
                                        "set_zbuffer_test(1)", "set_zbuffer_func(2)"}));
    EXPECT_EQ(second->layer->attributes, uint32_t(pxlayerf_Visible));
    EXPECT_EQ(second->layer->near_clip, 20.0f);
    EXPECT_EQ(second->layer->far_clip, 3200.0f);
    EXPECT_EQ(PanelWithWorld::clears(second->layer),
              (std::vector<std::string>{"set_zbuffer_write(0)", "set_zbuffer_test(0)", "set_zbuffer_func(2)"}));

    // Elements joining the world are drawn by its last layer.
    auto* e = new PexaElement();
    // The element is given no layer by hand. Linking it sets its layer to the last one in the
    // world, here the second.
    p.world.container_link_element(e);
    EXPECT_EQ(e->layer, second->layer);
    // The release has to reset the element's pointer, or the element would go on pointing at a
    // layer that has left the world.
    p.panel.releaseLayer(second);
    EXPECT_EQ(e->layer, nullptr);

    // A 3D layer after a 2D one is not the first and keeps the engine defaults.
    PanelWithWorld q;
    // This layer already takes the place of the first one, whatever its kind. The 3D layer made
    // next therefore gets the plain visible flag and no clear that would erase the 2D picture.
    q.panel.createLayer(PexaUniString(), ky3_LayerInit2D);
    Ky3PurePlayLayer* later = q.panel.createLayer(PexaUniString(), ky3_LayerInit3D);
    EXPECT_EQ(later->layer->attributes, uint32_t(pxlayerf_Visible));
}

// The script keywords of layer and element flags name the engine's own bits.
TEST(Ky3PurePlayLayer, KeywordsNameTheEngineFlags)
{
    // One keyword and the engine constant it must map to; both tables below use it.
    struct Case
    {
        char const* word;
        unsigned long bit;
    };
    Case const layer_words[] = {
        {"CLEAR_ZBUFFER", pxlayerf_ClearZBuffer},
        {"CLEAR_COLOR", pxlayerf_ClearColor},
        {"VISIBLE", pxlayerf_Visible},
        {"ENABLE_ZBUFFER_WRITE", pxlayerf_EnableZBufferWrite},
        {"ENABLE_ZBUFFER_TEST", pxlayerf_EnableZBufferTest},
        {"SORT_OBJECTS_BACK2FRONT", pxlayerf_SortBackToFront},
        {"SORT_OBJECTS_FRONT2BACK", pxlayerf_SortFrontToBack},
        {"DISABLE_PICKING", pxlayerf_DisablePicking},
        {"DISABLE_CAMERA_TRANSFORM", pxlayerf_DisableCameraTransform},
        {"SORT_BY_UNTRANSFORMED_Z", pxlayerf_SortByUntransformedZ},
    };
    for (auto const& c : layer_words)
    {
        // Layer keywords are checked in both directions, so each bit needs exactly one spelling.
        // Element keywords are checked only from word to bit.
        EXPECT_EQ(Ky3PlayerTools::stringToLayerFlag(c.word), c.bit) << c.word;
        EXPECT_EQ(Ky3PlayerTools::layerFlagToString(c.bit), c.word);
    }
    // DISABLE_PICKING and DISABLE_CAMERA_TRANSFORM are also in the layer table, but here they are
    // compared with the element constants. The two lookups must therefore stay separate.
    Case const element_words[] = {
        {"DISABLE_ZBUFFER", pxelemf_DisableZBuffer},
        {"SECOND_PASS", pxelemf_SecondPass},
        {"DISABLE_PICKING", pxelemf_DisablePicking},
        {"PICKING_CHECK_ALPHA", pxelemf_PickingCheckAlpha},
        {"DISABLE_CAMERA_TRANSFORM", pxelemf_DisableCameraTransform},
        {"FACE_CAMERA", pxelemf_FaceCamera},
    };
    for (auto const& c : element_words)
        EXPECT_EQ(Ky3PlayerTools::stringToElementFlag(c.word), c.bit) << c.word;
    EXPECT_EQ(Ky3PlayerTools::stringToZBufferFunc("LEQUAL"), 3);
    EXPECT_EQ(Ky3PlayerTools::stringToFillmode("LINE"), 1);
}
