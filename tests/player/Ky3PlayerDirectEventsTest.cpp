// The keyboard and mouse poller over a platform input engine whose keyboard
// source is a plain table (a US layout on Mac key codes), with headless
// panels of running documents and panel answers the test sets.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Ky3PlayerClient.h"
#include "Ky3PlayerDirectEvents.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayEvent.h"
#include "PexaEngineFactory.h"
#include "PexaMacInputEngine.h"
#include "PlayRuntimeTestSupport.h"
#include "PrivateXServer.h"
#include "VexaloX11KeyboardSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace {

using playtest::RecordingPanel;

// Mac key codes used below.
enum : uint8_t { kA = 0, kS = 1, kBackspace = 51, kKeypadEnter = 76, kForwardDelete = 117 };

// What the keyboard and mouse show now, shared by every engine the poller makes.
struct Desk {
    // The table source's reads and the fixture's press, release, moveTo and button helpers take
    // this lock, so a poll sees a change whole.
    std::mutex mutex;
    std::set<uint8_t> down;
    int x = 0;
    int y = 0;
    bool button = false;
    // Compared between polls to notice a new layout. 0 stands for a keyboard that can no longer
    // tell its layout.
    uint32_t layout = 1;
    // Counted by the fixture's maker, not by the source, so a rebuild shows up as a difference of
    // one.
    int enginesMade = 0;
};

// Each engine gets a source of its own, but all of them read one Desk, so a key held down is still
// down for an engine built later.
class TableSource : public PexaKeyboardSource {
public:
    explicit TableSource(std::shared_ptr<Desk> shared) : desk(std::move(shared)) {}
    void get_keys(uint8_t keys[16]) override
    {
        std::lock_guard<std::mutex> hold(desk->mutex);
        for (int i = 0; i < 16; ++i)
            keys[i] = 0;
        // The result is a bitmap with one bit per key code: code 51 sets bit 3 of byte 6, code 117
        // sets bit 5 of byte 14. Sixteen bytes hold codes 0 to 127, so a higher code must not be
        // put into the set.
        for (uint8_t code : desk->down)
            keys[code >> 3] |= static_cast<uint8_t>(1u << (code & 7));
    }
    uint32_t translate_key(uint8_t code, int32_t modifiers) override
    {
        // Keyed by key code and modifier bits, 1 for shift and 8 for alt, so {kA, 9} is shift and
        // alt together. There are no entries for command (2) or control (4).
        static const std::map<std::pair<uint8_t, int32_t>, uint32_t> us = {
            {{kA, 0}, 'a'}, {{kA, 1}, 'A'}, {{kA, 8}, 0xE5}, {{kA, 9}, 0xC5},
            {{kS, 0}, 's'}, {{kS, 1}, 'S'}, {{kS, 8}, 0xDF},
        };
        const auto found = us.find({code, modifiers});
        // A pair that is not in the table gives 0, meaning that the key types no character.
        return found == us.end() ? 0 : found->second;
    }
    void get_mouse_position(int& x, int& y) override
    {
        std::lock_guard<std::mutex> hold(desk->mutex);
        x = desk->x;
        y = desk->y;
    }
    bool mouse_button_down() override
    {
        std::lock_guard<std::mutex> hold(desk->mutex);
        return desk->button;
    }
    uint32_t keyboard_layout() override
    {
        std::lock_guard<std::mutex> hold(desk->mutex);
        return desk->layout;
    }

private:
    std::shared_ptr<Desk> desk;
};

// Panel answers set by the test. A panel listed in `activateAfter` becomes
// the active one once the active panel has been asked that many more times.
class SetPanels : public Ky3PlayerDirectEvents::Panels {
public:
    bool anyPanel() override { return any; }
    Ky3PlayerPanel* activePanel() override
    {
        // The countdown runs only while a panel is pending. With activateAfter at 3, the first two
        // calls still give the old active panel and the third gives the pending one, which stays
        // active from then on.
        if (pending != nullptr && --activateAfter <= 0) {
            active = pending;
            pending = nullptr;
        }
        return active;
    }
    // Both inside answers come from the same set and ignore the Desk's pointer position, so moving
    // the mouse never takes it into or out of a panel by itself.
    bool isMouseInsideFrame(Ky3PlayerPanel* panel) override { return inside.count(panel) != 0; }
    bool isMouseInsideAnyPanel() override { return !inside.empty(); }
    // The same position whatever the panel or the pointer, so a test can recognise these numbers
    // in an event.
    void getRelativeMousePos(Ky3PlayerPanel*, float& x, float& y) override
    {
        x = relativeX;
        y = relativeY;
    }
    // With askDisplay set, the base class's own check runs, which is how the X server tests
    // exercise it. Otherwise the test's answer stands.
    bool ownWindowActive() override { return askDisplay ? Panels::ownWindowActive() : own; }

    bool any = true;
    bool own = true;  // one of the program's windows is the active one
    bool askDisplay = false;  // ask the X display (useXDisplay) instead
    Ky3PlayerPanel* active = nullptr;
    Ky3PlayerPanel* pending = nullptr;
    int activateAfter = 0;
    std::set<Ky3PlayerPanel*> inside;
    float relativeX = 12.5f;
    float relativeY = 40.0f;
};

// An event as the test compares it.
struct Seen {
    // The numbers the tests expect: 7 key down, 8 key up, 2 move, 4 button press, 1 drag, 3 button
    // release.
    int kind;
    std::string key;
    // The key's plain character without modifiers: shift with a gives key "A" and directKey "a".
    // For special keys both hold the same word.
    std::string directKey;
    bool special;
    // A bit set: 1 shift, 2 command, 4 control, 8 alt. A modifier key's own event carries the
    // state after the change, so SHIFT going down says 1 and going up says 0.
    int modifiers;
    bool operator==(const Seen& o) const
    {
        return kind == o.kind && key == o.key && directKey == o.directKey && special == o.special &&
               modifiers == o.modifiers;
    }
};

// GoogleTest prints values through this operator, so a failed comparison shows the events
// themselves and not raw bytes.
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{" << s.kind << ", \"" << s.key << "\", \"" << s.directKey << "\", " << s.special << ", "
               << s.modifiers << "}";
}

// Two documents run, and the panel belongs to the second. An event in the first document therefore
// came by the route for no active panel, and one in the second came through the panel.
class Ky3PlayerDirectEventsTest : public playtest::PlayRuntimeFixture {
protected:
    void SetUp() override
    {
        PlayRuntimeFixture::SetUp();
        // This flag is static and outlives a test, so each test starts by clearing it.
        Ky3PlayerDirectEvents::modalDialogBox = false;
        savedMaker = PexaEngineFactory::get_factory()->input_maker;
        // The maker is replaced before the poller exists, so that the poller's engines come from
        // it. inputMaker is virtual and is called here, not in a constructor, so a derived
        // fixture's override takes effect.
        PexaEngineFactory::get_factory()->input_maker = inputMaker();
        Ky3PureDocument stored;
        first = launch(stored, "first");
        second = launch(stored, "second");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        panel.reset(makePanel(second));
        // The poller takes ownership of the answers. The raw pointer kept in panels lets the test
        // change them and is valid only as long as the poller lives.
        auto access = std::make_unique<SetPanels>();
        panels = access.get();
        poller = std::make_unique<Ky3PlayerDirectEvents>(std::move(access));
    }

    void TearDown() override
    {
        // The poller goes first, while the panel that its answers may point to still exists. The
        // panel goes before the base fixture takes down the documents it was made for.
        poller.reset();
        panel.reset();
        PexaEngineFactory::get_factory()->input_maker = savedMaker;
        PlayRuntimeFixture::TearDown();
    }

    // Engines over the table source, counted.
    virtual PexaEngineFactory::Maker inputMaker()
    {
        // The maker captures its own reference to the Desk and not the fixture, so it stays usable
        // wherever the factory or the poller keeps it.
        std::shared_ptr<Desk> shared = desk;
        return [shared](pxt_EngineID id, PexaWindow* window) -> PexaEngine* {
            {
                std::lock_guard<std::mutex> hold(shared->mutex);
                ++shared->enginesMade;
            }
            return new PexaMacInputEngine(window, false, id, std::make_shared<TableSource>(shared));
        };
    }

    // The caller owns the result. A null document is allowed and gives a panel that belongs to no
    // running document.
    static RecordingPanel* makePanel(Ky3PurePlayDocument* document)
    {
        auto* made = new RecordingPanel(document, ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect(),
                                        PexaUniString("out"), 0, 0, ky3_AntiAliasingNone, false);
        made->setReady(true);
        return made;
    }

    // Changes only the Desk. Nothing is posted until the next poll compares the keys with what it
    // saw before, so a press and release between two polls leave no trace.
    void press(uint8_t code)
    {
        std::lock_guard<std::mutex> hold(desk->mutex);
        desk->down.insert(code);
    }
    void release(uint8_t code)
    {
        std::lock_guard<std::mutex> hold(desk->mutex);
        desk->down.erase(code);
    }
    void moveTo(int x, int y)
    {
        std::lock_guard<std::mutex> hold(desk->mutex);
        desk->x = x;
        desk->y = y;
    }
    void button(bool down)
    {
        std::lock_guard<std::mutex> hold(desk->mutex);
        desk->button = down;
    }

    // The events queued in document, emptied.
    static std::vector<Ky3PurePlayEvent> take(Ky3PurePlayDocument* document)
    {
        // The event lock is held while the queue is swapped for an empty one, so each call returns
        // just the events posted since the previous call.
        Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockEventDirectorThread, Ky3PlayerTools::unlockEventDirectorThread);
        std::vector<Ky3PurePlayEvent> out;
        out.swap(document->eventPool->events);
        return out;
    }
    // Leaves out the panel and the mouse position, which tests check on the events themselves
    // where they matter.
    static std::vector<Seen> keys(const std::vector<Ky3PurePlayEvent>& events)
    {
        std::vector<Seen> out;
        for (const Ky3PurePlayEvent& e : events)
            out.push_back({e.kind, e.key, e.directKey, e.isSpecialKey, e.modifiers});
        return out;
    }
    static std::vector<int> kinds(const std::vector<Ky3PurePlayEvent>& events)
    {
        std::vector<int> out;
        for (const Ky3PurePlayEvent& e : events)
            out.push_back(e.kind);
        return out;
    }

    // Made with the fixture object, so it already exists when SetUp asks inputMaker to capture it.
    std::shared_ptr<Desk> desk = std::make_shared<Desk>();
    PexaEngineFactory::Maker savedMaker;
    Ky3PurePlayDocument* first = nullptr;
    Ky3PurePlayDocument* second = nullptr;
    std::unique_ptr<RecordingPanel> panel;
    SetPanels* panels = nullptr;
    std::unique_ptr<Ky3PlayerDirectEvents> poller;
};

// Keys in sequence, with the active panel of the second document.
TEST_F(Ky3PlayerDirectEventsTest, KeysPostTheirNamesWithTheModifiersHeld)
{
    struct Step {
        bool down;
        uint8_t code;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<Seen> events;
    };
    // Each step is one change followed by one poll. In the shift case, a goes down with modifiers
    // 1 and the table gives 'A'. Shift is up by the time a is released, so the same key is looked
    // up with 0 and its release says "a". In the alt case, 0xDF from the table arrives as the
    // UTF-8 bytes C3 9F.
    const std::vector<Case> cases = {
        {"a", {{true, kA}, {false, kA}}, {{7, "a", "a", false, 0}, {8, "a", "a", false, 0}}},
        {"shift a, shift released first: down says A, up says a",
         {{true, pxkc_Shift}, {true, kA}, {false, pxkc_Shift}, {false, kA}},
         {{7, "SHIFT", "SHIFT", true, 1}, {7, "A", "a", false, 1}, {8, "SHIFT", "SHIFT", true, 0}, {8, "a", "a", false, 0}}},
        {"alt types its character, the direct key stays plain",
         {{true, pxkc_Option}, {true, kS}, {false, kS}, {false, pxkc_Option}},
         {{7, "ALT", "ALT", true, 8}, {7, "\xC3\x9F", "s", false, 8}, {8, "\xC3\x9F", "s", false, 8}, {8, "ALT", "ALT", true, 0}}},
        {"control: no character, the control key itself",
         {{true, pxkc_Control}, {true, kA}, {false, kA}, {false, pxkc_Control}},
         {{7, "CONTROL", "CONTROL", true, 4}, {8, "CONTROL", "CONTROL", true, 0}}},
        {"command s types s with command set",
         {{true, pxkc_Command}, {true, kS}, {false, kS}, {false, pxkc_Command}},
         {{7, "COMMAND", "COMMAND", true, 2}, {7, "s", "s", false, 2}, {8, "s", "s", false, 2}, {8, "COMMAND", "COMMAND", true, 0}}},
        {"keypad enter and backspace both say BACKSPACE; forward delete says DELETE",
         {{true, kKeypadEnter}, {false, kKeypadEnter}, {true, kBackspace}, {false, kBackspace}, {true, kForwardDelete}},
         {{7, "BACKSPACE", "BACKSPACE", true, 0}, {8, "BACKSPACE", "BACKSPACE", true, 0},
          {7, "BACKSPACE", "BACKSPACE", true, 0}, {8, "BACKSPACE", "BACKSPACE", true, 0},
          {7, "DELETE", "DELETE", true, 0}}},
    };
    panels->active = panel.get();
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> hold(desk->mutex);
            desk->down.clear();
        }
        // This poll posts releases for keys the previous case left down, as the last case does
        // with forward delete, and the take after it drops them so they are not counted here.
        poller->processKeyboard();
        take(second);
        for (const Step& s : c.steps) {
            if (s.down)
                press(s.code);
            else
                release(s.code);
            poller->processKeyboard();
        }
        const std::vector<Ky3PurePlayEvent> events = take(second);
        EXPECT_EQ(keys(events), c.events) << c.what;
        for (const Ky3PurePlayEvent& e : events) {
            EXPECT_EQ(e.panel, panel.get()) << c.what;
            // Key events carry -1 for both coordinates, even though the panel answers would give
            // 12.5 and 40.
            EXPECT_EQ(e.mouseX, -1.0f) << c.what;
            EXPECT_EQ(e.mouseY, -1.0f) << c.what;
        }
        EXPECT_TRUE(take(first).empty()) << c.what;
    }
}

// One readEvents call handles both the keys and the mouse. Without an active panel the key falls
// back to the first document with a null panel, while the move has no such fallback and is
// dropped.
TEST_F(Ky3PlayerDirectEventsTest, WithoutAnActivePanelKeysGoToTheFirstDocumentAndMovesNowhere)
{
    press(kA);
    moveTo(5, 5);
    poller->readEvents();
    const std::vector<Ky3PurePlayEvent> events = take(first);
    ASSERT_EQ(keys(events), (std::vector<Seen>{{7, "a", "a", false, 0}}));
    EXPECT_EQ(events[0].panel, nullptr);
    EXPECT_TRUE(take(second).empty());

    // A panel whose document does not run takes nothing.
    std::unique_ptr<RecordingPanel> stray(makePanel(nullptr));
    // An active panel without a running document also stops the fallback: the release of a does
    // not go to the first document either.
    panels->active = stray.get();
    release(kA);
    moveTo(6, 6);
    poller->readEvents();
    EXPECT_TRUE(take(first).empty());
    EXPECT_TRUE(take(second).empty());
    // The stray panel is destroyed at the end of this body, before TearDown drops the poller, so
    // the answers must stop pointing to it.
    panels->active = nullptr;
}

// Keys typed and the pointer moved while another application's window is
// the active one belong to it: nothing reaches the documents, with or without
// an active panel, and the keys' states still follow, so a key pressed
// there does not arrive later.
TEST_F(Ky3PlayerDirectEventsTest, WhileAnotherApplicationsWindowIsActiveNothingIsPosted)
{
    // With the pointer counted as inside the panel, the click in the second round can be held back
    // only by the window check.
    panels->inside.insert(panel.get());
    for (Ky3PlayerPanel* active : {static_cast<Ky3PlayerPanel*>(nullptr), static_cast<Ky3PlayerPanel*>(panel.get())}) {
        SCOPED_TRACE(active == nullptr ? "no active panel" : "an active panel");
        panels->active = active;
        panels->own = false;
        press(kA);
        moveTo(30, 30);
        button(active != nullptr);  // (a click outside an active panel waits for one to become active)
        poller->readEvents();
        button(false);
        moveTo(31, 31);
        poller->readEvents();
        release(kA);
        poller->readEvents();
        EXPECT_TRUE(take(first).empty());
        EXPECT_TRUE(take(second).empty());
        panels->own = true;
        // Nothing changes before this poll, so a key or move left over from the other window's
        // time would be posted here and appear ahead of the single key press expected below.
        poller->readEvents();
        press(kA);
        poller->readEvents();
        Ky3PurePlayDocument* target = active == nullptr ? first : second;
        EXPECT_EQ(keys(take(target)), (std::vector<Seen>{{7, "a", "a", false, 0}}));
        // Every key is up and both queues are empty again before the next round.
        release(kA);
        poller->readEvents();
        take(first);
        take(second);
    }
    panels->active = nullptr;
}

// Without any panel the key states are not followed, unlike under another application's window:
// the key held since before is posted as a fresh press by the first poll after a panel appears.
TEST_F(Ky3PlayerDirectEventsTest, WithoutAnyPanelNothingIsPolled)
{
    panels->any = false;
    panels->active = panel.get();
    press(kA);
    poller->readEvents();
    EXPECT_TRUE(take(first).empty());
    EXPECT_TRUE(take(second).empty());
    panels->any = true;
    poller->readEvents();
    EXPECT_EQ(kinds(take(second)), (std::vector<int>{7, 2})) << "the key, then the first move";
}

TEST_F(Ky3PlayerDirectEventsTest, APressInsideTheActivePanelDragsUntilItsRelease)
{
    panels->active = panel.get();
    panels->inside.insert(panel.get());
    // A new poller has no earlier position to compare with, so its first poll posts a move even
    // though the Desk still says 0, 0.
    poller->readEvents();  // the first poll sees the mouse move
    std::vector<Ky3PurePlayEvent> events = take(second);
    ASSERT_EQ(kinds(events), std::vector<int>{2});
    EXPECT_EQ(events[0].mouseX, 12.5f);
    EXPECT_EQ(events[0].mouseY, 40.0f);
    EXPECT_EQ(events[0].panel, panel.get());

    poller->readEvents();
    EXPECT_TRUE(take(second).empty()) << "nothing changed";

    // Both changes fall into one poll. Keys are handled before the button, so the press already
    // carries shift's bit.
    button(true);
    press(pxkc_Shift);
    poller->readEvents();
    events = take(second);
    ASSERT_EQ(kinds(events), (std::vector<int>{7, 4}));
    EXPECT_EQ(events[1].modifiers, 1);
    // Moving with the button held gives a drag (1), letting go gives the release (3), and the next
    // move is a plain one again (2).
    moveTo(30, 30);
    poller->readEvents();
    button(false);
    poller->readEvents();
    moveTo(31, 30);
    poller->readEvents();
    EXPECT_EQ(kinds(take(second)), (std::vector<int>{1, 3, 2}));
}

// Whether a move is a drag depends on a press that the poller accepted, not on the button being
// down. With the inside set empty the press is not accepted, so the move at 3, 3 is kind 2 and the
// release has nothing to end.
TEST_F(Ky3PlayerDirectEventsTest, APressOutsideEveryPanelPostsNeitherPressNorRelease)
{
    panels->active = panel.get();
    poller->readEvents();
    take(second);
    button(true);
    poller->readEvents();
    moveTo(3, 3);
    poller->readEvents();
    button(false);
    poller->readEvents();
    EXPECT_EQ(kinds(take(second)), std::vector<int>{2}) << "a move, not a drag";
}

TEST_F(Ky3PlayerDirectEventsTest, AClickOnAPanelBeingActivatedReachesItOnceItIsActive)
{
    panels->inside.insert(panel.get());
    panels->pending = panel.get();
    // The first two questions still get no panel, so the single processMouseButton call below has
    // to keep asking until the third answer.
    panels->activateAfter = 3;
    button(true);
    press(kA);
    poller->processMouseButton();
    // Keys were polled during the wait; the press came to the panel made active.
    const std::vector<Ky3PurePlayEvent> toSecond = take(second);
    ASSERT_FALSE(toSecond.empty());
    // Only the last event is pinned down, because keys polled during the wait may have been posted
    // ahead of the press.
    EXPECT_EQ(toSecond.back().kind, 4);
    EXPECT_EQ(toSecond.back().panel, panel.get());
    button(false);
    poller->processMouseButton();
    EXPECT_EQ(kinds(take(second)), std::vector<int>{3});
}

TEST_F(Ky3PlayerDirectEventsTest, TheButtonIsLeftAloneUnderAModalDialogAndCountsAsUpInMenus)
{
    panels->active = panel.get();
    panels->inside.insert(panel.get());
    poller->readEvents();
    take(second);

    // During a modal dialog the poller does not even record the button. The press is still held
    // when the flag is cleared, so the next call sees it as new and posts it.
    Ky3PlayerDirectEvents::modalDialogBox = true;
    button(true);
    poller->processMouseButton();
    EXPECT_TRUE(take(second).empty());
    Ky3PlayerDirectEvents::modalDialogBox = false;
    poller->processMouseButton();
    EXPECT_EQ(kinds(take(second)), std::vector<int>{4}) << "the press was not recorded meanwhile";

    // Puts the button back up and drops the release, so the menu part starts from an empty queue.
    button(false);
    poller->processMouseButton();
    take(second);
    // From here until menuExited the button reads as up, so pressing it is no change and posts
    // nothing.
    Ky3PlayerClient::menuNeedsUpdate();
    button(true);
    poller->processMouseButton();
    Ky3PlayerClient::menuExited();
    EXPECT_TRUE(take(second).empty());
}

TEST_F(Ky3PlayerDirectEventsTest, ALayoutChangeBuildsTheKeysAgainOnce)
{
    panels->active = panel.get();
    poller->processKeyboard();
    // Taken after the first poll as a baseline, because only the engines built from here on
    // matter.
    const int made = desk->enginesMade;
    press(kA);
    poller->processKeyboard();
    take(second);
    {
        std::lock_guard<std::mutex> hold(desk->mutex);
        desk->layout = 2;
    }
    poller->processKeyboard();
    EXPECT_EQ(desk->enginesMade, made + 1);
    // The rebuilt keys start as up, so a key that is still held is seen as going down and is
    // posted a second time.
    EXPECT_EQ(keys(take(second)), (std::vector<Seen>{{7, "a", "a", false, 0}})) << "a key held across the change";
    poller->processKeyboard();
    EXPECT_EQ(desk->enginesMade, made + 1);
    EXPECT_TRUE(take(second).empty());
    // A keyboard whose display went away tells no layout: no engine is
    // built again (it would open a connection to a display that is gone).
    {
        std::lock_guard<std::mutex> hold(desk->mutex);
        desk->layout = 0;
    }
    // Two polls, so that an unknown layout that triggered a rebuild on every poll would show as
    // well.
    poller->processKeyboard();
    poller->processKeyboard();
    EXPECT_EQ(desk->enginesMade, made + 1);
}

TEST(Ky3PlayerDirectEventsNames, TheKeyNameTable)
{
    // The entries pin the ends of each run: F1 to F15 are 11 to 25 and KEYPAD0 to KEYPAD9 are 26
    // to 35. Codes 2 and 5 share one word, and 0 and the first code past the table, 37, give an
    // empty one.
    const std::vector<std::pair<uint32_t, const char*>> special = {
        {0, ""}, {1, "ESCAPE"}, {2, "BACKSPACE"}, {3, "RETURN"}, {4, "DELETE"}, {5, "BACKSPACE"},
        {6, "LEFTARROW"}, {7, "RIGHTARROW"}, {8, "TOPARROW"}, {9, "BOTTOMARROW"}, {10, "TAB"},
        {11, "F1"}, {25, "F15"}, {26, "KEYPAD0"}, {35, "KEYPAD9"}, {36, "KEYPADDOT"}, {37, ""},
    };
    for (const auto& [code, word] : special)
        EXPECT_EQ(Ky3PlayerDirectEvents::keywordOfSpecialKey(code), word) << code;
    // Only a single known bit has a word. A combination such as 3, shift with command, gives an
    // empty one.
    const std::vector<std::pair<uint32_t, const char*>> modifiers = {
        {1, "SHIFT"}, {2, "COMMAND"}, {4, "CONTROL"}, {8, "ALT"}, {0, ""}, {3, ""}, {16, ""},
    };
    for (const auto& [bit, word] : modifiers)
        EXPECT_EQ(Ky3PlayerDirectEvents::keywordOfModifier(bit), word) << bit;
}

// End to end on an X server of the test's own: keys, the pointer and the
// button driven with XTest on another connection, read by the X input engine
// the poller makes.
class Ky3PlayerDirectEventsXTest : public Ky3PlayerDirectEventsTest {
protected:
    // One server serves the whole suite, so a key left down or a property left on the root window
    // would carry over into the next test.
    static void SetUpTestSuite() { server = new PrivateXServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
        control = XOpenDisplay(server->name().c_str());
        ASSERT_NE(control, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(control, &event, &error, &major, &minor));
        Ky3PlayerDirectEventsTest::SetUp();
    }
    void TearDown() override
    {
        Ky3PlayerDirectEventsTest::TearDown();
        // Still null if the server did not start or the connection could not be opened.
        if (control != nullptr)
            XCloseDisplay(control);
    }
    // The engine's source opens its own connection by name, separate from control, so input has to
    // travel through the server. The maker keeps a copy of the name, and enginesMade is not
    // counted here.
    PexaEngineFactory::Maker inputMaker() override
    {
        const std::string name = server->name();
        return [name](pxt_EngineID id, PexaWindow* window) -> PexaEngine* {
            return new PexaMacInputEngine(window, false, id, std::make_shared<VexaloX11KeyboardSource>(name.c_str()));
        };
    }
    // Sends what the calls queued; the source reads it once its last key
    // snapshot has aged.
    void sync()
    {
        // XSync waits until the server has handled the requests. A plain flush would only send
        // them, and the source reads over another connection, with no order between the two.
        XSync(control, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void key(const char* keysym, bool down)
    {
        // The keysym only picks the physical key. "a" sent while Shift_L is down therefore arrives
        // as "A", with "a" as its direct key.
        XTestFakeKeyEvent(control, XKeysymToKeycode(control, XStringToKeysym(keysym)), down ? True : False, 0);
        sync();
    }

    static PrivateXServer* server;
    Display* control = nullptr;
};

PrivateXServer* Ky3PlayerDirectEventsXTest::server = nullptr;

TEST_F(Ky3PlayerDirectEventsXTest, KeysTypedOnTheServerReachTheFirstDocumentWithoutAnActivePanel)
{
    // Takes in the server's starting state, so the list compared at the end holds only what the
    // keys below cause.
    poller->readEvents();
    take(first);
    key("a", true);
    key("a", false);
    key("Shift_L", true);
    key("a", true);
    poller->readEvents();
    // Both releases fall into one poll. Shift is handled first, so a is released with modifiers 0
    // and says "a", although it went down as "A".
    key("a", false);
    key("Shift_L", false);
    poller->readEvents();
    key("KP_Enter", true);
    poller->readEvents();
    key("KP_Enter", false);
    poller->readEvents();
    // The first press and release fell between two polls; within one poll
    // modifier keys come before character keys.
    EXPECT_EQ(keys(take(first)), (std::vector<Seen>{{7, "SHIFT", "SHIFT", true, 1},
                                                    {7, "A", "a", false, 1},
                                                    {8, "SHIFT", "SHIFT", true, 0},
                                                    {8, "a", "a", false, 0},
                                                    {7, "BACKSPACE", "BACKSPACE", true, 0},
                                                    {8, "BACKSPACE", "BACKSPACE", true, 0}}));
    EXPECT_TRUE(take(second).empty());
}

// Keys typed into another X client's window do not reach the documents;
// typed into a window of the program's own connection they do. The active
// window is the one the window manager names, else the input focus.
TEST_F(Ky3PlayerDirectEventsXTest, KeysReachTheDocumentsOnlyWhileAWindowOfTheProgramIsActive)
{
    Display* program = XOpenDisplay(server->name().c_str());  // stands for the program's connection
    ASSERT_NE(program, nullptr);
    const Window ours = XCreateSimpleWindow(program, DefaultRootWindow(program), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(program, ours);
    // The input focus is later set to this window from the other connection, and X accepts that
    // only for a window that exists and is viewable. Requests on two connections have no common
    // order, so this one is completed first.
    XSync(program, False);
    const Window foreign = XCreateSimpleWindow(control, DefaultRootWindow(control), 60, 0, 50, 50, 0, 0, 0);
    XMapWindow(control, foreign);
    const Atom activeAtom = XInternAtom(control, "_NET_ACTIVE_WINDOW", False);
    XSync(control, False);
    // The connection's resource-id base and mask (Xlibint.h names these
    // two fields resource_base and resource_mask).
    auto* own = reinterpret_cast<_XPrivDisplay>(program);
    // Every resource id a client creates is its base combined with bits from its mask, so a
    // window's owner can be told from its id alone.
    Ky3PlayerDirectEvents::useXDisplay(server->name(), own->private3, own->private4);
    panels->askDisplay = true;
    // Differs from None, which is 0 and is a case of its own: a property that is present but names
    // no window.
    constexpr long noProperty = -1;
    struct Case {
        const char* what;
        Window focus;
        long named;  // _NET_ACTIVE_WINDOW, or noProperty
        bool reaches;
    };
    // Where the property is present it decides, even against the focus. The last case shows that
    // None in it does not fall back to the focus, although the program's window has it.
    const Case cases[] = {
        {"the input focus on another client's window", foreign, noProperty, false},
        {"the input focus on the program's window", ours, noProperty, true},
        {"the window manager names another client's window", ours, static_cast<long>(foreign), false},
        {"the window manager names the program's window", foreign, static_cast<long>(ours), true},
        {"the window manager names no window", ours, static_cast<long>(None), false},
    };
    poller->readEvents();
    take(first);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XSetInputFocus(control, c.focus, RevertToPointerRoot, CurrentTime);
        if (c.named == noProperty) {
            XDeleteProperty(control, DefaultRootWindow(control), activeAtom);
        } else {
            // Xlib takes format 32 property data as an array of C longs, even where a long has 64
            // bits, so the value passed must be a long and not a 32-bit integer.
            const unsigned long named = static_cast<unsigned long>(c.named);
            XChangeProperty(control, DefaultRootWindow(control), activeAtom, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&named), 1);
        }
        sync();
        key("h", true);
        // Press and release are polled separately, since a single poll after both would see no
        // change.
        poller->readEvents();
        key("h", false);
        poller->readEvents();
        const std::vector<Seen> expected =
            c.reaches ? std::vector<Seen>{{7, "h", "h", false, 0}, {8, "h", "h", false, 0}} : std::vector<Seen>{};
        EXPECT_EQ(keys(take(first)), expected);
        EXPECT_TRUE(take(second).empty());
    }
    // The server and the static display setting both outlive this test, so the property is removed
    // and the setting cleared. The setting goes before the program's connection closes, as its
    // base and mask describe that connection.
    XDeleteProperty(control, DefaultRootWindow(control), activeAtom);
    XDestroyWindow(control, foreign);
    XSync(control, False);
    Ky3PlayerDirectEvents::useXDisplay("", 0, 0);
    XDestroyWindow(program, ours);
    XCloseDisplay(program);
}

TEST_F(Ky3PlayerDirectEventsXTest, ThePointerAndTheButtonReachTheActivePanel)
{
    panels->active = panel.get();
    // The panel answers still come from the test. Only the pointer position and the button state
    // travel through the server.
    panels->inside.insert(panel.get());
    XTestFakeMotionEvent(control, 0, 100, 50, 0);
    sync();
    poller->readEvents();
    XTestFakeButtonEvent(control, 1, True, 0);
    sync();
    poller->readEvents();
    XTestFakeMotionEvent(control, 0, 120, 60, 0);
    sync();
    poller->readEvents();
    XTestFakeButtonEvent(control, 1, False, 0);
    sync();
    poller->readEvents();
    XTestFakeMotionEvent(control, 0, 121, 60, 0);
    sync();
    poller->readEvents();
    // A second poll without any input must add nothing after the last move.
    poller->readEvents();
    EXPECT_EQ(kinds(take(second)), (std::vector<int>{2, 4, 1, 3, 2}));
}

}  // namespace
