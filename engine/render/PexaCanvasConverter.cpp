#include "PexaCanvasConverter.h"

#include <cstring>

#include "PexaStreamOperators.h"

pxt_ImageSignature PexaCanvasConverter::identify(unsigned char const* b)
{
    if (b[0] == 'S' && b[1] == 0x80 && b[2] == 0xF6 && b[3] == '4')
        return pxt_ImagePIC;
    if (std::memcmp(b, "GIF8", 4) == 0)
        return pxt_ImageGIF;
    if (b[0] == 0x89 && std::memcmp(b + 1, "PNG", 3) == 0)
        return pxt_ImagePNG;
    if (std::memcmp(b, "PxCv", 4) == 0 || std::memcmp(b, "PxMC", 4) == 0)
        return pxt_ImageEngine;
    return pxt_ImageUnknown;
}

PexaCanvasConverter* PexaCanvasConverter::create_best_converter(PexaStreamOperators* stream, PexaCanvas*)
{
    unsigned char signature[4] = {0, 0, 0, 0};
    if (!stream)
        return nullptr;
    stream->read(signature, 4);
    switch (identify(signature)) {
    case pxt_ImagePIC:
    case pxt_ImageGIF:
    case pxt_ImagePNG:
    case pxt_ImageEngine:
        // The image importers are not part of this build yet: no importer reads these.
        return nullptr;
    case pxt_ImageUnknown:
        break;
    }
    return nullptr;
}
