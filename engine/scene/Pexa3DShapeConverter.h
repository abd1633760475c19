// Mesh importers: the mesh reader hands a stream that does not hold the engine's own mesh record
// to the importer that its first bytes call for.
//
// This is the base every importer derives from. It chooses the importer (by look-ahead), holds
// what all importers share (the stream, the shape being filled, its morph definition), keeps the
// process-wide conversion settings and the result lists of the last import, and does the common
// after-work when an importer is destroyed: merging identical materials, importing the texture
// files the materials name and building scene elements for the imported shapes.
//
// The importers themselves live in a library above this one, which installs one maker per file
// kind at start (before any thread reads a mesh). A kind without a maker gets an importer that
// refuses the stream with "Bad format".
//
// Writing an importer (the contract every importer keeps):
//   1. `convert` reads the whole model from the stream (what is left of it, in one read), never
//      lets an exception out, and returns with `target` again the shape it was constructed with.
//   2. Further shapes are begun with `start_new_shape(name, true)`; when that answers false (the
//      target belongs to no database) the data goes on into the current target. While it fills a
//      shape the importer holds one use of it (`take_use` / `release_use`).
//   3. Every finished shape goes through `finalize_shape` exactly once; an override does its own
//      completion first and ends by calling the base one.
//   4. The importer appends to `related_materials` every material it takes, to
//      `related_texturefile` the texture file of each material that names one, to
//      `related_morphdefs` each animated shape's definition and to `created_curves` its curves.
//
// Settings and result lists are process-wide and unguarded: one import runs at a time, on the
// thread that reads the mesh.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PexaCanvas;
class PexaDataBase;
class PexaDBObject;
class PexaStreamOperators;
class Pexa3DMorphAnimDef;
class Pexa3DMorphAnimFrame;
class Pexa3DShape;
class Pexa3DShapeConverter;

// Kinds of model files told apart by their first bytes.
enum pxt_MeshFormat : int
{
    pxt_MeshUnknown = 0,
    pxt_MeshASE = 1,  // "*3DSMAX_ASCIIEXPORT"
    pxt_MeshXSI = 2,  // "xsi " with a major version below 3
    pxt_MeshXSI3 = 3, // "xsi " with a major version of 3 or more
    pxt_MeshDXF = 4,  // everything else
    pxt_MeshFormats = 5,
};

// Bits of Pexa3DShapeConverter::conv_flags.
enum : uint16_t
{
    // After an import the shape's identical normals are merged (the ASE importer also recomputes
    // the vertex normals); only while anim_conv_mode is 0.
    pxconv_MergeNormals = 0x1,
    // The ASE importer shares a vertex's identical normals between its faces; only while
    // anim_conv_mode is 0.
    pxconv_ShareNormals = 0x2,
    // Materials equal in every field are merged.
    pxconv_MergeEqualMaterials = 0x4,
    // Materials with the same texture are merged.
    pxconv_MergeTexturedMaterials = 0x8,
};

// A morph definition of the last import and the shape whose element is to play it.
struct Pexa3DShapeConvMorphDef
{
    long morphdef_id = 0;
    long shape_id = 0;
};

// A texture file named by a model (as written in the file) and the material that is to get it.
struct Pexa3DShapeConvTFileName
{
    std::string name;
    long material_id = 0;
};

// A canvas one texture import found or made, by name.
struct PexaImportShapeCanvasPtr
{
    PexaCanvas* canvas = nullptr;
    bool newly_imported = false;
};

// Makes a new importer bound to a stream and a shape; the caller owns it.
using pxt_ShapeConverterMaker = Pexa3DShapeConverter* (*)(PexaStreamOperators* stream, Pexa3DShape* shape);

class Pexa3DShapeConverter
{
public:
    // Keeps the stream and the shape (neither owned) and empties the result lists.
    Pexa3DShapeConverter(PexaStreamOperators* stream, Pexa3DShape* target);
    Pexa3DShapeConverter(Pexa3DShapeConverter const&) = delete;
    Pexa3DShapeConverter& operator=(Pexa3DShapeConverter const&) = delete;
    // The after-work, in this order: the morph definition is released; with conv_flags bit 2 or 3
    // the target's materials are merged; import_textures; generate_world. It runs in this
    // destructor, so the base's own import_textures and generate_world are the ones it calls.
    // Errors are reported as one line on standard error.
    virtual ~Pexa3DShapeConverter();

    // The whole import. The base reads nothing.
    virtual void convert();
    // Completes the current target: with conv_flags bit 2 or 3 its materials are merged; its chunk
    // id is appended to created_shapes.
    virtual void finalize_shape();
    // Makes a new empty shape in the target's database the current target, its chunk named
    // `name`, under the first free chunk id from the current target's on. With `finalize` the
    // shape it leaves is finished first and its use released. A held morph definition is
    // released (each shape gets its own). False, changing nothing, when the target belongs to no
    // database. The new shape is current with no use taken: the caller takes one.
    virtual bool start_new_shape(std::string name, bool finalize);
    // With world_conv_mode set and a database: a new element chunk (type 'Elem') named after the
    // target, whose element is named that name followed by "(root)", holding one element per
    // finished shape: a morphing element (morph_flags 7) for a shape with a morph definition,
    // else a mesh element, each named after its shape. Nothing when no shape was finished.
    virtual void generate_world();
    // With texture_conv_mode set and a database: gives the materials of related_texturefile their
    // texture canvases, found in the database by name or read from image files (see the .cpp),
    // and lists the canvases it read in related_textures.
    virtual void import_textures();
    // new_texture_prefix followed by name.
    virtual std::string texture_prefix(std::string name);
    // The file name of a texture path (after its last backslash, "/" or ":") and the same without
    // a three-letter extension.
    virtual void generate_texture_filenames(std::string path, std::string& file_name, std::string& stem);

    // Looks ahead from the stream's position (unchanged on return) and returns a new importer
    // for the stream and shape, made by the maker installed for the kind; a kind without one
    // gets an importer whose convert refuses the stream with "Bad format". Never null; the caller
    // owns it, calls convert once and deletes it.
    static Pexa3DShapeConverter* create_best_converter(PexaStreamOperators* stream, Pexa3DShape* target);
    // The kind the bytes at the stream's position call for (the position is unchanged): ASE when
    // at least 19 bytes remain and they are "*3DSMAX_ASCIIEXPORT"; otherwise, when at least 8
    // remain and the first four are "xsi ", dotXSI, of version 3 when the two digits after it
    // read as a number above 2; otherwise DXF.
    static pxt_MeshFormat identify(PexaStreamOperators& stream);
    // Installs the maker of one kind's importer (null removes it). Made at start by the library
    // that holds the importers; pxt_MeshUnknown and values outside the kinds are ignored.
    static void install_maker(pxt_MeshFormat kind, pxt_ShapeConverterMaker maker);

    // Merges the materials of related_materials that the flags call equal (bit 2: equal in every
    // field; bit 3: the same texture): for each pair of list positions i < j, the shape's
    // polygons of material j take material i. Nothing without a database or with fewer than two
    // materials listed. Materials that lose their polygons stay in the database.
    static void merge_identical_materials(Pexa3DShape* shape, unsigned short flags);

    // ---- Process-wide settings (nothing in the application changes them) ----
    // How imported materials meet the database's (each importer has its table); 0 imports none.
    static int mat_conv_mode;
    // 0 puts every object into the target; otherwise new shapes are started (per importer).
    static int obj_conv_mode;
    // pxconv_* bits.
    static unsigned short conv_flags;
    // 0 imports no morph animation; 1 to 3 choose how a definition is named and filled.
    static int anim_conv_mode;
    // 0 imports no texture files.
    static int texture_conv_mode;
    // 0 builds no scene elements.
    static int world_conv_mode;
    // 1 imports curves.
    static int curve_conv_mode;
    // Cleared by the mesh reader before it reads a shape, set when it hands the stream to an
    // importer.
    static bool converter_used;
    // Put in front of the names of materials an importer creates.
    static std::string new_material_prefix;
    // Put in front of every texture canvas name.
    static std::string new_texture_prefix;

    // ---- Result lists of the last import (chunk ids, 0 for an object without a chunk) ----
    // Emptied when an importer is made; read by the caller after the importer is gone.
    static std::vector<long> related_worldelements;
    static std::vector<long> related_materials;
    static std::vector<Pexa3DShapeConvMorphDef> related_morphdefs;
    static std::vector<Pexa3DShapeConvTFileName> related_texturefile;
    static std::vector<long> related_textures;
    static std::vector<long> created_shapes;
    static std::vector<long> created_curves;

protected:
    // Uses of database objects (a holder's count; never below 0).
    static void take_use(PexaDBObject* object);
    static void release_use(PexaDBObject* object);
    // Gives back the use of a database object that is not of the kind its chunk type promises (a
    // builder registered for another class) and refuses it as "Bad format".
    [[noreturn]] static void refuse_object(PexaDBObject* object);
    // The end of a completion the text importers share: points no polygon uses are dropped,
    // equal normals merged when conv_flags bit 0 asks (only while anim_conv_mode is 0), the
    // shape marked modified, then the base finalize_shape.
    void finish_shape();
    // The database of the current target, or null.
    PexaDataBase* target_database() const;
    // The chunk's name of the current target ("" when unlinked).
    std::string target_chunk_name() const;
    // `name` when no chunk of the type has it, else name + separator + the first number from
    // `first` up that gives a free name ("Wood", "Wood 2", ...).
    static std::string free_chunk_name(PexaDataBase& db, unsigned long type, std::string const& name,
                                       char const* separator, long first);

    PexaStreamOperators* stream;
    // The shape being filled; start_new_shape moves it on.
    Pexa3DShape* target;
    // The current target's morph definition, held with a use; none until an importer makes one.
    Pexa3DMorphAnimDef* morph_def = nullptr;
    // The key frame vertex data goes into while an animation is read; none otherwise.
    Pexa3DMorphAnimFrame* morph_frame = nullptr;
    // The current target went through finalize_shape (set by the base one, cleared when
    // start_new_shape moves on), so that an importer ending on an error finishes it only once.
    bool target_finalized = false;

private:
    void after_work();
    // Reads one texture file into a new canvas chunk named `stem` and gives it to the material;
    // false when no file of the names was found.
    bool import_texture_file(Pexa3DShapeConvTFileName const& entry, std::string const& file_name,
                             std::string const& stem, std::string const& canvas_name,
                             std::map<std::string, PexaImportShapeCanvasPtr>& table);
};
