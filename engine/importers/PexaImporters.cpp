#include "PexaImporters.h"

#include "PexaCanvasConverter.h"
#include "PexaGIFConverter.h"
#include "PexaPICConverter.h"
#include "PexaPNGConverter.h"
#include "PexaPXTConverter.h"

namespace {

template <class Importer>
PexaCanvasConverter* make_image_importer(PexaStreamOperators* stream, PexaCanvas* canvas)
{
    return new Importer(stream, canvas);
}

void install_image_importers()
{
    PexaCanvasConverter::install_maker(pxt_ImagePIC, &make_image_importer<PexaPICConverter>);
    PexaCanvasConverter::install_maker(pxt_ImageGIF, &make_image_importer<PexaGIFConverter>);
    PexaCanvasConverter::install_maker(pxt_ImagePNG, &make_image_importer<PexaPNGConverter>);
    PexaCanvasConverter::install_maker(pxt_ImageEngine, &make_image_importer<PexaPXTConverter>);
}

} // namespace

void pxf_install_importers()
{
    install_image_importers();
}
