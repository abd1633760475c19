// Frame animation definitions: numbered sequences of frames, each frame showing a mesh, a
// canvas or a set of morph targets for a time or a number of logic updates.
//
// A definition owns its frames: deleting it, purging it or cutting its sequences deletes
// them. A frame knows its definition and sequence and keeps its place in the sequence's
// list. Definitions are object database objects; frames are stored inside their
// definition's record.
//
// Building one in code, as an importer does:
//   auto* def = new Pexa3DMorphAnimDef();
//   def->setnsequences(1);
//   auto* frame = static_cast<Pexa3DMorphAnimFrame*>(def->create_frame(0));
//   frame->points = ...; frame->normals = ...; frame->colors = ...;
//   frame->setframespeed_tb(25);   // 40 ms
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "Pexa3DVector.h"
#include "PexaARGBColor.h"
#include "PexaDBObject.h"
#include "PexaFormattedStream.h"

class PexaAnimDef;
class Pexa3DShape;
class PexaCanvas;

class PexaAnimFrame : public PexaClassStreamer
{
public:
    PexaAnimFrame() = default;
    PexaAnimFrame(PexaAnimFrame const&) = delete;
    PexaAnimFrame& operator=(PexaAnimFrame const&) = delete;
    // Leaves its sequence.
    ~PexaAnimFrame() override;

    // offset x, y, z, count_speed, duration, frame_rate.
    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    // Leaves its sequence, then joins the end of sequence s of d (a negative s counts as 0).
    virtual void link(PexaAnimDef* d, long s);
    virtual void unlink();
    virtual void setoffset(float x, float y, float z);
    // Frames per second: the duration becomes 1000 / rate milliseconds, 0 for a rate of 0.
    virtual void setframespeed_tb(float rate);

    PexaAnimDef* def = nullptr;
    // Reported by an animated element as its dynamic offset.
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float offset_z = 0.0f;
    // Logic updates per frame when the player counts updates.
    int32_t count_speed = 1;
    // Milliseconds per frame when the player goes by time.
    float duration = 40.0f;
    // The value last given to setframespeed_tb.
    float frame_rate = 0.0f;
    int32_t sequence = 0;
    // Its node in its sequence's list, valid while def is set.
    std::list<PexaAnimFrame*>::iterator position;
};

// A frame showing a mesh, held with a use.
class Pexa3DShapeAnimFrame : public PexaAnimFrame
{
public:
    Pexa3DShapeAnimFrame() = default;
    ~Pexa3DShapeAnimFrame() override;

    // The frame record, then a stored link to the mesh.
    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    void set_shape(Pexa3DShape* s);

    Pexa3DShape* shape = nullptr;
};

// A frame showing a canvas, held with a use.
class PexaCanvasAnimFrame : public PexaAnimFrame
{
public:
    PexaCanvasAnimFrame() = default;
    ~PexaCanvasAnimFrame() override;

    // The frame record, then a stored link to the canvas.
    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    virtual void set_canvas(PexaCanvas* c);

    PexaCanvas* canvas = nullptr;
};

// A frame of morph targets: the positions, normals and vertex colours of a mesh's points,
// normals and colours at this frame (a list whose size differs from the mesh's is not used).
class Pexa3DMorphAnimFrame : public PexaAnimFrame
{
public:
    Pexa3DMorphAnimFrame() = default;

    // The frame record, then one big-endian block: a count and the points (x, y, z), a
    // count and the normals (x, y, z), a count and the colours (alpha, red, green, blue).
    // Counts larger than the data left in the stream are "Bad format".
    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;

    std::vector<Pexa3DPoint> points;
    std::vector<Pexa3DVector> normals;
    std::vector<PexaFARGBColor> colors;
};

class PexaAnimDef : public PexaDBObject
{
public:
    static constexpr unsigned long object_type = pexa_fourcc('A', 'a', 'b', 's');

    PexaAnimDef() = default;
    PexaAnimDef(PexaAnimDef const&) = delete;
    PexaAnimDef& operator=(PexaAnimDef const&) = delete;
    // Written back when modified, then purged.
    ~PexaAnimDef() override;

    // The database object's record, a 0, the number of sequences, then per sequence its
    // frame count and its frames. Reading purges first and makes sequences only through
    // their frames, so empty sequences at the end do not come back.
    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    // 48 bytes plus frame_size() per frame.
    long get_approximate_size() override;
    // Deletes every frame and every sequence.
    virtual void purge();
    // Appends empty sequences up to n, or deletes the last ones (with their frames) down to n.
    virtual void setnsequences(unsigned long n);
    // A new frame of the definition's frame class at the end of sequence s.
    virtual PexaAnimFrame* create_frame(long s);

    // The frames of sequence n (a negative n counts as 0), appending empty sequences until
    // it exists.
    std::list<PexaAnimFrame*>& getsequence(long n);
    // Frames in all sequences.
    long frame_count() const;
    // Counts every time a frame leaves a sequence, so that players drop frame pointers
    // that may no longer be valid.
    uint32_t frames_generation() const { return generation; }

    static PexaDBObject* db_builder();

    std::vector<std::list<PexaAnimFrame*>> sequences;

protected:
    virtual long frame_size() const { return 0; }
    // Links a new frame at the end of sequence s and returns it.
    PexaAnimFrame* link_new_frame(PexaAnimFrame* frame, long s);

private:
    friend class PexaAnimFrame;
    uint32_t generation = 0;
};

// A definition kind: its database type, the frame class its create_frame builds and the
// estimated bytes per frame.
template <class Frame, unsigned long Type, long FrameSize>
class PexaAnimDefKind : public PexaAnimDef
{
public:
    static constexpr unsigned long object_type = Type;

    unsigned long db_get_type() const override { return Type; }
    PexaAnimFrame* create_frame(long s) override { return link_new_frame(new Frame(), s); }

protected:
    long frame_size() const override { return FrameSize; }
};

class Pexa3DShapeAnimDef : public PexaAnimDefKind<Pexa3DShapeAnimFrame, pexa_fourcc('A', '3', 'd', 's'), 44>
{
public:
    static PexaDBObject* db_builder();
};

class PexaCanvasAnimDef : public PexaAnimDefKind<PexaCanvasAnimFrame, pexa_fourcc('A', 'c', 'n', 'v'), 44>
{
public:
    static PexaDBObject* db_builder();
};

// Stored compressed (zlib level 6).
class Pexa3DMorphAnimDef : public PexaAnimDefKind<Pexa3DMorphAnimFrame, pexa_fourcc('A', '3', 'd', 'm'), 76>
{
public:
    Pexa3DMorphAnimDef();

    static PexaDBObject* db_builder();
};
