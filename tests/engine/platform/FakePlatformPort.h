// A scripted platform port for the platform layer's tests: it records what the layer asks of
// it, holds an in-memory clipboard, delivers the application events a test queues on the next
// event pass, keeps what its sound streams are given, and has a clock the test moves by hand.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PexaPlatformPort.h"

// What one sound stream was given, kept after the stream is gone.
struct FakeStreamRecord
{
    std::vector<float> written; // interleaved stereo, everything ever written
    int queued = 0;             // frames written and not cleared or taken
    int clears = 0;
    float gain_left = 1.0f;
    float gain_right = 1.0f;
};

class FakeSoundStream : public PexaPlatformSoundStream
{
public:
    // The port keeps a second reference to the same record, so a test can read it after the engine
    // has destroyed the stream.
    explicit FakeSoundStream(std::shared_ptr<FakeStreamRecord> r) : record(std::move(r)) {}
    void write(float const* stereo, int frames) override
    {
        // A frame is one left and one right sample, so 3 frames append 6 floats but raise the
        // queue by 3.
        record->written.insert(record->written.end(), stereo, stereo + 2 * frames);
        record->queued += frames;
    }
    int queued_frames() const override { return record->queued; }
    void clear() override
    {
        // Just the queue count falls to zero; the samples stay in written, so a test can still
        // compare everything that was sent.
        record->queued = 0;
        ++record->clears;
    }
    void set_gains(float left, float right) override
    {
        record->gain_left = left;
        record->gain_right = right;
    }
    std::shared_ptr<FakeStreamRecord> record;
};

// What one window of the fake window system was asked, kept after the window is gone.
struct FakeWindowRecord
{
    PexaWindow* owner = nullptr;
    bool full_screen = false;
    std::string title;
    bool shown = false;
    bool front = false;
    bool alive = true;
    PexaRect content;
    std::vector<std::string> calls;
    std::vector<PexaRect> kept; // the rectangles the last back painting left alone
    int paints = 0;
    uint8_t first_pixel = 0;
};

class FakeWindow : public PexaPlatformWindow
{
public:
    // The list belongs to the port and is held by address, so the port must outlive its windows
    // and must not be moved while any exist.
    FakeWindow(std::shared_ptr<FakeWindowRecord> r, std::vector<std::shared_ptr<FakeWindowRecord>>* every)
        : record(std::move(r)), all(every)
    {
    }
    // The record stays in the port's list, and this flag is how a test sees that the window was
    // closed.
    ~FakeWindow() override { record->alive = false; }
    void set_title(std::string const& t) override
    {
        record->title = t;
        record->calls.push_back("title");
    }
    void show(bool shown) override
    {
        record->shown = shown;
        record->calls.push_back(shown ? "show" : "hide");
    }
    void move(long x, long y) override
    {
        // Width and height are taken before the rectangle is replaced, so a move keeps the size:
        // left 10 and right 110 moved to x = 5 become 5 and 105.
        long const w = record->content.right - record->content.left;
        long const h = record->content.bottom - record->content.top;
        record->content = {int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
        record->calls.push_back("move " + std::to_string(x) + " " + std::to_string(y));
    }
    void resize(long w, long h) override
    {
        // The top left corner stays where it is and only the right and bottom edges follow the new
        // size.
        record->content.right = record->content.left + int32_t(w);
        record->content.bottom = record->content.top + int32_t(h);
        record->calls.push_back("resize " + std::to_string(w) + " " + std::to_string(h));
    }
    // The selected window is the only front one.
    void select() override
    {
        // The flag is cleared in all records, those of closed windows included, before this one is
        // set. At most one record is therefore in front, however often windows are selected.
        for (auto& other : *all)
            other->front = false;
        record->front = true;
        record->calls.push_back("select");
    }
    bool is_front() override { return record->front; }
    bool content_bounds(PexaRect& bounds) override
    {
        bounds = record->content;
        return true;
    }
    void paint_back(uint16_t, uint16_t, uint16_t, std::vector<PexaRect> const& keep) override
    {
        // Each painting replaces the rectangles of the one before, while the count keeps growing.
        record->kept = keep;
        ++record->paints;
    }
    uintptr_t drawable() override { return 77; }
    void draw_pixels(long x, long y, void const* pixels, long w, long h, long row_bytes, int bits) override
    {
        record->calls.push_back("draw " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + "x" +
                                std::to_string(h) + " " + std::to_string(row_bytes) + " " + std::to_string(bits));
        // One byte is copied out, because the caller's pixels need not outlive the call; a null
        // pointer gives 0.
        record->first_pixel = pixels ? *static_cast<uint8_t const*>(pixels) : 0;
    }
    std::shared_ptr<FakeWindowRecord> record;
    std::vector<std::shared_ptr<FakeWindowRecord>>* all;
};

class FakePlatformPort : public PexaPlatformPort
{
public:
    void reset_events() override { ++event_resets; }
    void process_events() override
    {
        ++event_passes;
        std::vector<PexaAppleEventDesc> due;
        // The queue is swapped out before any handler runs. An event that a handler adds to
        // pending then waits for the next pass and cannot disturb the loop over this one.
        due.swap(pending);
        for (PexaAppleEventDesc const& event : due)
        {
            auto found = handlers.find({event.event_class, event.event_id});
            // An event without a handler for its class and id is dropped. The handler gets no
            // reply record, and the refcon it was installed with comes back as its last argument.
            if (found != handlers.end())
                found->second.first(event, nullptr, found->second.second);
        }
    }
    bool application_events_available() override { return events_available; }
    bool install_application_event(uint32_t c, uint32_t id, PexaAppleEventEntry entry, long refcon) override
    {
        // Installing again for the same class and id replaces the handler, yet still counts as an
        // install.
        handlers[{c, id}] = {entry, refcon};
        ++installs;
        return true;
    }
    void remove_application_event(uint32_t c, uint32_t id, PexaAppleEventEntry) override
    {
        // The pair of class and id decides what is removed; the count goes up even if nothing was
        // installed under it.
        handlers.erase({c, id});
        ++removals;
    }
    bool clipboard_put_text(std::string const& text) override
    {
        if (!clipboard_reachable)
            return false;
        clipboard = text;
        return true;
    }
    bool clipboard_get_text(std::string& text) override
    {
        // An unreachable clipboard empties the caller's text as well as returning false, so no old
        // content is left in it.
        text = clipboard_reachable ? clipboard : std::string();
        return clipboard_reachable;
    }
    bool clipboard_has_text() override { return clipboard_reachable && !clipboard.empty(); }
    void clipboard_clear() override { clipboard.clear(); }
    void show_menu_bar(bool shown) override { menu_bar_calls.push_back(shown); }
    void show_cursor(bool shown) override { cursor_calls.push_back(shown); }
    void set_cursor_shape(int32_t shape) override { shapes.push_back(shape); }
    std::unique_ptr<PexaPlatformSoundStream> open_sound_stream() override
    {
        // The record goes into the list before the stream is made from it, so streams.back() is
        // the one both sides share.
        streams.push_back(std::make_shared<FakeStreamRecord>());
        return std::make_unique<FakeSoundStream>(streams.back());
    }
    uint32_t millisecs() override { return now; }
    bool next_event(PexaPlatformEvent& event) override
    {
        // Fetches from an empty queue count too, so the number tells how often the layer asked and
        // not how many events it got. The caller's event is left alone when there is none.
        ++event_fetches;
        if (events.empty())
            return false;
        event = events.front();
        events.pop_front();
        return true;
    }
    void get_keys(uint8_t map[16]) override
    {
        ++key_reads;
        for (int i = 0; i < 16; ++i)
            map[i] = keys[i];
    }
    void get_mouse(int32_t& x, int32_t& y) override
    {
        x = mouse_x;
        y = mouse_y;
    }
    std::unique_ptr<PexaPlatformWindow> create_window(PexaWindow* owner, bool full_screen, PexaRect const& content,
                                                      std::string const& title, bool visible) override
    {
        auto record = std::make_shared<FakeWindowRecord>();
        record->owner = owner;
        record->full_screen = full_screen;
        record->title = title;
        record->shown = visible;
        record->content = content;
        windows.push_back(record);
        // The window gets the address of the whole list, which lets select take the front flag
        // from the others. Closed windows stay listed, so an index keeps its meaning for the whole
        // test.
        return std::make_unique<FakeWindow>(record, &windows);
    }

    std::vector<PexaPlatformDisplay> displays() override
    {
        ++display_lists;
        return screens;
    }
    bool current_display_mode(uintptr_t key, PexaPlatformDisplayMode& mode) override
    {
        // A display has no current mode until a test enters one or set_display_mode stores one;
        // until then the call fails and leaves mode untouched.
        auto found = current_modes.find(key);
        if (found == current_modes.end())
            return false;
        mode = found->second;
        return true;
    }
    bool set_display_mode(uintptr_t key, PexaPlatformDisplayMode const& mode) override
    {
        // Every switch is noted in order, even one to the mode already set, and the mode then
        // counts as current. Nothing is checked against the listed screens.
        switches.emplace_back(key, mode.mode_id);
        current_modes[key] = mode;
        return true;
    }
    bool query_renderers(uintptr_t key, std::vector<PexaPlatformRenderer>& found) override
    {
        ++renderer_queries;
        auto it = renderers.find(key);
        // A display without an entry makes the query fail, whereas an entry with an empty list
        // succeeds and finds nothing. Tests can set up either result.
        if (it == renderers.end())
            return false;
        found = it->second;
        return true;
    }

    // Holds the key of that code down (or lets it go).
    void hold_key(uint8_t code, bool down)
    {
        // The map holds one bit per key code, so code 0x33 = 51 is bit 3 of byte 6. Codes must
        // stay below 128, as the map has 16 bytes. Letting go clears that one bit and keeps the
        // other seven.
        if (down)
            keys[code / 8] |= uint8_t(1u << (code % 8));
        else
            keys[code / 8] &= uint8_t(~(1u << (code % 8)));
    }

    // The output takes frames: what is queued goes down by that many.
    void take(int frames)
    {
        // Every stream opened so far loses the same number, but none goes below zero: 100 queued
        // frames less 30 leave 70, and less 500 leave 0.
        for (auto& stream : streams)
            stream->queued = std::max(0, stream->queued - frames);
    }

    bool events_available = true;
    bool clipboard_reachable = true;
    std::string clipboard;
    int event_resets = 0;
    int event_passes = 0;
    int installs = 0;
    int removals = 0;
    std::map<std::pair<uint32_t, uint32_t>, std::pair<PexaAppleEventEntry, long>> handlers;
    std::vector<PexaAppleEventDesc> pending;
    std::vector<bool> menu_bar_calls;
    std::vector<bool> cursor_calls;
    std::vector<int32_t> shapes;
    std::vector<std::shared_ptr<FakeStreamRecord>> streams;
    // The clock stands still until a test assigns a new value, so time spans come out the same in
    // every run.
    uint32_t now = 1000;
    std::deque<PexaPlatformEvent> events;
    uint8_t keys[16] = {};
    int32_t mouse_x = 0;
    int32_t mouse_y = 0;
    int event_fetches = 0;
    int key_reads = 0;
    std::vector<std::shared_ptr<FakeWindowRecord>> windows;
    std::vector<PexaPlatformDisplay> screens;
    std::map<uintptr_t, PexaPlatformDisplayMode> current_modes;
    std::map<uintptr_t, std::vector<PexaPlatformRenderer>> renderers;
    std::vector<std::pair<uintptr_t, uint32_t>> switches;
    int display_lists = 0;
    int renderer_queries = 0;
};

// Installs a fresh fake port for the span of a test and removes it afterwards.
struct InstalledFakePort
{
    FakePlatformPort port;
    // The port member is complete before this body runs, and the destructor uninstalls it before
    // the member is destroyed, so the installed pointer never refers to a dead port.
    InstalledFakePort() { pxf_install_platform(&port); }
    ~InstalledFakePort() { pxf_install_platform(nullptr); }
    // A copy would uninstall the port when it is destroyed, although the original is still in use.
    InstalledFakePort(InstalledFakePort const&) = delete;
    InstalledFakePort& operator=(InstalledFakePort const&) = delete;
};

// A window-system event for the fake port's queue: kind, window and screen point.
inline PexaPlatformEvent port_event(int32_t kind, PexaWindow* window = nullptr, int32_t x = 0, int32_t y = 0)
{
    // The defaults, no window and the point 0, 0, serve events that concern the whole application,
    // such as suspend and resume.
    PexaPlatformEvent e;
    e.kind = kind;
    e.window = window;
    e.x = x;
    e.y = y;
    return e;
}

// A key event for the fake port's queue: kind, character, key code and modifiers.
inline PexaPlatformEvent port_key(int32_t kind, char c, uint8_t code, uint16_t modifiers = 0)
{
    // Key events name no window here; the manager decides by its key focus who receives them.
    PexaPlatformEvent e = port_event(kind);
    e.char_code = c;
    e.key_code = code;
    e.modifiers = modifiers;
    return e;
}
