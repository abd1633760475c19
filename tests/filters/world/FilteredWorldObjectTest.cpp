// A world object whose script sets pixel filters on its surface, drawn by its
// panel with OpenGL and read back pixel by pixel, with the pixel-filter
// thread's pass run between frames on the test's thread.
#include <gtest/gtest.h>

#include "Ky3PlayerCanvasBase.h"
#include "Ky3PlayerFilterServices.h"
#include "Ky3PurePixelFilterCanvas.h"
#include "Ky3PureWORCanvas.h"
#include "MediaScriptTestSupport.h"

namespace {

using mediascripttest::GLPanelScriptTest;

class FilteredWorldObject : public GLPanelScriptTest {
protected:
    FilteredWorldObject() { Ky3PlayerFilterServices::install(); }
    ~FilteredWorldObject() override
    {
        Ky3PurePixelFilterCanvasBase::setFactory(nullptr);
        Ky3PlayerCanvasBase::setMaker(nullptr);
    }

    void render()
    {
        run("drew = p.render()\n");
        EXPECT_EQ(scene.number("drew"), 1.0);
    }
    // The colours (alpha left aside: the surface blends) at (x, y) from the
    // object's position, one row per case.
    void expectColours(const std::vector<std::tuple<int, int, Rgba>>& cases)
    {
        for (auto [x, y, colour] : cases) {
            Rgba seen = frame.at(x, y);
            seen[3] = colour[3] = 255;
            EXPECT_TRUE(near_rgba(seen, colour)) << "at " << x << ", " << y;
        }
    }
};

const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255};

TEST_F(FilteredWorldObject, AScriptsFiltersAreDrawnAndStayWithASecondCanvas)
{
    run(paneltest::rectMaker);
    run("c = orbisel.Ky3Canvas()\nc.setSize(8, 8, 0)\n"
        "c.paintRect(R(0, 0, 8, 8), [1, 1, 0, 0], 'ONE', 'ZERO')\n"
        "o.representCanvas(c)\n"
        "o.setSurfaceFiltering('NEAREST', 'NEAREST')\n"
        "o.setSurfacePixelFilters([{'FILTER': '(VX) Crop', 'PARAMETERS': {'Left': 0.5}}])\n");
    auto* shown = dynamic_cast<Ky3PureWORCanvas*>(object->representation);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(dynamic_cast<Ky3PurePixelFilterCanvas*>(shown->pixelFilterCanvas), nullptr);
    render();
    Ky3PurePixelFilterCanvas::idle();
    render();
    expectColours({{1, 1, black}, {3, 6, black}, {4, 1, red}, {6, 6, red}, {9, 1, black}});

    // A second canvas in the same representation keeps the filters: once
    // the pass has run on it, its left half is cut too.
    run("d = orbisel.Ky3Canvas()\nd.setSize(16, 4, 0)\n"
        "d.paintRect(R(0, 0, 16, 4), [1, 0, 0, 1], 'ONE', 'ZERO')\n"
        "o.representCanvas(d)\n");
    EXPECT_EQ(object->representation, shown);
    render();
    Ky3PurePixelFilterCanvas::idle();
    render();
    expectColours({{1, 1, black}, {7, 2, black}, {8, 1, blue}, {14, 2, blue}, {1, 6, black}});

    // Without filters the canvas shows whole again once the pass has taken
    // the emptied chain.
    run("o.removeSurfacePixelFilters()\n");
    Ky3PurePixelFilterCanvas::idle();
    render();
    expectColours({{1, 1, blue}, {14, 2, blue}});
}

}  // namespace
