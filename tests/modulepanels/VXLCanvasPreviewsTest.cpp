// The media previews: changes queued from the render thread, served one per spendTime on the main
// thread, the slots' images and the listeners' calls.
#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cstring>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PexaCanvas.h"
#include "VXLCanvasPreviews.h"

namespace {

using Pixel = std::optional<QRgb>; // nullopt: a null image

struct Call {
    int index;
    Pixel firstPixel;
    bool operator==(const Call& other) const = default;
};

Pixel firstPixelOf(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    return image.pixel(0, 0);
}

class RecordingListener : public VXLCanvasPreviewListener {
public:
    void canvasPreviewChangedForMedia(int mediaIndex, const QImage& newImage) override
    {
        calls.push_back(Call{mediaIndex, firstPixelOf(newImage)});
        if (!newImage.isNull())
            formats.push_back(newImage.format());
    }
    std::vector<Call> calls;
    std::vector<QImage::Format> formats;
};

// A 3 x 2 canvas whose every pixel holds the bytes in memory.
std::unique_ptr<PexaCanvas> canvasOf(std::array<unsigned char, 4> bytes, unsigned long flags)
{
    auto canvas = std::make_unique<PexaCanvas>();
    canvas->create(3, 2);
    canvas->set_flags(flags);
    canvas->lock(2);
    for (int y = 0; y < canvas->height; ++y)
        for (int x = 0; x < canvas->width; ++x)
            std::memcpy(canvas->pixels + y * canvas->row_pixels + x, bytes.data(), 4);
    canvas->unlock();
    return canvas;
}

enum class Op { Update, UpdateEmpty, Spend, Probe };

struct Step {
    Op op;
    int index = 0;
    std::array<unsigned char, 4> bytes{};
    unsigned long flags = 0;
    Pixel expected{}; // Probe: the slot's first pixel, or null
};

Step update(int index, std::array<unsigned char, 4> bytes, unsigned long flags = pxc_CanvasARGB)
{
    return Step{Op::Update, index, bytes, flags};
}
Step empty(int index) { return Step{Op::UpdateEmpty, index}; }
Step spend() { return Step{Op::Spend}; }
Step probe(int index, Pixel expected) { return Step{Op::Probe, index, {}, 0, expected}; }

struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<Call> calls;
};

constexpr std::array<unsigned char, 4> bytesA{10, 20, 30, 40};
constexpr std::array<unsigned char, 4> bytesB{200, 100, 50, 255};
// The canvases below are written as bytes in memory; their words, which the
// previews read (0xAARRGGBB with flag 4), are those of a little-endian machine.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
const Pixel pixelA = qRgba(30, 20, 10, 40);
const Pixel pixelB = qRgba(50, 100, 200, 255);

TEST(CanvasPreviews, EdgeCasesOfTheQueueTheSlotsAndTheListeners)
{
    const std::vector<Case> cases = {
        {"index 0 and slots never set are null, also past the end",
         {probe(0, std::nullopt), probe(1, std::nullopt), probe(-3, std::nullopt), probe(998, std::nullopt),
          update(4, bytesA), spend(), probe(3, std::nullopt), probe(5, std::nullopt), probe(500, std::nullopt),
          probe(4, pixelA)},
         {{4, pixelA}}},
        {"changes for 0 and 999 are dropped without a call",
         {update(0, bytesA), update(999, bytesA), update(-1, bytesA), spend(), spend(), spend(), spend(),
          probe(0, std::nullopt), probe(999, std::nullopt)},
         {}},
        {"the last valid slot is served", {update(998, bytesB), spend(), probe(998, pixelB)}, {{998, pixelB}}},
        {"emptying a slot releases its image and tells null",
         {update(3, bytesA), spend(), empty(3), spend(), probe(3, std::nullopt)},
         {{3, pixelA}, {3, std::nullopt}}},
        {"two changes of one slot are served in order by two calls",
         {update(5, bytesA), update(5, bytesB), spend(), probe(5, pixelA), spend(), probe(5, pixelB), spend()},
         {{5, pixelA}, {5, pixelB}}},
        {"flag 4 exchanges the first and third byte",
         {update(7, bytesA, pxc_CanvasARGB), spend(), probe(7, qRgba(30, 20, 10, 40))},
         {{7, qRgba(30, 20, 10, 40)}}},
        {"without flag 4 a word is 0xRRGGBBAA: the bytes are alpha, blue, green, red",
         {update(7, bytesA, 0), spend(), probe(7, qRgba(40, 30, 20, 10))},
         {{7, qRgba(40, 30, 20, 10)}}},
        {"spending an empty queue calls nobody", {spend(), spend()}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VXLCanvasPreviews::init();
        RecordingListener first, second;
        VXLCanvasPreviews::addPreviewChangedListener(&first);
        VXLCanvasPreviews::addPreviewChangedListener(&second);
        for (const Step& step : c.steps) {
            switch (step.op) {
            case Op::Update: {
                auto canvas = canvasOf(step.bytes, step.flags);
                VXLCanvasPreviews::updateCanvas(step.index, canvas.get());
                // The queue holds its own copy.
                canvas->purge();
                break;
            }
            case Op::UpdateEmpty:
                VXLCanvasPreviews::updateCanvas(step.index, nullptr);
                break;
            case Op::Spend:
                VXLCanvasPreviews::spendTime();
                break;
            case Op::Probe: {
                const QImage image = VXLCanvasPreviews::getMediaPreview(step.index);
                EXPECT_EQ(firstPixelOf(image), step.expected) << "slot " << step.index;
                if (!image.isNull()) {
                    EXPECT_EQ(image.size(), QSize(3, 2));
                }
                break;
            }
            }
        }
        EXPECT_EQ(first.calls, c.calls);
        EXPECT_EQ(second.calls, c.calls);
        for (QImage::Format format : first.formats)
            EXPECT_EQ(format, QImage::Format_ARGB32);
        VXLCanvasPreviews::removePreviewChangedListener(&first);
        VXLCanvasPreviews::removePreviewChangedListener(&second);
        VXLCanvasPreviews::cleanup();
    }
}

// Every pixel of every row reaches the image, whatever the width (rows of
// the canvas are padded, the words are converted four pixels at a time and
// the rest one by one), with both pixel orders.
TEST(CanvasPreviews, EveryPixelOfEveryRowWhateverTheWidth)
{
    VXLCanvasPreviews::init();
    for (int width : {1, 3, 4, 7, 8, 9, 13}) {
        for (unsigned long flags : {0ul, static_cast<unsigned long>(pxc_CanvasARGB)}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", flags " + std::to_string(flags));
            PexaCanvas canvas;
            canvas.create(width, 3);
            canvas.set_flags(flags);
            canvas.lock(2);
            const auto bytesAt = [](int x, int y) {
                const int n = y * 16 + x;
                return std::array<unsigned char, 4>{static_cast<unsigned char>(n), static_cast<unsigned char>(n + 64),
                                                    static_cast<unsigned char>(n + 128), static_cast<unsigned char>(255 - n)};
            };
            for (int y = 0; y < canvas.height; ++y)
                for (int x = 0; x < width; ++x)
                    std::memcpy(canvas.pixels + y * canvas.row_pixels + x, bytesAt(x, y).data(), 4);
            canvas.unlock();
            VXLCanvasPreviews::updateCanvas(1, &canvas);
            VXLCanvasPreviews::spendTime();
            const QImage image = VXLCanvasPreviews::getMediaPreview(1);
            ASSERT_EQ(image.size(), QSize(width, 3));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x) {
                    const auto b = bytesAt(x, y);
                    const QRgb expected = flags != 0 ? qRgba(b[2], b[1], b[0], b[3]) : qRgba(b[3], b[2], b[1], b[0]);
                    EXPECT_EQ(image.pixel(x, y), expected) << "pixel " << x << ", " << y;
                }
        }
    }
    VXLCanvasPreviews::cleanup();
}

TEST(CanvasPreviews, ListenersThatLeaveAndCleanupDropEverything)
{
    VXLCanvasPreviews::init();
    RecordingListener stays, leaves;
    VXLCanvasPreviews::addPreviewChangedListener(&leaves);
    VXLCanvasPreviews::addPreviewChangedListener(&stays);
    auto canvas = canvasOf(bytesA, 0);
    VXLCanvasPreviews::updateCanvas(2, canvas.get());
    VXLCanvasPreviews::updateCanvas(2, canvas.get());
    VXLCanvasPreviews::spendTime();
    VXLCanvasPreviews::removePreviewChangedListener(&leaves);
    VXLCanvasPreviews::spendTime();
    EXPECT_EQ(leaves.calls.size(), 1u);
    EXPECT_EQ(stays.calls.size(), 2u);

    // A change queued but not served, and one queued after cleanup, are dropped; the images are
    // released; spending after cleanup does nothing.
    VXLCanvasPreviews::updateCanvas(6, canvas.get());
    VXLCanvasPreviews::cleanup();
    VXLCanvasPreviews::updateCanvas(6, canvas.get());
    VXLCanvasPreviews::spendTime();
    EXPECT_TRUE(VXLCanvasPreviews::getMediaPreview(2).isNull());
    VXLCanvasPreviews::init();
    VXLCanvasPreviews::addPreviewChangedListener(&stays);
    VXLCanvasPreviews::spendTime();
    EXPECT_EQ(stays.calls.size(), 2u);
    EXPECT_TRUE(VXLCanvasPreviews::getMediaPreview(6).isNull());
    VXLCanvasPreviews::removePreviewChangedListener(&stays);
    VXLCanvasPreviews::cleanup();
}

// An image is its own pixels: one a listener keeps reads the same after the slot changed again,
// after the pixels of a released one served another copy, after a copy of it was written, and after
// cleanup.
TEST(CanvasPreviews, AnImageAListenerKeepsOutlivesLaterChangesAndCleanup)
{
    class KeepingListener : public VXLCanvasPreviewListener {
    public:
        void canvasPreviewChangedForMedia(int, const QImage& newImage) override { kept.push_back(newImage); }
        std::vector<QImage> kept;
    } listener;
    VXLCanvasPreviews::init();
    VXLCanvasPreviews::addPreviewChangedListener(&listener);
    for (const auto& bytes : {bytesA, bytesB}) {
        auto canvas = canvasOf(bytes, pxc_CanvasARGB);
        VXLCanvasPreviews::updateCanvas(2, canvas.get());
        VXLCanvasPreviews::spendTime();
    }
    ASSERT_EQ(listener.kept.size(), 2u);
    // The first picture's pixels are given up (by the slot and the listener) and serve the next
    // copy; the second, still kept, is not touched.
    listener.kept[0] = QImage();
    {
        auto canvas = canvasOf(bytesA, pxc_CanvasARGB);
        VXLCanvasPreviews::updateCanvas(3, canvas.get());
        VXLCanvasPreviews::spendTime();
    }
    ASSERT_EQ(listener.kept.size(), 3u);
    EXPECT_EQ(VXLCanvasPreviews::getMediaPreview(3).pixel(2, 1), *pixelA);
    QImage written = VXLCanvasPreviews::getMediaPreview(2);
    written.setPixel(0, 0, qRgba(1, 2, 3, 4));
    EXPECT_EQ(VXLCanvasPreviews::getMediaPreview(2).pixel(0, 0), *pixelB) << "a copy written is the writer's own";
    VXLCanvasPreviews::removePreviewChangedListener(&listener);
    VXLCanvasPreviews::cleanup();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(listener.kept[1].pixel(x, y), *pixelB);
            EXPECT_EQ(listener.kept[2].pixel(x, y), *pixelA);
        }
    EXPECT_EQ(written.pixel(0, 0), qRgba(1, 2, 3, 4));
}

// A render thread queues changes while the main thread serves them: every change arrives once, in
// the order it was queued.
TEST(CanvasPreviews, ChangesFromARenderThreadArriveInOrder)
{
    VXLCanvasPreviews::init();
    RecordingListener listener;
    VXLCanvasPreviews::addPreviewChangedListener(&listener);
    constexpr int changes = 60;
    std::thread render([] {
        for (int i = 1; i <= changes; ++i) {
            auto canvas = canvasOf({0, 0, static_cast<unsigned char>(i), 255}, pxc_CanvasARGB);
            VXLCanvasPreviews::updateCanvas(i % 2 == 0 ? 0 : i, i % 3 == 0 ? nullptr : canvas.get());
        }
    });
    const std::size_t expected = changes / 2; // even indexes go to slot 0 and are dropped
    while (listener.calls.size() < expected) {
        VXLCanvasPreviews::spendTime();
        std::this_thread::yield();
    }
    render.join();
    VXLCanvasPreviews::spendTime();
    ASSERT_EQ(listener.calls.size(), expected);
    for (std::size_t k = 0; k < expected; ++k) {
        const int i = static_cast<int>(2 * k + 1);
        EXPECT_EQ(listener.calls[k].index, i);
        const Pixel want = i % 3 == 0 ? Pixel() : Pixel(qRgba(i, 0, 0, 255));
        EXPECT_EQ(listener.calls[k].firstPixel, want) << i;
    }
    VXLCanvasPreviews::removePreviewChangedListener(&listener);
    VXLCanvasPreviews::cleanup();
}

} // namespace
