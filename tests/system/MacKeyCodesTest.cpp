#include "VexaloMacKeyCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>

// The engine's special, command and sample character keys against the X key codes an
// evdev keyboard gives them (as Xorg and Xvfb report them).
TEST(MacKeyCodes, KeysOfTheKeyboardDeviceHaveTheirXKeys)
{
    struct Case
    {
        int mac;
        int x;
        int x_also;
    };
    const Case cases[] = {
        {53, 9, 0},     // Escape
        {51, 22, 0},    // Backspace
        {36, 36, 0},    // Return
        {117, 119, 0},  // forward Delete
        {76, 104, 0},   // Enter (keypad)
        {123, 113, 0},  // Left Arrow
        {124, 114, 0},  // Right Arrow
        {126, 111, 0},  // Top Arrow
        {125, 116, 0},  // Bottom Arrow
        {48, 23, 0},    // Tab
        {122, 67, 0},   // F1
        {120, 68, 0},   // F2
        {99, 69, 0},    // F3
        {118, 70, 0},   // F4
        {96, 71, 0},    // F5
        {109, 76, 0},   // F10
        {103, 95, 0},   // F11
        {111, 96, 0},   // F12
        {105, 191, 0},  // F13
        {113, 193, 0},  // F15
        {82, 90, 0},    // Keypad 0
        {83, 87, 0},    // Keypad 1
        {91, 80, 0},    // Keypad 8
        {92, 81, 0},    // Keypad 9
        {65, 91, 0},    // Keypad Dot
        {56, 50, 62},   // Shift: either Shift key
        {55, 37, 105},  // Command: either Ctrl key
        {59, 133, 134}, // Control: either Super key
        {58, 64, 108},  // Option: Alt or AltGr
        {0, 38, 0},     // A
        {12, 24, 0},    // Q
        {49, 65, 0},    // Space
        {50, 49, 0},    // grave, left of 1
        {10, 94, 0},    // the ISO key beside left Shift
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mac);
        EXPECT_EQ(vexalo_x_keycode(c.mac), c.x);
        const VexaloMacXKey* key = vexalo_mac_x_key(c.mac);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->x_also, c.x_also);
    }
}

TEST(MacKeyCodes, EachXKeyLeadsBackToOneMacKey)
{
    std::set<int> macs;
    std::set<int> xs;
    for (const VexaloMacXKey& key : vexalo_mac_x_keys)
    {
        EXPECT_LT(key.mac, 128);
        EXPECT_TRUE(macs.insert(key.mac).second) << "Mac key " << int(key.mac) << " twice";
        EXPECT_TRUE(xs.insert(key.x).second) << "X key " << int(key.x) << " twice";
        EXPECT_EQ(vexalo_mac_keycode(key.x), key.mac);
    }
    // Right-hand modifiers give their own Mac codes.
    EXPECT_EQ(vexalo_mac_keycode(105), 0x36);
    EXPECT_EQ(vexalo_mac_keycode(108), 0x3D);
    EXPECT_EQ(vexalo_mac_keycode(62), 0x3C);
}

TEST(MacKeyCodes, CodesWithoutAKeyAreRefused)
{
    const int no_x_key[] = {-1, 0x34, 0x3F, 0x7F, 128, 1000};
    for (int mac : no_x_key)
    {
        EXPECT_EQ(vexalo_x_keycode(mac), 0) << mac;
        EXPECT_EQ(vexalo_mac_x_key(mac), nullptr) << mac;
    }
    const int no_mac_key[] = {-1, 0, 8, 255, 256};
    for (int x : no_mac_key)
        EXPECT_EQ(vexalo_mac_keycode(x), -1) << x;
}

TEST(MacKeyCodes, XKeyMapBecomesTheMacKeyMap)
{
    uint8_t x_map[32] = {};
    auto press = [&x_map](int x) { x_map[x / 8] = static_cast<uint8_t>(x_map[x / 8] | (1 << (x % 8))); };
    press(38);  // A
    press(105); // right Ctrl
    press(108); // AltGr
    press(8);   // no key
    uint8_t mac_map[16];
    std::fill(std::begin(mac_map), std::end(mac_map), 0xFF);
    vexalo_mac_keymap_from_x(x_map, mac_map);
    std::set<int> down;
    for (int k = 0; k < 128; ++k)
        if ((mac_map[k / 8] >> (k % 8)) & 1)
            down.insert(k);
    // A, right Command and Command, right Option and Option.
    EXPECT_EQ(down, (std::set<int>{0x00, 0x36, 0x37, 0x3A, 0x3D}));
    EXPECT_TRUE(vexalo_mac_key_down(x_map, 0x37)) << "right Ctrl counts as Command";
    EXPECT_FALSE(vexalo_mac_key_down(x_map, 0x38));
    EXPECT_FALSE(vexalo_mac_key_down(x_map, 0x3F)) << "fn has no X key";
}
