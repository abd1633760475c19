#pragma once

#include <cstdint>

// Which platform half an engine object carries.
using pxt_RetargetId = int32_t;

// Base of the platform half of an engine object.
//   1 application object, 3 moveable memory block, 4 file path, 5 sound, 8 window,
//   9 AGL renderer or render target context, 10 AGL render target.
class PexaRetarget {
public:
  explicit PexaRetarget(pxt_RetargetId retarget_id) : id(retarget_id) {}
  virtual ~PexaRetarget() = default;

  pxt_RetargetId id;
};
