/*
 * Turns the system's millisecond clock into a tick of the movie, and the tick into a decoded
 * frame. frameForClock asks time(), where updateClock first folds the clock back into the active
 * segment, and passes the tick to frameAt, which answers from the cache, decodes on, or seeks and
 * starts a new run. Sound follows the same clock through serveSound, with soundJumped telling the
 * track about a jump. setRate, setLoop and setActiveSegment bring the clock up to date before
 * changing anything, so time already played counts under the old settings. open has to succeed
 * before frames are asked for.
 */
#include "Ky3AVMoviePlayer.h"

#include <algorithm>
#include <cmath>

#include "PexaTimeCounter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

Ky3AVMoviePlayer::~Ky3AVMoviePlayer()
{
    clearCache();
    decoder.close();
}

bool Ky3AVMoviePlayer::open(std::unique_ptr<Ky3AVInput> input)
{
    source = std::move(input);
    lastError.clear();
    if (source == nullptr || !source->isOpen()) {
        lastError = "not open";
        return false;
    }
    video = source->videoStream();
    if (video == nullptr) {
        lastError = "no video in the file";
        return false;
    }
    if (video->time_base.num <= 0 || video->time_base.den <= 0) {
        lastError = "no time base";
        return false;
    }
    if ((video->codecpar->width <= 0 || video->codecpar->height <= 0) && !source->findStreamInfo()) {
        lastError = "no picture size";
        return false;
    }
    realWidth = video->codecpar->width;
    realHeight = video->codecpar->height;
    if (realWidth <= 0 || realHeight <= 0 || int64_t(realWidth) * realHeight > Ky3AVInput::maxPixels) {
        lastError = "no usable picture size";
        return false;
    }
    // Ticks a second, the time base turned over: 1/600 gives 600, 1001/30000 about 29.97.
    scale = static_cast<double>(video->time_base.den) / video->time_base.num;
    firstTimestamp = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
    length = 0;
    if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
        length = video->duration;
    else if (source->context()->duration != AV_NOPTS_VALUE && source->context()->duration > 0)
        length = av_rescale_q(source->context()->duration, AVRational{1, AV_TIME_BASE}, video->time_base);
    // A duration whose ticks do not fit a double's integers exactly is as
    // broken as none.
    if (length <= 0 || length > (int64_t(1) << 52)) {
        lastError = "no duration";
        return false;
    }
    if (!decoder.open(*source, video, 0)) {
        lastError = source->error();
        return false;
    }
    soundTrack = false;
    for (unsigned i = 0; i < source->context()->nb_streams; ++i)
        if (source->context()->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            soundTrack = true;
    // This sets the time but not the rate, so a new player stands at 0 until setRate.
    anchor(0.0);
    return true;
}

// The anchor and the rate stay, so the clock runs on meanwhile. The empty cache makes the next
// frameAt seek, which the reopened decoder needs.
void Ky3AVMoviePlayer::suspend()
{
    clearCache();
    decoder.close();
    sound.reset();
    suspended = true;
}

bool Ky3AVMoviePlayer::resume()
{
    if (!suspended)
        return true;
    if (source == nullptr || video == nullptr || !decoder.open(*source, video, 0)) {
        lastError = source != nullptr ? source->error() : "not open";
        return false;
    }
    suspended = false;
    soundJumped = true;
    return true;
}

// --- The clock ----------------------------------------------------------------

double Ky3AVMoviePlayer::rawClock() const
{
    if (clockRate == 0.0)
        return anchorTime;
    // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 10 is 16 ms. At
    // rate 2 and 600 ticks a second, 500 ms add 600 ticks.
    const uint32_t elapsed = PexaTimeCounter::get_millisecs() - anchorMillis;
    return anchorTime + clockRate * static_cast<double>(elapsed) * scale / 1000.0;
}

void Ky3AVMoviePlayer::anchor(double time)
{
    anchorTime = time;
    anchorMillis = PexaTimeCounter::get_millisecs();
}

double Ky3AVMoviePlayer::segmentStart() const
{
    return segStart < 0 ? 0.0 : static_cast<double>(segStart);
}

double Ky3AVMoviePlayer::segmentEnd() const
{
    // segLength holds what was asked for, so the end is cut here: start 800 and length 500 in a
    // movie of 1000 end at 1000.
    return segStart < 0 ? static_cast<double>(length) : static_cast<double>(std::min(segStart + segLength, length));
}

// Folds an overshoot of several laps in one step, so the result does not depend on how often this
// is called. In a segment from 100 to 400, a clock at 1050 is 650 over: a loop lands on 150.
// Back-and-forth counts 2 full laps and 50 left, so it lands on 350, now running backwards.
void Ky3AVMoviePlayer::updateClock()
{
    if (clockRate == 0.0)
        return;
    const double start = segmentStart();
    const double end = segmentEnd();
    const double span = end - start;
    const double t = rawClock();
    if (clockRate > 0.0 && t >= end) {
        const double over = t - end;
        if (!looping || span <= 0.0) {
            anchor(end);
            clockRate = 0.0;
        } else if (!palindrome) {
            anchor(start + std::fmod(over, span));
        } else {
            // Even laps come back from the end, odd ones go on from the start.
            const double lap = std::floor(over / span);
            const double rest = over - lap * span;
            if (std::fmod(lap, 2.0) == 0.0) {
                anchor(end - rest);
                clockRate = -clockRate;
            } else {
                anchor(start + rest);
            }
        }
    } else if (clockRate < 0.0 && t < start) {
        // The mirror of the above: at 50 the clock is 50 under, so a loop lands on 350 and
        // back-and-forth on 150, running forwards.
        const double under = start - t;
        if (!looping || span <= 0.0) {
            anchor(start);
            clockRate = 0.0;
        } else if (!palindrome) {
            anchor(end - std::fmod(under, span));
        } else {
            const double lap = std::floor(under / span);
            const double rest = under - lap * span;
            if (std::fmod(lap, 2.0) == 0.0) {
                anchor(start + rest);
                clockRate = -clockRate;
            } else {
                anchor(end - rest);
            }
        }
    }
}

int64_t Ky3AVMoviePlayer::time()
{
    updateClock();
    const double t = std::clamp(rawClock(), segmentStart(), segmentEnd());
    return static_cast<int64_t>(std::floor(t));
}

double Ky3AVMoviePlayer::rate()
{
    updateClock();
    return clockRate;
}

bool Ky3AVMoviePlayer::smoothed() const
{
    return smoothing && sound != nullptr && soundVolume != 0;
}

void Ky3AVMoviePlayer::setRate(double newRate)
{
    updateClock();
    if (!std::isfinite(newRate))
        newRate = 0.0;
    // Only a start or a stop fades, not a change of a running rate.
    if (newRate != clockRate && smoothed() && (clockRate == 0.0) != (newRate == 0.0))
        sound->fade();
    // Taken at the old rate before the new one is stored. Without it, 10 s played at rate 1 would
    // count as 20 s on a change to 2.
    anchor(std::clamp(rawClock(), segmentStart(), segmentEnd()));
    clockRate = newRate;
}

void Ky3AVMoviePlayer::setTime(int64_t target)
{
    const int64_t now = time();
    if (target != now && smoothed()) {
        int64_t start = 0, ignored = 0;
        getActiveSegment(start, ignored);
        start = std::max<int64_t>(start, 0);
        const bool nearStart = std::llabs(target - start) < 2;
        // From tick 500 of the whole movie a jump to 1 fades while playing, one to 900 does not,
        // and one to 1501 does even at rate 0.
        if ((clockRate != 0.0 && nearStart) || std::llabs(target - now) > 1000)
            sound->fade();
    }
    setRawTime(target);
}

void Ky3AVMoviePlayer::setRawTime(int64_t target)
{
    anchor(std::clamp(static_cast<double>(target), segmentStart(), segmentEnd()));
    soundJumped = true;
}

void Ky3AVMoviePlayer::goToBeginning()
{
    anchor(segmentStart());
    soundJumped = true;
}

// --- Sound --------------------------------------------------------------------

void Ky3AVMoviePlayer::setVolume(int16_t volume)
{
    soundVolume = volume;
    if (sound != nullptr)
        sound->setLevels(soundVolume, soundBalance);
}

void Ky3AVMoviePlayer::setBalance(float balance)
{
    soundBalance = balance;
    if (sound != nullptr)
        sound->setLevels(soundVolume, soundBalance);
}

// Enabling again does not bring the track back; attachSound has to be given a new one.
void Ky3AVMoviePlayer::setSoundEnabled(bool enabled)
{
    soundEnabled = enabled;
    if (!enabled)
        sound.reset();
}

double Ky3AVMoviePlayer::originSeconds() const
{
    return video != nullptr ? static_cast<double>(firstTimestamp) * av_q2d(video->time_base) : 0.0;
}

bool Ky3AVMoviePlayer::attachSound(std::unique_ptr<Ky3AVSoundTrack> track)
{
    sound.reset();
    if (track == nullptr || !soundEnabled || track->source() == nullptr)
        return false;
    sound = std::move(track);
    sound->setLevels(soundVolume, soundBalance);
    soundJumped = true;
    return true;
}

void Ky3AVMoviePlayer::serveSound()
{
    if (sound == nullptr)
        return;
    updateClock();
    const double now = std::clamp(rawClock(), segmentStart(), segmentEnd()) / scale;
    sound->serve(now, clockRate, soundJumped);
    soundJumped = false;
}

void Ky3AVMoviePlayer::setLoop(bool loop, bool backAndForth)
{
    updateClock();
    looping = loop;
    palindrome = backAndForth;
}

void Ky3AVMoviePlayer::setActiveSegment(int64_t start, int64_t segmentLength)
{
    updateClock();
    const double now = rawClock();
    // A length of 0 or less also selects the whole movie. A start past the end becomes an empty
    // segment at the end, where the clock stops.
    if (start < 0 || segmentLength <= 0) {
        segStart = -1;
        segLength = 0;
    } else {
        segStart = std::min(start, length);
        segLength = segmentLength;
    }
    anchor(std::clamp(now, segmentStart(), segmentEnd()));
}

void Ky3AVMoviePlayer::getActiveSegment(int64_t& start, int64_t& segmentLength) const
{
    start = segStart;
    segmentLength = segStart < 0 ? length : segLength;
}

// --- Frames -------------------------------------------------------------------

int64_t Ky3AVMoviePlayer::frameTime(const AVFrame& frame)
{
    int64_t stamp = frame.best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE)
        stamp = frame.pts;
    // A frame without a time follows the one before it.
    if (stamp == AV_NOPTS_VALUE)
        stamp = lastFrameTime == INT64_MIN ? firstTimestamp : lastFrameTime + 1;
    // Kept in the stream's own timestamps, before the subtraction. After 1040 a frame without a
    // time counts as 1041, or 41 in a movie that starts at 1000.
    lastFrameTime = stamp;
    int64_t relative = 0;
    if (__builtin_sub_overflow(stamp, firstTimestamp, &relative))
        relative = stamp < firstTimestamp ? INT64_MIN / 2 : INT64_MAX / 2;
    return relative;
}

void Ky3AVMoviePlayer::clearCache()
{
    for (Cached& c : cache)
        av_frame_free(&c.frame);
    cache.clear();
    cacheUsed = 0;
    // Left set, it would make decodeUntilAfter return at once and the next run stay empty.
    runEnded = false;
}

void Ky3AVMoviePlayer::trimCache()
{
    const int64_t budget = clockRate < 0.0 ? cacheBytes : forwardCacheBytes;
    // Two frames stay whatever their size, since the frame shown and the one after it are both
    // needed. Frames of 3840 x 2160 at 12 bits a pixel take 12,441,600 bytes: 2 fit the forward
    // budget, 16 the backward one.
    while (cache.size() > 2 && cacheUsed > budget) {
        cacheUsed -= cache.front().bytes;
        av_frame_free(&cache.front().frame);
        cache.pop_front();
        // The run no longer reaches back to the time it was started for, so cachedFrameAt now goes
        // by the earliest frame left.
        runStart = INT64_MAX;
    }
}

const Ky3AVMoviePlayer::Cached* Ky3AVMoviePlayer::cachedFrameAt(int64_t time) const
{
    if (cache.empty())
        return nullptr;
    const Cached* best = nullptr;
    bool after = false;
    int64_t first = INT64_MAX;
    for (const Cached& c : cache) {
        first = std::min(first, c.time);
        if (c.time <= time) {
            if (best == nullptr || c.time >= best->time)
                best = &c;
        } else {
            after = true;
        }
    }
    // A hit needs proof that no later frame fits better: one after the time, or the end of the
    // run. With frames at 0, 40 and 80, time 60 gives 40; time 100 gives nothing until the run has
    // ended, then 80.
    if (time < std::min(runStart, first) || (!after && !runEnded))
        return nullptr;
    // Unless playing forwards, where frames are dropped, a frame skipped
    // after the best one may be the one the time shows: the run is decoded
    // again.
    const int64_t skipped = decoder.skippedUntil();
    if (clockRate <= 0.0 && best != nullptr && skipped != INT64_MIN && best->time < skipped - firstTimestamp)
        return nullptr;
    if (best != nullptr)
        return best;
    // Before the run's first frame but after the time it was started for:
    // nothing lies between, the first frame shows.
    const Cached* earliest = &cache.front();
    for (const Cached& c : cache)
        if (c.time < earliest->time)
            earliest = &c;
    return earliest;
}

bool Ky3AVMoviePlayer::decodeUntilAfter(int64_t time, int64_t packetBudget)
{
    // Only forwards: going backwards every frame of the run may be asked for.
    decoder.skipNonReferenceBefore(clockRate > 0.0 ? time + firstTimestamp : INT64_MIN);
    for (;;) {
        // One frame past the time is decoded on purpose, as cachedFrameAt needs it to settle which
        // frame shows.
        if (runEnded || (!cache.empty() && cache.back().time > time))
            return true;
        AVFrame* next = decoder.nextFrame(packetBudget);
        if (next == nullptr) {
            if (decoder.budgetSpent())
                return false;
            runEnded = true;
            return true;
        }
        AVFrame* kept = av_frame_alloc();
        if (kept == nullptr)
            return false;
        av_frame_move_ref(kept, next);
        int64_t bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(kept->format), kept->width, kept->height, 1);
        if (bytes <= 0)
            bytes = int64_t(kept->width) * kept->height * 4;
        // Serials start at 1 and go on across seeks, so lastShownSerial's 0 makes the first frame
        // count as changed, and a frame decoded again counts as a new one.
        cache.push_back(Cached{kept, frameTime(*kept), bytes, ++serials});
        cacheUsed += bytes;
        trimCache();
    }
}

// Whether decoding goes on from the run's last frame to the time rather than
// seeking: at most one key frame lies between them (without an index: the
// time is less than 2 s ahead). The index holds decoding times, which run
// behind the frames' times by the reordering delay: both are counted from
// their first one.
bool Ky3AVMoviePlayer::decodesOnTo(int64_t time) const
{
    if (cache.empty() || time < cache.back().time || runEnded)
        return false;
    const int64_t last = cache.back().time;
    const AVIndexEntry* first = avformat_index_get_entry(video, 0);
    if (first == nullptr)
        return static_cast<double>(time - last) < 2.0 * scale;
    const int64_t origin = first->timestamp;
    const auto keyAtOrBefore = [this, origin](int64_t at) -> const AVIndexEntry* {
        int64_t stamp = 0;
        if (__builtin_add_overflow(at, origin, &stamp))
            return nullptr;
        const int key = av_index_search_timestamp(video, stamp, AVSEEK_FLAG_BACKWARD);
        return key >= 0 ? avformat_index_get_entry(video, key) : nullptr;
    };
    const AVIndexEntry* key = keyAtOrBefore(time);
    if (key == nullptr || key->timestamp - origin <= last)
        return true;
    // With key frames at 0, 250 and 500 and the last frame at 240, time 260 decodes on, since 250
    // alone lies between. Time 510 seeks: 250 and 500 both lie between, and starting at 500 saves
    // decoding.
    const AVIndexEntry* previous = keyAtOrBefore(key->timestamp - origin - 1);
    return previous == nullptr || previous->timestamp - origin <= last;
}

const Ky3AVMoviePlayer::Cached* Ky3AVMoviePlayer::frameAt(int64_t time, int64_t packetBudget)
{
    if (const Cached* hit = cachedFrameAt(time))
        return hit;
    if (!decodesOnTo(time)) {
        clearCache();
        decoder.seek(time + firstTimestamp);
        ++seekCount;
        lastFrameTime = INT64_MIN;
        // Times from here on count as covered even if the first frame decoded lies later, which is
        // how the first frame shows before its own time.
        runStart = time;
    }
    if (!decodeUntilAfter(time, packetBudget) && cache.empty())
        return nullptr;
    if (const Cached* hit = cachedFrameAt(time))
        return hit;
    // The budget ran out before a frame after the time came: the last one
    // decoded, when it is not after the time.
    if (!cache.empty() && cache.back().time <= time)
        return &cache.back();
    return nullptr;
}

const AVFrame* Ky3AVMoviePlayer::frameForClock(bool& changed, int64_t packetBudget)
{
    changed = false;
    if (suspended)
        return nullptr;
    const Cached* shown = frameAt(time(), packetBudget);
    if (shown == nullptr)
        return nullptr;
    // Serials are compared, not pointers, since a new frame may get the address of a freed one.
    changed = shown->serial != lastShownSerial;
    lastShownSerial = shown->serial;
    return shown->frame;
}
