// The player of a frame animation: steps through the frames of one sequence of its
// definition, by elapsed time or by a count of logic updates, looping, running back and
// forth, or stopping at the end.
//
// `started` false means that the next update (re)starts the current frame's time or count
// without stepping. A player without a definition does nothing; the first update after a
// definition is set takes the current sequence's first frame and starts it.
#pragma once

#include <cstdint>

#include "PexaAnimDef.h"
#include "PexaClassStreamer.h"

class PexaAnim : public virtual PexaClassStreamer
{
public:
    PexaAnim() = default;
    PexaAnim(PexaAnim const&) = delete;
    PexaAnim& operator=(PexaAnim const&) = delete;
    // Gives its use of the definition back.
    ~PexaAnim() override;

    // A stored link to the definition, the sequence, the current frame's position, the pause
    // count, then time_based, loop, reverse and ping_pong.
    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;

    // A new definition clears the frame state; the player holds a use of its definition.
    virtual void set_anim_def(PexaAnimDef* d);
    // Switches to sequence s (clamped to the definition's), at the same position as the
    // current frame (or the new sequence's last frame) unless from_start is set, in which
    // case at its first frame. Nothing when it is the current sequence already.
    virtual void setcurrentsequence(long s, bool from_start);
    // A frame of this player's definition, with its sequence; null (or any other frame)
    // leaves no current frame.
    virtual void setcurrentframe(PexaAnimFrame* frame);
    // The frame at pos (clamped) of sequence s.
    virtual void setcurrentframe(long s, long pos);
    // The current frame's index in the current sequence; 0 when there is none.
    virtual long getcurrentframe_pos() const;
    // One step; true when the current frame did not change. With restart set, the new frame
    // starts afresh on the next update.
    virtual bool advance_frame(bool restart);
    virtual void setplay_timebased(bool b);
    // Elapsed milliseconds.
    virtual void update_logic(float elapsed);
    // Counted: each true needs a false; the last false restarts the current frame.
    virtual void pause(bool p);
    // The current sequence's first frame becomes current.
    virtual void find_current_frame();
    // The frame advance_frame would step to, changing nothing.
    virtual PexaAnimFrame* find_next_frame();

    // The frames as they stand: null once the definition has dropped frames since they
    // were taken (the next update starts again from the sequence's first frame).
    PexaAnimFrame* get_current_frame();
    PexaAnimFrame* get_next_frame();
    // The current frame's duration as the player uses it: a negative or non-finite one
    // counts as 0.
    static float effective_duration(PexaAnimFrame const* frame);

    PexaAnimDef* def = nullptr;
    PexaAnimFrame* current_frame = nullptr;
    PexaAnimFrame* next_frame = nullptr;
    int32_t current_sequence = 0;
    // Updates spent on the current frame when counting updates.
    int32_t update_count = 0;
    int32_t pause_count = 0;
    bool time_based = true;
    bool loop = true;
    bool reverse = false;
    bool started = false;
    bool ping_pong = false;
    // Milliseconds left on the current frame.
    float remaining = 0.0f;
    // Elapsed time is divided by its absolute value; 0 stops time.
    float time_divisor = 1.0f;

protected:
    // The player record with the definition link read as the kind T (a stored link to
    // another kind is "Bad format").
    template <class T>
    void read_record(PexaStreamOperators& s)
    {
        PexaDBObjectStreamLink::read_link<T>(s, [this](T* d) { set_anim_def(d); });
        read_state(s);
    }

private:
    // The player record after the definition link.
    void read_state(PexaStreamOperators& s);
    // The current sequence, null when the definition has no such sequence.
    std::list<PexaAnimFrame*>* current_list() const;
    // Whether the definition has lost frames since the frame pointers were taken.
    bool frames_stale() const;
    // Drops the frame pointers when they are stale.
    void check_frames();
    // The frame one step from `frame` in the current sequence, and the direction after it.
    PexaAnimFrame* step_from(PexaAnimFrame* frame, bool& backwards) const;
    // Skips whole cycles of a looping or ping-pong sequence in dt.
    float skip_cycles(float dt) const;
    void update_by_time(float dt);

    uint32_t seen_generation = 0;
};
