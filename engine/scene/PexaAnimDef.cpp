/*
 * Builds, owns and stores the frames that animation players step through. Frames enter a sequence
 * through link and leave it through unlink, which the frame destructor also calls, so deleting a
 * frame is enough to keep the lists right. Each removal raises the definition's generation, by
 * which players notice that their frame pointers may be dead. Reading a definition purges it, then
 * creates each frame through the virtual create_frame, so that the definition's kind decides which
 * frame record is read from the stream.
 */
#include "PexaAnimDef.h"

#include <bit>
#include <cstring>

#include "Pexa3DShape.h"
#include "PexaCanvas.h"
#include "PexaSceneStream.h"

namespace
{
// The smallest stored frame: offset, count speed, duration and rate.
unsigned long const kFrameRecordBytes = 24;
} // namespace

// ---------------------------------------------------------------- frame

PexaAnimFrame::~PexaAnimFrame()
{
    PexaAnimFrame::unlink();
}

void PexaAnimFrame::link(PexaAnimDef* d, long s)
{
    // Leaving first keeps a frame in at most one list; with a null definition the call only
    // detaches it.
    unlink();
    if (!d)
        return;
    if (s < 0)
        s = 0;
    std::list<PexaAnimFrame*>& list = d->getsequence(s);
    def = d;
    sequence = int32_t(s);
    list.push_back(this);
    // The iterator stays valid while other frames join or leave the list, so unlink can erase this
    // node without searching.
    position = std::prev(list.end());
}

void PexaAnimFrame::unlink()
{
    if (!def)
        return;
    // Uses the stored sequence number as an index, so the definition's vector must still hold that
    // sequence when a frame leaves.
    def->sequences[size_t(sequence)].erase(position);
    def->generation++;
    def = nullptr;
}

void PexaAnimFrame::setoffset(float x, float y, float z)
{
    offset_x = x;
    offset_y = y;
    offset_z = z;
}

void PexaAnimFrame::setframespeed_tb(float rate)
{
    frame_rate = rate;
    // The test keeps a rate of 0 from giving an infinite duration. A negative rate gives a
    // negative duration, which the player counts as 0.
    duration = rate == 0.0f ? 0.0f : 1000.0f / rate;
}

void PexaAnimFrame::write_class(PexaStreamOperators& s)
{
    // read_class takes these six values in the same order, and kFrameRecordBytes counts them, so
    // all three must change together.
    s << offset_x << offset_y << offset_z << int(count_speed) << duration << frame_rate;
}

void PexaAnimFrame::read_class(PexaStreamOperators& s)
{
    offset_x = pexa_read_float(s);
    offset_y = pexa_read_float(s);
    offset_z = pexa_read_float(s);
    count_speed = pexa_read_i32(s);
    duration = pexa_read_float(s);
    frame_rate = pexa_read_float(s);
}

// ---------------------------------------------------------------- mesh and canvas frames

Pexa3DShapeAnimFrame::~Pexa3DShapeAnimFrame()
{
    set_shape(nullptr);
}

void Pexa3DShapeAnimFrame::set_shape(Pexa3DShape* s)
{
    pexa_set_counted_link(shape, s);
}

void Pexa3DShapeAnimFrame::write_class(PexaStreamOperators& s)
{
    PexaAnimFrame::write_class(s);
    PexaDBObjectStreamLink::write_link(s, shape);
}

void Pexa3DShapeAnimFrame::read_class(PexaStreamOperators& s)
{
    PexaAnimFrame::read_class(s);
    // The link goes through set_shape, so the mesh's use is taken and the previous one given back.
    PexaDBObjectStreamLink::read_link<Pexa3DShape>(s, [this](Pexa3DShape* m) { set_shape(m); });
}

PexaCanvasAnimFrame::~PexaCanvasAnimFrame()
{
    PexaCanvasAnimFrame::set_canvas(nullptr);
}

void PexaCanvasAnimFrame::set_canvas(PexaCanvas* c)
{
    pexa_set_counted_link(canvas, c);
}

void PexaCanvasAnimFrame::write_class(PexaStreamOperators& s)
{
    PexaAnimFrame::write_class(s);
    PexaDBObjectStreamLink::write_link(s, canvas);
}

void PexaCanvasAnimFrame::read_class(PexaStreamOperators& s)
{
    PexaAnimFrame::read_class(s);
    PexaDBObjectStreamLink::read_link<PexaCanvas>(s, [this](PexaCanvas* c) { set_canvas(c); });
}

// ---------------------------------------------------------------- morph frame

namespace
{
// The morph block is big-endian whatever the stream's byte order.
void put_word(unsigned char*& out, uint32_t word)
{
    // The swap puts the most significant byte first in memory: a count of 3 is stored as 00 00 00
    // 03.
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap32(word);
    std::memcpy(out, &word, 4);
    out += 4;
}

void put_float(unsigned char*& out, float v)
{
    // The bit pattern is stored, not a converted number: 1.0 goes out as 3F 80 00 00.
    put_word(out, std::bit_cast<uint32_t>(v));
}

uint32_t get_word(unsigned char const*& in)
{
    uint32_t word;
    std::memcpy(&word, in, 4);
    in += 4;
    if constexpr (std::endian::native == std::endian::big)
        return word;
    else
        return __builtin_bswap32(word);
}

float get_float(unsigned char const*& in)
{
    return std::bit_cast<float>(get_word(in));
}

// Reads a block count and the `floats` words of each of its entries, checked against the
// bytes left before anything is allocated.
int32_t read_block(PexaStreamOperators& s, unsigned long floats, std::vector<unsigned char>& bytes)
{
    unsigned char count_bytes[4];
    // Checks that the count itself is still in the stream before it is read.
    s.check_count(1, sizeof count_bytes);
    s.read(count_bytes, sizeof count_bytes);
    unsigned char const* in = count_bytes;
    int32_t const count = int32_t(get_word(in));
    // With 3 floats an entry takes 12 bytes, so a count of 1000 needs 12000 bytes left.
    s.check_count(count, floats * 4);
    bytes.resize(size_t(count) * floats * 4);
    if (!bytes.empty())
        s.read(bytes.data(), bytes.size());
    return count;
}
} // namespace

void Pexa3DMorphAnimFrame::write_class(PexaStreamOperators& s)
{
    PexaAnimFrame::write_class(s);
    // Three counts of 4 bytes make the 12; a point or normal takes 12 bytes and a colour 16. Two
    // points, two normals and one colour need 12 + 48 + 16 = 76. The put functions do not check
    // for the end, so this sum must match what is written below.
    std::vector<unsigned char> block(12 + 12 * (points.size() + normals.size()) + 16 * colors.size());
    unsigned char* out = block.data();
    put_word(out, uint32_t(points.size()));
    for (Pexa3DPoint const& p : points)
    {
        put_float(out, p.x);
        put_float(out, p.y);
        put_float(out, p.z);
    }
    put_word(out, uint32_t(normals.size()));
    for (Pexa3DVector const& n : normals)
    {
        put_float(out, n.x);
        put_float(out, n.y);
        put_float(out, n.z);
    }
    put_word(out, uint32_t(colors.size()));
    for (PexaFARGBColor const& c : colors)
    {
        put_float(out, c.alpha);
        put_float(out, c.red);
        put_float(out, c.green);
        put_float(out, c.blue);
    }
    s.write(block.data(), block.size());
}

void Pexa3DMorphAnimFrame::read_class(PexaStreamOperators& s)
{
    PexaAnimFrame::read_class(s);
    points.clear();
    normals.clear();
    colors.clear();
    std::vector<unsigned char> bytes;

    int32_t count = read_block(s, 3, bytes);
    unsigned char const* in = bytes.data();
    points.resize(size_t(count));
    for (Pexa3DPoint& p : points)
    {
        p.x = get_float(in);
        p.y = get_float(in);
        p.z = get_float(in);
        // The fourth component is not stored: positions get 1 and normals 0, so that a matrix
        // translation moves points but leaves directions alone.
        p.w = 1.0f;
    }

    // The buffer is used again and may move when it is resized, so the read pointer has to be
    // taken afresh after each block.
    count = read_block(s, 3, bytes);
    in = bytes.data();
    normals.resize(size_t(count));
    for (Pexa3DVector& n : normals)
    {
        n.x = get_float(in);
        n.y = get_float(in);
        n.z = get_float(in);
        n.w = 0.0f;
    }

    count = read_block(s, 4, bytes);
    in = bytes.data();
    colors.resize(size_t(count));
    for (PexaFARGBColor& c : colors)
    {
        c.alpha = get_float(in);
        c.red = get_float(in);
        c.green = get_float(in);
        c.blue = get_float(in);
    }
}

// ---------------------------------------------------------------- definition

PexaAnimDef::~PexaAnimDef()
{
    // Must come before the purge, since the frames to be written back are gone after it.
    db_update();
    PexaAnimDef::purge();
}

unsigned long PexaAnimDef::db_get_type() const
{
    return object_type;
}

long PexaAnimDef::get_approximate_size()
{
    return 48 + frame_size() * frame_count();
}

long PexaAnimDef::frame_count() const
{
    long n = 0;
    for (auto const& list : sequences)
        n += long(list.size());
    return n;
}

std::list<PexaAnimFrame*>& PexaAnimDef::getsequence(long n)
{
    if (n < 0)
        n = 0;
    // Growing the vector can move the lists, so a reference returned earlier must not be kept
    // across a call that adds sequences.
    if (sequences.size() <= size_t(n))
        sequences.resize(size_t(n) + 1);
    return sequences[size_t(n)];
}

void PexaAnimDef::purge()
{
    // Takes the front frame until none is left, because each delete removes the list node that an
    // ordinary loop would be standing on.
    for (auto& list : sequences)
        while (!list.empty())
            delete list.front(); // unlinks itself
    sequences.clear();
}

void PexaAnimDef::setnsequences(unsigned long n)
{
    if (sequences.size() < n)
        sequences.resize(n);
    // Cutting from the back leaves the numbers of the remaining sequences, and so the sequence
    // stored in their frames, unchanged. The frames go before pop_back because their unlink still
    // looks up this list.
    while (sequences.size() > n)
    {
        auto& list = sequences.back();
        while (!list.empty())
            delete list.front();
        sequences.pop_back();
    }
}

PexaAnimFrame* PexaAnimDef::create_frame(long s)
{
    return link_new_frame(new PexaAnimFrame(), s);
}

void PexaAnimDef::write_class(PexaStreamOperators& s)
{
    PexaDBObject::write_class(s);
    s << int(0) << int(sequences.size());
    for (auto const& list : sequences)
    {
        s << int(list.size());
        for (PexaAnimFrame* frame : list)
            s << frame;
    }
}

void PexaAnimDef::read_class(PexaStreamOperators& s)
{
    purge();
    PexaDBObject::read_class(s);
    pexa_read_i32(s);
    int32_t const count = pexa_read_i32(s);
    // Each sequence stores at least its 4-byte frame count, which bounds how many can follow.
    s.check_count(count, 4);
    for (int32_t sequence = 0; sequence < count; sequence++)
    {
        int32_t const frames = pexa_read_i32(s);
        s.check_count(frames, kFrameRecordBytes);
        // The frame is linked before its record is read, so the definition already owns it if
        // reading fails partway, and a later purge deletes it.
        for (int32_t i = 0; i < frames; i++)
            s >> create_frame(sequence);
    }
}

PexaAnimFrame* PexaAnimDef::link_new_frame(PexaAnimFrame* frame, long s)
{
    frame->link(this, s);
    return frame;
}

PexaDBObject* PexaAnimDef::db_builder()
{
    return new PexaAnimDef();
}

PexaDBObject* Pexa3DShapeAnimDef::db_builder()
{
    return new Pexa3DShapeAnimDef();
}

PexaDBObject* PexaCanvasAnimDef::db_builder()
{
    return new PexaCanvasAnimDef();
}

Pexa3DMorphAnimDef::Pexa3DMorphAnimDef()
{
    compression = 6;
}

PexaDBObject* Pexa3DMorphAnimDef::db_builder()
{
    return new Pexa3DMorphAnimDef();
}
