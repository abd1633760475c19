// Images loaded off the render thread: at most 10 loads per pass in order of
// arrival, filtering and canvas flags 6 on the result, an unreadable file
// ready without canvas, objects released before their load deleted unread.
#include "Ky3PlayerASyncCanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MediaFixtures.h"
#include "TestFiles.h"

namespace {

PexaUniString pathOf(const std::filesystem::path& path)
{
    return PexaUniString(path.string());
}

TEST(Ky3PlayerASyncCanvas, ImagesLoadTenPerPassWithTheirFilteringAndFlags)
{
    TempFolder folder("vexalo-async-canvas");
    const auto image = folder.path / "red.png";
    ASSERT_TRUE(fixtures::writeImage(image, "png", 6, 4, 0xFF0000FFu));
    std::vector<Ky3PlayerASyncCanvas*> objects;
    // Twelve objects are two more than one pass loads, so the first pass has to leave indexes 10
    // and 11 waiting.
    for (int i = 0; i < 12; ++i)
        objects.push_back(new Ky3PlayerASyncCanvas(pathOf(image)));
    // The magnifying filter is changed on the object before its load and has to reach the canvas
    // that the load makes. The minifying filter is left alone, so the canvas is expected to have
    // pxt_Filter_Linear there.
    objects[0]->filteringMag = pxt_Filter_Nearest;
    EXPECT_FALSE(objects[0]->isReady());
    EXPECT_TRUE(Ky3PlayerASyncCanvas::processASyncCanvases()) << "two are still waiting";
    // Creation order decides who is loaded: 0 to 9 are ready after the first pass, and the other
    // two need the second.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(objects[i]->isReady(), i < 10) << i;
    EXPECT_FALSE(Ky3PlayerASyncCanvas::processASyncCanvases());
    PexaCanvas* canvas = objects[0]->getCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->width, 6);
    EXPECT_EQ(canvas->height, 4);
    EXPECT_EQ(canvas->flags, 6u);
    EXPECT_EQ(canvas->filtering_mag, pxt_Filter_Nearest);
    EXPECT_EQ(canvas->filtering_min, pxt_Filter_Linear);
    for (Ky3PlayerASyncCanvas* object : objects)
        object->release();
    // A release deletes nothing by itself. All twelve loaded objects count as waiting again until
    // a pass removes them. That one pass clears all twelve, so the limit of ten holds for loads
    // and not for deletions. The pointers in objects must not be used after it.
    EXPECT_EQ(Ky3PlayerASyncCanvas::waitingCount(), 12u);
    EXPECT_FALSE(Ky3PlayerASyncCanvas::processASyncCanvases());
    EXPECT_EQ(Ky3PlayerASyncCanvas::waitingCount(), 0u);
}

TEST(Ky3PlayerASyncCanvas, UnreadableFilesAreReadyWithoutCanvasAndEarlyReleasesAreNeverLoaded)
{
    TempFolder folder("vexalo-async-canvas");
    writeText(folder.path / "broken.png", "not an image");
    auto* broken = new Ky3PlayerASyncCanvas(pathOf(folder.path / "broken.png"));
    auto* missing = new Ky3PlayerASyncCanvas(pathOf(folder.path / "missing.png"));
    // Released while waiting: deleted by the pass without a load.
    auto* early = new Ky3PlayerASyncCanvas(pathOf(folder.path / "missing.png"));
    // The second release must neither queue the object again nor delete it twice; the count of 0
    // after the pass covers this.
    early->release();
    early->release();
    EXPECT_FALSE(Ky3PlayerASyncCanvas::processASyncCanvases());
    EXPECT_TRUE(broken->isReady());
    EXPECT_EQ(broken->getCanvas(), nullptr);
    // This must return at once for a failed load as well. The passes run on this same thread, so a
    // wait here would never end.
    broken->waitReady();
    EXPECT_TRUE(missing->isReady());
    EXPECT_EQ(missing->getCanvas(), nullptr);
    EXPECT_EQ(Ky3PlayerASyncCanvas::waitingCount(), 0u);
    broken->release();
    missing->release();
    EXPECT_FALSE(Ky3PlayerASyncCanvas::processASyncCanvases());
    EXPECT_EQ(Ky3PlayerASyncCanvas::waitingCount(), 0u);
}

}  // namespace
