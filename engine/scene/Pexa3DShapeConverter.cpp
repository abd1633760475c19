#include "Pexa3DShapeConverter.h"

#include <cstdio>
#include <cstring>

#include "PexaSceneStream.h"

bool Pexa3DShapeConverter::converter_used = false;

namespace
{
// Reads up to n bytes from the stream's position into out and steps back over what was
// read, so the position is unchanged. Returns false when fewer than n bytes remain.
bool peek(PexaStreamOperators& s, char* out, size_t n)
{
    if (s.bytes_left() < static_cast<long>(n))
        return false;
    s.read(out, n);
    s.setposition(-long(n), 2);
    return true;
}

[[noreturn]] void not_built(char const* name)
{
    std::fprintf(stderr, "%s mesh importer is not built yet\n", name);
    pexa_throw_error(pxerr_BadFormat);
}
} // namespace

Pexa3DShapeConverter* Pexa3DShapeConverter::create_best_converter(PexaStreamOperators* stream, Pexa3DShape* shape)
{
    static char const ase[] = "*3DSMAX_ASCIIEXPORT";
    char head[19];
    if (peek(*stream, head, 19) && std::memcmp(head, ase, 19) == 0)
        return new PexaASEConverter(stream, shape);
    if (peek(*stream, head, 8) && std::memcmp(head, "xsi ", 4) == 0)
    {
        int major = 0;
        bool digits = head[4] >= '0' && head[4] <= '9' && head[5] >= '0' && head[5] <= '9';
        if (digits)
            major = (head[4] - '0') * 10 + (head[5] - '0');
        if (major > 2)
            return new PexaXSI3Converter(stream, shape);
        return new PexaXSIConverter(stream, shape);
    }
    return new PexaDXFConverter(stream, shape);
}

void PexaASEConverter::convert()
{
    not_built("ASE");
}

void PexaXSIConverter::convert()
{
    not_built("dotXSI");
}

void PexaXSI3Converter::convert()
{
    not_built("dotXSI 3");
}

void PexaDXFConverter::convert()
{
    not_built("DXF");
}
