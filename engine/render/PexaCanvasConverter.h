// Choice of the image importer that reads a stream into a canvas, by the first four bytes.
#pragma once

class PexaCanvas;
class PexaStreamOperators;

// Kinds of image data told apart by their signature.
enum pxt_ImageSignature : int
{
    pxt_ImageUnknown = 0,
    pxt_ImagePIC = 1,    // "S", 0x80, 0xF6, "4"
    pxt_ImageGIF = 2,    // "GIF8"
    pxt_ImagePNG = 3,    // 0x89 "PNG"
    pxt_ImageEngine = 4, // "PxCv" or "PxMC"
};

class PexaCanvasConverter
{
public:
    PexaCanvasConverter(PexaStreamOperators* stream, PexaCanvas* canvas) : stream(stream), canvas(canvas) {}
    virtual ~PexaCanvasConverter() = default;

    // Reads the image from the stream into the canvas (which it sizes itself, one frame).
    virtual void convert() = 0;

    // Reads four bytes from the stream's position and returns a new importer for them (owned by
    // the caller), or null when no importer knows the signature.
    static PexaCanvasConverter* create_best_converter(PexaStreamOperators* stream, PexaCanvas* canvas);
    // The kind of image that starts with these four bytes.
    static pxt_ImageSignature identify(unsigned char const* bytes);

protected:
    PexaStreamOperators* stream;
    PexaCanvas* canvas;
};
