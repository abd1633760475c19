#pragma once

#include <vector>

#include "PexaEngine.h"
#include "PexaPeriodical.h"

class PexaSound;

// A sound channel: a periodical that plays sounds. The generic channel plays nothing; the
// platform layer's channels do.
class PexaSoundChannel : public PexaPeriodical {
public:
  PexaSoundChannel() = default;
  // False: the generic channel has no sound output.
  virtual bool play(PexaSound* sound, bool loop, bool wait);
};

// The engine's generic sound engine: an ordered set of owned channels, as many as the platform
// allows (`get_max_channels`, 0xFFFFFFFF for no limit). The platform layer's engine (made by the
// factory's sound maker) says how many channels it has and makes them.
class PexaSoundEngine : public PexaEngine {
public:
  static constexpr unsigned long unlimited_channels = 0xFFFFFFFFul;

  explicit PexaSoundEngine(PexaWindow* window = nullptr, pxt_EngineID id = 1);
  // Deletes every channel.
  ~PexaSoundEngine() override;

  virtual void set_buffer_format(PexaSound*) {}
  virtual void compact_buffer() {}
  // 0: the generic engine adds no channel.
  virtual unsigned long get_max_channels() { return 0; }
  // Deletes channels from the end, or adds new ones until there are n or the maximum is
  // reached; returns the channel count. A negative count counts as 0.
  virtual long set_nchannels(long n);
  virtual long get_nchannels();
  // The channel's answer; false when there is no channel of that index.
  virtual bool play(long channel, PexaSound* sound, bool loop, bool wait);
  virtual PexaSoundChannel* create_sound_channel();
  virtual void delete_all_channels();

  std::vector<PexaSoundChannel*> channels;
};
