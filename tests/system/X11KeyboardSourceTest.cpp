// The input engine on X: keys pressed and the pointer moved with XTest on a server of the test's
// own, read back through the keyboard device, the modifier query and the mouse calls.
#include "VexaloX11KeyboardSource.h"

// Before the X headers, whose macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "PexaEngineFactory.h"
#include "PexaMacInputEngine.h"
#include "PrivateXServer.h"

namespace
{
// One private server serves the whole suite, and each test opens its own control connection to it.
// Input is injected through control and read back through an engine whose source connects
// separately, so it passes through the server as real input would. Keys and buttons a test presses
// have to be released again, since they are the server's state and not the test's.
class X11InputTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = new PrivateXServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure here skips the test body but not TearDown, which is why control starts
        // as null and is checked before closing.
        ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
        control = XOpenDisplay(server->name().c_str());
        ASSERT_NE(control, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(control, &event, &error, &major, &minor));
    }
    void TearDown() override
    {
        if (control != nullptr)
            XCloseDisplay(control);
    }

    std::unique_ptr<PexaMacInputEngine> engine()
    {
        // Each call makes a new source with its own connection, so an engine starts without
        // snapshots from earlier ones.
        return std::make_unique<PexaMacInputEngine>(
            nullptr, false, 1, std::make_shared<VexaloX11KeyboardSource>(server->name().c_str()));
    }

    // Presses or releases an X key; the source sees it once its last snapshot has aged.
    void key(unsigned x_key, bool down)
    {
        XTestFakeKeyEvent(control, x_key, down ? True : False, 0);
        // Waits until the server has handled the event; without it the request could still sit in
        // Xlib's output buffer when the source asks.
        XSync(control, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    static PexaHIDElement* element(PexaHIDElementList* list, const char* name, int32_t modifiers = 0)
    {
        // Name and modifiers both have to match, as one key has several elements. The list keeps
        // ownership: the pointer is for use while the list is locked.
        for (auto& e : *list)
            if (e->name == name && e->modifiers == modifiers)
                return e.get();
        return nullptr;
    }

    static int read(PexaHIDElement* e)
    {
        PexaHIDElementData data;
        // Neither up (0) nor down (1), so a read_data that stores nothing fails the comparison.
        data.value = -1;
        e->read_data(data);
        return data.value;
    }

    // Makes a German keymap the server's.
    bool loadGermanKeymap()
    {
        XkbComponentNamesRec names{};
        // The record's fields are plain char pointers, hence the casts from literals.
        names.keycodes = const_cast<char*>("evdev+aliases(qwertz)");
        names.types = const_cast<char*>("complete");
        names.compat = const_cast<char*>("complete");
        names.symbols = const_cast<char*>("pc+de+inet(evdev)");
        // All components are wanted, but geometry is not required, so a server without a geometry
        // description can still load the keymap. The last argument makes the result the server's
        // current keymap instead of only returning it.
        XkbDescPtr loaded = XkbGetKeyboardByName(control, XkbUseCoreKbd, &names, XkbGBN_AllComponentsMask,
                                                 XkbGBN_AllComponentsMask & ~XkbGBN_GeometryMask, True);
        if (loaded == nullptr)
            return false;
        // Frees the client's copy of the description; the server keeps the keymap.
        XkbFreeKeyboard(loaded, XkbAllComponentsMask, True);
        XSync(control, False);
        return true;
    }

    static PrivateXServer* server;
    Display* control = nullptr;
};

PrivateXServer* X11InputTest::server = nullptr;
} // namespace

TEST_F(X11InputTest, AKeyPressedReadsOne)
{
    auto input = engine();
    auto* keyboard = static_cast<PexaMacHID_Keyboard*>(input->devices.front());
    // The elements found below are used until unlock, so the lock is held through all the reads.
    PexaHIDElementList* list = keyboard->lock();
    PexaHIDElement* a = element(list, "a");
    PexaHIDElement* escape = element(list, "Escape");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(escape, nullptr);
    EXPECT_EQ(read(a), 0);
    // X key codes here are the kernel's plus 8: A is 30 + 8 = 38, Escape 1 + 8 = 9. The elements
    // carry Mac key codes instead, where A is 0.
    key(38, true); // the A key
    EXPECT_EQ(read(a), 1);
    EXPECT_EQ(read(element(list, "A", 1)), 1) << "every element of the key reads it";
    EXPECT_EQ(read(escape), 0);
    key(38, false);
    EXPECT_EQ(read(a), 0);
    key(9, true);
    EXPECT_EQ(read(escape), 1);
    key(9, false);
    keyboard->unlock();
}

TEST_F(X11InputTest, ModifierKeysSetTheirBits)
{
    auto input = engine();
    struct Case
    {
        // Pressed together, in this order, before the status is read.
        std::vector<unsigned> keys;
        unsigned long status;
    };
    // Left and right keys of a pair give the same bit. Control (37, 105) reads as Command, Alt
    // (64, 108) as Option and Super (133, 134) as Control, so the names do not match the key caps.
    // Two held keys combine their bits, and a letter (38) gives none.
    const Case cases[] = {
        {{37}, pxkey_Command},       {{105}, pxkey_Command},       {{50}, pxkey_Shift},  {{62}, pxkey_Shift},
        {{64}, pxkey_Option},        {{108}, pxkey_Option},        {{133}, pxkey_Control}, {{134}, pxkey_Control},
        {{37, 50}, pxkey_Command | pxkey_Shift}, {{38}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keys.front());
        for (unsigned k : c.keys)
            key(k, true);
        EXPECT_EQ(input->get_command_keys_status(), c.status);
        for (unsigned k : c.keys)
            key(k, false);
        // Back to zero before the next case; a key left down would add its bit to every later
        // status.
        EXPECT_EQ(input->get_command_keys_status(), 0u);
    }
}

TEST_F(X11InputTest, PointerMovesAndButtonsShow)
{
    auto input = engine();
    // Screen -1 is the one the pointer is on, and the coordinates are absolute. There is only a
    // sync and no sleep in this test, so the mouse calls have to see a change at once, unlike the
    // aged key snapshot.
    XTestFakeMotionEvent(control, -1, 123, 45, 0);
    XSync(control, False);
    short x = 0, y = 0;
    input->get_sysmouse_position(x, y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);
    // The offset applies to get_mouse_position: 123 - 3 = 120. The system position above was read
    // without it.
    input->mouse_offset_x = -3;
    input->get_mouse_position(x, y);
    EXPECT_EQ(x, 120);
    EXPECT_FALSE(input->mouse_down());
    XTestFakeButtonEvent(control, 1, True, 0);
    XSync(control, False);
    EXPECT_TRUE(input->mouse_down());
    // Both events are handled before the next read, which therefore finds button 3 as the one
    // button down.
    XTestFakeButtonEvent(control, 1, False, 0);
    XTestFakeButtonEvent(control, 3, True, 0);
    XSync(control, False);
    EXPECT_FALSE(input->mouse_down()) << "only the first button counts";
    XTestFakeButtonEvent(control, 3, False, 0);
    XSync(control, False);
}

TEST_F(X11InputTest, KeysTranslateWithTheCurrentLayout)
{
    {
        // The scope ends this engine before the keymap changes; the German checks use one made
        // afterwards.
        auto input = engine();
        auto* keyboard = static_cast<PexaMacHID_Keyboard*>(input->devices.front());
        PexaHIDElementList* list = keyboard->lock();
        PexaHIDElement* a = element(list, "a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->key_code, 0);
        EXPECT_EQ(a->value, uint32_t('a'));
        ASSERT_NE(element(list, "A", 1), nullptr);
        // The shifted element points back to the plain element of the same key.
        EXPECT_EQ(element(list, "A", 1)->alias, a);
        EXPECT_NE(element(list, "Space"), nullptr);
        size_t option_letters = 0;
        // Adds 1 for each element on the A key (code 0) that carries the Option bit, 8.
        for (auto& e : *list)
            option_letters += (e->modifiers & 8) != 0 && e->key_code == 0;
        EXPECT_EQ(option_letters, 0u) << "US letters have no third shift level";
        // Looked up without modifiers: on a US layout the star of the number row needs Shift,
        // which leaves the keypad's.
        ASSERT_NE(element(list, "*"), nullptr);
        EXPECT_EQ(element(list, "*")->key_code, 67) << "the keypad star";
        keyboard->unlock();
    }
    // A German keyboard: Y and Z change places; AltGr types @ on Q.
    ASSERT_TRUE(loadGermanKeymap());

    auto input = engine();
    auto* keyboard = static_cast<PexaMacHID_Keyboard*>(input->devices.front());
    PexaHIDElementList* list = keyboard->lock();
    struct Case
    {
        const char* name;
        int32_t modifiers;
        int key_code;
    };
    // Modifier 1 is Shift and 8 is Option. Key codes name positions, not letters: 6 is where a US
    // keyboard has Z and 16 where it has Y, so German y is found at 6 and z at 16. Code 12 is the
    // Q key, which gives @ with AltGr.
    const Case cases[] = {{"y", 0, 6}, {"z", 0, 16}, {"Z", 1, 16}, {"@", 8, 12}, {"\xE2\x82\xAC", 8, 14}};
    for (const Case& c : cases)
    {
        PexaHIDElement* e = element(list, c.name, c.modifiers);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->key_code, c.key_code) << c.name;
    }
    // The value is the character typed, not the key's code.
    EXPECT_EQ(element(list, "@", 8)->value, uint32_t('@'));
    key(108, true); // AltGr
    EXPECT_EQ(input->get_command_keys_status(), pxkey_Option) << "AltGr is Option";
    key(108, false);
    keyboard->unlock();
}

TEST_F(X11InputTest, TheLayoutIdentityChangesWithTheKeymap)
{
    auto input = engine();
    // The value itself is not checked beyond being nonzero, since zero is what a source without a
    // display reports; what counts is that it is steady and differs after the change.
    const uint32_t before = input->get_keyboard_layout();
    EXPECT_NE(before, 0u);
    EXPECT_EQ(input->get_keyboard_layout(), before) << "steady while nothing changes";
    ASSERT_TRUE(loadGermanKeymap());
    EXPECT_NE(input->get_keyboard_layout(), before) << "another keymap";
    const uint32_t after = input->get_keyboard_layout();
    EXPECT_EQ(input->get_keyboard_layout(), after);
}

// The engine over a source without a display is covered with a source of plain values; here the
// source itself: one line, and nothing down, typed or moved.
TEST(X11KeyboardSource, WithoutADisplayNothingIsDown)
{
    // Capturing starts before the constructor, which is where the failed connection is logged.
    testing::internal::CaptureStderr();
    VexaloX11KeyboardSource source(":65000");
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(source.has_display());
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    uint8_t keys[16];
    // Filled with ones so that all zeros afterwards prove get_keys cleared all 16 bytes and did
    // not just return early. The mouse position below starts at 1 for the same reason.
    std::fill(std::begin(keys), std::end(keys), 0xFF);
    source.get_keys(keys);
    EXPECT_TRUE(std::all_of(std::begin(keys), std::end(keys), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(source.translate_key(0, 0), 0u);
    int x = 1, y = 1;
    source.get_mouse_position(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_FALSE(source.mouse_button_down());
    EXPECT_EQ(source.keyboard_layout(), 0u);
}

// A display that vanishes under a source (its server ends) leaves the source reading nothing,
// with one line, instead of ending the process from the thread that read it.
TEST(X11KeyboardSource, AVanishedDisplayLeavesNothingDown)
{
    // A server of its own, since this test ends it and the suite's has to go on.
    PrivateXServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    VexaloX11KeyboardSource source(server.name().c_str());
    ASSERT_TRUE(source.has_display());
    Display* control = XOpenDisplay(server.name().c_str());
    ASSERT_NE(control, nullptr);
    XTestFakeKeyEvent(control, 38, True, 0); // the A key, held while the server ends
    XSync(control, False);
    uint8_t keys[16];
    source.get_keys(keys);
    // The held key is seen while the server lives, so the zeros read later come from the loss and
    // not from an idle keyboard.
    EXPECT_FALSE(std::all_of(std::begin(keys), std::end(keys), [](uint8_t b) { return b == 0; }));
    // Closed before the server ends: this connection is the test's own, and Xlib's usual answer to
    // a broken one is to exit the process.
    XCloseDisplay(control);

    testing::internal::CaptureStderr();
    server.end();
    std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the last snapshot ages
    std::fill(std::begin(keys), std::end(keys), 0xFF);
    // The first call to meet the broken connection. The ones after it have to answer without
    // logging again, as the whole captured text is compared with a single line.
    source.get_keys(keys);
    EXPECT_TRUE(std::all_of(std::begin(keys), std::end(keys), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(source.translate_key(0, 0), 0u);
    EXPECT_FALSE(source.mouse_button_down());
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged, "X display \"" + server.name() + "\": the connection broke\n");
}

TEST_F(X11InputTest, TheFactoryMakesXInputEngines)
{
    // Set before the engine is made, since no display name is passed to the factory and the source
    // has to find the private server through the environment.
    setenv("DISPLAY", server->name().c_str(), 1);
    VexaloX11KeyboardSource::install();
    PexaEngineFactory* factory = PexaEngineFactory::get_factory();
    // The factory returns a bare pointer that the caller owns.
    std::unique_ptr<PexaEngine> made(factory->create_input_engine(1, nullptr));
    auto* input = dynamic_cast<PexaMacInputEngine*>(made.get());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->devices.size(), 1u);
    auto* source = dynamic_cast<VexaloX11KeyboardSource*>(input->source.get());
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->has_display());
    // Kind 1 gives an input engine; kind 2 gives none.
    EXPECT_EQ(factory->create_input_engine(2, nullptr), nullptr);
    // The factory is shared by the process, so the maker is cleared for whatever runs later.
    factory->input_maker = nullptr;
}
