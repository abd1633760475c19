// Mesh importers: a stream that does not hold the engine's own mesh record is handed to
// the importer that its first bytes call for.
#pragma once

class PexaStreamOperators;
class Pexa3DShape;

class Pexa3DShapeConverter
{
public:
    Pexa3DShapeConverter(PexaStreamOperators* stream, Pexa3DShape* shape) : stream(stream), shape(shape) {}
    virtual ~Pexa3DShapeConverter() = default;

    // Reads the foreign model from the stream and fills the mesh.
    virtual void convert() = 0;

    // Looks ahead from the stream's position (which is unchanged on return) and returns a
    // new importer bound to the stream and mesh; never null. The caller owns it.
    static Pexa3DShapeConverter* create_best_converter(PexaStreamOperators* stream, Pexa3DShape* shape);

    // Set by the mesh reader just before it hands a stream to an importer.
    static bool converter_used;

protected:
    PexaStreamOperators* stream;
    Pexa3DShape* shape;
};

// 3D Studio MAX ASCII export.
class PexaASEConverter : public Pexa3DShapeConverter
{
public:
    using Pexa3DShapeConverter::Pexa3DShapeConverter;
    void convert() override;
};

// dotXSI files before version 3.
class PexaXSIConverter : public Pexa3DShapeConverter
{
public:
    using Pexa3DShapeConverter::Pexa3DShapeConverter;
    void convert() override;
};

// dotXSI files of version 3 and later.
class PexaXSI3Converter : public Pexa3DShapeConverter
{
public:
    using Pexa3DShapeConverter::Pexa3DShapeConverter;
    void convert() override;
};

// AutoCAD DXF, the importer of last resort.
class PexaDXFConverter : public Pexa3DShapeConverter
{
public:
    using Pexa3DShapeConverter::Pexa3DShapeConverter;
    void convert() override;
};
