// A script's Ky3Canvas shown by a world object (representCanvas) and drawn
// by its panel with OpenGL, read back pixel by pixel: the canvas's bottom
// row at the bottom, drawing after representationModified reaching the next
// frame, and a second canvas taking the place of the first in the same
// canvas representation with its settings.
#include <gtest/gtest.h>

#include "Ky3PureWORCanvas.h"
#include "MediaScriptTestSupport.h"

namespace {

using mediascripttest::GLPanelScriptTest;

const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255};

class CanvasRepresentation : public GLPanelScriptTest {
protected:
    // Renders the panel through its script class.
    void render()
    {
        run("drew = p.render()\n");
        EXPECT_EQ(scene.number("drew"), 1.0);
    }
    // The pixels at (x, y) from the object's position, one row per case.
    void expectPixels(const std::vector<std::tuple<int, int, Rgba>>& cases)
    {
        for (const auto& [x, y, colour] : cases)
            EXPECT_TRUE(near_rgba(frame.at(x, y), colour)) << "at " << x << ", " << y;
    }
};

TEST_F(CanvasRepresentation, AScriptCanvasIsDrawnAndASecondOneKeepsTheRepresentation)
{
    // Drawing colours are the canvas's words: alpha, red, green, blue.
    run(paneltest::rectMaker);
    run("c = orbisel.Ky3Canvas()\nc.setSize(8, 8, 0)\n"
        "c.paintRect(R(0, 0, 8, 8), [1, 1, 0, 0], 'ONE', 'ZERO')\n"
        "c.paintRect(R(0, 4, 8, 8), [1, 0, 1, 0], 'ONE', 'ZERO')\n"
        "o.representCanvas(c)\n"
        "o.setSurfaceFiltering('NEAREST', 'NEAREST')\n"
        "a = [o.type, o.width, o.height]\n");
    EXPECT_EQ(repr("a"), "['CANVAS', 8.0, 8.0]");
    auto* shown = dynamic_cast<Ky3PureWORCanvas*>(object->representation);
    ASSERT_NE(shown, nullptr);
    render();
    expectPixels({{1, 1, red}, {6, 3, red}, {1, 5, green}, {6, 7, green}, {-1, 1, black}, {9, 1, black},
                  {1, 9, black}, {1, -1, black}});

    // Drawn into after it is shown: the next frame after
    // representationModified shows the change.
    run("c.paintRect(R(0, 0, 4, 8), [1, 0, 0, 1], 'ONE', 'ZERO')\no.representationModified()\n");
    render();
    expectPixels({{1, 1, blue}, {1, 6, blue}, {6, 1, red}, {6, 6, green}});

    // A second canvas: the same representation shows it with the settings
    // given before, and gives the first canvas back.
    run("import sys\n"
        "d = orbisel.Ky3Canvas()\nd.setSize(16, 4, 0)\n"
        "d.paintRect(R(0, 0, 16, 4), [1, 1, 1, 1], 'ONE', 'ZERO')\n"
        "o.setSurfaceColorModulate(1, 0.5, 1, 1)\n"
        "held = sys.getrefcount(c)\n"
        "o.representCanvas(d)\n"
        "released = held - sys.getrefcount(c)\n"
        "b = [o.type, o.width, o.height, o.getSurfaceFilteringMag(), o.getSurfaceFilteringMin(),"
        " o.getSurfaceColorModulate()]\n");
    EXPECT_EQ(object->representation, shown) << "the canvas representation stays";
    EXPECT_EQ(repr("b"), "['CANVAS', 16.0, 4.0, 'NEAREST', 'NEAREST', [1.0, 0.5, 1.0, 1.0]]");
    EXPECT_EQ(scene.number("released"), 1.0);
    render();
    const Rgba tinted{255, 128, 255, 255};
    expectPixels({{1, 1, tinted}, {14, 2, tinted}, {1, 6, black}, {17, 1, black}});

    // After another representation the canvas is shown by a new canvas
    // representation with the usual settings.
    run("o.representText()\nt = o.type\no.representCanvas(c)\n"
        "e = [o.type, o.getSurfaceFilteringMag(), o.getSurfaceColorModulate()]\n");
    EXPECT_EQ(scene.text("t"), "CAPTION");
    EXPECT_EQ(repr("e"), "['CANVAS', 'LINEAR', [1.0, 1.0, 1.0, 1.0]]");
    render();
    expectPixels({{1, 1, blue}, {6, 6, green}, {14, 2, black}});

    // Anything but a live canvas leaves what is shown.
    run("dead = orbisel.Ky3Canvas()\no.representCanvas(o)\no.representCanvas(None)\nf = o.type\n");
    EXPECT_EQ(scene.text("f"), "CANVAS");
    render();
    expectPixels({{1, 1, blue}, {6, 6, green}});
}

}  // namespace
