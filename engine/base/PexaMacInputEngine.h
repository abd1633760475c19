#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "PexaInputEngine.h"

// What the platform input engine reads of the window system: keyboard snapshots, key
// translation with the current layout, and the pointer. Keys are named by Mac virtual key codes
// (0 to 127). The window system's layer (system/) realises it and installs the factory's input
// maker with it.
class PexaKeyboardSource {
public:
  virtual ~PexaKeyboardSource() = default;

  // One snapshot of the keyboard: bit k of byte k / 8 set when the key of code k is down.
  virtual void get_keys(uint8_t keys[16]) = 0;
  // The character (a Unicode code point) the key types in a modifier state (0 none, 1 Shift,
  // 8 Option, 9 Shift and Option) with the current layout; 0 when it types none.
  virtual uint32_t translate_key(uint8_t key_code, int32_t modifiers) = 0;
  // The global mouse position (origin at the top left of the screen, y down); (0, 0) when unknown.
  virtual void get_mouse_position(int& x, int& y) = 0;
  virtual bool mouse_button_down() = 0;
  // An identity of the keyboard layout in force: it changes when the layout does (another keymap
  // or group), so that keyboard elements built with the old one can be built again. 0 when the
  // source cannot tell.
  virtual uint32_t keyboard_layout() { return 0; }
};

// The character a key types (a code point) as UTF-8; empty for a value outside Unicode or a
// surrogate.
std::string pexa_key_character_utf8(uint32_t code_point);

// Mac key codes of the command keys in the keyboard snapshot.
enum : uint8_t {
  pxkc_Command = 55,
  pxkc_Shift = 56,
  pxkc_Option = 58,
  pxkc_Control = 59,
};

// The platform input engine: reads the keyboard and the mouse through its source, and owns one
// keyboard device. Without a source it reports no keys, no button and the mouse at (0, 0).
class PexaMacInputEngine : public PexaInputEngine {
public:
  // Unless `skip_devices`, `init_hid` makes the keyboard device.
  PexaMacInputEngine(PexaWindow* window, bool skip_devices, pxt_EngineID id,
                     std::shared_ptr<PexaKeyboardSource> keyboard_source = nullptr);

  bool mouse_down() override;
  unsigned long get_command_keys_status() override;
  // The global mouse position, held to 16 bits.
  void get_sysmouse_position(short& x, short& y) override;
  // The source's layout identity.
  uint32_t get_keyboard_layout() override;

  // Replaces the devices by one keyboard device.
  virtual void init_hid();

  // One keyboard snapshot: whether the key of the Mac key code is down.
  bool key_down(uint8_t key_code);

  std::shared_ptr<PexaKeyboardSource> source;
};

// The keyboard as a device: "Apple Keyboard" in "Keyboard". The first lock builds one element
// per special key, per command key and per character each key types in the four modifier states
// (through the source's translation); the unlock that brings the count back to 0 deletes them.
class PexaMacHID_Keyboard : public PexaHumanInterfaceDevice {
public:
  explicit PexaMacHID_Keyboard(PexaMacInputEngine* engine);
  ~PexaMacHID_Keyboard() override;

  PexaHIDElementList* lock() override;
  void unlock() override;

  PexaMacInputEngine* input_engine() const;

private:
  void build_elements();
};

// A key of the keyboard; reads 1 while its key is down.
class PexaMacHIDElement_Key : public PexaHIDElement {
public:
  PexaMacHIDElement_Key(PexaMacHID_Keyboard* keyboard, int32_t kind, std::string element_name, uint32_t element_value,
                        uint8_t code, int32_t modifier_state = 0);

  void read_data(PexaHIDElementData& data) override;
};
