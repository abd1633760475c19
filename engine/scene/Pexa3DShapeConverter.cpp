/*
 * Picks the importer for a mesh stream from its first bytes and carries out the work that the
 * importers share. The caller makes the importer, runs its convert once and deletes it; the
 * deletion matters, because the destructor merges materials, imports textures and builds scene
 * elements. While converting, an importer fills the static result lists, and the after-work reads
 * those lists to learn which shapes, materials and texture names to handle. Settings and lists are
 * one shared set for the process, so two importers must not be alive at once. Database objects are
 * counted by use, and the helpers here pair each use taken with its release, also when an error
 * passes.
 */
#include "Pexa3DShapeConverter.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "Pexa3DShape.h"
#include "PexaAnimElements.h"
#include "PexaCanvas.h"
#include "PexaDataBase.h"
#include "PexaElement.h"
#include "PexaFilePath.h"
#include "PexaFileStream.h"
#include "PexaSceneStream.h"
#include "PexaStringTools.h"

// With these starting values the after-work does little: flags of 0 merge nothing, and texture and
// world modes of 0 make import_textures and generate_world return at once. Only the release of the
// morph definition remains.
int Pexa3DShapeConverter::mat_conv_mode = 1;
int Pexa3DShapeConverter::obj_conv_mode = 0;
unsigned short Pexa3DShapeConverter::conv_flags = 0;
int Pexa3DShapeConverter::anim_conv_mode = 0;
int Pexa3DShapeConverter::texture_conv_mode = 0;
int Pexa3DShapeConverter::world_conv_mode = 0;
int Pexa3DShapeConverter::curve_conv_mode = 0;
bool Pexa3DShapeConverter::converter_used = false;
std::string Pexa3DShapeConverter::new_material_prefix;
std::string Pexa3DShapeConverter::new_texture_prefix;

// related_worldelements and related_textures are filled by the base class only during the
// importer's destruction, so a caller that reads them before the delete finds them without those
// entries.
std::vector<long> Pexa3DShapeConverter::related_worldelements;
std::vector<long> Pexa3DShapeConverter::related_materials;
std::vector<Pexa3DShapeConvMorphDef> Pexa3DShapeConverter::related_morphdefs;
std::vector<Pexa3DShapeConvTFileName> Pexa3DShapeConverter::related_texturefile;
std::vector<long> Pexa3DShapeConverter::related_textures;
std::vector<long> Pexa3DShapeConverter::created_shapes;
std::vector<long> Pexa3DShapeConverter::created_curves;

namespace
{
constexpr unsigned long kShapeType = pexa_fourcc('3', 'D', 'S', 'h');
constexpr unsigned long kMaterialType = pexa_fourcc('3', 'D', 'M', 'a');
constexpr unsigned long kCanvasType = pexa_fourcc('C', 'a', 'n', 'v');
constexpr unsigned long kElementType = pexa_fourcc('E', 'l', 'e', 'm');

// One maker per kind, indexed by pxt_MeshFormat.
std::atomic<pxt_ShapeConverterMaker> makers[pxt_MeshFormats];

char const* format_name(pxt_MeshFormat kind)
{
    switch (kind)
    {
    case pxt_MeshASE:
        return "ASE";
    case pxt_MeshXSI:
        return "dotXSI";
    case pxt_MeshXSI3:
        return "dotXSI 3";
    default:
        return "DXF";
    }
}

// What a kind without an installed importer gets: a refusal.
class PexaRefusingShapeConverter : public Pexa3DShapeConverter
{
public:
    PexaRefusingShapeConverter(PexaStreamOperators* stream, Pexa3DShape* target, pxt_MeshFormat kind)
        : Pexa3DShapeConverter(stream, target), kind(kind)
    {
    }

    // The error leaves through the caller of convert, who still owns this importer and has to
    // delete it.
    void convert() override
    {
        std::fprintf(stderr, "Mesh reader: no importer reads %s meshes\n", format_name(kind));
        pexa_throw_error(pxerr_BadFormat);
    }

private:
    pxt_MeshFormat kind;
};

// Reads up to n bytes from the stream's position into out and steps back over what was read, so
// the position is unchanged. False when fewer than n bytes remain.
bool peek(PexaStreamOperators& s, char* out, long n)
{
    // Tested before the read, so a stream that is too short is not moved at all.
    if (s.bytes_left() < n)
        return false;
    s.read(out, static_cast<unsigned long>(n));
    s.setposition(-n, 2);
    return true;
}

// One use of a database object, given back when the holder goes (also when an error passes).
class HeldObject
{
public:
    // Adopts a use that was already taken, as get_object does, and adds none of its own. Wrapping
    // a pointer that has no use to give would lower the count of some other holder.
    explicit HeldObject(PexaDBObject* object = nullptr) : object(object) {}
    ~HeldObject()
    {
        if (object && object->ref_count > 0)
            object->ref_count--;
    }
    HeldObject(HeldObject const&) = delete;
    HeldObject& operator=(HeldObject const&) = delete;

    template <class T>
    T* as() const
    {
        // Gives null for a null object as well as for one of another class; in the second case the
        // use is still given back by the destructor.
        return dynamic_cast<T*>(object);
    }

private:
    PexaDBObject* object;
};

// The object of a chunk that exists, with a use taken; null when there is no such chunk.
PexaDBObject* fetch_existing(PexaDataBase& db, unsigned long type, long id)
{
    // The chunk is looked up first because ids from the result lists need not have one: an object
    // without a chunk is listed as 0.
    return db.get_chunk(type, id) ? db.get_object(type, id) : nullptr;
}

// Lifts the database budget for its span, so that the objects an import holds by pointer without
// a use stay loaded.
class LiftedCacheLimit
{
public:
    // The old limit is saved in the initialiser, which runs before the body sets 0.
    LiftedCacheLimit() : saved(PexaDataBase::cache_size.load()) { PexaDataBase::set_cache_size(0); }
    ~LiftedCacheLimit()
    {
        // The unset marker is stored back directly instead of being passed to set_cache_size as if
        // it were a size.
        if (saved == PexaDataBase::cache_size_unset)
            PexaDataBase::cache_size.store(saved);
        else
            PexaDataBase::set_cache_size(saved);
    }
    LiftedCacheLimit(LiftedCacheLimit const&) = delete;
    LiftedCacheLimit& operator=(LiftedCacheLimit const&) = delete;

private:
    unsigned long saved;
};

void report(char const* what, std::string const& name, char const* why)
{
    std::fprintf(stderr, "Mesh import: %s %s: %s\n", what, name.c_str(), why);
}
} // namespace

// ---------------------------------------------------------------- dispatch

pxt_MeshFormat Pexa3DShapeConverter::identify(PexaStreamOperators& stream)
{
    static char const ase[] = "*3DSMAX_ASCIIEXPORT";
    char head[19];
    // The array holds 20 characters with its terminator, but head has none, so just the 19 visible
    // ones are compared.
    if (peek(stream, head, 19) && std::memcmp(head, ase, 19) == 0)
        return pxt_MeshASE;
    // Starts at the same byte as the test above, since peek steps back. Characters 4 and 5 are the
    // major version: "xsi 0300" gives "03", so 3, which is above 2 and means pxt_MeshXSI3; "xsi
    // 0200" gives 2 and means pxt_MeshXSI.
    if (peek(stream, head, 8) && std::memcmp(head, "xsi ", 4) == 0)
        return PexaStringTools::string2long(std::string(head + 4, 2)) > 2 ? pxt_MeshXSI3 : pxt_MeshXSI;
    // An empty or very short stream ends here too, so this answer does not show that the data is
    // DXF.
    return pxt_MeshDXF;
}

void Pexa3DShapeConverter::install_maker(pxt_MeshFormat kind, pxt_ShapeConverterMaker maker)
{
    // Keeps the index inside makers, whose length is pxt_MeshFormats.
    if (kind <= pxt_MeshUnknown || kind >= pxt_MeshFormats)
        return;
    makers[kind].store(maker);
}

Pexa3DShapeConverter* Pexa3DShapeConverter::create_best_converter(PexaStreamOperators* stream, Pexa3DShape* target)
{
    pxt_MeshFormat const kind = identify(*stream);
    pxt_ShapeConverterMaker const maker = makers[kind].load();
    // A maker that answers null is treated like a missing one, which is how the result is never
    // null.
    if (maker)
        if (Pexa3DShapeConverter* made = maker(stream, target))
            return made;
    return new PexaRefusingShapeConverter(stream, target, kind);
}

// ---------------------------------------------------------------- life

Pexa3DShapeConverter::Pexa3DShapeConverter(PexaStreamOperators* stream, Pexa3DShape* target)
    : stream(stream), target(target)
{
    // The lists are static, so making a second importer before the first is destroyed would empty
    // them before the first one's after-work has read them.
    related_worldelements.clear();
    related_materials.clear();
    related_morphdefs.clear();
    related_texturefile.clear();
    related_textures.clear();
    created_shapes.clear();
    created_curves.clear();
}

Pexa3DShapeConverter::~Pexa3DShapeConverter()
{
    // A destructor must not let an exception out, as that would end the program. An error in one
    // step of after_work skips the steps behind it.
    try
    {
        after_work();
    }
    catch (PexaError const& e)
    {
        std::fprintf(stderr, "Mesh import: the after-work stopped: %s\n", PexaError::errortype_to_string(e.id));
    }
    catch (std::exception const& e)
    {
        std::fprintf(stderr, "Mesh import: the after-work stopped: %s\n", e.what());
    }
}

void Pexa3DShapeConverter::after_work()
{
    release_use(morph_def);
    morph_def = nullptr;
    // finalize_shape has merged already, but this pass also covers materials listed after it. It
    // comes before import_textures, so it compares the textures that the materials have at this
    // point.
    if (conv_flags & (pxconv_MergeEqualMaterials | pxconv_MergeTexturedMaterials))
        merge_identical_materials(target, conv_flags);
    import_textures();
    generate_world();
}

void Pexa3DShapeConverter::convert() {}

void Pexa3DShapeConverter::take_use(PexaDBObject* object)
{
    if (object)
        object->ref_count++;
}

void Pexa3DShapeConverter::release_use(PexaDBObject* object)
{
    if (object && object->ref_count > 0)
        object->ref_count--;
}

void Pexa3DShapeConverter::refuse_object(PexaDBObject* object)
{
    // Released before the throw, because nothing after it runs.
    release_use(object);
    pexa_throw_error(pxerr_BadFormat);
}

void Pexa3DShapeConverter::finish_shape()
{
    // Meant to be called from an importer's own finalize_shape, after that importer's special
    // steps.
    target->delete_unused_vertices();
    if ((conv_flags & pxconv_MergeNormals) && anim_conv_mode == 0)
        target->merge_normals(false);
    target->modified = true;
    // The qualified name avoids the virtual call: called from an override, a plain
    // finalize_shape() would enter that override again and recurse without end.
    Pexa3DShapeConverter::finalize_shape();
}

PexaDataBase* Pexa3DShapeConverter::target_database() const
{
    return target ? target->database : nullptr;
}

std::string Pexa3DShapeConverter::target_chunk_name() const
{
    std::string name;
    if (target)
        target->get_chunk_name(name);
    return name;
}

// ---------------------------------------------------------------- shapes

void Pexa3DShapeConverter::finalize_shape()
{
    // The merge changes the polygons of one shape only, so each shape needs it before the importer
    // moves on; after_work reaches just the last target.
    if (conv_flags & (pxconv_MergeEqualMaterials | pxconv_MergeTexturedMaterials))
        merge_identical_materials(target, conv_flags);
    // A second call for the same shape would list its id twice, and generate_world would then
    // build two elements for it. target must not be null here.
    created_shapes.push_back(target->get_chunk_id());
    target_finalized = true;
}

bool Pexa3DShapeConverter::start_new_shape(std::string name, bool finalize)
{
    PexaDataBase* db = target_database();
    // Stands before the finishing step so that answering false leaves the current target
    // untouched.
    if (!db)
        return false;
    // A virtual call, so the importer's own completion runs. The base version sets
    // target_finalized, which tells the importer not to finish this shape again if a later step
    // throws.
    if (finalize)
        finalize_shape();
    unsigned long const type = target->chunk_type;
    // Type and id are read from the old target, so this has to happen before target is replaced. A
    // negative answer means that no id was obtained.
    long const new_id = db->get_unique_chunkid(type, target->get_chunk_id());
    if (new_id < 0)
        throw PexaError(pxerr_FormattedStreamWrite);
    PexaDBObject* object = db->get_object(type, new_id);
    auto* shape = dynamic_cast<Pexa3DShape*>(object);
    // The use that came with get_object is given back at once, whatever the class, because the
    // caller is to take its own.
    release_use(object);
    if (!shape)
        pexa_throw_error(pxerr_BadFormat);
    // The shape it leaves is given back only once the new one exists, so that an error on the
    // way leaves the importer still holding its current target.
    if (finalize)
        release_use(target);
    target = shape;
    target_finalized = false;
    target->set_chunk_name(name);
    // The definition belongs to the shape just left; keeping it would let the next shape's data
    // flow into it.
    release_use(morph_def);
    morph_def = nullptr;
    return true;
}

std::string Pexa3DShapeConverter::free_chunk_name(PexaDataBase& db, unsigned long type, std::string const& name,
                                                  char const* separator, long first)
{
    // Gaps are filled: with "Wood" and "Wood 3" taken, separator " " and first 2, the loop tries
    // "Wood 2", finds it free and returns it.
    if (!db.get_chunk(type, name))
        return name;
    for (long number = first;; number++)
    {
        std::string candidate = name + separator + PexaStringTools::long2string(number);
        if (!db.get_chunk(type, candidate))
            return candidate;
    }
}

// ---------------------------------------------------------------- materials

void Pexa3DShapeConverter::merge_identical_materials(Pexa3DShape* shape, unsigned short flags)
{
    if (!shape || !shape->database || related_materials.size() < 2)
        return;
    PexaDataBase& db = *shape->database;
    PexaMasterLock realisations(*shape, 3);
    // The earliest material of a group wins. If A, B and C are equal, i = 0 moves the polygons of
    // B and C to A; i = 1 still finds B equal to C, but no polygon of C is left to move.
    for (size_t i = 0; i + 1 < related_materials.size(); i++)
    {
        HeldObject held_i(fetch_existing(db, kMaterialType, related_materials[i]));
        auto* mi = held_i.as<Pexa3DMaterial>();
        if (!mi)
            continue;
        for (size_t j = i + 1; j < related_materials.size(); j++)
        {
            HeldObject held_j(fetch_existing(db, kMaterialType, related_materials[j]));
            auto* mj = held_j.as<Pexa3DMaterial>();
            // A material listed twice yields the same pointer, and there is nothing to merge with
            // itself.
            if (!mj || mj == mi)
                continue;
            // Two materials without a texture do not count as having the same one; the test for a
            // non-null texture prevents that.
            bool const merge = ((flags & pxconv_MergeEqualMaterials) && *mi == *mj) ||
                               ((flags & pxconv_MergeTexturedMaterials) && mi->texture && mi->texture == mj->texture);
            if (!merge)
                continue;
            for (auto& polygon : shape->polygons)
                if (polygon.material == mj)
                    polygon.set_material(mi);
        }
    }
}

// ---------------------------------------------------------------- textures

std::string Pexa3DShapeConverter::texture_prefix(std::string name)
{
    return new_texture_prefix + name;
}

void Pexa3DShapeConverter::generate_texture_filenames(std::string path, std::string& file_name, std::string& stem)
{
    // "maps/wood.tga" gives file name "wood.tga" and stem "wood". Only a dot in the fourth place
    // from the end is cut off, so "photo.jpeg" stays whole as its stem, and so does ".png", which
    // has no more than four characters.
    size_t const separator = path.find_last_of("\\/:");
    file_name = separator == std::string::npos ? path : path.substr(separator + 1);
    stem = file_name;
    if (stem.size() > 4 && stem[stem.size() - 4] == '.')
        stem.resize(stem.size() - 4);
}

// For each texture file entry, in order, the first of these that gives a canvas wins:
//   1. a canvas chunk of the database named (after the prefix) the path as written, its file
//      name or its stem;
//   2. a canvas this run already found or read, under one of those names;
//   3. an image file: the path as written, then (when the stream knows its own file) the file
//      name, stem.png and stem.gif in the model's folder. The first file that exists is read,
//      whatever its kind, into a new canvas chunk named by the stem.
// A file that cannot be read (an engine error) leaves the material without texture and no canvas
// chunk behind; the next entry goes on.
void Pexa3DShapeConverter::import_textures()
{
    PexaDataBase* db = target_database();
    if (texture_conv_mode == 0 || !db)
        return;
    // The table keeps plain canvas pointers without a use. The lifted limit must therefore last
    // until the final loop has read their chunk ids.
    LiftedCacheLimit lifted;
    std::map<std::string, PexaImportShapeCanvasPtr> table;
    for (Pexa3DShapeConvTFileName const& entry : related_texturefile)
    {
        if (entry.name.empty())
            continue;
        // Caught per entry, so one bad image does not cost the remaining materials their textures.
        try
        {
            std::string file_name, stem;
            generate_texture_filenames(entry.name, file_name, stem);
            std::string const names[3] = {texture_prefix(entry.name), texture_prefix(file_name), texture_prefix(stem)};

            PexaCanvas* canvas = nullptr;
            for (std::string const& name : names)
                if (db->get_chunk(kCanvasType, name))
                {
                    HeldObject held(db->get_object(kCanvasType, name));
                    canvas = held.as<PexaCanvas>();
                    // emplace leaves an existing entry alone. A canvas read earlier in this run is
                    // found in the database when a second material names it, and its
                    // newly_imported mark must stay true for it to be listed below.
                    if (canvas)
                        table.emplace(name, PexaImportShapeCanvasPtr{canvas, false});
                    // The first name that has a chunk ends the search, even if its object turns
                    // out not to be a canvas; the table and then the image files are tried next.
                    break;
                }
            if (!canvas)
                for (std::string const& name : names)
                {
                    auto known = table.find(name);
                    if (known != table.end())
                    {
                        canvas = known->second.canvas;
                        break;
                    }
                }
            if (canvas)
            {
                HeldObject held(fetch_existing(*db, kMaterialType, entry.material_id));
                if (auto* material = held.as<Pexa3DMaterial>())
                {
                    material->set_texture(canvas);
                    material->modified = true;
                }
                // A canvas was found, so no file is read, even when the material itself no longer
                // exists.
                continue;
            }
            // The result is not used: an entry whose file is not found is passed over without a
            // message.
            import_texture_file(entry, file_name, stem, names[2], table);
        }
        catch (PexaError const& e)
        {
            report("texture", entry.name, PexaError::errortype_to_string(e.id));
        }
        catch (std::bad_alloc const&)
        {
            report("texture", entry.name, "out of memory");
        }
    }
    // The map is sorted by name, so the ids are appended in name order and not in the order of
    // reading.
    for (auto const& [name, found] : table)
        if (found.newly_imported)
            related_textures.push_back(found.canvas->get_chunk_id());
}

bool Pexa3DShapeConverter::import_texture_file(Pexa3DShapeConvTFileName const& entry, std::string const& file_name,
                                               std::string const& stem, std::string const& canvas_name,
                                               std::map<std::string, PexaImportShapeCanvasPtr>& table)
{
    PexaFileStream file;
    file.path.setpath(entry.name);
    bool found = file.fileexists(false);
    PexaFilePath model;
    if (!found && stream && stream->getpath(&model))
        for (std::string const& candidate : {file_name, stem + ".png", stem + ".gif"})
        {
            file.path.setpath(candidate, &model, 0, 0);
            if ((found = file.fileexists(false)))
                break;
        }
    // Returns before a chunk is made, so a missing file leaves nothing to undo.
    if (!found)
        return false;

    PexaDataBase& db = *target_database();
    long const id = db.get_unique_chunkid(kCanvasType);
    if (id < 0)
        throw PexaError(pxerr_FormattedStreamWrite);
    PexaDBObject* object = db.get_object(kCanvasType, id);
    auto* canvas = dynamic_cast<PexaCanvas*>(object);
    try
    {
        // Checked inside the try block so that an object of the wrong class also has its use
        // released and its chunk deleted.
        if (!canvas)
            pexa_throw_error(pxerr_BadFormat);
        if (int const code = file.open(pxt_ReadPerm, false, false, true))
            throw PexaError(5, code); // "OS Error"
        try
        {
            file >> canvas;
        }
        catch (...)
        {
            // The file is closed here because the outer handler only cleans up the canvas.
            file.close();
            throw;
        }
        file.close();
    }
    catch (...)
    {
        // The half-made canvas goes with its chunk.
        release_use(object);
        db.delete_object(kCanvasType, id);
        throw;
    }
    // Entered only after a complete read, so later entries cannot pick up a canvas that failed.
    table[canvas_name] = PexaImportShapeCanvasPtr{canvas, true};
    canvas->set_chunk_name(canvas_name);
    canvas->modified = true;
    // Takes over the use that get_object gave above and returns it at the end. The pointer in the
    // table stays usable after that because the caller has lifted the cache limit.
    HeldObject held_canvas(canvas);
    HeldObject held(fetch_existing(db, kMaterialType, entry.material_id));
    if (auto* material = held.as<Pexa3DMaterial>())
    {
        material->set_texture(canvas);
        material->modified = true;
    }
    return true;
}

// ---------------------------------------------------------------- scene

void Pexa3DShapeConverter::generate_world()
{
    PexaDataBase* db = target_database();
    if (world_conv_mode == 0 || !db || created_shapes.empty())
        return;
    long const root_id = db->get_unique_chunkid(kElementType);
    if (root_id < 0)
        throw PexaError(pxerr_FormattedStreamWrite);
    HeldObject held_root(db->get_object(kElementType, root_id));
    auto* root = held_root.as<PexaElement>();
    if (!root)
        pexa_throw_error(pxerr_BadFormat);
    std::string const name = target_chunk_name();
    // The name comes from the target current at the end, which is why convert has to put back the
    // shape it was constructed with. For "Ship" the chunk is "Ship" and the element "Ship(root)".
    root->set_chunk_name(name);
    root->name = name + "(root)";
    related_worldelements.push_back(root_id);

    for (long const shape_id : created_shapes)
    {
        HeldObject held_shape(fetch_existing(*db, kShapeType, shape_id));
        auto* shape = held_shape.as<Pexa3DShape>();
        // A shape that is gone from the database is left out, and the root is kept with the
        // others.
        if (!shape)
            continue;
        Pexa3DShapeConvMorphDef const* morph = nullptr;
        // The first record for a shape decides; later ones for the same id are ignored.
        for (auto const& record : related_morphdefs)
            if (record.shape_id == shape_id)
            {
                morph = &record;
                break;
            }
        Pexa3DShapeElement* element = nullptr;
        if (morph)
        {
            auto* animated = new Pexa3DMorphAnim();
            // Linked before the steps that follow, so the new element already hangs under root
            // should one of them throw.
            animated->link(root);
            HeldObject held_def(fetch_existing(*db, Pexa3DMorphAnimDef::object_type, morph->morphdef_id));
            animated->set_anim_def(held_def.as<Pexa3DMorphAnimDef>());
            animated->morph_flags = pxmorph_Points | pxmorph_Normals | pxmorph_Colors;
            element = animated;
        }
        else
        {
            element = new Pexa3DShapeElement();
            element->link(root);
        }
        element->set_shape(shape);
        shape->get_chunk_name(element->name);
    }
    root->modified = true;
}
