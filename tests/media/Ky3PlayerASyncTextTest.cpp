// The text service: client numbers from 1, only a client's latest request
// drawn, results overtaken by a newer request or a removed client dropped,
// lockAndReturnCanvas and unlock with and without consumed, and a real text
// thread drawing while another thread posts.
#include "Ky3PlayerASyncText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "Ky3PlayerFont.h"
#include "Ky3PlayerFontImage.h"
#include "PexaCanvas.h"
#include "WaitFor.h"

namespace {

using namespace std::chrono_literals;

// A system font whose drawing waits until the test lets it go on, so that a
// test can post while a request is being drawn.
class GatedFont : public Ky3PlayerFont {
public:
    // The handshake between the drawing thread and the test. The font sets drawing when its draw
    // begins, and the test sets open to let it finish; both flags change only under lock. Each
    // GatedFont keeps a reference, so the gate must outlive the font and the request that owns it.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool drawing = false;
        bool open = false;
    };
    explicit GatedFont(Gate& g) : gate(g) {}
    void stringToCanvas(const PexaUniString& text, PexaCanvas* canvas, bool antialias,
                        ky3_TextAlignement alignment) override
    {
        std::unique_lock<std::mutex> hold(gate.lock);
        gate.drawing = true;
        gate.changed.notify_all();
        // The predicate covers spurious wake-ups and a gate that was opened before the wait began.
        gate.changed.wait(hold, [this] { return gate.open; });
        // The gate's lock is given up before the real drawing, which needs nothing from the gate.
        hold.unlock();
        Ky3PlayerFont::stringToCanvas(text, canvas, antialias, alignment);
    }
    Gate& gate;
};

// Makes a new font for each call because a request takes ownership of its font. Measuring with
// another font of the same size gives the width that the drawn canvas should have.
std::unique_ptr<Ky3PlayerFont> fontOfSize(float size)
{
    auto font = std::make_unique<Ky3PlayerFont>();
    font->setSize(size);
    return font;
}

// The width text has at that size.
int widthOf(const char* text, float size)
{
    float w = 0, h = 0;
    fontOfSize(size)->stringPixFrame(PexaUniString(text), w, h);
    // Rounded up because a canvas has whole pixels: a measured width of 41.2 needs 42.
    return static_cast<int>(std::ceil(w));
}

// Whether the service's lock is free for another thread (it is recursive,
// so the holding thread itself cannot tell).
bool lockFreeForOthers(Ky3PlayerASyncText& service)
{
    auto other = std::async(std::launch::async, [&service] { return service.entryCount(); });
    return other.wait_for(testwait::patience) == std::future_status::ready;
}

void post(Ky3PlayerASyncText& service, int client, const char* text, float size)
{
    // The system font goes in the third argument and the null after it is the place of the bitmap
    // font. A request carries one of the two.
    service.newTextCanvas(client, PexaUniString(text), fontOfSize(size), nullptr, true, ky3_TextAlignLeft);
}

TEST(Ky3PlayerASyncText, ClientNumbersStartAtOneAndZeroNeverHasAnEntry)
{
    Ky3PlayerASyncText service;
    EXPECT_EQ(service.newClientIdentifier(), 1);
    EXPECT_EQ(service.newClientIdentifier(), 2);
    EXPECT_EQ(service.lockAndReturnCanvas(0), nullptr);
    EXPECT_TRUE(lockFreeForOthers(service)) << "no canvas: the lock is left free";
}

TEST(Ky3PlayerASyncText, OnlyTheLatestRequestOfAClientIsDrawnAndHandedOver)
{
    Ky3PlayerASyncText service;
    const int client = service.newClientIdentifier();
    // The two requests differ in both text and size, so the canvas width tells which one was
    // drawn.
    post(service, client, "first request", 12.0f);
    post(service, client, "second", 30.0f);
    // Posting only stores the request. There is no canvas before spendTime has drawn it.
    EXPECT_EQ(service.lockAndReturnCanvas(client), nullptr);
    service.spendTime();
    PexaCanvas* canvas = service.lockAndReturnCanvas(client);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->width, widthOf("second", 30.0f));
    EXPECT_EQ(canvas->flags, unsigned(pxc_CanvasRectangleTexture | pxc_CanvasARGB));
    // With consumed true the entry goes away but the canvas stays alive, and from here on the
    // caller has to delete it.
    service.unlock(client, true);
    EXPECT_TRUE(lockFreeForOthers(service));
    EXPECT_EQ(service.entryCount(), 0u);
    std::unique_ptr<PexaCanvas> owned(canvas);  // consumed: the caller's now
    EXPECT_EQ(owned->width, widthOf("second", 30.0f));
}

TEST(Ky3PlayerASyncText, UnlockWithoutConsumedAndRemovedClientsDropTheResult)
{
    Ky3PlayerASyncText service;
    const int kept = service.newClientIdentifier(), removed = service.newClientIdentifier();
    post(service, kept, "a", 12.0f);
    post(service, removed, "b", 12.0f);
    // The request of removed is still undrawn here, so deleting the client has to take the request
    // with it.
    service.deleteClientIdentifier(removed);
    // A request with no font is no request.
    service.newTextCanvas(removed, PexaUniString("c"), nullptr, nullptr, true, ky3_TextAlignLeft);
    service.spendTime();
    EXPECT_EQ(service.lockAndReturnCanvas(removed), nullptr);
    ASSERT_NE(service.lockAndReturnCanvas(kept), nullptr);
    // Without consumed the canvas stays with the service, which drops it together with the entry.
    // The pointer returned by lockAndReturnCanvas must not be used after this call.
    service.unlock(kept, false);
    EXPECT_EQ(service.entryCount(), 0u);
    EXPECT_EQ(service.lockAndReturnCanvas(kept), nullptr);
}

TEST(Ky3PlayerASyncText, ARequestPostedWhileTheFirstIsDrawnDiscardsTheFirstResult)
{
    Ky3PlayerASyncText service;
    const int client = service.newClientIdentifier();
    GatedFont::Gate gate;
    service.newTextCanvas(client, PexaUniString("first"), std::make_unique<GatedFont>(gate), nullptr, true,
                          ky3_TextAlignLeft);
    // This thread stops inside the first draw until the gate opens, so the test decides what
    // happens during that draw.
    std::thread textThread([&service] { service.spendTime(); });
    {
        std::unique_lock<std::mutex> hold(gate.lock);
        // Waiting for drawing makes sure the first request has already been taken up. Posted
        // earlier, the second would merely replace it before any drawing, which is a different
        // case.
        gate.changed.wait(hold, [&gate] { return gate.drawing; });
    }
    // This call has to get through while the text thread is still drawing. If spendTime kept the
    // service's lock during a draw, both threads would hang, because the gate opens only after
    // this post returns.
    post(service, client, "the second one", 20.0f);
    {
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.open = true;
    }
    gate.changed.notify_all();
    textThread.join();  // it drew the second request after dropping the first
    PexaCanvas* canvas = service.lockAndReturnCanvas(client);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->width, widthOf("the second one", 20.0f));
    service.unlock(client, false);
}

TEST(Ky3PlayerASyncText, ARealTextThreadDrawsWhileAnotherThreadPosts)
{
    Ky3PlayerASyncText service;
    // Four clients and 25 rounds make 100 posts, far more than need to be drawn, since newer
    // requests replace older ones.
    constexpr int clients = 4, rounds = 25;
    int numbers[clients];
    for (int& number : numbers)
        number = service.newClientIdentifier();
    std::atomic<bool> stop{false};
    std::thread textThread([&] {
        while (!stop.load()) {
            service.spendTime();
            std::this_thread::sleep_for(1ms);
        }
    });
    // Only the final round posts "last", and each client has its own size from 10 to 13, so a
    // width identifies both the round and the client.
    std::thread poster([&] {
        for (int round = 0; round < rounds; ++round)
            for (int c = 0; c < clients; ++c)
                post(service, numbers[c], round + 1 == rounds ? "last" : "earlier text", 10.0f + c);
    });
    // With the poster finished no request can overtake another, so each client's result has to
    // settle on "last".
    poster.join();
    // Every client ends with its last request drawn.
    for (int c = 0; c < clients; ++c) {
        PexaCanvas* canvas = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + testwait::patience;
        // A null result leaves the lock free, so the text thread can draw between two tries. A
        // canvas ends the loop with the lock held by this thread.
        while ((canvas = service.lockAndReturnCanvas(numbers[c])) == nullptr &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_NE(canvas, nullptr) << c;
        EXPECT_EQ(canvas->width, widthOf("last", 10.0f + c)) << c;
        // The lock must be given back before the next client is polled; otherwise the text thread
        // could not deliver that client's canvas.
        service.unlock(numbers[c], false);
    }
    // The text thread uses stop and service by reference, so it has to be joined before either
    // goes out of scope.
    stop = true;
    textThread.join();
}

TEST(Ky3PlayerASyncText, BitmapFontRequestsDrawWithTheirCopy)
{
    Ky3PlayerASyncText service;
    const int client = service.newClientIdentifier();
    PexaCanvas glyphs;
    // A strip of 100 cells, each 8 by 8 pixels, one below the other.
    glyphs.create(8, 8 * 100, nullptr, 1);
    glyphs.lock(3);
    // The fill covers row_pixels times height, so any padding at the end of a row is included. It
    // happens between lock and unlock, where pixels can be written.
    std::fill(glyphs.pixels, glyphs.pixels + glyphs.row_pixels * glyphs.height, 0xFFFFFFFFu);
    glyphs.unlock();
    auto font = std::make_unique<Ky3PlayerFontImage>();
    font->set_font_canvas(&glyphs, 8, 8, -1);
    float width = 0, height = 0;
    // Measured before the request is posted, because the font is moved into it and is gone from
    // here afterwards.
    font->stringPixFrame(PexaUniString("AB"), width, height);
    service.newTextCanvas(client, PexaUniString("AB"), nullptr, std::move(font), false, ky3_TextAlignLeft);
    service.spendTime();
    PexaCanvas* canvas = service.lockAndReturnCanvas(client);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->width, static_cast<int>(width));
    // Two glyphs of 8 pixels need at least 16, which keeps the comparison above from passing with
    // an empty measurement.
    EXPECT_GE(canvas->width, 16);
    EXPECT_EQ(canvas->height, 8);
    service.unlock(client, false);
}

}  // namespace
