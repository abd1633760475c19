#pragma once

#include <vector>

#include "PexaEngine.h"
#include "PexaPeriodical.h"

class PexaSound;

// A sound channel: a periodical that plays one sound at a time, queues further sounds and loops.
// The generic channel plays nothing; the platform layer's channels do.
class PexaSoundChannel : public PexaPeriodical {
public:
  PexaSoundChannel() = default;
  // Plays the sound now, or with `queue` after what is playing; false when it cannot. False:
  // the generic channel has no sound output.
  virtual bool play(PexaSound* sound, bool queue, bool loop);
  // Ends what plays.
  virtual void stop() {}
  // Stops, then drops the queued plays of the sound (of every sound for null).
  virtual void flush(PexaSound*) {}
  // Milliseconds played and the play's length; both 0 while nothing plays.
  virtual void get_playing_sound_info(unsigned long& elapsed, unsigned long& duration) {
    elapsed = 0;
    duration = 0;
  }
  // The sound playing, null when none.
  virtual PexaSound* get_playing_sound() { return nullptr; }
  // 0 silent to 255 full.
  virtual void set_volume(short) {}
  // The playing rate in Hz; 0 the sound's own.
  virtual void set_frequency(unsigned long) {}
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
  virtual bool play(long channel, PexaSound* sound, bool queue, bool loop);
  virtual PexaSoundChannel* create_sound_channel();
  virtual void delete_all_channels();

  std::vector<PexaSoundChannel*> channels;
};
