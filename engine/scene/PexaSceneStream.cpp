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
