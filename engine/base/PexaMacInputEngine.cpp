/*
 * Reads the keys and the mouse through a keyboard source and presents the keyboard as one lockable
 * device. Key state arrives as a 16-byte snapshot, from which `snapshot_bit` picks single keys for
 * both the modifier status and the elements. Locking the device builds its elements from two fixed
 * tables and the source's translation; each element then asks the engine for live state when it is
 * read. Element pointers are valid only from the first lock to the unlock that balances it.
 */
#include "PexaMacInputEngine.h"

#include <algorithm>

namespace {

struct KeyName {
  uint32_t number;
  const char* name;
  uint8_t code;
};

// Special keys in the order they are built: 1, 2, 3, 5 to 10, 4, then 11 to 36.
const KeyName special_keys[] = {
    {1, "Escape", 53},       {2, "Backspace", 51},   {3, "Return", 36},       {5, "Enter", 76},
    {6, "Left Arrow", 123},  {7, "Right Arrow", 124}, {8, "Top Arrow", 126},  {9, "Bottom Arrow", 125},
    {10, "Tab", 48},         {4, "Delete", 117},     {11, "F1", 122},         {12, "F2", 120},
    {13, "F3", 99},          {14, "F4", 118},        {15, "F5", 96},          {16, "F6", 97},
    {17, "F7", 98},          {18, "F8", 100},        {19, "F9", 101},         {20, "F10", 109},
    {21, "F11", 103},        {22, "F12", 111},       {23, "F13", 105},        {24, "F14", 107},
    {25, "F15", 113},        {26, "Keypad 0", 82},   {27, "Keypad 1", 83},    {28, "Keypad 2", 84},
    {29, "Keypad 3", 85},    {30, "Keypad 4", 86},   {31, "Keypad 5", 87},    {32, "Keypad 6", 88},
    {33, "Keypad 7", 89},    {34, "Keypad 8", 91},   {35, "Keypad 9", 92},    {36, "Keypad Dot", 65},
};

const KeyName command_keys[] = {
    {pxkey_Shift, "Shift", pxkc_Shift},
    {pxkey_Command, "Command", pxkc_Command},
    {pxkey_Control, "Control", pxkc_Control},
    {pxkey_Option, "Alt", pxkc_Option},
};

// Modifier states of the character keys: none, Shift, Option, Shift and Option.
const int32_t modifier_states[] = {0, 1, 8, 9};

bool is_special_key(uint8_t code) {
  return std::any_of(std::begin(special_keys), std::end(special_keys), [code](const KeyName& k) { return k.code == code; });
}

// Command, code 55, is bit 7 of byte 6. The range test comes first, so codes from 128 up count as
// not down instead of indexing past the 16 bytes.
bool snapshot_bit(const uint8_t keys[16], uint8_t code) { return code < 128 && ((keys[code >> 3] >> (code & 7)) & 1) != 0; }

}  // namespace

// The range of the code point sets the sequence length, and its bits are spread over a lead byte
// and six-bit trailing bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
std::string pexa_key_character_utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Surrogates are halves of UTF-16 pairs and have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) return s;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// ---- PexaMacInputEngine ----

PexaMacInputEngine::PexaMacInputEngine(PexaWindow* window, bool skip_devices, pxt_EngineID id,
                                       std::shared_ptr<PexaKeyboardSource> keyboard_source)
    : PexaInputEngine(window, id), source(std::move(keyboard_source)) {
  // During construction a virtual call would not reach a subclass's override, so a subclass with
  // its own `init_hid` has to pass `skip_devices` and call it afterwards.
  if (!skip_devices) PexaMacInputEngine::init_hid();
}

bool PexaMacInputEngine::mouse_down() { return source && source->mouse_button_down(); }

void PexaMacInputEngine::get_sysmouse_position(short& x, short& y) {
  int gx = 0;
  int gy = 0;
  if (source) source->get_mouse_position(gx, gy);
  x = static_cast<short>(std::clamp(gx, -32768, 32767));
  y = static_cast<short>(std::clamp(gy, -32768, 32767));
}

uint32_t PexaMacInputEngine::get_keyboard_layout() { return source ? source->keyboard_layout() : 0; }

unsigned long PexaMacInputEngine::get_command_keys_status() {
  // The zeroed snapshot stands for no key down when there is no source. One snapshot serves all
  // the modifiers, so the bits of the result belong to the same moment.
  uint8_t keys[16] = {};
  if (source) source->get_keys(keys);
  unsigned long status = 0;
  for (const KeyName& key : command_keys)
    if (snapshot_bit(keys, key.code)) status |= key.number;
  return status;
}

bool PexaMacInputEngine::key_down(uint8_t key_code) {
  uint8_t keys[16] = {};
  if (source) source->get_keys(keys);
  return snapshot_bit(keys, key_code);
}

void PexaMacInputEngine::init_hid() {
  // The old devices are deleted here, so pointers to them or to their elements must not be kept
  // across this call.
  delete_devices();
  devices.push_back(new PexaMacHID_Keyboard(this));
}

// ---- PexaMacHID_Keyboard ----

PexaMacHID_Keyboard::PexaMacHID_Keyboard(PexaMacInputEngine* owner) : PexaHumanInterfaceDevice(owner, pxhid_Keyboard) {
  name = "Apple Keyboard";
  category = "Keyboard";
}

PexaMacHID_Keyboard::~PexaMacHID_Keyboard() = default;

// The downcast holds because the constructor takes only a `PexaMacInputEngine`; `engine` must not
// be pointed at another kind of engine later.
PexaMacInputEngine* PexaMacHID_Keyboard::input_engine() const { return static_cast<PexaMacInputEngine*>(engine); }

PexaHIDElementList* PexaMacHID_Keyboard::lock() {
  // Nested locks return the list already built. A new keyboard layout therefore shows only once
  // the count has fallen to 0 and the device is locked again.
  if (lock_count++ == 0) build_elements();
  return elements.get();
}

void PexaMacHID_Keyboard::unlock() {
  // An unlock without a lock leaves the count at 0; a negative count would keep the next lock from
  // building the elements.
  if (lock_count <= 0) {
    lock_count = 0;
    return;
  }
  if (--lock_count == 0) elements.reset();
}

void PexaMacHID_Keyboard::build_elements() {
  elements = std::make_unique<PexaHIDElementList>();
  PexaHIDElement* first_of_code[128] = {};
  auto add = [this, &first_of_code](int32_t kind, std::string element_name, uint32_t value, uint8_t code,
                                    int32_t modifiers) {
    auto element = std::make_unique<PexaMacHIDElement_Key>(this, kind, std::move(element_name), value, code, modifiers);
    // The first element added for a key code is the alias of the later ones, so the order of
    // adding matters: if a key types "a" plain and "A" with Shift, the "A" element points to the
    // "a" element. The raw pointers stay valid while the list grows, because only the
    // `unique_ptr`s move.
    PexaHIDElement*& first = first_of_code[code & 127];
    if (first)
      element->alias = first;
    else
      first = element.get();
    elements->push_back(std::move(element));
  };
  for (const KeyName& key : special_keys) add(pxhide_SpecialKey, key.name, key.number, key.code, 0);
  for (const KeyName& key : command_keys) add(pxhide_CommandKey, key.name, key.number, key.code, 0);
  PexaKeyboardSource* source = input_engine()->source.get();
  if (!source) return;
  for (int32_t modifiers : modifier_states) {
    for (uint8_t code = 0; code < 128; ++code) {
      // These codes already have an element from the table, so a character translated for them
      // adds no second one.
      if (is_special_key(code)) continue;
      const uint32_t c = source->translate_key(code, modifiers);
      if (c == 0) continue;
      add(pxhide_CharacterKey, c == ' ' ? std::string("Space") : pexa_key_character_utf8(c), c, code, modifiers);
    }
  }
}

// ---- PexaMacHIDElement_Key ----

PexaMacHIDElement_Key::PexaMacHIDElement_Key(PexaMacHID_Keyboard* keyboard, int32_t element_kind,
                                             std::string element_name, uint32_t element_value, uint8_t code,
                                             int32_t modifier_state)
    : PexaHIDElement(keyboard, element_kind) {
  name = std::move(element_name);
  value = element_value;
  key_code = code;
  modifiers = modifier_state;
}

void PexaMacHIDElement_Key::read_data(PexaHIDElementData& data) {
  // Each read takes a fresh snapshot, so elements read one after another may show different
  // moments. The element's `modifiers` play no part: "a" and "A" on one key both read 1 while it
  // is down.
  data.value = static_cast<PexaMacHID_Keyboard*>(device)->input_engine()->key_down(key_code) ? 1 : 0;
}
