/*
 * Holds the platform-neutral part of input: an engine that owns its devices through raw pointers,
 * devices that look up their elements, and force-feedback effects tied to a type through its
 * broadcaster. A position query goes through the virtual system query and then adds the offsets,
 * so a platform engine need only override the system query. Deletion follows ownership from engine
 * to device to element list, and from effect type to its effects.
 */
#include "PexaInputEngine.h"

#include <algorithm>

namespace {

short clamp_short(long v) { return static_cast<short>(std::clamp(v, -32768L, 32767L)); }

}  // namespace

// ---- PexaInputEngine ----

PexaInputEngine::PexaInputEngine(PexaWindow* window, pxt_EngineID id) : PexaEngine(id, window) {}

PexaInputEngine::~PexaInputEngine() { delete_devices(); }

void PexaInputEngine::delete_devices() {
  for (PexaHumanInterfaceDevice* device : devices) delete device;
  devices.clear();
}

void PexaInputEngine::get_mouse_position(short& x, short& y) {
  get_sysmouse_position(x, y);
  // The sum is made in `long`, so it cannot wrap before the clamp: 32760 with an offset of 100
  // gives 32767, not a negative position.
  x = clamp_short(long{x} + mouse_offset_x);
  y = clamp_short(long{y} + mouse_offset_y);
}

void PexaInputEngine::get_sysmouse_position(short& x, short& y) { x = y = 0; }

// ---- PexaHumanInterfaceDevice ----

PexaHumanInterfaceDevice::PexaHumanInterfaceDevice(PexaInputEngine* owner, int32_t device_kind)
    : kind(device_kind), engine(owner) {}

PexaHumanInterfaceDevice::~PexaHumanInterfaceDevice() = default;

PexaHIDElement* PexaHumanInterfaceDevice::find_element(int32_t element_kind) const {
  if (!elements) return nullptr;
  for (const auto& element : *elements)
    if (element->kind == element_kind) return element.get();
  return nullptr;
}

// ---- PexaHIDElement ----

PexaHIDElement::PexaHIDElement(PexaHumanInterfaceDevice* owner, int32_t element_kind)
    : kind(element_kind), device(owner), alias(this) {}

// ---- force feedback ----

PexaFFEffectType::PexaFFEffectType(PexaHumanInterfaceDevice* owner, std::string type_name)
    : name(std::move(type_name)), device(owner) {}

PexaFFEffectType::~PexaFFEffectType() {
  // Each effect leaves the broadcaster as it is deleted; only effects listen to it.
  while (!effects.listeners.empty()) delete effects.listeners.front();
}

PexaFFEffect::PexaFFEffect(PexaFFEffectType* effect_type)
    : type(effect_type),
      axis_x(effect_type && effect_type->device ? effect_type->device->find_element(1) : nullptr),
      axis_y(effect_type && effect_type->device ? effect_type->device->find_element(2) : nullptr) {
  // A null type is allowed; the effect then has null axes and listens to nothing.
  if (type) type->effects.addlistener(this);
}
