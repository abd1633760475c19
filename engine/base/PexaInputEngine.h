#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PexaBroadcaster.h"
#include "PexaEngine.h"

class PexaHIDElement;
class PexaHumanInterfaceDevice;

// Bits of `get_command_keys_status`.
enum : unsigned long {
  pxkey_Shift = 1,
  pxkey_Command = 2,
  pxkey_Control = 4,
  pxkey_Option = 8,
};

// Device kinds.
enum : int32_t {
  pxhid_Keyboard = 1,
  pxhid_Generic = 8,
};

// Element kinds.
enum : int32_t {
  pxhide_CharacterKey = 5,
  pxhide_SpecialKey = 6,
  pxhide_CommandKey = 7,
  pxhide_Generic = 9,
};

// What an element reads: 1 or 0 for a key.
struct PexaHIDElementData {
  int32_t value = 0;
};

// The elements of a locked device, owned by the device.
using PexaHIDElementList = std::vector<std::unique_ptr<PexaHIDElement>>;

// The engine's input engine: the mouse position and button, the modifier keys down and the
// devices (human-interface devices made of elements) it owns. The base knows no input; the
// factory's input maker gives the platform engine.
class PexaInputEngine : public PexaEngine {
public:
  explicit PexaInputEngine(PexaWindow* window = nullptr, pxt_EngineID id = 1);
  // Deletes its devices.
  ~PexaInputEngine() override;

  // Whether the mouse button is down (false in the base).
  virtual bool mouse_down() { return false; }
  // The system mouse position plus the engine's offsets, held to 16 bits.
  virtual void get_mouse_position(short& x, short& y);
  // The modifier keys down now: `pxkey_Shift`, `pxkey_Command`, `pxkey_Control`, `pxkey_Option`.
  virtual unsigned long get_command_keys_status() { return 0; }
  // The global mouse position ((0, 0) in the base).
  virtual void get_sysmouse_position(short& x, short& y);
  // An identity of the keyboard layout in force, which changes with it (0 in the base: unknown).
  virtual uint32_t get_keyboard_layout() { return 0; }

  // Deletes every device.
  void delete_devices();

  int16_t mouse_offset_x = 0;
  int16_t mouse_offset_y = 0;
  std::vector<PexaHumanInterfaceDevice*> devices;
};

// A human-interface device: a kind, a name and category, and the elements it is read through,
// which exist while it is locked.
class PexaHumanInterfaceDevice {
public:
  explicit PexaHumanInterfaceDevice(PexaInputEngine* engine, int32_t kind = pxhid_Generic);
  PexaHumanInterfaceDevice(const PexaHumanInterfaceDevice&) = delete;
  PexaHumanInterfaceDevice& operator=(const PexaHumanInterfaceDevice&) = delete;
  virtual ~PexaHumanInterfaceDevice();

  // The element list (null while none is built). The base builds none.
  virtual PexaHIDElementList* lock() { return elements.get(); }
  virtual void unlock() {}
  virtual void start_force_feedback() {}
  virtual void stop_force_feedback() {}

  // The first element of the kind; null when there is none or the device is not locked.
  PexaHIDElement* find_element(int32_t element_kind) const;

  int32_t kind;
  std::string name;
  std::string category;
  std::unique_ptr<PexaHIDElementList> elements;
  int32_t lock_count = 0;
  PexaInputEngine* engine;
};

// One readable part of a device (a key). `alias` is the first element of the device that reads
// the same key (the element itself when it is the first).
class PexaHIDElement {
public:
  explicit PexaHIDElement(PexaHumanInterfaceDevice* device, int32_t kind = pxhide_Generic);
  PexaHIDElement(const PexaHIDElement&) = delete;
  PexaHIDElement& operator=(const PexaHIDElement&) = delete;
  virtual ~PexaHIDElement() = default;

  // Writes the element's current state (nothing in the base).
  virtual void read_data(PexaHIDElementData&) {}

  int32_t kind;
  std::string name;
  // Modifier state of a character key: 0, 1 (Shift), 8 (Option) or 9 (both).
  int32_t modifiers = 0;
  // The character, the special-key number or the command-key flag.
  uint32_t value = 0;
  PexaHumanInterfaceDevice* device;
  PexaHIDElement* alias;
  uint8_t key_code = 0;
};

class PexaFFEffect;

// A force-feedback effect type of a device. Effects of the type listen to its broadcaster; it
// has no behaviour of its own: no device here gives force feedback.
class PexaFFEffectType {
public:
  PexaFFEffectType(PexaHumanInterfaceDevice* device, std::string type_name);
  PexaFFEffectType(const PexaFFEffectType&) = delete;
  PexaFFEffectType& operator=(const PexaFFEffectType&) = delete;
  // Deletes every effect of the type.
  virtual ~PexaFFEffectType();

  // Null: the type makes no effect.
  virtual PexaFFEffect* create_effect() { return nullptr; }

  std::string name;
  PexaHumanInterfaceDevice* device;
  PexaBroadcaster effects;
};

// A force-feedback effect with its parameters at their neutral values; playing, stopping and
// updating do nothing.
class PexaFFEffect : public PexaListener {
public:
  // Listens to the type; the axes are the device's first elements of kinds 1 and 2 (null when
  // it has none or is not locked).
  explicit PexaFFEffect(PexaFFEffectType* effect_type);

  virtual void play(bool /*solo*/) {}
  virtual void stop() {}
  virtual void update() {}

  PexaFFEffectType* type;
  int32_t effect_id = -1;
  int32_t flags = 0;
  float gain = 1.0f;
  PexaHIDElement* axis_x;
  PexaHIDElement* axis_y;
  int32_t direction = 0;
  float magnitude = 1.0f;
  int32_t offset = 0;
  int32_t phase = 0;
  int32_t period = 0;
  int32_t start_delay = 0;
  int32_t attack_level = 0;
  int32_t attack_time = 1000000;
  int32_t fade_level = 0;
  int32_t fade_time = 1000000;
  int32_t trigger_button = 0;
  float trigger_gain = 1.0f;
  int32_t trigger_repeat_interval = 0;
  int32_t sample_period = 0;
  int32_t duration = 500000;
};
