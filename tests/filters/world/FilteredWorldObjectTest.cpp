// A world object whose script sets pixel filters on its surface, drawn by its
// panel with OpenGL and read back pixel by pixel, with the pixel-filter
// thread's pass run between frames on the test's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Ky3PlayerCanvasBase.h"
#include "Ky3PlayerFilterServices.h"
#include "Ky3PurePixelFilterCanvas.h"
#include "Ky3PureWORCanvas.h"
#include "MediaScriptTestSupport.h"

namespace {

using mediascripttest::GLPanelScriptTest;

const char* const kCropFilters = "[{'FILTER': '(VX) Crop', 'PARAMETERS': {'Left': 0.5}}]";

// The pixel-filter thread's loop, for real, while the object lives; with
// forced, every pass filters its sources again as if they had changed.
class FilterThread {
public:
    explicit FilterThread(Ky3PurePixelFilterCanvas* forced = nullptr)
        : thread([this, forced] {
              while (!stop.load()) {
                  if (forced != nullptr)
                      forced->forceProcess = true;
                  Ky3PurePixelFilterCanvas::idle();
                  passes.fetch_add(1);
                  std::this_thread::yield();
              }
          })
    {
    }
    ~FilterThread()
    {
        stop = true;
        thread.join();
    }

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> passes{0};
    std::thread thread;
};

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

// Surfaces whose filters can never make a frame: a script canvas never
// sized, outputs that cannot be allocated, a caption without a text canvas.
// The render thread's wait for the first filtered frame (here on a thread
// of its own, while the pixel-filter thread runs) ends; the limit is only
// reached by a wait that hangs, which is then let go by emptying the chain.
TEST_F(FilteredWorldObject, TheWaitForASurfaceThatCanNeverBeFilteredEnds)
{
    struct Row {
        const char* name;
        const char* script;
        bool failAllocation;
    };
    const Row rows[] = {
        {"a script canvas never sized", "c = orbisel.Ky3Canvas()\no.representCanvas(c)\n", false},
        {"outputs that cannot be allocated", "c = orbisel.Ky3Canvas()\nc.setSize(8, 8, 0)\no.representCanvas(c)\n",
         true},
        {"a caption without a text canvas", "o.representText()\n", false},
    };
    run("import orbisel\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        run(row.script);
        run(std::string("o.setSurfacePixelFilters(") + kCropFilters + ")\n");
        auto* surface = dynamic_cast<Ky3PureWORCanvasSurface*>(object->representation);
        ASSERT_NE(surface, nullptr);
        auto* filter = dynamic_cast<Ky3PurePixelFilterCanvas*>(surface->pixelFilterCanvas);
        ASSERT_NE(filter, nullptr);
        if (row.failAllocation)
            Ky3PurePixelFilterCanvas::setAllocationTrap([] { return true; });
        bool ended = false;
        {
            FilterThread filtering;
            std::mutex mutex;
            std::condition_variable changed;
            bool done = false;
            std::thread waiter([&] {
                object->waitReady();
                std::lock_guard<std::mutex> hold(mutex);
                done = true;
                changed.notify_all();
            });
            {
                std::unique_lock<std::mutex> hold(mutex);
                ended = changed.wait_for(hold, std::chrono::minutes(2), [&] { return done; });
            }
            if (!ended)
                filter->chain().hasFilters = false;
            waiter.join();
        }
        Ky3PurePixelFilterCanvas::setAllocationTrap(nullptr);
        EXPECT_TRUE(ended) << "the wait for a filtered frame never ended";
        EXPECT_TRUE(object->isReady());
        run("o.removeSurfacePixelFilters()\n");
    }
}

// A script paints its canvas whole, one colour after another, while the
// pixel-filter thread filters that canvas for real: every filtered frame is
// the crop of one whole painting, never of two.
TEST_F(FilteredWorldObject, AScriptPaintingItsCanvasDuringTheFilterPassesGivesWholeFrames)
{
    run(paneltest::rectMaker);
    run(std::string("c = orbisel.Ky3Canvas()\nc.setSize(512, 512, 0)\no.representCanvas(c)\n"
                    "o.setSurfacePixelFilters(") +
        kCropFilters +
        ")\n"
        "def paint(n):\n"
        "    for i in range(n):\n"
        "        c.paintRect(R(0, 0, 512, 512), [1, i % 2, 0, 1 - i % 2], 'ONE', 'ZERO')\n"
        "        o.representationModified()\n");
    auto* shown = dynamic_cast<Ky3PureWORCanvas*>(object->representation);
    ASSERT_NE(shown, nullptr);
    auto* filter = dynamic_cast<Ky3PurePixelFilterCanvas*>(shown->pixelFilterCanvas);
    ASSERT_NE(filter, nullptr);
    int frames = 0;
    int torn = 0;
    {
        FilterThread filtering(filter);
        for (int round = 0; round < 150; ++round) {
            run("paint(8)\n");
            PexaCanvas* out = filter->getCanvas(shown->canvas, true, false);
            if (out == nullptr || out == shown->canvas)
                continue;
            ++frames;
            out->lock(1);
            const uint32_t* pixels = out->pixels;
            const uint32_t first = pixels[out->width - 1];
            bool whole = first == 0xFFFF0000u || first == 0xFF0000FFu;
            for (int y = 0; whole && y < out->height; ++y)
                for (int x = out->width / 2; whole && x < out->width; ++x)
                    whole = pixels[size_t(y) * out->row_pixels + x] == first;
            out->unlock();
            torn += whole ? 0 : 1;
        }
    }
    EXPECT_GT(frames, 0);
    EXPECT_EQ(torn, 0) << "of " << frames << " filtered frames";
}

// A canvas of the representation's own that it makes again at another size
// is let go of by the filter canvas first: the next pass reads none of the
// old one (AddressSanitizer reports a read of the deleted canvas).
TEST_F(FilteredWorldObject, AnOwnCanvasMadeAgainIsNoLongerReadByThePass)
{
    auto* own = new Ky3PureWORCanvas();
    object->attachRepresentation(own);
    own->setSize(16, 8);
    run(std::string("o.setSurfacePixelFilters(") + kCropFilters + ")\n");
    EXPECT_FALSE(own->isReady()) << "the canvas is handed to the filter canvas";
    own->setSize(24, 8);
    Ky3PurePixelFilterCanvas::idle();
    EXPECT_FALSE(own->isReady()) << "the new canvas is handed over";
    Ky3PurePixelFilterCanvas::idle();
    EXPECT_TRUE(own->isReady());
    auto* filter = dynamic_cast<Ky3PurePixelFilterCanvas*>(own->pixelFilterCanvas);
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(filter->outputs[0], nullptr);
    EXPECT_EQ(filter->outputs[0]->width, 24);
}

}  // namespace
