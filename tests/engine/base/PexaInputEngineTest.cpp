/*
 * Checks the input engine and its keyboard device against a fake key and mouse source, so no real
 * hardware is read. Tests set plain fields on the source and read them back through the engine.
 * The keyboard's element list exists only between lock and unlock, so pointers taken from it end
 * with the last unlock. The final tests cover the base engine, which has no source, and an effect
 * type's ownership of its effects.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PexaInputEngine.h"
#include "PexaMacInputEngine.h"

namespace {

// A keyboard and mouse made of plain values.
class FakeSource : public PexaKeyboardSource {
public:
  // Key `code` is bit code % 8 of byte code / 8, so 56 is bit 0 of byte 7. Codes must lie in 0 to
  // 127 to stay inside the array. The counter shows how often the engine asked.
  void get_keys(uint8_t keys[16]) override {
    ++snapshots;
    for (int i = 0; i < 16; ++i) keys[i] = 0;
    for (int code : down) keys[code / 8] = static_cast<uint8_t>(keys[code / 8] | (1 << (code % 8)));
  }
  // Returns 0 when the key types nothing in that modifier state.
  uint32_t translate_key(uint8_t code, int32_t modifiers) override {
    auto it = layout.find({code, modifiers});
    return it == layout.end() ? 0 : it->second;
  }
  void get_mouse_position(int& x, int& y) override {
    x = mouse_x;
    y = mouse_y;
  }
  bool mouse_button_down() override { return button; }

  std::vector<int> down;
  std::map<std::pair<int, int>, uint32_t> layout;
  int mouse_x = 0;
  int mouse_y = 0;
  bool button = false;
  int snapshots = 0;
};

// Key code 0 types a, A, å, Å; the space bar a space in every state; Escape (a special key)
// would type ESC but is never asked.
std::shared_ptr<FakeSource> small_layout() {
  auto source = std::make_shared<FakeSource>();
  // The second number is the modifier state: 1 for Shift, 8 for Alt, 9 for both. Key 12 has
  // entries for 8 and 9 only, so its first character comes from a state other than the plain one.
  source->layout = {{{0, 0}, 'a'},     {{0, 1}, 'A'},     {{0, 8}, 0xE5},    {{0, 9}, 0xC5},
                    {{49, 0}, ' '},    {{49, 1}, ' '},    {{49, 8}, ' '},    {{49, 9}, ' '},
                    {{53, 0}, 0x1B},   {{12, 8}, 0x40},   {{12, 9}, 0x3A9}};
  return source;
}

// For characters `value` is the code point and `modifiers` the state that types it; for command
// keys `value` is the key's bit in the status word.
struct Expected {
  int32_t kind;
  const char* name;
  uint32_t value;
  int code;
  int32_t modifiers;
};

// The device list must already be built: on an empty one the expectation only records a failure,
// and front() would still run.
PexaMacHID_Keyboard* keyboard_of(PexaMacInputEngine& engine) {
  EXPECT_EQ(engine.devices.size(), 1u);
  return static_cast<PexaMacHID_Keyboard*>(engine.devices.front());
}

}  // namespace

TEST(PexaMacInputEngine, KeyboardIsTheOneDevice) {
  PexaMacInputEngine engine(nullptr, false, 1, small_layout());
  PexaMacHID_Keyboard* keyboard = keyboard_of(engine);
  EXPECT_EQ(keyboard->kind, pxhid_Keyboard);
  EXPECT_EQ(keyboard->name, "Apple Keyboard");
  EXPECT_EQ(keyboard->category, "Keyboard");
  EXPECT_EQ(keyboard->elements, nullptr) << "no elements before the first lock";

  // With true as second argument the constructor leaves the device list empty until init_hid fills
  // it.
  PexaMacInputEngine bare(nullptr, true, 1, small_layout());
  EXPECT_TRUE(bare.devices.empty());
  bare.init_hid();
  bare.init_hid();
  EXPECT_EQ(bare.devices.size(), 1u) << "init_hid replaces the device list";
}

TEST(PexaMacInputEngine, ElementsAreBuiltInTheirOrder) {
  PexaMacInputEngine engine(nullptr, false, 1, small_layout());
  PexaHIDElementList* list = keyboard_of(engine)->lock();
  ASSERT_NE(list, nullptr);
  // The order does not follow the values: Delete has value 4 but comes tenth. Escape appears only
  // as a special key, although the layout gives code 53 a character.
  const Expected expected[] = {
      {6, "Escape", 1, 53, 0},        {6, "Backspace", 2, 51, 0},     {6, "Return", 3, 36, 0},
      {6, "Enter", 5, 76, 0},         {6, "Left Arrow", 6, 123, 0},   {6, "Right Arrow", 7, 124, 0},
      {6, "Top Arrow", 8, 126, 0},    {6, "Bottom Arrow", 9, 125, 0}, {6, "Tab", 10, 48, 0},
      {6, "Delete", 4, 117, 0},       {6, "F1", 11, 122, 0},          {6, "F2", 12, 120, 0},
      {6, "F3", 13, 99, 0},           {6, "F4", 14, 118, 0},          {6, "F5", 15, 96, 0},
      {6, "F6", 16, 97, 0},           {6, "F7", 17, 98, 0},           {6, "F8", 18, 100, 0},
      {6, "F9", 19, 101, 0},          {6, "F10", 20, 109, 0},         {6, "F11", 21, 103, 0},
      {6, "F12", 22, 111, 0},         {6, "F13", 23, 105, 0},         {6, "F14", 24, 107, 0},
      {6, "F15", 25, 113, 0},         {6, "Keypad 0", 26, 82, 0},     {6, "Keypad 1", 27, 83, 0},
      {6, "Keypad 2", 28, 84, 0},     {6, "Keypad 3", 29, 85, 0},     {6, "Keypad 4", 30, 86, 0},
      {6, "Keypad 5", 31, 87, 0},     {6, "Keypad 6", 32, 88, 0},     {6, "Keypad 7", 33, 89, 0},
      {6, "Keypad 8", 34, 91, 0},     {6, "Keypad 9", 35, 92, 0},     {6, "Keypad Dot", 36, 65, 0},
      {7, "Shift", 1, 56, 0},         {7, "Command", 2, 55, 0},       {7, "Control", 4, 59, 0},
      {7, "Alt", 8, 58, 0},
      // Characters: state by state, key code by key code.
      {5, "a", 'a', 0, 0},            {5, "Space", ' ', 49, 0},       {5, "A", 'A', 0, 1},
      {5, "Space", ' ', 49, 1},       {5, "\xC3\xA5", 0xE5, 0, 8},    {5, "@", '@', 12, 8},
      {5, "Space", ' ', 49, 8},       {5, "\xC3\x85", 0xC5, 0, 9},    {5, "\xCE\xA9", 0x3A9, 12, 9},
      {5, "Space", ' ', 49, 9},
  };
  ASSERT_EQ(list->size(), std::size(expected));
  for (size_t i = 0; i < list->size(); ++i) {
    SCOPED_TRACE(i);
    const PexaHIDElement& e = *(*list)[i];
    EXPECT_EQ(e.kind, expected[i].kind);
    EXPECT_EQ(e.name, expected[i].name);
    EXPECT_EQ(e.value, expected[i].value);
    EXPECT_EQ(e.key_code, expected[i].code);
    EXPECT_EQ(e.modifiers, expected[i].modifiers);
    EXPECT_EQ(e.device, engine.devices.front());
  }
  // The first element of a key code is its own alias; later ones point at it.
  auto at = [list](size_t i) { return (*list)[i].get(); };
  // The 36 special and 4 command keys fill indexes 0 to 39, so characters start at 40.
  EXPECT_EQ(at(0)->alias, at(0));
  EXPECT_EQ(at(40)->alias, at(40)) << "a";
  EXPECT_EQ(at(42)->alias, at(40)) << "A";
  EXPECT_EQ(at(44)->alias, at(40)) << "å";
  EXPECT_EQ(at(45)->alias, at(45)) << "@ is the first element of its key";
  EXPECT_EQ(at(48)->alias, at(45));
  EXPECT_EQ(at(49)->alias, at(41)) << "Space";
  keyboard_of(engine)->unlock();
}

TEST(PexaMacInputEngine, LocksAreCounted) {
  PexaMacInputEngine engine(nullptr, false, 1, small_layout());
  PexaMacHID_Keyboard* keyboard = keyboard_of(engine);
  PexaHIDElementList* first = keyboard->lock();
  EXPECT_EQ(keyboard->lock(), first) << "every lock returns the list";
  keyboard->unlock();
  EXPECT_EQ(keyboard->elements.get(), first);
  keyboard->unlock();
  EXPECT_EQ(keyboard->elements, nullptr) << "the last unlock deletes the elements";
  // One unlock too many. If the count went to -1, the next lock would bring it only to 0 while the
  // list is in use.
  keyboard->unlock();
  EXPECT_EQ(keyboard->lock_count, 0) << "an unlock below 0 leaves the count at 0";
  ASSERT_NE(keyboard->lock(), nullptr) << "the next lock builds again";
  EXPECT_EQ(keyboard->lock_count, 1);
  keyboard->unlock();
}

TEST(PexaMacInputEngine, KeysAndModifiersAreReadFromOneSnapshotEach) {
  auto source = small_layout();
  PexaMacInputEngine engine(nullptr, false, 1, source);
  PexaHIDElementList* list = keyboard_of(engine)->lock();
  // Indexes 40, 36 and 0 are a, Shift and Escape in the order checked above.
  PexaHIDElement* key_a = (*list)[40].get();
  PexaHIDElement* key_shift = (*list)[36].get();
  PexaHIDElement* key_escape = (*list)[0].get();

  source->down = {0, 56};
  PexaHIDElementData data;
  source->snapshots = 0;
  key_a->read_data(data);
  EXPECT_EQ(data.value, 1);
  EXPECT_EQ(source->snapshots, 1);
  key_shift->read_data(data);
  EXPECT_EQ(data.value, 1);
  key_escape->read_data(data);
  EXPECT_EQ(data.value, 0);

  struct Case {
    std::vector<int> down;
    unsigned long status;
  };
  // The status adds up bits: Command 2 and Alt 8 give 10, and all four give 15 with nothing added
  // for the letter key. Codes 60 and 54 are not among the four command keys.
  const Case cases[] = {
      {{}, 0}, {{56}, 1}, {{55}, 2}, {{59}, 4}, {{58}, 8}, {{55, 58}, 10}, {{56, 55, 59, 58, 0}, 15}, {{60, 54}, 0},
  };
  for (const Case& c : cases) {
    source->down = c.down;
    source->snapshots = 0;
    EXPECT_EQ(engine.get_command_keys_status(), c.status);
    // Taking all four bits from one snapshot keeps them from mixing two states of the keyboard.
    EXPECT_EQ(source->snapshots, 1);
  }
  keyboard_of(engine)->unlock();
}

TEST(PexaMacInputEngine, MouseIsTheSourcePointerHeldTo16Bits) {
  auto source = small_layout();
  PexaMacInputEngine engine(nullptr, false, 1, source);
  source->mouse_x = 100;
  source->mouse_y = 200;
  short x = 0;
  short y = 0;
  engine.get_sysmouse_position(x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 200);
  engine.mouse_offset_x = 5;
  engine.mouse_offset_y = -7;
  engine.get_mouse_position(x, y);
  EXPECT_EQ(x, 105);
  EXPECT_EQ(y, 193);

  // Both values are outside the range of a short. Cutting off the upper bits would turn 70000 into
  // 4464 instead of holding it at the edge.
  source->mouse_x = 70000;
  source->mouse_y = -40000;
  engine.get_sysmouse_position(x, y);
  EXPECT_EQ(x, 32767);
  EXPECT_EQ(y, -32768);
  // Added as shorts, 32767 + 10 would wrap to -32759, at the opposite side.
  engine.mouse_offset_x = 10;
  engine.get_mouse_position(x, y);
  EXPECT_EQ(x, 32767) << "the offset does not wrap";

  EXPECT_FALSE(engine.mouse_down());
  source->button = true;
  EXPECT_TRUE(engine.mouse_down());
}

TEST(PexaMacInputEngine, WithoutASourceNothingIsDownAndOnlyNamedKeysExist) {
  PexaMacInputEngine engine(nullptr, false, 1);
  PexaHIDElementList* list = keyboard_of(engine)->lock();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->size(), 40u) << "special and command keys; no characters without a layout";
  PexaHIDElementData data;
  // A value the read has to overwrite; x and y start at 1 below for the same reason.
  data.value = 7;
  list->front()->read_data(data);
  EXPECT_EQ(data.value, 0);
  EXPECT_EQ(engine.get_command_keys_status(), 0u);
  EXPECT_FALSE(engine.mouse_down());
  short x = 1;
  short y = 1;
  engine.get_mouse_position(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  keyboard_of(engine)->unlock();
}

TEST(PexaInputEngine, BaseReportsNothing) {
  PexaInputEngine engine;
  EXPECT_FALSE(engine.mouse_down());
  EXPECT_EQ(engine.get_command_keys_status(), 0u);
  engine.mouse_offset_x = 3;
  short x = 0;
  short y = 0;
  engine.get_mouse_position(x, y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 0);
  PexaHumanInterfaceDevice generic(&engine);
  EXPECT_EQ(generic.kind, pxhid_Generic);
  EXPECT_EQ(generic.lock(), nullptr);
}

TEST(PexaFFEffectType, DeletingATypeDeletesItsEffects) {
  PexaMacInputEngine engine(nullptr, false, 1);
  int deleted = 0;
  // Counts destructions through a reference, so the counter must outlive the effects.
  struct CountedEffect : PexaFFEffect {
    CountedEffect(PexaFFEffectType* t, int& n) : PexaFFEffect(t), count(n) {}
    ~CountedEffect() override { ++count; }
    int& count;
  };
  auto* type = new PexaFFEffectType(engine.devices.front(), "Constant");
  // The base type creates no effects itself. Those below are made directly and enter the type's
  // list through their constructor.
  EXPECT_EQ(type->create_effect(), nullptr);
  auto* kept = new CountedEffect(type, deleted);
  auto* dropped = new CountedEffect(type, deleted);
  EXPECT_EQ(kept->gain, 1.0f);
  EXPECT_EQ(kept->effect_id, -1);
  EXPECT_EQ(kept->duration, 500000);
  EXPECT_EQ(kept->axis_x, nullptr) << "a keyboard has no axes";
  // Deleting an effect takes it off the type's list, so deleting the type destroys only `kept` and
  // the count ends at 2, not 3.
  delete dropped;
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(type->effects.listener_count(), 1u);
  delete type;
  EXPECT_EQ(deleted, 2);
}
