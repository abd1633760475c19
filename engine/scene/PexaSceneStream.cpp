#include "PexaSceneStream.h"

#include "PexaDBObject.h"

void pexa_throw_error(int id)
{
    throw PexaError(id);
}

uint64_t pexa_stream_remaining(PexaStreamOperators& s)
{
    long pos = s.getposition();
    uint64_t size = s.getsize();
    if (pos < 0 || uint64_t(pos) >= size)
        return 0;
    return size - uint64_t(pos);
}

void pexa_check_count(PexaStreamOperators& s, int64_t count, uint64_t bytes_each)
{
    if (count < 0)
        pexa_throw_error(pxerr_BadFormat);
    if (bytes_each != 0 && uint64_t(count) > pexa_stream_remaining(s) / bytes_each)
        pexa_throw_error(pxerr_BadFormat);
}

uint32_t pexa_read_u32(PexaStreamOperators& s)
{
    unsigned int v = 0;
    s >> v;
    return v;
}

int32_t pexa_read_i32(PexaStreamOperators& s)
{
    int v = 0;
    s >> v;
    return v;
}

uint16_t pexa_read_u16(PexaStreamOperators& s)
{
    unsigned short v = 0;
    s >> v;
    return v;
}

int16_t pexa_read_i16(PexaStreamOperators& s)
{
    short v = 0;
    s >> v;
    return v;
}

float pexa_read_float(PexaStreamOperators& s)
{
    float v = 0.0f;
    s >> v;
    return v;
}

bool pexa_read_bool(PexaStreamOperators& s)
{
    bool v = false;
    s >> v;
    return v;
}

void pexa_write_link(PexaStreamOperators& s, void const*)
{
    PexaDBObjectStreamLink link;
    link.write_class(s);
}

void pexa_read_link(PexaStreamOperators& s)
{
    PexaDBObjectStreamLink link;
    link.read_class(s);
}

void pexa_write_color_argb(PexaStreamOperators& s, PexaFARGBColor const& c)
{
    s << c.alpha << c.red << c.green << c.blue;
}

void pexa_read_color_argb(PexaStreamOperators& s, PexaFARGBColor& c)
{
    c.alpha = pexa_read_float(s);
    c.red = pexa_read_float(s);
    c.green = pexa_read_float(s);
    c.blue = pexa_read_float(s);
}
