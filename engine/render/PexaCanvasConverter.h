// Choice of the image importer that reads a stream into a canvas, by the first four bytes.
//
// The importers live in a library above this one: it installs one maker per kind of image at
// start (before any thread reads a canvas). A kind without a maker gets no importer, and the
// canvas reader then refuses the stream.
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
    pxt_ImageKinds = 5,
};

class PexaCanvasConverter;

// Makes a new importer bound to a stream and a canvas; the caller owns it.
using pxt_CanvasConverterMaker = PexaCanvasConverter* (*)(PexaStreamOperators* stream, PexaCanvas* canvas);

class PexaCanvasConverter
{
public:
    PexaCanvasConverter(PexaStreamOperators* stream, PexaCanvas* canvas) : stream(stream), canvas(canvas) {}
    PexaCanvasConverter(PexaCanvasConverter const&) = delete;
    PexaCanvasConverter& operator=(PexaCanvasConverter const&) = delete;
    virtual ~PexaCanvasConverter() = default;

    // Reads the image from the stream into the canvas (which it sizes itself, one frame).
    // Failures are thrown as PexaError.
    virtual void convert() = 0;

    // Reads four bytes from the stream's position and returns a new importer for them (owned by
    // the caller), or null when no importer knows the signature. The stream is left after the
    // four bytes, where the importer goes on reading.
    static PexaCanvasConverter* create_best_converter(PexaStreamOperators* stream, PexaCanvas* canvas);
    // The kind of image that starts with these four bytes.
    static pxt_ImageSignature identify(unsigned char const* bytes);

    // Installs the maker of one kind's importer (null removes it). Made at start by the library
    // that holds the importers; pxt_ImageUnknown and values outside the kinds are ignored.
    static void install_maker(pxt_ImageSignature kind, pxt_CanvasConverterMaker maker);

protected:
    PexaStreamOperators* stream;
    PexaCanvas* canvas;
};
