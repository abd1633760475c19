// The engine's polygon mesh: shared points, normals and vertex colours, polygons that index
// into them, materials, extra texture passes and bounding spheres.
#pragma once

#include <cstdint>
#include <vector>

#include "Pexa3DVector.h"
#include "PexaARGBColor.h"
#include "PexaCanvas.h"
#include "PexaDBObject.h"
#include "PexaEngine.h"
#include "PexaRendererInterface.h"

class PexaStreamOperators;

// Counted links: setting a link raises the target's use count, replacing or clearing it
// lowers the old target's count (never below 0). The holder never deletes the target.
template <typename T>
inline void pexa_set_counted_link(T*& slot, T* target)
{
    if (slot == target)
        return;
    if (slot && slot->ref_count > 0)
        slot->ref_count--;
    slot = target;
    if (slot)
        slot->ref_count++;
}

// Holds a master's lock for the span of one operation, also when it throws.
class PexaMasterLock
{
public:
    PexaMasterLock(PexaEngineImpMaster& m, unsigned short flags) : master(m) { master.lock(flags); }
    ~PexaMasterLock() { master.unlock(); }
    PexaMasterLock(PexaMasterLock const&) = delete;
    PexaMasterLock& operator=(PexaMasterLock const&) = delete;

private:
    PexaEngineImpMaster& master;
};

// Float colour without alpha, used by Pexa3DMaterial::set_color.
struct PexaFRGBColor
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

// Material flags.
enum : uint16_t
{
    pxmatf_Blended = 0x1,        // drawn in the render port's second (sorted) pass
    pxmatf_OldForm = 0x2,        // set by the oldest stored form, not interpreted
    pxmatf_NoCollision = 0x4,    // polygons take no part in triangle collision tests
};

class Pexa3DMaterial : public PexaDBObject
{
public:
    int fill_mode = pxt_FillSolid;
    int shade_mode = 0;
    int light_mode = 0;
    int blend_src = 1;
    int blend_dst = 0;
    uint16_t flags = 0;
    PexaFARGBColor emission{0.0f, 0.0f, 0.0f, 1.0f};
    PexaFARGBColor diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    PexaFARGBColor specular{0.0f, 0.0f, 0.0f, 1.0f};
    PexaFARGBColor ambient{0.2f, 0.2f, 0.2f, 1.0f};
    float shininess = 1.0f;
    PexaCanvas* texture = nullptr;
    pxt_TextureAddressMode texture_address_mode = 1;
    pxt_TextureColorOperation texture_color_operation = 1;

    Pexa3DMaterial();
    Pexa3DMaterial(Pexa3DMaterial const& other);
    Pexa3DMaterial& operator=(Pexa3DMaterial const& other);
    ~Pexa3DMaterial() override;

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    long get_approximate_size() override;
    virtual void purge();
    virtual void set_texture(PexaCanvas* canvas);

    void assign(Pexa3DMaterial const& other);
    // Equal in every field: the modes, the blend factors, the flags, all four channels of the four
    // colours, the shininess, the texture and the two texture parameters (floats exactly).
    bool operator==(Pexa3DMaterial const& other) const;
    void set_color(PexaFRGBColor const& c, float e, float a, float d, float s);

    static PexaDBObject* db_builder();
};

struct Pexa3DPolygonVertex
{
    uint32_t point = 0;
    uint32_t normal = 0;
    uint32_t color = 0;
    float u = 0.0f;
    float v = 0.0f;
    std::vector<PexaExtraTexturePassUV> extra_uvs;
};

// Polygon flags.
enum : uint16_t
{
    pxpolyf_Selected = 0x1,
    pxpolyf_TwoSided = 0x2,
    pxpolyf_Hidden = 0x4,
};

class Pexa3DPolygon : public PexaClassStreamer
{
public:
    Pexa3DMaterial* material = nullptr;
    Pexa3DVector normal;
    uint32_t user_flags = 0;
    uint16_t polygon_flags = 0;
    int32_t pass_set = -1;
    std::vector<Pexa3DPolygonVertex> vertices;

    // Stored form the polygon reader expects; the mesh reader sets it.
    static int32_t reading_version;

    Pexa3DPolygon() = default;
    Pexa3DPolygon(Pexa3DPolygon const& other);
    Pexa3DPolygon& operator=(Pexa3DPolygon const& other);
    // A move hands the material's use over: the moved-from polygon holds none.
    Pexa3DPolygon(Pexa3DPolygon&& other) noexcept;
    Pexa3DPolygon& operator=(Pexa3DPolygon&& other) noexcept;
    ~Pexa3DPolygon() override;

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;

    void set_point(short i, unsigned long p, bool also_normal);
    void set_vertex_normal(short i, unsigned long n);
    void set_vertex_color(short i, unsigned long c);
    void set_material(Pexa3DMaterial* m);
    void set_triangle();
    void set_quad();
    short num_point_shared(Pexa3DPolygon& other);

    // Orders polygons by the address of their material.
    bool operator<(Pexa3DPolygon const& other) const;
};

struct PexaExtraTexturePass
{
    PexaCanvas* texture = nullptr;
    pxt_TextureAddressMode address_mode = 1;
    pxt_TextureColorOperation color_operation = 1;

    PexaExtraTexturePass() = default;
    PexaExtraTexturePass(PexaExtraTexturePass const& other);
    PexaExtraTexturePass& operator=(PexaExtraTexturePass const& other);
    ~PexaExtraTexturePass();

    void set_texture(PexaCanvas* canvas);
};

struct PexaSphere
{
    Pexa3DPoint centre{0.0f, 0.0f, 0.0f, 1.0f};
    float radius = 0.0f;
};

// Flags of Pexa3DShape::prepare.
enum : uint16_t
{
    pxprep_BoundingSphere = 0x01,
    pxprep_SmoothNormals = 0x02,
    pxprep_DefaultUV = 0x04,
    pxprep_QuickLength = 0x08,
    pxprep_GlobalSphere = 0x10,
    pxprep_PolygonNormals = 0x20,
    pxprep_SortByMaterial = 0x40, // polygons of one material keep their order
};

class Pexa3DShape : public PexaDBObject, public PexaEngineImpMaster
{
public:
    PexaSphere bounding_sphere;
    PexaSphere global_sphere;
    std::vector<Pexa3DPoint> points;
    std::vector<Pexa3DVector> normals;
    std::vector<Pexa3DPolygon> polygons;
    std::vector<PexaSphere> spheres;
    std::vector<PexaFARGBColor> colors;
    std::vector<PexaExtraTexturePassSet> pass_sets;
    uint16_t shape_flags = 0;

    Pexa3DShape();
    Pexa3DShape(Pexa3DShape const&) = delete;
    Pexa3DShape& operator=(Pexa3DShape const& other);
    ~Pexa3DShape() override;

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    // 172 bytes plus the sizes of the arrays.
    long get_approximate_size() override;
    virtual void purge();
    virtual long add_vertex(Pexa3DPoint& p);
    virtual void delete_unused_vertices();
    virtual void prepare(unsigned short flags);

    // Geometry operations.
    virtual void center();
    virtual void translate(float dx, float dy, float dz);
    virtual void scale(float sx, float sy, float sz);
    virtual void rotate(short ax, short ay, short az);
    virtual void inv_rotate(short ax, short ay, short az);
    virtual void find_sphere(PexaSphere& sphere, bool selected_only);
    virtual void find_cube(float& min_x, float& min_y, float& min_z, float& max_x, float& max_y, float& max_z);
    virtual void translate_top();
    virtual void translate_bottom();
    virtual void translate_left();
    virtual void translate_right();
    virtual void translate_near();
    virtual void translate_far();
    virtual void merge_points(float tolerance, bool selected_only);
    virtual void unshare_selected_vertices();
    virtual void flip_polygons(bool selected_only);
    virtual void triangles_to_quads(float tolerance, bool selected_only);
    virtual void set_material(Pexa3DMaterial* m);
    virtual void set_two_sided(bool two_sided);
    virtual void compute_polygon_normals(bool selected_only);
    virtual void compute_normals(bool selected_only);
    virtual void compute_normals(float threshold, bool selected_only);
    virtual void delete_unused_normals();
    virtual void merge_normals(bool selected_only);
    virtual void select_all();
    virtual void deselect_all();
    virtual void map_cubic(float ou, float ov, float du, float dv, bool selected_only);
    virtual void map_projection(float ax, float ay, float az, float ou, float ov, float du, float dv,
                                float threshold, bool selected_only, bool inverse);
    virtual void rotate_textures(short angle, float cu, float cv, bool selected_only);
    virtual void scale_textures(float a, float b, float c, float d, bool selected_only);
    virtual void offset_textures(float du, float dv, bool selected_only);
    virtual void make_cube(float size, bool inward);
    virtual void make_sphere(float radius, short rings, short segments);
    virtual void find_center_offset(float& x, float& y, float& z);
    virtual void find_center_offset(Pexa3DPoint& centre, bool selected_only);
    virtual void compute_global_bsphere();

    static PexaDBObject* db_builder();

private:
    bool acted_on(Pexa3DPolygon const& p, bool selected_only) const
    {
        return !selected_only || (p.polygon_flags & pxpolyf_Selected);
    }
    void read_record(PexaStreamOperators& s);
    void read_body(PexaStreamOperators& s);
    void check_indices() const;
};

// A polyline; nothing in the system builds or draws one.
class PexaCurve : public PexaDBObject
{
public:
    std::vector<Pexa3DPoint> points;

    PexaCurve() = default;
    PexaCurve(PexaCurve const&) = default;
    PexaCurve& operator=(PexaCurve const&) = default;
    ~PexaCurve() override;

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    long get_approximate_size() override;

    static PexaDBObject* db_builder();
};
