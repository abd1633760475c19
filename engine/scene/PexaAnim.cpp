/*
 * Keeps a position in one of a definition's frame lists and moves it as updates arrive. Its frame
 * pointers are borrowed from the definition, so entry points that use them first run check_frames,
 * which compares generations and drops pointers that may refer to deleted frames. An update goes
 * either through update_by_time, which spends elapsed time frame by frame, or through a plain
 * counter; both end in advance_frame, which moves by the rule in step_from. After a move,
 * next_frame is worked out again, because it depends on the current frame and the direction.
 */
#include "PexaAnim.h"

#include <cmath>
#include <iterator>

#include "Pexa3DShape.h"
#include "PexaSceneStream.h"

PexaAnim::~PexaAnim()
{
    pexa_set_counted_link(def, static_cast<PexaAnimDef*>(nullptr));
}

// ---------------------------------------------------------------- frames

bool PexaAnim::frames_stale() const
{
    return def && def->frames_generation() != seen_generation;
}

void PexaAnim::check_frames()
{
    if (!def)
        return;
    if (frames_stale())
    {
        // The old pointers are cleared without being read, since the frames behind them may
        // already be deleted. A single removal anywhere in the definition is enough to drop them,
        // even when the current frame itself is still there.
        current_frame = nullptr;
        next_frame = nullptr;
        started = false;
    }
    seen_generation = def->frames_generation();
}

PexaAnimFrame* PexaAnim::get_current_frame()
{
    check_frames();
    return current_frame;
}

PexaAnimFrame* PexaAnim::get_next_frame()
{
    check_frames();
    return next_frame;
}

float PexaAnim::effective_duration(PexaAnimFrame const* frame)
{
    // The isfinite test also catches NaN, which a comparison with 0 would let through. Callers
    // take the result 0 to mean that the frame does not run out by time.
    if (!frame || !std::isfinite(frame->duration) || frame->duration < 0.0f)
        return 0.0f;
    return frame->duration;
}

std::list<PexaAnimFrame*>* PexaAnim::current_list() const
{
    // The sign is tested before the cast, because a negative number cast to size_t would become a
    // huge index.
    if (!def || current_sequence < 0 || size_t(current_sequence) >= def->sequences.size())
        return nullptr;
    return &def->sequences[size_t(current_sequence)];
}

// Forward: the following frame; at the last one, back one frame in ping-pong, else the
// first frame when looping, else no move. Backward the same way round.
PexaAnimFrame* PexaAnim::step_from(PexaAnimFrame* frame, bool& backwards) const
{
    std::list<PexaAnimFrame*>* list = current_list();
    // The position iterator belongs to the list of the frame's own sequence, so it may be compared
    // with this list's ends only when definition and sequence both match. At least two frames are
    // needed for the turns below, where the neighbour of an end frame must exist.
    if (!list || !frame || frame->def != def || frame->sequence != current_sequence || list->size() < 2)
        return frame;
    auto it = frame->position;
    if (!backwards)
    {
        if (std::next(it) != list->end())
            return *std::next(it);
        if (ping_pong)
        {
            // The turn goes straight to the neighbour, so an end frame is not shown twice: frames
            // A, B, C play as A B C B A B.
            backwards = true;
            return *std::prev(it);
        }
        return loop ? list->front() : frame;
    }
    if (it != list->begin())
        return *std::prev(it);
    if (ping_pong)
    {
        backwards = false;
        return *std::next(it);
    }
    return loop ? list->back() : frame;
}

// ---------------------------------------------------------------- definition and position

void PexaAnim::set_anim_def(PexaAnimDef* d)
{
    check_frames();
    if (d != def)
    {
        current_frame = nullptr;
        next_frame = nullptr;
        current_sequence = 0;
        started = false;
    }
    pexa_set_counted_link(def, d);
    // Taking the generation along with the definition keeps the next check_frames from treating
    // the new definition's frames as stale.
    seen_generation = def ? def->frames_generation() : 0;
}

void PexaAnim::setcurrentsequence(long s, bool from_start)
{
    check_frames();
    if (!def || def->sequences.empty())
        return;
    long const last = long(def->sequences.size()) - 1;
    s = s < 0 ? 0 : (s > last ? last : s);
    if (s == current_sequence)
        return;
    std::list<PexaAnimFrame*>& list = def->sequences[size_t(s)];
    PexaAnimFrame* frame = nullptr;
    if (!list.empty())
    {
        // The old position must be read before current_sequence changes, since getcurrentframe_pos
        // searches the list that current_sequence names. Position 5 carried into a sequence of
        // three frames gives its last frame, at index 2.
        if (!from_start && current_frame)
        {
            long const pos = getcurrentframe_pos();
            frame = pos < long(list.size()) ? *std::next(list.begin(), pos) : list.back();
        }
        else
            frame = list.front();
    }
    current_frame = frame;
    current_sequence = int32_t(s);
    started = false;
    next_frame = find_next_frame();
}

void PexaAnim::setcurrentframe(PexaAnimFrame* frame)
{
    check_frames();
    if (frame && def && frame->def == def)
    {
        setcurrentsequence(frame->sequence, true);
        // setcurrentsequence has chosen the first frame, or returned early if the sequence was
        // already current, so the wanted frame is set afterwards and next_frame is worked out
        // again below.
        current_frame = frame;
        started = false;
    }
    else
        current_frame = nullptr;
    next_frame = find_next_frame();
}

void PexaAnim::setcurrentframe(long s, long pos)
{
    check_frames();
    if (!def)
        return;
    setcurrentsequence(s, true);
    std::list<PexaAnimFrame*>* list = current_list();
    PexaAnimFrame* frame = nullptr;
    if (list && !list->empty())
    {
        if (pos <= 0)
            frame = list->front();
        else if (pos >= long(list->size()))
            frame = list->back();
        else
            frame = *std::next(list->begin(), pos);
    }
    current_frame = frame;
    started = false;
    next_frame = find_next_frame();
}

long PexaAnim::getcurrentframe_pos() const
{
    std::list<PexaAnimFrame*>* list = current_list();
    // A const method cannot drop stale pointers, so it tests for them and reports 0 instead.
    if (!list || !current_frame || frames_stale())
        return 0;
    long index = 0;
    for (PexaAnimFrame* f : *list)
    {
        if (f == current_frame)
            return index;
        index++;
    }
    return 0;
}

void PexaAnim::find_current_frame()
{
    check_frames();
    if (!def)
        return;
    std::list<PexaAnimFrame*>* list = current_list();
    if (list && !list->empty())
    {
        current_frame = list->front();
        started = false;
        next_frame = find_next_frame();
    }
    else
    {
        current_frame = nullptr;
        next_frame = nullptr;
    }
}

PexaAnimFrame* PexaAnim::find_next_frame()
{
    check_frames();
    if (!def || !current_frame)
        return nullptr;
    // Works on a copy, so looking ahead past a ping-pong end does not turn the player round.
    bool backwards = reverse;
    return step_from(current_frame, backwards);
}

bool PexaAnim::advance_frame(bool restart)
{
    check_frames();
    if (!def)
        return true;
    if (restart)
        started = false;
    std::list<PexaAnimFrame*>* list = current_list();
    if (!current_frame)
    {
        if (!list || list->empty())
        {
            next_frame = nullptr;
            return true;
        }
        // The step below still follows, so with two or more frames a forward call without a
        // current frame ends on the second frame, not the first.
        current_frame = list->front();
    }
    if (!list || list->size() < 2)
    {
        next_frame = current_frame;
        return true;
    }
    PexaAnimFrame* const before = current_frame;
    // Here reverse itself is passed by reference, so a ping-pong turn is kept for the following
    // steps.
    current_frame = step_from(current_frame, reverse);
    next_frame = find_next_frame();
    return current_frame == before;
}

void PexaAnim::setplay_timebased(bool b)
{
    time_based = b;
    started = false;
}

void PexaAnim::pause(bool p)
{
    if (p)
        pause_count++;
    else if (--pause_count == 0)
        started = false;
}

// ---------------------------------------------------------------- updates

void PexaAnim::update_logic(float elapsed)
{
    check_frames();
    if (pause_count != 0 || !def)
        return;
    // A divisor of 2 plays at half speed: 40 ms elapsed count as 20.
    float const dt = time_divisor == 0.0f ? 0.0f : elapsed / std::fabs(time_divisor);
    // An infinite or NaN step would never compare less than the remaining time, and the loop in
    // update_by_time could run forever on a repeating sequence.
    if (!std::isfinite(dt))
        return;
    if (!current_frame)
    {
        std::list<PexaAnimFrame*>* list = current_list();
        if (!list || list->empty())
            return;
        current_frame = list->front();
        next_frame = find_next_frame();
        started = false;
    }
    if (time_based)
    {
        update_by_time(dt);
        return;
    }
    // The starting update is not counted. With a count_speed of 2 the first update starts the
    // frame and the third one steps; later frames take two updates each.
    if (!started)
    {
        started = true;
        update_count = 0;
        return;
    }
    update_count++;
    if (update_count >= current_frame->count_speed)
    {
        update_count = 0;
        advance_frame(false);
    }
}

// One update may pass several frames; the loop stops at a frame of no duration, at an end
// without loop or ping-pong, and within one cycle of a repeating sequence once its whole
// cycles are skipped.
void PexaAnim::update_by_time(float dt)
{
    if (!started)
    {
        started = true;
        remaining = effective_duration(current_frame);
        return;
    }
    if (effective_duration(current_frame) == 0.0f)
        return;
    dt = skip_cycles(dt);
    // With 40 ms frames, 10 ms remaining and a step of 60, the first boundary leaves 50 ms, the
    // second leaves 10, and the third frame is left with 30 ms.
    for (;;)
    {
        if (dt < remaining)
        {
            remaining -= dt;
            return;
        }
        // Saved because remaining is overwritten with the new frame's duration before the time
        // spent is subtracted.
        float const r = remaining;
        if (advance_frame(false))
        {
            remaining = 0.0f;
            return;
        }
        remaining = effective_duration(current_frame);
        if (remaining == 0.0f)
            return;
        dt -= r;
    }
}

// Once the current frame's remaining time is spent, a looping or ping-pong sequence whose
// frames all last comes back to the same frame, direction and remaining time after one
// cycle: every frame once when looping; the end frames once and the others twice in
// ping-pong. Whole cycles beyond the first boundary are left out.
float PexaAnim::skip_cycles(float dt) const
{
    std::list<PexaAnimFrame*>* list = current_list();
    if (!(loop || ping_pong) || !list || list->size() < 2 || dt < remaining)
        return dt;
    // Only the time past the first boundary can hold whole cycles; until then the current frame is
    // partly played.
    double const after = double(dt) - double(remaining);
    double sum = 0.0;
    for (PexaAnimFrame* f : *list)
    {
        double const d = effective_duration(f);
        if (d == 0.0)
            return dt;
        sum += d;
        // A cycle lasts at least as long as every frame once.
        if (sum > after)
            return dt;
    }
    double cycle = sum;
    // Frames of 10, 20 and 30 ms give 2 * 60 - 10 - 30 = 80, which is 10 + 20 + 30 + 20.
    if (ping_pong)
        cycle = 2.0 * sum - effective_duration(list->front()) - effective_duration(list->back());
    if (after < cycle)
        return dt;
    // Looping frames of 40 and 60 ms with 10 remaining and a step of 250: 240 ms lie past the
    // boundary, two cycles of 100 drop out, and 10 + 40 = 50 is returned.
    return float(double(remaining) + std::fmod(after, cycle));
}

// ---------------------------------------------------------------- stored form

void PexaAnim::write_class(PexaStreamOperators& s)
{
    PexaDBObjectStreamLink::write_link(s, def);
    s << int(current_sequence) << int(getcurrentframe_pos()) << int(pause_count);
    s << time_based << loop << reverse << ping_pong;
}

void PexaAnim::read_class(PexaStreamOperators& s)
{
    read_record<PexaAnimDef>(s);
}

void PexaAnim::read_state(PexaStreamOperators& s)
{
    // Sequence and position wait in locals until the flags are read, because setcurrentframe works
    // out next_frame from loop, reverse and ping_pong. It also needs the definition, which
    // read_record has set by then.
    int32_t const sequence = pexa_read_i32(s);
    int32_t const pos = pexa_read_i32(s);
    pause_count = pexa_read_i32(s);
    time_based = pexa_read_bool(s);
    loop = pexa_read_bool(s);
    reverse = pexa_read_bool(s);
    ping_pong = pexa_read_bool(s);
    setcurrentframe(sequence, pos);
}
