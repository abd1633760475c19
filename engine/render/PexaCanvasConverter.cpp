/*
 * Matches a stream's first four bytes against fixed signatures and uses the resulting kind to
 * index a table of atomic function pointers, which start out null.
 */
#include "PexaCanvasConverter.h"

#include <atomic>
#include <cstring>

#include "PexaStreamOperators.h"

namespace {

// One maker per kind, indexed by pxt_ImageSignature.
std::atomic<pxt_CanvasConverterMaker> makers[pxt_ImageKinds];

} // namespace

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

void PexaCanvasConverter::install_maker(pxt_ImageSignature kind, pxt_CanvasConverterMaker maker)
{
    // The kind indexes the table directly, so 5 or a negative value would write outside it.
    if (kind <= pxt_ImageUnknown || kind >= pxt_ImageKinds)
        return;
    makers[kind].store(maker);
}

PexaCanvasConverter* PexaCanvasConverter::create_best_converter(PexaStreamOperators* stream, PexaCanvas* canvas)
{
    // Zeros match no signature, so bytes a short read leaves untouched cannot complete one.
    unsigned char signature[4] = {0, 0, 0, 0};
    if (!stream)
        return nullptr;
    stream->read(signature, 4);
    pxt_ImageSignature const kind = identify(signature);
    if (kind == pxt_ImageUnknown)
        return nullptr;
    // Loaded once, so the null test and the call use the same pointer even if install_maker runs
    // between them.
    pxt_CanvasConverterMaker const maker = makers[kind].load();
    return maker ? maker(stream, canvas) : nullptr;
}
