/*
 * Registers one factory function per file format, images with PexaCanvasConverter and meshes with
 * Pexa3DShapeConverter. No importer is built at that point: a factory creates one when it is
 * called, bound to the stream and the target it is given. A new format needs its header and one
 * more install_maker line with its own identifier.
 */
#include "PexaImporters.h"

#include "Pexa3DShapeConverter.h"
#include "PexaASEConverter.h"
#include "PexaDXFConverter.h"
#include "PexaCanvasConverter.h"
#include "PexaGIFConverter.h"
#include "PexaPICConverter.h"
#include "PexaPNGConverter.h"
#include "PexaPXTConverter.h"
#include "PexaXSIConverter.h"
#include "PexaXSIConverterV3.h"

namespace {

// The instantiations share one signature, so importers of different classes fit the same function
// pointer type. The object comes from new, and this code does not delete it.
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

template <class Importer>
Pexa3DShapeConverter* make_mesh_importer(PexaStreamOperators* stream, Pexa3DShape* shape)
{
    return new Importer(stream, shape);
}

void install_mesh_importers()
{
    Pexa3DShapeConverter::install_maker(pxt_MeshASE, &make_mesh_importer<PexaASEConverter>);
    Pexa3DShapeConverter::install_maker(pxt_MeshDXF, &make_mesh_importer<PexaDXFConverter>);
    Pexa3DShapeConverter::install_maker(pxt_MeshXSI, &make_mesh_importer<PexaXSIConverter>);
    Pexa3DShapeConverter::install_maker(pxt_MeshXSI3, &make_mesh_importer<PexaXSIConverterV3>);
}

} // namespace

void pxf_install_importers()
{
    install_image_importers();
    install_mesh_importers();
}
