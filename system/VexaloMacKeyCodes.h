// Mac virtual key codes, the key identities of the engine, the documents and their scripts,
// and the X key codes of the same physical keys. X servers with the evdev key code set (Xorg
// and Xvfb) give every key its Linux input code plus 8, which is what this table holds.
//
// The modifiers follow the platform map: Command is a Ctrl key, Control a Super (Meta) key,
// Option an Alt key. Each Mac key has one X key; the left-hand Command, Shift, Option and
// Control also count the right-hand key of their kind as a second one, AltGr (right Alt)
// counting as Option. A plain header: nothing here needs Xlib.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <linux/input-event-codes.h>

struct VexaloMacXKey
{
    uint8_t mac;     // Mac virtual key code, 0 .. 127
    uint8_t x;       // its X key code
    uint8_t x_also;  // a second X key read as the same Mac key, 0 if none
};

namespace vexalo_keys_detail
{
constexpr uint8_t x(int linux_code)
{
    return static_cast<uint8_t>(linux_code + 8);
}

inline constexpr VexaloMacXKey table[] = {
    // clang-format off
    {0x00, x(KEY_A), 0},           {0x01, x(KEY_S), 0},
    {0x02, x(KEY_D), 0},           {0x03, x(KEY_F), 0},
    {0x04, x(KEY_H), 0},           {0x05, x(KEY_G), 0},
    {0x06, x(KEY_Z), 0},           {0x07, x(KEY_X), 0},
    {0x08, x(KEY_C), 0},           {0x09, x(KEY_V), 0},
    {0x0A, x(KEY_102ND), 0},       {0x0B, x(KEY_B), 0},
    {0x0C, x(KEY_Q), 0},           {0x0D, x(KEY_W), 0},
    {0x0E, x(KEY_E), 0},           {0x0F, x(KEY_R), 0},
    {0x10, x(KEY_Y), 0},           {0x11, x(KEY_T), 0},
    {0x12, x(KEY_1), 0},           {0x13, x(KEY_2), 0},
    {0x14, x(KEY_3), 0},           {0x15, x(KEY_4), 0},
    {0x16, x(KEY_6), 0},           {0x17, x(KEY_5), 0},
    {0x18, x(KEY_EQUAL), 0},       {0x19, x(KEY_9), 0},
    {0x1A, x(KEY_7), 0},           {0x1B, x(KEY_MINUS), 0},
    {0x1C, x(KEY_8), 0},           {0x1D, x(KEY_0), 0},
    {0x1E, x(KEY_RIGHTBRACE), 0},  {0x1F, x(KEY_O), 0},
    {0x20, x(KEY_U), 0},           {0x21, x(KEY_LEFTBRACE), 0},
    {0x22, x(KEY_I), 0},           {0x23, x(KEY_P), 0},
    {0x24, x(KEY_ENTER), 0},       {0x25, x(KEY_L), 0},
    {0x26, x(KEY_J), 0},           {0x27, x(KEY_APOSTROPHE), 0},
    {0x28, x(KEY_K), 0},           {0x29, x(KEY_SEMICOLON), 0},
    {0x2A, x(KEY_BACKSLASH), 0},   {0x2B, x(KEY_COMMA), 0},
    {0x2C, x(KEY_SLASH), 0},       {0x2D, x(KEY_N), 0},
    {0x2E, x(KEY_M), 0},           {0x2F, x(KEY_DOT), 0},
    {0x30, x(KEY_TAB), 0},         {0x31, x(KEY_SPACE), 0},
    {0x32, x(KEY_GRAVE), 0},       {0x33, x(KEY_BACKSPACE), 0},
    {0x35, x(KEY_ESC), 0},
    // Right Command, Command, Shift, Caps Lock, Option, Control.
    {0x36, x(KEY_RIGHTCTRL), 0},
    {0x37, x(KEY_LEFTCTRL), x(KEY_RIGHTCTRL)},
    {0x38, x(KEY_LEFTSHIFT), x(KEY_RIGHTSHIFT)},
    {0x39, x(KEY_CAPSLOCK), 0},
    {0x3A, x(KEY_LEFTALT), x(KEY_RIGHTALT)},
    {0x3B, x(KEY_LEFTMETA), x(KEY_RIGHTMETA)},
    // Right Shift, right Option, right Control.
    {0x3C, x(KEY_RIGHTSHIFT), 0},  {0x3D, x(KEY_RIGHTALT), 0},
    {0x3E, x(KEY_RIGHTMETA), 0},
    {0x40, x(KEY_F17), 0},         {0x41, x(KEY_KPDOT), 0},
    {0x43, x(KEY_KPASTERISK), 0},  {0x45, x(KEY_KPPLUS), 0},
    // Keypad Clear sits where a PC keyboard has Num Lock.
    {0x47, x(KEY_NUMLOCK), 0},
    {0x48, x(KEY_VOLUMEUP), 0},    {0x49, x(KEY_VOLUMEDOWN), 0},
    {0x4A, x(KEY_MUTE), 0},        {0x4B, x(KEY_KPSLASH), 0},
    {0x4C, x(KEY_KPENTER), 0},     {0x4E, x(KEY_KPMINUS), 0},
    {0x4F, x(KEY_F18), 0},         {0x50, x(KEY_F19), 0},
    {0x51, x(KEY_KPEQUAL), 0},     {0x52, x(KEY_KP0), 0},
    {0x53, x(KEY_KP1), 0},         {0x54, x(KEY_KP2), 0},
    {0x55, x(KEY_KP3), 0},         {0x56, x(KEY_KP4), 0},
    {0x57, x(KEY_KP5), 0},         {0x58, x(KEY_KP6), 0},
    {0x59, x(KEY_KP7), 0},         {0x5A, x(KEY_F20), 0},
    {0x5B, x(KEY_KP8), 0},         {0x5C, x(KEY_KP9), 0},
    // Yen, underscore (Ro) and keypad comma of Japanese keyboards.
    {0x5D, x(KEY_YEN), 0},         {0x5E, x(KEY_RO), 0},
    {0x5F, x(KEY_KPJPCOMMA), 0},
    {0x60, x(KEY_F5), 0},          {0x61, x(KEY_F6), 0},
    {0x62, x(KEY_F7), 0},          {0x63, x(KEY_F3), 0},
    {0x64, x(KEY_F8), 0},          {0x65, x(KEY_F9), 0},
    // Eisu and Kana, left and right of the space bar, where a Japanese PC keyboard has
    // Muhenkan and Henkan.
    {0x66, x(KEY_MUHENKAN), 0},       {0x67, x(KEY_F11), 0},
    {0x68, x(KEY_HENKAN), 0},        {0x69, x(KEY_F13), 0},
    {0x6A, x(KEY_F16), 0},         {0x6B, x(KEY_F14), 0},
    {0x6D, x(KEY_F10), 0},         {0x6E, x(KEY_COMPOSE), 0},
    {0x6F, x(KEY_F12), 0},         {0x71, x(KEY_F15), 0},
    // Help sits where a PC keyboard has Insert; 0x75 is the forward Delete.
    {0x72, x(KEY_INSERT), 0},      {0x73, x(KEY_HOME), 0},
    {0x74, x(KEY_PAGEUP), 0},      {0x75, x(KEY_DELETE), 0},
    {0x76, x(KEY_F4), 0},          {0x77, x(KEY_END), 0},
    {0x78, x(KEY_F2), 0},          {0x79, x(KEY_PAGEDOWN), 0},
    {0x7A, x(KEY_F1), 0},          {0x7B, x(KEY_LEFT), 0},
    {0x7C, x(KEY_RIGHT), 0},       {0x7D, x(KEY_DOWN), 0},
    {0x7E, x(KEY_UP), 0},
    // clang-format on
};
} // namespace vexalo_keys_detail

// Every Mac key code that has an X key, in Mac key code order. The Mac codes without one:
// 0x34, 0x3F (fn), 0x42, 0x44, 0x46, 0x4D, 0x6C, 0x70 and 0x7F.
inline constexpr const auto& vexalo_mac_x_keys = vexalo_keys_detail::table;

namespace vexalo_keys_detail
{
// Entry index + 1 by Mac key code (0: no X key).
constexpr std::array<uint8_t, 128> mac_index()
{
    std::array<uint8_t, 128> index{};
    for (std::size_t i = 0; i < std::size(vexalo_mac_x_keys); ++i)
        index[vexalo_mac_x_keys[i].mac] = static_cast<uint8_t>(i + 1);
    return index;
}

// Mac key code + 1 by X key code, from each key's own (first) X key (0: no Mac key).
constexpr std::array<uint8_t, 256> x_index()
{
    std::array<uint8_t, 256> index{};
    for (const VexaloMacXKey& key : vexalo_mac_x_keys)
        index[key.x] = static_cast<uint8_t>(key.mac + 1);
    return index;
}

inline constexpr std::array<uint8_t, 128> by_mac = mac_index();
inline constexpr std::array<uint8_t, 256> by_x = x_index();
} // namespace vexalo_keys_detail

// The table entry of a Mac key code; null when the key has no X key or the code is outside 0 .. 127.
constexpr const VexaloMacXKey* vexalo_mac_x_key(int mac_key)
{
    if (mac_key < 0 || mac_key > 127 || vexalo_keys_detail::by_mac[mac_key] == 0)
        return nullptr;
    return &vexalo_mac_x_keys[vexalo_keys_detail::by_mac[mac_key] - 1];
}

// The X key code of a Mac key code (0 when none).
constexpr int vexalo_x_keycode(int mac_key)
{
    const VexaloMacXKey* key = vexalo_mac_x_key(mac_key);
    return key != nullptr ? key->x : 0;
}

// The Mac key code of an X key code (-1 when none). A right-hand modifier gives its own
// right-hand Mac code (right Ctrl gives 0x36, not Command's 0x37).
constexpr int vexalo_mac_keycode(int x_key)
{
    if (x_key < 0 || x_key > 255)
        return -1;
    return vexalo_keys_detail::by_x[x_key] - 1;
}

// Whether a Mac key is down in a key map of the X server (32 bytes, bit k of byte k / 8 for X
// key code k, as XQueryKeymap fills it): its X key or its second X key is down.
constexpr bool vexalo_mac_key_down(const uint8_t x_map[32], int mac_key)
{
    const VexaloMacXKey* key = vexalo_mac_x_key(mac_key);
    if (key == nullptr)
        return false;
    auto down = [x_map](int x_key) { return x_key != 0 && ((x_map[x_key >> 3] >> (x_key & 7)) & 1) != 0; };
    return down(key->x) || down(key->x_also);
}

// Turns a key map of the X server (32 bytes, bit k of byte k / 8 for X key code k, as
// XQueryKeymap fills it) into the Mac key map (16 bytes, bit k of byte k / 8 for Mac key code
// k): a Mac key is down when its X key or its second X key is.
inline void vexalo_mac_keymap_from_x(const uint8_t x_map[32], uint8_t mac_map[16])
{
    for (int i = 0; i < 16; ++i)
        mac_map[i] = 0;
    for (const VexaloMacXKey& key : vexalo_mac_x_keys)
        if (vexalo_mac_key_down(x_map, key.mac))
            mac_map[key.mac >> 3] = static_cast<uint8_t>(mac_map[key.mac >> 3] | (1u << (key.mac & 7)));
}
