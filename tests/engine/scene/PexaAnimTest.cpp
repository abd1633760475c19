// Frame animations: definitions with their sequences and frames, their stored forms, and the
// player stepping through a sequence by time or by count.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <typeinfo>
#include <memory>
#include <string>

#include "Pexa3DShape.h"
#include "PexaAnim.h"
#include "PexaAnimDef.h"
#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaMemStream.h"
#include "PexaSceneStream.h"

namespace
{
// A definition with sequences of the given lengths; frame k of sequence s carries the label
// 10 * s + k in offset_x.
std::unique_ptr<PexaAnimDef> make_def(std::vector<int> const& lengths, float duration = 40.0f)
{
    auto def = std::make_unique<PexaAnimDef>();
    // Set up front because creating frames only adds the sequences it needs: a length of 0 at the
    // end of the list would otherwise leave no sequence behind.
    def->setnsequences(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++)
        for (int k = 0; k < lengths[s]; k++)
        {
            PexaAnimFrame* f = def->create_frame(long(s));
            // Frame 2 of sequence 1 gets 12, so one number names both. This holds for sequences of
            // at most ten frames.
            f->offset_x = float(10 * s + size_t(k));
            f->duration = duration;
        }
    return def;
}

PexaAnimFrame* frame_at(PexaAnimDef& def, size_t s, size_t k)
{
    // There is no range check: s and k must name an existing frame.
    return *std::next(def.sequences[s].begin(), long(k));
}

// The label of the current frame, -1 without one.
int label(PexaAnimFrame* f)
{
    return f ? int(std::lround(f->offset_x)) : -1;
}

int at(PexaAnim& a)
{
    // Asks through the getter and not the field, because the getter stops returning a frame that
    // has been deleted under the player.
    return label(a.get_current_frame());
}

std::string bytes_of(PexaMemStream& s)
{
    // Copies the whole stream whatever its current position, so a record can be compared right
    // after it has been written.
    std::string data(static_cast<char*>(s.lock()), size_t(s.getsize()));
    s.unlock();
    return data;
}

void load(PexaMemStream& s, std::string const& data)
{
    s.write(data.data(), data.size());
    // Writing leaves the position at the end, so it goes back to the start for the reader.
    s.setposition(0, 0);
}

// Runs f and returns the id of the error it throws, or -1 if it returns normally. Exceptions of
// other types pass through and fail the test.
int error_id(std::function<void()> const& f)
{
    try
    {
        f();
    }
    catch (PexaError const& e)
    {
        return e.id;
    }
    return -1;
}
} // namespace

// ---------------------------------------------------------------- definitions and frames

TEST(PexaAnimDef, KindsTypesSizesFramesAndCompression)
{
    struct Kind
    {
        std::unique_ptr<PexaAnimDef> def;
        unsigned long type;
        long per_frame;
        std::function<bool(PexaAnimFrame*)> is_frame;
        uint16_t compression;
    };
    // The plain kind compares the exact type, because a cast to the base class would succeed for
    // the frames of every other kind too.
    Kind kinds[] = {
        {std::make_unique<PexaAnimDef>(), 0x41616273, 0,
         [](PexaAnimFrame* f) { return typeid(*f) == typeid(PexaAnimFrame); }, 0},
        {std::make_unique<Pexa3DShapeAnimDef>(), 0x41336473, 44,
         [](PexaAnimFrame* f) { return dynamic_cast<Pexa3DShapeAnimFrame*>(f) != nullptr; }, 0},
        {std::make_unique<PexaCanvasAnimDef>(), 0x41636E76, 44,
         [](PexaAnimFrame* f) { return dynamic_cast<PexaCanvasAnimFrame*>(f) != nullptr; }, 0},
        {std::make_unique<Pexa3DMorphAnimDef>(), 0x4133646D, 76,
         [](PexaAnimFrame* f) { return dynamic_cast<Pexa3DMorphAnimFrame*>(f) != nullptr; }, 6},
    };
    for (Kind& k : kinds)
    {
        EXPECT_EQ(k.def->db_get_type(), k.type);
        EXPECT_EQ(k.def->compression, k.compression);
        // An empty definition counts 48 bytes and each frame adds the kind's own share: two morph
        // frames give 48 + 2 * 76 = 200, while plain frames add nothing.
        EXPECT_EQ(k.def->get_approximate_size(), 48);
        // Asking for sequence 1 in an empty definition creates sequence 0 as well, which stays
        // empty. New frames go to the end of their sequence.
        PexaAnimFrame* a = k.def->create_frame(1);
        PexaAnimFrame* b = k.def->create_frame(1);
        EXPECT_TRUE(k.is_frame(a)) << k.type;
        EXPECT_EQ(k.def->get_approximate_size(), 48 + 2 * k.per_frame);
        ASSERT_EQ(k.def->sequences.size(), 2u);
        EXPECT_TRUE(k.def->sequences[0].empty());
        EXPECT_EQ(k.def->sequences[1].front(), a);
        EXPECT_EQ(k.def->sequences[1].back(), b);
        EXPECT_EQ(a->def, k.def.get());
        EXPECT_EQ(a->sequence, 1);
    }
}

TEST(PexaAnimDef, SequencesGrowShrinkAndPurge)
{
    auto def = make_def({2, 3});
    // Asking for a sequence past the end creates it and those before it: index 3 turns two
    // sequences into four. A negative index is taken as 0.
    EXPECT_EQ(def->getsequence(3).size(), 0u);
    EXPECT_EQ(def->sequences.size(), 4u);
    EXPECT_EQ(&def->getsequence(-2), &def->sequences[0]);

    // Shrinking deletes the frames of the sequences cut off. Only the two frames of sequence 0 are
    // left, and growing again adds empty sequences without bringing the others back.
    def->setnsequences(1);
    ASSERT_EQ(def->sequences.size(), 1u);
    EXPECT_EQ(def->frame_count(), 2);
    def->setnsequences(3);
    EXPECT_EQ(def->sequences.size(), 3u);
    EXPECT_EQ(def->frame_count(), 2);

    def->purge();
    EXPECT_TRUE(def->sequences.empty());
}

TEST(PexaAnimFrame, LinkUnlinkOffsetAndSpeed)
{
    auto def = make_def({3});
    auto other = make_def({});
    PexaAnimFrame* middle = frame_at(*def, 0, 1);

    // Linking first takes the frame out of its old definition, so it is never in two lists. The
    // old sequence closes up to the labels 0 and 2, and the new definition grows from no sequences
    // to three to make room at index 2.
    middle->link(other.get(), 2);
    EXPECT_EQ(def->sequences[0].size(), 2u);
    EXPECT_EQ(label(frame_at(*def, 0, 1)), 2);
    EXPECT_EQ(middle->def, other.get());
    EXPECT_EQ(middle->sequence, 2);
    EXPECT_EQ(other->sequences.size(), 3u);
    EXPECT_EQ(other->sequences[2].front(), middle);

    middle->unlink();
    EXPECT_EQ(middle->def, nullptr);
    EXPECT_TRUE(other->sequences[2].empty());
    // Unlinking a frame that belongs to no definition does nothing.
    middle->unlink();
    // An unlinked frame has no definition left to delete it, so the test has to.
    delete middle;

    PexaAnimFrame f;
    f.setoffset(1, 2, 3);
    EXPECT_EQ(f.offset_y, 2.0f);
    // The rate is turned into a duration in milliseconds: 1000 / 25 = 40. A rate of 0 gives a
    // duration of 0 instead of a division by zero, and the count for counted play keeps its 1.
    f.setframespeed_tb(25);
    EXPECT_EQ(f.duration, 40.0f);
    EXPECT_EQ(f.frame_rate, 25.0f);
    f.setframespeed_tb(0);
    EXPECT_EQ(f.duration, 0.0f);
    EXPECT_EQ(f.count_speed, 1);
}

TEST(PexaAnimFrame, MeshAndCanvasFramesCountTheirUses)
{
    Pexa3DShape mesh, other;
    PexaCanvas canvas;
    {
        Pexa3DShapeAnimFrame f;
        f.set_shape(&mesh);
        EXPECT_EQ(mesh.ref_count, 1);
        // Setting another mesh gives back the use of the previous one, so counts move from one
        // mesh to the other and do not pile up.
        f.set_shape(&other);
        EXPECT_EQ(mesh.ref_count, 0);
        EXPECT_EQ(other.ref_count, 1);
        PexaCanvasAnimFrame c;
        c.set_canvas(&canvas);
        EXPECT_EQ(canvas.ref_count, 1);
    }
    // The frames went out of scope and gave back their uses on destruction.
    EXPECT_EQ(other.ref_count, 0);
    EXPECT_EQ(canvas.ref_count, 0);
}

// ---------------------------------------------------------------- stored forms

TEST(PexaAnimDef, FrameAndMorphRecordsAreBigEndianWithColoursAlphaFirst)
{
    Pexa3DMorphAnimDef def;
    auto* f = static_cast<Pexa3DMorphAnimFrame*>(def.create_frame(0));
    f->setoffset(1, 2, 3);
    f->count_speed = 5;
    f->setframespeed_tb(25);
    f->points = {Pexa3DPoint(1, 2, 3)};
    f->normals = {Pexa3DVector(0, 0, 1)};
    f->colors = {PexaFARGBColor{0.25f, 0.5f, 0.75f, 1.0f}};

    PexaMemStream s;
    f->write_class(s);
    PexaMemStream expected;
    // The frame part comes first: three offsets, the count, the duration and the rate, six values
    // of 4 bytes or 24 bytes in all. The three lists follow, each with its own count in front.
    expected << 1.0f << 2.0f << 3.0f << 5 << 40.0f << 25.0f;
    expected << 1 << 1.0f << 2.0f << 3.0f;
    expected << 1 << 0.0f << 0.0f << 1.0f;
    // The colour has red 0.25, green 0.5, blue 0.75 and alpha 1, so the 1 moves to the front of
    // the stored form.
    expected << 1 << 1.0f << 0.25f << 0.5f << 0.75f;
    EXPECT_EQ(bytes_of(s), bytes_of(expected));

    s.setposition(0, 0);
    Pexa3DMorphAnimFrame back;
    // The target already holds two points, so the test also shows that reading replaces a list and
    // does not add to it.
    back.points = {Pexa3DPoint(9, 9, 9), Pexa3DPoint(9, 9, 9)};
    back.read_class(s);
    EXPECT_EQ(back.offset_z, 3.0f);
    EXPECT_EQ(back.count_speed, 5);
    EXPECT_EQ(back.duration, 40.0f);
    EXPECT_EQ(back.frame_rate, 25.0f);
    ASSERT_EQ(back.points.size(), 1u);
    EXPECT_EQ(back.points[0].z, 3.0f);
    // The fourth component is not stored. Reading sets it to 1 for points and to 0 for normals,
    // which is how positions and directions differ under a translation.
    EXPECT_EQ(back.points[0].w, 1.0f);
    EXPECT_EQ(back.normals[0].z, 1.0f);
    EXPECT_EQ(back.normals[0].w, 0.0f);
    EXPECT_EQ(back.colors[0].red, 0.25f);
    EXPECT_EQ(back.colors[0].alpha, 1.0f);
}

// An empty sequence between others is kept, since later indices depend on it, but the empty one at
// the end is not: lengths 2, 0, 1, 0 come back as 2, 0, 1.
TEST(PexaAnimDef, AnEmptyLastSequenceComesBackOneFewer)
{
    auto def = make_def({2, 0, 1, 0});
    frame_at(*def, 0, 1)->duration = 12;
    PexaMemStream s;
    def->write_class(s);
    s.setposition(0, 0);

    PexaAnimDef back;
    // This gives the target six sequences before reading; none of them may survive.
    back.create_frame(5);
    back.read_class(s);
    ASSERT_EQ(back.sequences.size(), 3u);
    EXPECT_EQ(back.sequences[0].size(), 2u);
    EXPECT_TRUE(back.sequences[1].empty());
    EXPECT_EQ(back.sequences[2].size(), 1u);
    EXPECT_EQ(label(frame_at(back, 2, 0)), 20);
    EXPECT_EQ(frame_at(back, 0, 1)->duration, 12.0f);
    EXPECT_EQ(s.bytes_left(), 0);
}

// Counts of sequences, frames and morph entries beyond the bytes left are "Bad format"
// before anything is allocated; so is every cut of a good record.
TEST(PexaAnimDef, CountsBeyondTheInputAreBadFormat)
{
    // One frame with two entries in each list gives a small record in which every count sits at a
    // known offset.
    Pexa3DMorphAnimDef def;
    auto* f = static_cast<Pexa3DMorphAnimFrame*>(def.create_frame(0));
    f->points.resize(2);
    f->normals.resize(2);
    f->colors.resize(2);
    PexaMemStream good;
    def.write_class(good);
    std::string const data = bytes_of(good);
    // The sequence count sits after the 0, the frame count after it; the morph point
    // count after the 24 bytes of the frame record.
    auto with_word = [&](size_t at, uint32_t value) {
        std::string d = data;
        // Writes the value with its highest byte first, as the record stores it: the shifts are
        // 24, 16, 8 and 0.
        for (int i = 0; i < 4; i++)
            d[at + size_t(i)] = char(value >> (24 - 8 * i));
        return d;
    };
    // The offsets add up from the layout: the frame starts at 12, so its point count is at 12 + 24
    // = 36. After that count and two points of 12 bytes each, the normal count is at 36 + 4 + 24 =
    // 64. The value 0xFFFFFFFF also covers a count that reads as -1.
    std::vector<std::string> inputs = {with_word(4, 0x7FFFFFFF), with_word(4, 0xFFFFFFFF), with_word(8, 0x10000000),
                                       with_word(12 + 24, 0x7FFFFFFF), with_word(12 + 24 + 4 + 24, 0x20000000)};
    // Steps of 5 are not a multiple of the 4-byte values, so the cuts fall inside values as well
    // as between them.
    for (size_t cut = 1; cut < data.size(); cut += 5)
        inputs.push_back(data.substr(0, cut));
    for (auto const& input : inputs)
    {
        PexaMemStream s;
        load(s, input);
        Pexa3DMorphAnimDef back;
        EXPECT_EQ(error_id([&] { back.read_class(s); }), pxerr_BadFormat) << input.size();
        // A frame begun before the error may remain in the definition, but never more than the one
        // the good record holds.
        EXPECT_LE(back.frame_count(), 1);
    }
}

// ---------------------------------------------------------------- player

TEST(PexaAnim, TheFirstUpdateStartsAndLaterOnesPassSeveralFrames)
{
    auto def = make_def({4});
    PexaAnim a;
    a.set_anim_def(def.get());
    EXPECT_EQ(def->ref_count, 1);
    // The time passed to the first update is not used up: even 1000 ms only starts frame 0 with
    // its full 40.
    a.update_logic(1000);
    EXPECT_EQ(at(a), 0);
    EXPECT_TRUE(a.started);
    EXPECT_EQ(a.remaining, 40.0f);

    // 100 ms finish frame 0 and frame 1 with 40 each. The last 20 go into frame 2, which has 20
    // left.
    a.update_logic(100);
    EXPECT_EQ(at(a), 2);
    EXPECT_EQ(a.remaining, 20.0f);
    EXPECT_EQ(label(a.next_frame), 3);
}

TEST(PexaAnim, NoTimeNoDurationNoStep)
{
    auto def = make_def({3});
    PexaAnim a;
    a.set_anim_def(def.get());
    // With a divisor of 0 no time passes for the player. It still starts, but it stays on its
    // first frame.
    a.time_divisor = 0;
    for (int i = 0; i < 4; i++)
        a.update_logic(100);
    EXPECT_EQ(at(a), 0);
    EXPECT_TRUE(a.started);

    // A frame of no duration (rate 0), or a negative or non-finite one, never ends.
    for (float d : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        // Each duration gets a fresh player, so nothing is carried over from the previous value.
        PexaAnim b;
        b.set_anim_def(def.get());
        frame_at(*def, 0, 0)->duration = d;
        b.update_logic(0);
        b.update_logic(1e9f);
        EXPECT_EQ(at(b), 0) << d;
    }
    frame_at(*def, 0, 0)->setframespeed_tb(0);
    // The 100 ms halved are 50, more than the 40 this player started with. What holds it is the
    // frame's present duration of 0.
    a.time_divisor = -2;
    a.update_logic(100);
    EXPECT_EQ(at(a), 0);

    // The divisor's size counts, not its sign.
    frame_at(*def, 0, 0)->duration = 40;
    PexaAnim c;
    c.set_anim_def(def.get());
    c.time_divisor = -2;
    c.update_logic(0);
    // 60 divided by 2 is 30, which leaves 10 of the 40.
    c.update_logic(60);
    EXPECT_EQ(at(c), 0);
    EXPECT_EQ(c.remaining, 10.0f);
}

TEST(PexaAnim, StepsByLoopPingPongAndDirection)
{
    struct Case
    {
        bool loop, ping_pong, reverse;
        int start;
        std::vector<int> steps;
    };
    // Ping-pong turns round at both ends without showing the end frame twice, and the first two
    // rows agree because it takes precedence over loop. With loop alone the step after 2 is 0, or
    // after 0 is 2 in reverse. With neither, the player stays on the last frame it reaches.
    Case const cases[] = {
        {false, true, false, 0, {1, 2, 1, 0, 1, 2, 1}},
        {true, true, false, 0, {1, 2, 1, 0, 1, 2, 1}},
        {true, false, false, 0, {1, 2, 0, 1}},
        {true, false, true, 2, {1, 0, 2, 1}},
        {false, false, false, 0, {1, 2, 2, 2}},
        {false, false, true, 2, {1, 0, 0}},
    };
    auto def = make_def({3});
    for (Case const& c : cases)
    {
        PexaAnim a;
        a.set_anim_def(def.get());
        a.loop = c.loop;
        a.ping_pong = c.ping_pong;
        a.reverse = c.reverse;
        a.setcurrentframe(0, c.start);
        std::vector<int> seen;
        for (size_t i = 0; i < c.steps.size(); i++)
        {
            // The prediction is taken before the step and must match where the step lands, so
            // looking ahead may not move the player or change its direction.
            int next = label(a.find_next_frame());
            // The result is true when the frame did not change, as at the end of a sequence that
            // does not repeat.
            bool stayed = a.advance_frame(false);
            seen.push_back(at(a));
            EXPECT_EQ(next, at(a));
            EXPECT_EQ(stayed, i > 0 ? seen[i] == seen[i - 1] : seen[0] == c.start);
        }
        EXPECT_EQ(seen, c.steps) << c.loop << c.ping_pong << c.reverse;
    }
}

TEST(PexaAnim, OneFrameNeverStepsAndCountsStepEveryThirdUpdate)
{
    auto one = make_def({1});
    PexaAnim a;
    a.set_anim_def(one.get());
    a.update_logic(0);
    EXPECT_EQ(a.find_next_frame(), a.current_frame);
    // With a single frame the next one is the frame itself, so a step reports that nothing
    // changed.
    EXPECT_TRUE(a.advance_frame(false));
    a.update_logic(500);
    EXPECT_EQ(at(a), 0);
    // The time runs down to 0 and stops there; it does not become negative.
    EXPECT_EQ(a.remaining, 0.0f);

    auto def = make_def({3});
    for (auto& f : def->sequences[0])
        f->count_speed = 3;
    PexaAnim c;
    c.set_anim_def(def.get());
    c.setplay_timebased(false);
    std::vector<int> seen;
    for (int i = 0; i < 7; i++)
    {
        // No time passes, so only the number of updates can move the player. The starting update
        // counts as the first of three, so the steps come at updates 4 and 7.
        c.update_logic(0);
        seen.push_back(at(c));
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1, 1, 1, 2}));
}

TEST(PexaAnim, SequencesAndFramesAreChosenWithinRange)
{
    auto def = make_def({5, 2, 0});
    PexaAnim a;
    a.set_anim_def(def.get());
    a.setcurrentframe(0, 3);
    EXPECT_EQ(a.getcurrentframe_pos(), 3);
    // The player was at position 3, but sequence 1 has only two frames, so it lands on the last
    // one, label 11. The change also clears started, so the next update begins the frame afresh.
    a.setcurrentsequence(1, false);
    EXPECT_EQ(at(a), 11);
    EXPECT_EQ(a.current_sequence, 1);
    EXPECT_FALSE(a.started);

    // The current sequence again: nothing, whatever the flag.
    a.started = true;
    a.setcurrentsequence(1, true);
    EXPECT_EQ(at(a), 11);
    EXPECT_TRUE(a.started);

    // 99 is limited to the last sequence, 2, which is empty: the sequence is chosen but there is
    // no frame to show, and the position reads as 0.
    a.setcurrentsequence(99, false);
    EXPECT_EQ(a.current_sequence, 2);
    EXPECT_EQ(a.current_frame, nullptr);
    EXPECT_EQ(a.getcurrentframe_pos(), 0);
    a.setcurrentsequence(-4, false);
    EXPECT_EQ(a.current_sequence, 0);
    EXPECT_EQ(at(a), 0);

    // Positions are limited like sequences: 99 becomes the last frame, 4, and -3 becomes the first
    // frame of sequence 1, label 10.
    a.setcurrentframe(0, 99);
    EXPECT_EQ(at(a), 4);
    a.setcurrentframe(1, -3);
    EXPECT_EQ(at(a), 10);
    // Choosing a frame by pointer also switches to the sequence it belongs to, from 1 back to 0
    // here.
    a.setcurrentframe(frame_at(*def, 0, 2));
    EXPECT_EQ(a.current_sequence, 0);
    EXPECT_EQ(at(a), 2);
    EXPECT_EQ(label(a.next_frame), 3);

    // A frame of another definition is no frame of this player.
    auto other = make_def({1});
    a.setcurrentframe(frame_at(*other, 0, 0));
    EXPECT_EQ(a.current_frame, nullptr);
    EXPECT_EQ(a.next_frame, nullptr);

    a.setcurrentframe(1, 1);
    // Goes to the first frame of the current sequence whatever the position was, from 11 to 10. An
    // empty sequence leaves no frame.
    a.find_current_frame();
    EXPECT_EQ(at(a), 10);
    a.setcurrentsequence(2, true);
    a.find_current_frame();
    EXPECT_EQ(a.current_frame, nullptr);

    // A player without a definition accepts each of these calls and does nothing. A step reports
    // true, meaning no change.
    PexaAnim none;
    none.setcurrentframe(0, 1);
    none.setcurrentsequence(1, true);
    none.update_logic(10);
    EXPECT_EQ(none.getcurrentframe_pos(), 0);
    EXPECT_TRUE(none.advance_frame(true));
    EXPECT_EQ(none.find_next_frame(), nullptr);
}

TEST(PexaAnim, DefinitionsPauseAndTimeBasis)
{
    auto def = make_def({3});
    auto other = make_def({2});
    PexaAnim a;
    a.set_anim_def(def.get());
    a.update_logic(0);
    a.update_logic(50);
    EXPECT_EQ(at(a), 1);

    // Setting the same definition again keeps the position and adds no second use. Setting another
    // one gives back the old use and forgets the frame.
    a.set_anim_def(def.get());
    EXPECT_EQ(at(a), 1);
    EXPECT_EQ(def->ref_count, 1);
    a.set_anim_def(other.get());
    EXPECT_EQ(def->ref_count, 0);
    EXPECT_EQ(other->ref_count, 1);
    EXPECT_EQ(a.current_frame, nullptr);
    EXPECT_FALSE(a.started);

    a.update_logic(0);
    a.pause(true);
    // Pauses are counted: after two of them and one release the player is still paused, so the 100
    // ms below do not pass.
    a.pause(true);
    a.pause(false);
    a.update_logic(100);
    EXPECT_EQ(at(a), 0);
    a.pause(false);
    // The last release clears started, so the next update only starts the frame again with its
    // full 40 and ignores the time passed to it.
    EXPECT_FALSE(a.started);
    a.update_logic(100);
    EXPECT_EQ(a.remaining, 40.0f);

    a.setplay_timebased(false);
    // Changing between time and count also makes the player start afresh.
    EXPECT_FALSE(a.started);
    a.set_anim_def(nullptr);
    EXPECT_EQ(other->ref_count, 0);
}

// Elapsed times that are not finite change nothing; one that spans whole cycles of a
// repeating sequence ends where stepping through them would, at once.
TEST(PexaAnim, UpdatesDoBoundedWork)
{
    // The four frames now last 40, 10, 40 and 25 ms, which is 115 for one pass. Ping-pong shows
    // the inner two twice, so its full cycle is 115 + 50 = 165.
    auto def = make_def({4});
    frame_at(*def, 0, 1)->duration = 10;
    frame_at(*def, 0, 3)->duration = 25;
    struct Mode
    {
        bool loop, ping_pong;
    };
    for (Mode m : {Mode{true, false}, Mode{false, true}, Mode{true, true}})
    {
        PexaAnim fast, slow;
        for (PexaAnim* a : {&fast, &slow})
        {
            a->set_anim_def(def.get());
            a->loop = m.loop;
            a->ping_pong = m.ping_pong;
            a->update_logic(0);
            a->update_logic(15);
        }
        // In a plain loop this is 40 whole cycles plus 37 ms. With the 15 already spent that is 52
        // into the cycle: past 40 + 10, so on frame 2 with 38 left. Under ping-pong it is 28
        // cycles of 165 plus 17, so on frame 0 with 8 left.
        float const total = 40 * 115 + 37;
        fast.update_logic(total);
        for (int i = 0; i < 115; i++)
            slow.update_logic(40);
        slow.update_logic(37);
        EXPECT_EQ(at(fast), at(slow)) << m.loop << m.ping_pong;
        // The remaining times can be compared exactly because all values are whole numbers small
        // enough for a float to hold without rounding.
        EXPECT_EQ(fast.remaining, slow.remaining);
        EXPECT_EQ(fast.reverse, slow.reverse);

        float const remaining = fast.remaining;
        int const frame = at(fast);
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()})
        {
            fast.update_logic(bad);
            EXPECT_EQ(at(fast), frame);
            EXPECT_EQ(fast.remaining, remaining);
        }
        // The largest finite time cannot be checked against small steps. The player only has to
        // return and stand on a real frame with time left.
        fast.update_logic(std::numeric_limits<float>::max());
        EXPECT_GE(at(fast), 0);
        EXPECT_GT(fast.remaining, 0.0f);
    }
}

TEST(PexaAnim, FramesDeletedUnderThePlayerAreDropped)
{
    auto def = make_def({3, 2});
    PexaAnim a;
    a.set_anim_def(def.get());
    a.setcurrentframe(1, 1);
    a.update_logic(0);
    // This deletes sequence 1 and with it the player's current frame. The player must notice and
    // not use the old pointer, and the update below finds no frame because its sequence is gone.
    def->setnsequences(1);
    EXPECT_EQ(a.get_current_frame(), nullptr);
    EXPECT_EQ(a.getcurrentframe_pos(), 0);
    a.update_logic(10);
    EXPECT_EQ(a.current_frame, nullptr);
    a.setcurrentsequence(0, true);
    EXPECT_EQ(at(a), 0);
    a.update_logic(0);

    delete frame_at(*def, 0, 0);
    // With the current frame deleted there is no place to step from, so there is no next frame
    // until an update starts the player again.
    EXPECT_EQ(a.find_next_frame(), nullptr);
    a.update_logic(0);
    // The update picks the first frame still in the sequence, which is now the one labelled 1.
    EXPECT_EQ(at(a), 1);
    def->purge();
    EXPECT_TRUE(a.advance_frame(false));
    EXPECT_EQ(a.current_frame, nullptr);
}

TEST(PexaAnim, RecordKeepsSequencePositionAndFlags)
{
    auto def = make_def({2, 3});
    PexaAnim a;
    a.set_anim_def(def.get());
    a.setcurrentframe(1, 2);
    a.pause(true);
    a.loop = false;
    a.reverse = true;
    a.ping_pong = true;
    PexaMemStream s;
    a.write_class(s);
    PexaMemStream expected;
    // The record holds false for the absent link, sequence 1, position 2 and a pause count of 1.
    // Four flags follow, and only loop is false among them.
    expected << false << 1 << 2 << 1 << true << false << true << true;
    EXPECT_EQ(bytes_of(s), bytes_of(expected));

    // Outside a database the link comes back empty; the position waits for a definition.
    s.setposition(0, 0);
    PexaAnim back;
    back.read_class(s);
    EXPECT_EQ(back.def, nullptr);
    // The pause is part of the record, so a player stored while paused comes back paused.
    EXPECT_EQ(back.pause_count, 1);
    EXPECT_FALSE(back.loop);
    EXPECT_TRUE(back.reverse);
    EXPECT_TRUE(back.ping_pong);
    EXPECT_TRUE(back.time_based);
}
