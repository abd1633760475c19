/*
 * Holds the owned channels in a vector whose index is the channel number; set_nchannels grows and
 * shrinks it at the end, so the remaining numbers stay valid.
 */
#include "PexaSoundEngine.h"

bool PexaSoundChannel::play(PexaSound*, bool, bool) { return false; }

PexaSoundEngine::PexaSoundEngine(PexaWindow* window, pxt_EngineID id) : PexaEngine(id, window) {}

// Named with its class because the overrides of a derived engine can no longer be reached during
// destruction.
PexaSoundEngine::~PexaSoundEngine() { PexaSoundEngine::delete_all_channels(); }

long PexaSoundEngine::get_nchannels() { return static_cast<long>(channels.size()); }

long PexaSoundEngine::set_nchannels(long n) {
  if (n < 0) n = 0;
  const unsigned long max = get_max_channels();
  const long current = get_nchannels();
  if (n == current) return n;
  while (static_cast<long>(channels.size()) > n) {
    delete channels.back();
    channels.pop_back();
  }
  while (static_cast<long>(channels.size()) < n) {
    // The count can stay below n: with the generic maximum of 0, asking an empty engine for 4
    // channels returns 0.
    if (max != unlimited_channels && channels.size() >= max) break;
    PexaSoundChannel* added = create_sound_channel();
    if (!added) break;
    channels.push_back(added);
  }
  return get_nchannels();
}

bool PexaSoundEngine::play(long channel, PexaSound* sound, bool queue, bool loop) {
  if (channel < 0 || channel >= get_nchannels()) return false;
  return channels[static_cast<size_t>(channel)]->play(sound, queue, loop);
}

PexaSoundChannel* PexaSoundEngine::create_sound_channel() { return new PexaSoundChannel(); }

void PexaSoundEngine::delete_all_channels() {
  for (PexaSoundChannel* channel : channels) delete channel;
  channels.clear();
}
