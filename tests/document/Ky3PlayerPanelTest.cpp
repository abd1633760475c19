/*
 * Exercises a panel built with a null document: deleting it must empty its world's layer list, and
 * its refresh flag must follow refresh, render, the static lock and the panels composited into it.
 */
#include <gtest/gtest.h>

#include "Ky3PlayerPanel.h"
#include "Ky3PurePlayLayer.h"
#include "PexaWorld.h"

namespace {

Ky3PlayerPanel* newPanel(const char* name)
{
    return new Ky3PlayerPanel(nullptr, ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect{}, PexaUniString(name), 0,
                              0, ky3_AntiAliasingNone, false);
}

}  // namespace

TEST(Ky3PlayerPanel, ClosingReleasesThePlayLayers)
{
    PexaWorld world;
    Ky3PlayerPanel* panel = newPanel("P");
    // The layers register with this world, so it is set before createLayer; being a local, it can
    // still be inspected after the delete.
    panel->world = &world;
    panel->createLayer(PexaUniString("back"), ky3_LayerInit2D);
    panel->createLayer(PexaUniString("front"), ky3_LayerInit3D);
    ASSERT_EQ(world.layers.size(), 2u);
    delete panel;
    EXPECT_TRUE(world.layers.empty());
}

TEST(Ky3PlayerPanel, RefreshAndComposition)
{
    Ky3PlayerPanel* shown = newPanel("shown");
    Ky3PlayerPanel* mirror = newPanel("mirror");
    EXPECT_TRUE(shown->isReady());
    EXPECT_FALSE(shown->needsRefresh());

    Ky3PlayerPanel::lockRefresh = true;  // ignored while locked
    shown->refresh();
    mirror->addComposited(shown);
    mirror->setRefreshIfCompositeThis(shown);
    // Only the refresh marks were suppressed: the composition added under the lock still holds and
    // lets mirror be marked below. The flag is static, so leaving it set would affect other
    // panels.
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
    mirror->removeComposited(shown);
    EXPECT_TRUE(mirror->composited.empty());
    delete shown;
    delete mirror;
}
