/*
 * Keeps polygon meshes and their materials in memory and moves them to and from a stream. Polygons
 * refer to points, normals, colours and pass sets by index, while materials and textures are held
 * through use counts that each holder gives back. On reading, a tag chooses between the native
 * body and a converter, the version decides which fields follow, and an index check ends both
 * routes; a failure empties the mesh. Polygons store no version of their own, so the mesh reader
 * must publish it before it reads them.
 */
#include "Pexa3DShape.h"

#include <algorithm>
#include <cmath>

#include "Pexa3DShapeConverter.h"
#include "PexaCanvas.h"
#include "PexaSceneStream.h"

namespace
{
constexpr uint32_t kShapeTag = pexa_fourcc('3', 'D', 'S', 'P');
constexpr uint32_t kShapeVersion = 5;

float channel16(PexaStreamOperators& s)
{
    // Maps the 16-bit range to 0 to 1: 0 stays 0, 32768 gives about 0.5 and 65535 about 1.
    return float(pexa_read_u16(s)) * (1.0f / 65535.0f);
}

// Leaves alpha as it was, because this form stores three channels; the material reader derives the
// diffuse alpha separately.
void read_rgb16(PexaStreamOperators& s, PexaFARGBColor& c)
{
    c.red = channel16(s);
    c.green = channel16(s);
    c.blue = channel16(s);
}

void read_centre(PexaStreamOperators& s, Pexa3DPoint& p)
{
    p.x = pexa_read_float(s);
    p.y = pexa_read_float(s);
    p.z = pexa_read_float(s);
    // The stream holds no w. Positions get 1 here, while read_body gives normals 0.
    p.w = 1.0f;
}
} // namespace

// ---------------------------------------------------------------- material

Pexa3DMaterial::Pexa3DMaterial() = default;

Pexa3DMaterial::Pexa3DMaterial(Pexa3DMaterial const& other) : PexaClassStreamer(), PexaDBObject()
{
    // The bases are built fresh, not copied, so the source's use count stays behind; a copied
    // count would claim holders that the new material does not have.
    assign(other);
}

Pexa3DMaterial& Pexa3DMaterial::operator=(Pexa3DMaterial const& other)
{
    if (this != &other)
        assign(other);
    return *this;
}

Pexa3DMaterial::~Pexa3DMaterial()
{
    // Runs while the fields and the texture link are whole and virtual calls still reach this
    // class, which would no longer hold in the base destructor.
    db_update();
    set_texture(nullptr);
}

// Copies the material's own fields and leaves the use count alone, since the holders of this
// object do not change. The texture goes through set_texture so that the old canvas loses a use
// and the new one gains it.
void Pexa3DMaterial::assign(Pexa3DMaterial const& o)
{
    fill_mode = o.fill_mode;
    shade_mode = o.shade_mode;
    light_mode = o.light_mode;
    blend_src = o.blend_src;
    blend_dst = o.blend_dst;
    flags = o.flags;
    emission = o.emission;
    diffuse = o.diffuse;
    specular = o.specular;
    ambient = o.ambient;
    shininess = o.shininess;
    texture_address_mode = o.texture_address_mode;
    texture_color_operation = o.texture_color_operation;
    set_texture(o.texture);
}

// Textures compare by address, so two canvases with equal pixels make the materials differ. A NaN
// in a colour or the shininess makes a material unequal even to itself.
bool Pexa3DMaterial::operator==(Pexa3DMaterial const& o) const
{
    auto same = [](PexaFARGBColor const& a, PexaFARGBColor const& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
    };
    return fill_mode == o.fill_mode && shade_mode == o.shade_mode && light_mode == o.light_mode &&
           blend_src == o.blend_src && blend_dst == o.blend_dst && flags == o.flags && same(emission, o.emission) &&
           same(diffuse, o.diffuse) && same(specular, o.specular) && same(ambient, o.ambient) &&
           shininess == o.shininess && texture == o.texture && texture_address_mode == o.texture_address_mode &&
           texture_color_operation == o.texture_color_operation;
}

// These values repeat the member defaults in the header and must stay in step with them.
// read_class calls this first and relies on it for fields that an older form does not store.
void Pexa3DMaterial::purge()
{
    fill_mode = pxt_FillSolid;
    shade_mode = 0;
    light_mode = 0;
    blend_src = 1;
    blend_dst = 0;
    flags = 0;
    emission = PexaFARGBColor{0.0f, 0.0f, 0.0f, 1.0f};
    diffuse = PexaFARGBColor{0.8f, 0.8f, 0.8f, 1.0f};
    specular = PexaFARGBColor{0.0f, 0.0f, 0.0f, 1.0f};
    ambient = PexaFARGBColor{0.2f, 0.2f, 0.2f, 1.0f};
    shininess = 1.0f;
    texture_address_mode = 1;
    texture_color_operation = 1;
    set_texture(nullptr);
}

void Pexa3DMaterial::set_texture(PexaCanvas* canvas)
{
    pexa_set_counted_link(texture, canvas);
}

// Scales one base colour into the four material colours without clamping: red 0.8 with d 0.5 gives
// diffuse red 0.4, and with d 2 gives 1.6. The alphas keep their values.
void Pexa3DMaterial::set_color(PexaFRGBColor const& c, float e, float a, float d, float s)
{
    auto apply = [&c](PexaFARGBColor& out, float k) {
        out.red = k * c.red;
        out.green = k * c.green;
        out.blue = k * c.blue;
    };
    apply(emission, e);
    apply(ambient, a);
    apply(diffuse, d);
    apply(specular, s);
}

unsigned long Pexa3DMaterial::db_get_type() const
{
    return pexa_fourcc('3', 'D', 'M', 'a');
}

long Pexa3DMaterial::get_approximate_size()
{
    return 140;
}

PexaDBObject* Pexa3DMaterial::db_builder()
{
    return new Pexa3DMaterial();
}

void Pexa3DMaterial::write_class(PexaStreamOperators& s)
{
    PexaDBObject::write_class(s);
    // The reader branches on this number, so a change of layout needs a new one. Ambient is
    // written before diffuse and specular, unlike the field order, and read_class must follow the
    // same sequence.
    s << short(3);
    s << short(fill_mode) << short(shade_mode) << short(light_mode) << short(blend_src) << short(blend_dst);
    pexa_write_color_argb(s, emission);
    pexa_write_color_argb(s, ambient);
    pexa_write_color_argb(s, diffuse);
    pexa_write_color_argb(s, specular);
    s << shininess << (unsigned short)flags;
    PexaDBObjectStreamLink::write_link(s, texture);
    s << short(texture_address_mode) << short(texture_color_operation);
}

void Pexa3DMaterial::read_class(PexaStreamOperators& s)
{
    PexaDBObject::read_class(s);
    purge();
    int16_t v = pexa_read_i16(s);
    // Forms 2 and up share one layout, and the texture modes were added in 3. A form 2 record
    // therefore keeps the value 1 that purge gave both modes.
    if (v >= 2)
    {
        fill_mode = pexa_read_i16(s);
        shade_mode = pexa_read_i16(s);
        light_mode = pexa_read_i16(s);
        blend_src = pexa_read_i16(s);
        blend_dst = pexa_read_i16(s);
        pexa_read_color_argb(s, emission);
        pexa_read_color_argb(s, ambient);
        pexa_read_color_argb(s, diffuse);
        pexa_read_color_argb(s, specular);
        shininess = pexa_read_float(s);
        flags = pexa_read_u16(s);
        // The callback holds the address of this material and sets the texture through
        // set_texture, so the canvas's use is counted.
        PexaDBObjectStreamLink::read_link<PexaCanvas>(s, [this](PexaCanvas* c) { set_texture(c); });
        if (v > 2)
        {
            texture_address_mode = pexa_read_i16(s);
            texture_color_operation = pexa_read_i16(s);
        }
        return;
    }
    int16_t kind = pexa_read_i16(s);
    // An unknown kind keeps the defaults set by purge.
    if (kind > 2)
        return;
    float transparency = pexa_read_float(s);
    if (pexa_read_bool(s))
        flags |= pxmatf_OldForm;
    if (kind == 0)
    {
        read_rgb16(s, diffuse);
        light_mode = 0;
        shade_mode = 0;
    }
    else
    {
        // Kinds 1 and 2 start lit with mode 2 and carry all four colours, where kind 0 stores a
        // diffuse colour alone.
        light_mode = 2;
        read_rgb16(s, emission);
        read_rgb16(s, diffuse);
        read_rgb16(s, specular);
        read_rgb16(s, ambient);
        shade_mode = pexa_read_bool(s) ? 1 : 0;
        if (kind == 2)
        {
            // For kind 2 a false flag switches back to light mode 0 and replaces the stored
            // diffuse colour with white.
            if (!pexa_read_bool(s))
            {
                light_mode = 0;
                diffuse.red = diffuse.green = diffuse.blue = 1.0f;
            }
            if (pexa_read_i16(s) == 1)
                PexaDBObjectStreamLink::read_link<PexaCanvas>(s, [this](PexaCanvas* c) { set_texture(c); });
        }
    }
    // The old form stores transparency, the opposite of alpha: 0.25 becomes an alpha of 0.75.
    diffuse.alpha = 1.0f - transparency;
}

// ---------------------------------------------------------------- polygon

int32_t Pexa3DPolygon::reading_version = kShapeVersion;

Pexa3DPolygon::Pexa3DPolygon(Pexa3DPolygon const& o)
    : PexaClassStreamer(), normal(o.normal), user_flags(o.user_flags), polygon_flags(o.polygon_flags),
      pass_set(o.pass_set), vertices(o.vertices)
{
    // The link is not copied in the initialiser list, because only set_material raises the use
    // count; the member starts null, so no old use is lowered.
    set_material(o.material);
}

Pexa3DPolygon& Pexa3DPolygon::operator=(Pexa3DPolygon const& o)
{
    if (this != &o)
    {
        set_material(o.material);
        normal = o.normal;
        user_flags = o.user_flags;
        polygon_flags = o.polygon_flags;
        pass_set = o.pass_set;
        vertices = o.vertices;
    }
    return *this;
}

// Takes the material pointer without touching its count, as the number of holders stays the same.
// Being noexcept, it lets a growing vector move its polygons instead of copying them.
Pexa3DPolygon::Pexa3DPolygon(Pexa3DPolygon&& o) noexcept
    : PexaClassStreamer(), material(o.material), normal(o.normal), user_flags(o.user_flags),
      polygon_flags(o.polygon_flags), pass_set(o.pass_set), vertices(std::move(o.vertices))
{
    // Without this the source's destructor would give back a use that now belongs to this polygon.
    o.material = nullptr;
}

Pexa3DPolygon& Pexa3DPolygon::operator=(Pexa3DPolygon&& o) noexcept
{
    // A self-move must stop here, or the next step would drop the polygon's own material.
    if (this != &o)
    {
        // Gives back the use of the old material first; the incoming pointer is then taken over
        // with its count unchanged.
        set_material(nullptr);
        material = o.material;
        o.material = nullptr;
        normal = o.normal;
        user_flags = o.user_flags;
        polygon_flags = o.polygon_flags;
        pass_set = o.pass_set;
        vertices = std::move(o.vertices);
    }
    return *this;
}

Pexa3DPolygon::~Pexa3DPolygon()
{
    set_material(nullptr);
}

// A negative i becomes a huge size_t, so at() throws std::out_of_range just as it does past the
// end. The index p is stored unchecked. also_normal suits meshes whose normals run parallel to
// their points.
void Pexa3DPolygon::set_point(short i, unsigned long p, bool also_normal)
{
    Pexa3DPolygonVertex& v = vertices.at(size_t(i));
    v.point = uint32_t(p);
    if (also_normal)
        v.normal = uint32_t(p);
}

void Pexa3DPolygon::set_vertex_normal(short i, unsigned long n)
{
    vertices.at(size_t(i)).normal = uint32_t(n);
}

void Pexa3DPolygon::set_vertex_color(short i, unsigned long c)
{
    vertices.at(size_t(i)).color = uint32_t(c);
}

void Pexa3DPolygon::set_material(Pexa3DMaterial* m)
{
    pexa_set_counted_link(material, m);
}

void Pexa3DPolygon::set_triangle()
{
    // Existing vertices up to the third are kept, and added ones start with all indices 0.
    vertices.resize(3);
}

void Pexa3DPolygon::set_quad()
{
    vertices.resize(4);
}

// Counts matching pairs of vertices, not distinct points. Points 1, 2, 3 against 2, 3, 4 give 2,
// but 1, 1, 2 against 1, 5, 6 also give 2, because the repeated point matches twice.
short Pexa3DPolygon::num_point_shared(Pexa3DPolygon& other)
{
    short n = 0;
    for (auto const& a : vertices)
        for (auto const& b : other.vertices)
            if (a.point == b.point)
                n++;
    return n;
}

bool Pexa3DPolygon::operator<(Pexa3DPolygon const& other) const
{
    // std::less orders unrelated addresses consistently, which the built-in operator does not
    // promise. The order serves for grouping by material and may differ from run to run.
    return std::less<Pexa3DMaterial const*>()(material, other.material);
}

// Writes the newest layout without a version, which the mesh header carries. The casts fix the
// width of each field, and the reader depends on those widths.
void Pexa3DPolygon::write_class(PexaStreamOperators& s)
{
    s << (unsigned short)polygon_flags << (unsigned int)user_flags << int(vertices.size());
    for (auto const& v : vertices)
    {
        s << (unsigned int)v.point << (unsigned int)v.normal << (unsigned int)v.color << v.u << v.v;
        s << int(v.extra_uvs.size());
        for (auto const& uv : v.extra_uvs)
            s << uv.u << uv.v;
    }
    s << normal.x << normal.y << normal.z;
    PexaDBObjectStreamLink::write_link(s, material);
    s << int(pass_set);
}

void Pexa3DPolygon::read_class(PexaStreamOperators& s)
{
    vertices.clear();
    // The layouts fall into two families: from 3 on, vertices hold a colour index and flags are
    // one word; below 3, flags are separate booleans and vertices are shorter.
    int32_t r = reading_version;
    if (r >= 3)
    {
        polygon_flags = pexa_read_u16(s);
        user_flags = pexa_read_u32(s);
        int32_t n = pexa_read_i32(s);
        // The second argument is the smallest stored size of a vertex: three indices and two
        // floats make 20 bytes, and version 5 adds a 4-byte count of extra coordinates. The count
        // is checked before resize so that memory is not claimed on an untested number.
        s.check_count(n, r >= 5 ? 24 : 20);
        vertices.resize(size_t(n));
        for (auto& v : vertices)
        {
            v.point = pexa_read_u32(s);
            v.normal = pexa_read_u32(s);
            v.color = pexa_read_u32(s);
            v.u = pexa_read_float(s);
            v.v = pexa_read_float(s);
            if (r >= 5)
            {
                int32_t m = pexa_read_i32(s);
                s.check_count(m, 8);
                v.extra_uvs.resize(size_t(m));
                for (auto& uv : v.extra_uvs)
                {
                    uv.u = pexa_read_float(s);
                    uv.v = pexa_read_float(s);
                }
            }
        }
        normal.x = pexa_read_float(s);
        normal.y = pexa_read_float(s);
        normal.z = pexa_read_float(s);
        PexaDBObjectStreamLink::read_link<Pexa3DMaterial>(s, [this](Pexa3DMaterial* m) { set_material(m); });
        // Versions 3 and 4 leave pass_set untouched, which is -1 in a polygon that read_body has
        // just created.
        if (r >= 5)
            pass_set = pexa_read_i32(s);
        return;
    }
    polygon_flags = 0;
    if (pexa_read_bool(s))
        polygon_flags |= pxpolyf_TwoSided;
    if (pexa_read_bool(s))
        polygon_flags |= pxpolyf_Selected;
    // Here and below, values without a counterpart in memory are read and dropped to keep the
    // stream in step.
    pexa_read_i16(s);
    user_flags = pexa_read_u32(s);
    if (r > 0)
    {
        pexa_read_float(s);
        pexa_read_float(s);
    }
    pexa_read_i16(s);
    uint16_t n = pexa_read_u16(s);
    // A vertex takes 12 bytes, a point index and two floats, and 16 once version 2 adds the normal
    // index.
    s.check_count(n, r > 1 ? 16 : 12);
    vertices.resize(n);
    for (auto& v : vertices)
    {
        v.point = pexa_read_u32(s);
        v.u = pexa_read_float(s);
        v.v = pexa_read_float(s);
        v.normal = r > 1 ? pexa_read_u32(s) : v.point;
        // Meshes of this age store no colours, and 0 is the index that check_indices accepts while
        // the colour array is empty.
        v.color = 0;
    }
    normal.x = pexa_read_float(s);
    normal.y = pexa_read_float(s);
    normal.z = pexa_read_float(s);
    // In this form a boolean tells whether a material link follows; reading a link without it
    // would consume bytes of the next record.
    if (pexa_read_bool(s))
        PexaDBObjectStreamLink::read_link<Pexa3DMaterial>(s, [this](Pexa3DMaterial* m) { set_material(m); });
    else
        set_material(nullptr);
}

// ---------------------------------------------------------------- extra passes

PexaExtraTexturePass::PexaExtraTexturePass(PexaExtraTexturePass const& o)
    : address_mode(o.address_mode), color_operation(o.color_operation)
{
    // Counts one more use of the texture. The struct declares no move, so a growing vector copies
    // its passes and destroys the old ones, and the counts balance out.
    set_texture(o.texture);
}

PexaExtraTexturePass& PexaExtraTexturePass::operator=(PexaExtraTexturePass const& o)
{
    if (this != &o)
    {
        set_texture(o.texture);
        address_mode = o.address_mode;
        color_operation = o.color_operation;
    }
    return *this;
}

PexaExtraTexturePass::~PexaExtraTexturePass()
{
    set_texture(nullptr);
}

void PexaExtraTexturePass::set_texture(PexaCanvas* canvas)
{
    pexa_set_counted_link(texture, canvas);
}

// ---------------------------------------------------------------- mesh

Pexa3DShape::Pexa3DShape()
{
    compression = 6;
}

Pexa3DShape::~Pexa3DShape()
{
    // Both calls precede the destruction of the arrays, which the language performs after this
    // body.
    db_update();
    delete_imp_slaves();
}

Pexa3DShape& Pexa3DShape::operator=(Pexa3DShape const& o)
{
    if (this == &o)
        return *this;
    // Locks this mesh alone, so the caller must keep the source unchanged meanwhile. The purge
    // drops the slaves of the old contents, and the base state of the source is not copied.
    PexaMasterLock guard(*this, 3);
    purge();
    points = o.points;
    normals = o.normals;
    polygons = o.polygons;
    spheres = o.spheres;
    colors = o.colors;
    pass_sets = o.pass_sets;
    shape_flags = o.shape_flags;
    bounding_sphere = o.bounding_sphere;
    global_sphere = o.global_sphere;
    return *this;
}

// Takes no lock itself; operator= and read_class call it with the lock already held.
void Pexa3DShape::purge()
{
    delete_imp_slaves();
    points.clear();
    normals.clear();
    polygons.clear();
    spheres.clear();
    colors.clear();
    pass_sets.clear();
    shape_flags = 0;
}

unsigned long Pexa3DShape::db_get_type() const
{
    return pexa_fourcc('3', 'D', 'S', 'h');
}

long Pexa3DShape::get_approximate_size()
{
    // A rough figure: each polygon counts 48 bytes whatever its vertex count, and pass sets are
    // left out. With 8 points and 6 polygons it gives 172 + 128 + 288 = 588.
    return 172 + points.size() * 16 + normals.size() * 16 + polygons.size() * 48 + spheres.size() * 20 +
           colors.size() * 16;
}

PexaDBObject* Pexa3DShape::db_builder()
{
    return new Pexa3DShape();
}

// Returns the index of a point with exactly the same x, y and z, or appends a new one; w is not
// compared. Appending keeps earlier indices valid. The search is linear, so adding many distinct
// points costs quadratic time.
long Pexa3DShape::add_vertex(Pexa3DPoint& p)
{
    PexaMasterLock guard(*this, 3);
    for (size_t i = 0; i < points.size(); i++)
        if (points[i].x == p.x && points[i].y == p.y && points[i].z == p.z)
            return long(i);
    points.push_back(p);
    return long(points.size() - 1);
}

// The chosen steps run in the order below, whatever the flags combine, and under one lock.
void Pexa3DShape::prepare(unsigned short flags)
{
    PexaMasterLock guard(*this, 3);
    // Moves polygons within the array, so polygon indices taken earlier no longer fit. Point and
    // normal indices inside the polygons are unaffected.
    if (flags & pxprep_SortByMaterial)
        std::stable_sort(polygons.begin(), polygons.end());
    if (flags & pxprep_PolygonNormals)
        compute_polygon_normals(false);
    if (flags & pxprep_SmoothNormals)
        compute_normals(false);
    if (flags & pxprep_BoundingSphere)
    {
        float cx, cy, cz;
        find_center_offset(cx, cy, cz);
        bounding_sphere.centre = Pexa3DPoint(cx, cy, cz, 1.0f);
        float r = 0.0f;
        // The radius is the largest quick_magnitude from the centre to a point: lengths 1, 3 and 2
        // give 3, and a mesh without points gives 0.
        for (auto const& p : points)
        {
            Pexa3DVector d(p.x - cx, p.y - cy, p.z - cz);
            r = std::max(r, d.quick_magnitude());
        }
        bounding_sphere.radius = r;
    }
    if (flags & pxprep_GlobalSphere)
        compute_global_bsphere();
    if (flags & pxprep_DefaultUV)
    {
        static const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        // Assigns the corners of the unit square in vertex order, so a triangle gets (0,0), (0,1)
        // and (1,1). Vertices after the fourth and the extra coordinates keep what they have.
        for (auto& poly : polygons)
            for (size_t i = 0; i < poly.vertices.size() && i < 4; i++)
            {
                poly.vertices[i].u = uv[i][0];
                poly.vertices[i].v = uv[i][1];
            }
    }
}

// The sequence here is the contract with read_body, polygons before normals included; a field
// added or moved needs a new kShapeVersion. The w of points and normals is left out because the
// reader restores it.
void Pexa3DShape::write_class(PexaStreamOperators& s)
{
    PexaMasterLock guard(*this, 1);
    PexaDBObject::write_class(s);
    s << (unsigned int)kShapeTag << (unsigned int)kShapeVersion;
    s << bounding_sphere.centre.x << bounding_sphere.centre.y << bounding_sphere.centre.z << bounding_sphere.radius;
    s << global_sphere.centre.x << global_sphere.centre.y << global_sphere.centre.z << global_sphere.radius;
    s << (unsigned int)points.size();
    for (auto const& p : points)
        s << p.x << p.y << p.z;
    s << (unsigned int)polygons.size();
    for (auto& poly : polygons)
        poly.write_class(s);
    s << (unsigned int)spheres.size();
    for (auto const& sp : spheres)
        s << sp.centre.x << sp.centre.y << sp.centre.z << sp.radius;
    s << (unsigned int)normals.size();
    for (auto const& n : normals)
        s << n.x << n.y << n.z;
    s << (unsigned int)colors.size();
    for (auto const& c : colors)
        s << c.red << c.green << c.blue << c.alpha;
    s << (unsigned short)shape_flags;
    s << (unsigned int)pass_sets.size();
    for (auto const& set : pass_sets)
    {
        s << (unsigned int)set.size();
        for (auto const& pass : set)
        {
            PexaDBObjectStreamLink::write_link(s, pass.texture);
            s << short(pass.address_mode) << short(pass.color_operation);
        }
    }
}

// A read that fails leaves the mesh empty: what was read so far may index entries that
// never came, and must not be drawn.
void Pexa3DShape::read_class(PexaStreamOperators& s)
{
    // Declared outside the try block so that the purge in the handler still runs under the lock.
    PexaMasterLock guard(*this, 3);
    try
    {
        read_record(s);
    }
    catch (...)
    {
        purge();
        throw;
    }
}

void Pexa3DShape::read_record(PexaStreamOperators& s)
{
    // Cleared on each read, so afterwards the flag tells whether this mesh came through a
    // converter.
    Pexa3DShapeConverter::converter_used = false;
    PexaDBObject::read_class(s);
    uint32_t tag = pexa_read_u32(s);
    if (tag != kShapeTag)
    {
        purge();
        // These four bytes belong to the other format rather than to a tag, so they are given back
        // before a converter is chosen.
        s.setposition(-4, 2);
        Pexa3DShapeConverter::converter_used = true;
        Pexa3DShapeConverter* converter = Pexa3DShapeConverter::create_best_converter(&s, this);
        try
        {
            converter->convert();
        }
        catch (...)
        {
            // The converter is owned here, so it is deleted on the failing route as well as the
            // normal one before the error travels on to read_class.
            delete converter;
            throw;
        }
        delete converter;
        compression = 6;
        // Converted meshes must pass the same test as native ones, since their indices come from
        // stored data too.
        check_indices();
        return;
    }
    purge();
    read_body(s);
    check_indices();
}

void Pexa3DShape::read_body(PexaStreamOperators& s)
{
    uint32_t v = pexa_read_u32(s);
    // Must precede the polygon loop, which picks its layout by this value. It is one static shared
    // by all meshes, so two reads must not overlap.
    Pexa3DPolygon::reading_version = int32_t(v);
    read_centre(s, bounding_sphere.centre);
    bounding_sphere.radius = pexa_read_float(s);
    read_centre(s, global_sphere.centre);
    global_sphere.radius = pexa_read_float(s);
    // Versions 1 and 2 carry a float and a boolean here that have no place in memory.
    if (v == 1 || v == 2)
    {
        pexa_read_float(s);
        pexa_read_bool(s);
    }

    uint32_t n = pexa_read_u32(s);
    s.check_count(n, 12);
    points.resize(n);
    for (auto& p : points)
        read_centre(s, p);

    n = pexa_read_u32(s);
    // The smallest stored polygon is 22 bytes (older form without vertices).
    s.check_count(n, 22);
    // All polygons exist before the first is read, so the addresses held by their material
    // callbacks do not shift through growth of the vector.
    polygons.resize(n);
    for (auto& poly : polygons)
        poly.read_class(s);

    n = pexa_read_u32(s);
    s.check_count(n, 16);
    spheres.resize(n);
    for (auto& sp : spheres)
    {
        read_centre(s, sp.centre);
        sp.radius = pexa_read_float(s);
    }

    n = pexa_read_u32(s);
    s.check_count(n, 12);
    normals.resize(n);
    for (auto& nv : normals)
    {
        nv.x = pexa_read_float(s);
        nv.y = pexa_read_float(s);
        nv.z = pexa_read_float(s);
        // A normal is a direction, hence 0 where positions have 1.
        nv.w = 0.0f;
    }
    // The oldest polygon forms store no normal index and take the point index instead.
    // Without stored normals that index names nothing: such meshes read as meshes
    // without normals (index 0), the form the index checks accept.
    if (Pexa3DPolygon::reading_version <= 1 && normals.empty())
        for (auto& poly : polygons)
            for (auto& vertex : poly.vertices)
                vertex.normal = 0;

    // Later versions append fields at the end: colours from 3, flags from 4 and pass sets from 5.
    // For an older mesh the purge in read_record has already left these empty or 0.
    if (v >= 3)
    {
        n = pexa_read_u32(s);
        s.check_count(n, 16);
        colors.resize(n);
        for (auto& c : colors)
        {
            c.red = pexa_read_float(s);
            c.green = pexa_read_float(s);
            c.blue = pexa_read_float(s);
            c.alpha = pexa_read_float(s);
        }
    }
    if (v >= 4)
        shape_flags = pexa_read_u16(s);
    if (v >= 5)
    {
        n = pexa_read_u32(s);
        // An empty set still stores its 4-byte pass count, which is the smallest size an entry can
        // have.
        s.check_count(n, 4);
        pass_sets.resize(n);
        for (auto& set : pass_sets)
        {
            uint32_t passes = pexa_read_u32(s);
            s.check_count(passes, 6);
            set.resize(passes);
            for (auto& pass : set)
            {
                // The set has its full size by now, so the reference to the pass stays good while
                // the set is not resized.
                PexaDBObjectStreamLink::read_link<PexaCanvas>(s, [&pass](PexaCanvas* c) { pass.set_texture(c); });
                pass.address_mode = pexa_read_i16(s);
                pass.color_operation = pexa_read_i16(s);
            }
        }
    }
}

// Stored and imported meshes must only index what they hold: a point index must name a
// point; normal and colour indices must name an entry, or be 0 while that array is empty
// (the state of meshes that never had normals or colours); a pass set must exist or be -1.
void Pexa3DShape::check_indices() const
{
    auto in_range = [](uint32_t index, size_t size, bool zero_when_empty) {
        // With 3 entries, index 2 passes and 3 fails. With none, index 0 passes for normals and
        // colours but not for points.
        return index < size || (zero_when_empty && size == 0 && index == 0);
    };
    for (auto const& poly : polygons)
    {
        // The sign is tested before the cast, because -1 as size_t would be larger than any array
        // and reject polygons without a pass set.
        if (poly.pass_set < -1 || (poly.pass_set >= 0 && size_t(poly.pass_set) >= pass_sets.size()))
            pexa_throw_error(pxerr_BadFormat);
        for (auto const& v : poly.vertices)
            if (!in_range(v.point, points.size(), false) || !in_range(v.normal, normals.size(), true) ||
                !in_range(v.color, colors.size(), true))
                pexa_throw_error(pxerr_BadFormat);
    }
}

// ---------------------------------------------------------------- curve

PexaCurve::~PexaCurve()
{
    // Called here for the same reason as in the material: the points still exist and virtual calls
    // reach this class.
    db_update();
}

void PexaCurve::write_class(PexaStreamOperators& s)
{
    PexaDBObject::write_class(s);
    // The leading 0 holds the place of a number that read_class reads and ignores; dropping it
    // would shift the count.
    s << int(0) << int(points.size());
    for (auto const& p : points)
        s << p.x << p.y << p.z;
}

void PexaCurve::read_class(PexaStreamOperators& s)
{
    PexaDBObject::read_class(s);
    points.clear();
    pexa_read_i32(s);
    int32_t n = pexa_read_i32(s);
    // Each point is stored as three floats, 12 bytes, and read_centre adds the w.
    s.check_count(n, 12);
    points.resize(size_t(n));
    for (auto& p : points)
        read_centre(s, p);
}

unsigned long PexaCurve::db_get_type() const
{
    return pexa_fourcc('C', 'u', 'r', 'v');
}

long PexaCurve::get_approximate_size()
{
    // Ten points give 48 + 160 = 208.
    return 48 + points.size() * 16;
}

PexaDBObject* PexaCurve::db_builder()
{
    return new PexaCurve();
}
