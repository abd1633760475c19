/*
 * Draws a mesh through OpenGL display lists kept for one render target. Polygons are sorted by
 * material, pass set and two-sidedness and cut into buffers of triangle corners; a buffer's
 * corners become merged vertices, then strips, then a list compiled under a key of the port state
 * it was made for. A change of the mesh only sets a flag, and the next prepare or unpicked draw
 * regroups everything. Opaque and blended polygons go to separate passes, opaque first. Compiling
 * and drawing need the target's context to be current.
 */
#include "PexaGL3DShape.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "Pexa3DShape.h"
#include "PexaGL.h"
#include "PexaGLContext.h"
#include "PexaGLRenderPort.h"
#include "PexaGLRenderTarget.h"

// ---------------------------------------------------------------- buffer vertices

namespace
{
// The vertex's fields in their order, as raw bits: equal vertices are bitwise equal, and the
// order is total even for a coordinate that is not a number.
int compare_vertices(const PexaGLBVertex& a, const PexaGLBVertex& b)
{
    // Going field by field keeps any padding out of the comparison. The whole uv array counts,
    // including units past uv_count, so those must hold the same bits for two vertices to be
    // equal.
    auto fields = [](const PexaGLBVertex& v, size_t i) -> const void* {
        switch (i)
        {
        case 0: return v.position;
        case 1: return v.normal;
        case 2: return v.color;
        case 3: return &v.uv_count;
        default: return v.uv;
        }
    };
    // Matches the cases above index for index; a new field needs a case, a size and a higher loop
    // bound.
    const size_t sizes[] = {sizeof a.position, sizeof a.normal, sizeof a.color, sizeof a.uv_count, sizeof a.uv};
    for (size_t i = 0; i < 5; ++i)
        if (int c = std::memcmp(fields(a, i), fields(b, i), sizes[i]))
            return c;
    return 0;
}
} // namespace

bool PexaGLBVertex::operator<(const PexaGLBVertex& other) const
{
    return compare_vertices(*this, other) < 0;
}

bool PexaGLBVertex::operator==(const PexaGLBVertex& other) const
{
    return compare_vertices(*this, other) == 0;
}

// ---------------------------------------------------------------- strips

std::vector<std::vector<uint16_t>> pexa_gl_triangle_strips(const std::vector<uint16_t>& triangles)
{
    // Greedy: each triangle still unused starts a strip, so every triangle lands in exactly one
    // strip. Indices past the last whole triangle are ignored: 7 indices give 2 triangles.
    const size_t count = triangles.size() / 3;
    // Every directed edge (a, b) of every triangle, sorted for lookup.
    struct Edge
    {
        uint32_t key;
        uint32_t triangle;
        bool operator<(const Edge& other) const
        {
            return key != other.key ? key < other.key : triangle < other.triangle;
        }
    };
    // The first corner fills the upper half, so direction counts: (2, 5) gives 0x00020005 and (5,
    // 2) gives 0x00050002.
    auto edge_key = [](uint16_t a, uint16_t b) { return uint32_t(a) << 16 | b; };
    std::vector<Edge> edges;
    edges.reserve(count * 3);
    for (size_t t = 0; t < count; ++t)
        for (int k = 0; k < 3; ++k)
            edges.push_back({edge_key(triangles[3 * t + k], triangles[3 * t + (k + 1) % 3]), uint32_t(t)});
    std::sort(edges.begin(), edges.end());

    std::vector<uint8_t> used(count, 0);
    // An unused triangle holding the directed edge (a, b) and its third corner.
    auto neighbour = [&](uint16_t a, uint16_t b, uint32_t& found, uint16_t& third) {
        const uint32_t key = edge_key(a, b);
        // Triangle 0 sorts first among equal keys, so this finds the start of the edge's entries,
        // and the lowest-numbered unused triangle wins.
        auto it = std::lower_bound(edges.begin(), edges.end(), Edge{key, 0});
        for (; it != edges.end() && it->key == key; ++it)
        {
            if (used[it->triangle])
                continue;
            const uint16_t* t = &triangles[3 * it->triangle];
            // The table names the triangle but not which of its sides matched, so the side is
            // found again to get the corner opposite it.
            for (int k = 0; k < 3; ++k)
                if (t[k] == a && t[(k + 1) % 3] == b)
                {
                    found = it->triangle;
                    third = t[(k + 2) % 3];
                    return true;
                }
        }
        return false;
    };
    // Extends the strip while a neighbour continues it with the strip's alternating turn: the
    // triangle after an even one holds the edge (a, b) of the last two corners, after an odd
    // one (b, a). Marks what it takes (and records it, so that a trial can be undone).
    auto grow = [&](std::vector<uint16_t>& strip, std::vector<uint32_t>& taken) {
        for (;;)
        {
            const size_t n = strip.size();
            const uint16_t a = strip[n - 2];
            const uint16_t b = strip[n - 1];
            // n - 2 is the number of triangles so far. With triangles 0 1 2 and 2 1 3, the strip
            // 0, 1, 2 has one, so the edge (2, 1) is looked up, corner 3 is found and the strip
            // becomes 0, 1, 2, 3.
            const bool even = (n - 2) % 2 == 0;
            uint32_t t = 0;
            uint16_t c = 0;
            if (!(even ? neighbour(a, b, t, c) : neighbour(b, a, t, c)))
                return;
            // Each step uses up a triangle, so the loop ends even on a closed surface.
            used[t] = 1;
            taken.push_back(t);
            strip.push_back(c);
        }
    };

    // Grows forwards; a strip of an even number of triangles read backwards keeps the turn of
    // every triangle, so it also grows at its start.
    auto grow_both_ways = [&](std::vector<uint16_t>& strip, std::vector<uint32_t>& taken) {
        grow(strip, taken);
        if ((strip.size() - 2) % 2 == 0)
        {
            // For example 0, 1, 2, 3 holds the triangles 0 1 2 and 2 1 3; reversed to 3, 2, 1, 0
            // it holds 3 2 1 and 1 2 0, the same two with the same turn.
            std::reverse(strip.begin(), strip.end());
            grow(strip, taken);
        }
    };

    std::vector<std::vector<uint16_t>> strips;
    std::vector<uint32_t> taken;
    for (size_t start = 0; start < count; ++start)
    {
        if (used[start])
            continue;
        // Marked before the trials so that a strip cannot run back into its own first triangle; it
        // is not in `taken`, so undoing a trial leaves it marked.
        used[start] = 1;
        const uint16_t* t = &triangles[3 * start];
        // Of the three ways into the first triangle, the one that grows the longest strip.
        int best_turn = 0;
        size_t best_length = 0;
        for (int r = 0; r < 3; ++r)
        {
            std::vector<uint16_t> strip{t[r], t[(r + 1) % 3], t[(r + 2) % 3]};
            taken.clear();
            grow_both_ways(strip, taken);
            for (uint32_t undo : taken)
                used[undo] = 0;
            // On a tie the earlier turn stays.
            if (strip.size() > best_length)
            {
                best_length = strip.size();
                best_turn = r;
            }
        }
        // The trials left no marks behind, so growing from the best turn gives the same strip
        // again, and this time its marks stay.
        taken.clear();
        std::vector<uint16_t> strip{t[best_turn], t[(best_turn + 1) % 3], t[(best_turn + 2) % 3]};
        grow_both_ways(strip, taken);
        strips.push_back(std::move(strip));
    }
    return strips;
}

// ---------------------------------------------------------------- realisation

namespace
{
bool valid_fill_mode(int m)
{
    // A material's fill mode is checked here before it is cast to pxt_FillMode;
    // prepare_buffer_state skips the buffers of a material that fails, unless the port overrides
    // the fill mode.
    return m >= pxt_FillPoints && m <= pxt_FillSolid;
}

bool buffer_key_less(const Pexa3DPolygon& a, const Pexa3DPolygon& b)
{
    // std::less orders unrelated pointers consistently, which the built-in operator does not
    // promise. The order serves grouping only.
    if (a.material != b.material)
        return std::less<Pexa3DMaterial*>()(a.material, b.material);
    if (a.pass_set != b.pass_set)
        return a.pass_set < b.pass_set;
    // Masked so that polygons differing only in other flags still share a buffer.
    return (a.polygon_flags & pxpolyf_TwoSided) < (b.polygon_flags & pxpolyf_TwoSided);
}
} // namespace

PexaGL3DShape::PexaGL3DShape(PexaGLRenderTarget* target, Pexa3DShape* mesh)
    : PexaEngineImpSlave(target, mesh), context(target->gl_context)
{
    type = slave_type;
}

PexaGL3DShape::~PexaGL3DShape()
{
    purge();
}

PexaGL3DShape* PexaGL3DShape::find_or_create(PexaGLRenderTarget* target, Pexa3DShape* mesh)
{
    // The cast relies on slave_type being used by this class alone.
    if (PexaEngineImpSlave* found = mesh->find_implementation(target, slave_type, nullptr, false))
        return static_cast<PexaGL3DShape*>(found);
    return new PexaGL3DShape(target, mesh);
}

Pexa3DShape* PexaGL3DShape::shape() const
{
    return static_cast<Pexa3DShape*>(master);
}

void PexaGL3DShape::master_modified()
{
    // Makes no GL call, so no context need be current; the old lists stay until rebuild or purge
    // deletes them.
    dirty = true;
}

void PexaGL3DShape::delete_lists()
{
    // The context owning the lists must be current here: purge enters it, and rebuild runs while
    // it is.
    for (auto& list : passes)
        for (PexaGLVertexBuffer& buffer : list)
            if (buffer.display_list != 0)
                glDeleteLists(buffer.display_list, 1);
    for (auto& list : passes)
        list.clear();
}

void PexaGL3DShape::purge()
{
    // The context is entered only if there is a list to delete, so purging a shape that was never
    // compiled does not touch it.
    bool any_list = false;
    for (auto& list : passes)
        for (PexaGLVertexBuffer& buffer : list)
            any_list = any_list || buffer.display_list != 0;
    if (any_list && context != nullptr)
        context->enter_context();
    delete_lists();
    if (any_list && context != nullptr)
        context->exit_context();
    // The corner groups went with the lists, so the next prepare has to build them again.
    dirty = true;
}

void PexaGL3DShape::rebuild()
{
    // Called while drawing, in the target's context.
    delete_lists();
    dirty = false;
    has_blended = false;
    Pexa3DShape* mesh = shape();
    PexaMasterLock reading(*mesh, kPexaLockRead);
    std::vector<uint32_t> order(mesh->polygons.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<uint32_t>(i);
    // Sorting indices leaves the mesh as it is. The sort is stable so that polygons of one group
    // keep their mesh order, which shows where blended ones overlap.
    std::stable_sort(order.begin(), order.end(), [mesh](uint32_t a, uint32_t b) {
        return buffer_key_less(mesh->polygons[a], mesh->polygons[b]);
    });
    std::vector<uint32_t> corners;
    for (uint32_t index : order)
    {
        const Pexa3DPolygon& polygon = mesh->polygons[index];
        if (polygon.material == nullptr || (polygon.polygon_flags & pxpolyf_Hidden))
            continue;
        const bool blended = (polygon.material->flags & pxmatf_Blended) != 0;
        has_blended = has_blended || blended;
        // The corners that name a point; the port leaves out the others too.
        corners.clear();
        for (size_t k = 0; k < polygon.vertices.size(); ++k)
            if (polygon.vertices[k].point < mesh->points.size())
                corners.push_back(static_cast<uint32_t>(k));
        if (corners.size() < 3)
            continue;
        // A polygon of n corners makes n - 2 triangles: 5 corners give 3 triangles and 9 indices.
        const size_t polygon_indices = 3 * (corners.size() - 2);
        const bool two_sided = (polygon.polygon_flags & pxpolyf_TwoSided) != 0;
        std::vector<PexaGLVertexBuffer>& list = passes[blended ? 0 : 1];
        auto start_buffer = [&] {
            list.emplace_back();
            list.back().material = polygon.material;
            list.back().pass_set = polygon.pass_set;
            list.back().two_sided = two_sided;
        };
        // A polygon that would overflow the current buffer opens a new one, so it stays whole
        // whenever it fits into a buffer at all.
        if (list.empty() || list.back().material != polygon.material || list.back().pass_set != polygon.pass_set ||
            list.back().two_sided != two_sided ||
            (!list.back().corners.empty() && list.back().corners.size() + polygon_indices > max_indices))
            start_buffer();
        // A fan: 0, 1, 2, then 0, 2, 3, ...
        for (size_t k = 1; k + 1 < corners.size(); ++k)
        {
            // Reached with no room only by a polygon larger than a whole buffer. It is cut between
            // triangles, and since each triangle repeats the fan's first corner, the rest needs
            // nothing from the buffer before.
            if (list.back().corners.size() + 3 > max_indices)
                start_buffer();
            // A corner is a polygon's index and a position in that polygon's vertex array, not a
            // point index; both hold only until the mesh changes.
            for (uint32_t vertex : {corners[0], corners[k], corners[k + 1]})
                list.back().corners.push_back({index, vertex});
        }
    }
}

bool PexaGL3DShape::prepare_buffer_state(PexaGLVertexBuffer& buffer, Pexa3DMaterial*& last_material,
                                         PexaGLListKey& key)
{
    // Works on `port`, which prepare sets, so draw has to call prepare first. Returns false for a
    // buffer that is not to be drawn.
    Pexa3DMaterial* material = buffer.material;
    // Callers start with null and pass the same variable along, so a run of buffers with one
    // material sets it up once.
    if (material != last_material)
    {
        last_material = material;
        port->prepare_material(material);
        if (!port->override_material_fill && valid_fill_mode(material->fill_mode))
            port->fill_mode = static_cast<pxt_FillMode>(material->fill_mode);
    }
    if (!port->override_material_fill && !valid_fill_mode(material->fill_mode))
        return false;
    // The key is read from the port only after these calls, so it describes the state the buffer
    // will be drawn in.
    port->select_pass_set(shape(), buffer.pass_set);
    port->set_culling(!buffer.two_sided);
    // As the port's polygons: points, outlines, or filled for any other mode.
    key.fill_mode = port->fill_mode == pxt_FillPoints || port->fill_mode == pxt_FillOutlines ? port->fill_mode
                                                                                           : pxt_FillSolid;
    key.light_mode = port->material_light_mode;
    key.polygon_normals =
        key.light_mode == 2 && (port->shade_mode == pxshade_Flat || port->material_flat_lit);
    // Strips colour a flat triangle by its last corner, a polygon by its first: a flat-shaded
    // polygon gives all its corners its first colour.
    key.polygon_colors = key.light_mode == 1 && key.fill_mode == pxt_FillSolid && !port->gl_smooth;
    key.textured = port->current_texture != nullptr;
    // One unit is taken by the base texture: 4 units leave 3 extra, and a target reporting 0 gives
    // 0 rather than -1.
    key.extra_units = port->extra_passes != nullptr ? std::max(0, port->gl_target()->max_texture_units - 1) : 0;
    return true;
}

void PexaGL3DShape::fill_buffer(PexaGLVertexBuffer& buffer, const PexaGLListKey& key)
{
    Pexa3DShape* mesh = shape();
    PexaMasterLock reading(*mesh, kPexaLockRead);
    buffer.vertices.clear();
    buffer.triangles.clear();
    // Corners whose values under this key are bitwise equal share one vertex: a quad's fan has six
    // corners but four distinct vertices, indexed 0, 1, 2, 0, 2, 3.
    std::map<PexaGLBVertex, uint16_t> merged;
    for (size_t i = 0; i < buffer.corners.size(); ++i)
    {
        const PexaGLVertexBuffer::Corner& corner = buffer.corners[i];
        const Pexa3DPolygon& polygon = mesh->polygons[corner.polygon];
        const Pexa3DPolygonVertex& v = polygon.vertices[corner.vertex];
        PexaGLBVertex b;
        // The index needs no check here, because rebuild kept only corners that name an existing
        // point.
        const Pexa3DPoint& p = mesh->points[v.point];
        b.position[0] = p.x;
        b.position[1] = p.y;
        b.position[2] = p.z;
        if (key.light_mode == 2)
        {
            const Pexa3DVector& n =
                !key.polygon_normals && v.normal < mesh->normals.size() ? mesh->normals[v.normal] : polygon.normal;
            b.normal[0] = n.x;
            b.normal[1] = n.y;
            b.normal[2] = n.z;
        }
        else if (key.light_mode == 1)
        {
            // Every triangle of a fan starts at the polygon's first corner.
            const uint32_t color =
                key.polygon_colors ? polygon.vertices[buffer.corners[i - i % 3].vertex].color : v.color;
            // A colour index past the mesh's colours gives opaque white.
            const PexaFARGBColor c = color < mesh->colors.size() ? mesh->colors[color] : PexaFARGBColor{1, 1, 1, 1};
            b.color[0] = c.red;
            b.color[1] = c.green;
            b.color[2] = c.blue;
            b.color[3] = c.alpha;
        }
        if (key.textured)
        {
            b.uv[0][0] = v.u;
            b.uv[0][1] = v.v;
            // The 3 keeps k + 1 within uv[3]. With 7 extra units and a corner holding 2 extra
            // pairs, 2 are copied and uv_count becomes 3.
            const size_t extra = std::min<size_t>({static_cast<size_t>(key.extra_units), v.extra_uvs.size(), 3});
            for (size_t k = 0; k < extra; ++k)
            {
                b.uv[k + 1][0] = v.extra_uvs[k].u;
                b.uv[k + 1][1] = v.extra_uvs[k].v;
            }
            b.uv_count = static_cast<int32_t>(1 + extra);
        }
        // Offers the next free index; if an equal vertex is already there, emplace changes nothing
        // and returns its index. There are no more vertices than corners, so 16 bits suffice while
        // max_indices is at most 65536.
        auto [it, added] = merged.emplace(b, static_cast<uint16_t>(buffer.vertices.size()));
        if (added)
            buffer.vertices.push_back(b);
        buffer.triangles.push_back(it->second);
    }
}

void PexaGL3DShape::compile(PexaGLVertexBuffer& buffer, const PexaGLListKey& key)
{
    // A list made before keeps its number, and glNewList replaces its contents.
    if (buffer.display_list == 0)
        buffer.display_list = glGenLists(1);
    // Colour, normal and texture coordinates come before glVertex3fv, since that call emits the
    // vertex with the values current at that moment.
    auto emit = [&buffer, &key](uint16_t index) {
        const PexaGLBVertex& v = buffer.vertices[index];
        if (key.light_mode == 1)
            glColor4fv(v.color);
        else if (key.light_mode == 2)
            glNormal3fv(v.normal);
        if (key.textured)
        {
            glTexCoord2fv(v.uv[0]);
            for (int32_t k = 1; k < v.uv_count; ++k)
                glMultiTexCoord2fv(GL_TEXTURE0 + static_cast<GLenum>(k), v.uv[k]);
        }
        glVertex3fv(v.position);
    };
    // GL_COMPILE records without drawing; the values are copied into the list, so refilling the
    // buffer later does not alter it.
    glNewList(buffer.display_list, GL_COMPILE);
    if (key.fill_mode == pxt_FillPoints)
    {
        // Goes over the merged vertices, so a point shared by several triangles is not repeated
        // for each of them.
        glBegin(GL_POINTS);
        for (size_t i = 0; i < buffer.vertices.size(); ++i)
            emit(static_cast<uint16_t>(i));
        glEnd();
    }
    else if (key.fill_mode == pxt_FillOutlines)
    {
        for (size_t t = 0; t + 2 < buffer.triangles.size(); t += 3)
        {
            glBegin(GL_LINE_LOOP);
            for (size_t k = 0; k < 3; ++k)
                emit(buffer.triangles[t + k]);
            glEnd();
        }
    }
    else
    {
        // A strip of n triangles sends n + 2 vertices instead of 3n.
        for (const std::vector<uint16_t>& strip : pexa_gl_triangle_strips(buffer.triangles))
        {
            glBegin(GL_TRIANGLE_STRIP);
            for (uint16_t index : strip)
                emit(index);
            glEnd();
        }
    }
    glEndList();
    // Draw compares this key with the port's state to tell whether the list still fits.
    buffer.key = key;
}

void PexaGL3DShape::prepare(short pass, PexaGLRenderPort* render_port)
{
    if (render_port == nullptr || pass < 0 || pass > 1)
        return;
    port = render_port;
    if (dirty)
        rebuild();
    Pexa3DMaterial* last_material = nullptr;
    for (PexaGLVertexBuffer& buffer : passes[pass])
    {
        // An existing list is left alone even if its key no longer fits; draw checks that and
        // makes it again.
        if (buffer.display_list != 0)
            continue;
        PexaGLListKey key;
        if (!prepare_buffer_state(buffer, last_material, key))
            continue;
        fill_buffer(buffer, key);
        compile(buffer, key);
    }
}

void PexaGL3DShape::draw(PexaGLRenderPort* render_port, bool& second_pass)
{
    if (render_port == nullptr)
        return;
    // second_pass works both ways. With blended polygons, a call with false draws the opaque ones
    // and returns true, and the next call draws the blended ones and returns false.
    const bool first = !second_pass;
    if (render_port->picking_on)
    {
        // Compiled lists do not tell which polygon a triangle came from, so picking goes through
        // the port's own drawing.
        render_port->draw_shape(shape(), second_pass, nullptr);
        return;
    }
    const short pass = first ? 1 : 0;
    prepare(pass, render_port);
    // Starts from null again because prepare may have left the port on the material of a later
    // buffer.
    Pexa3DMaterial* last_material = nullptr;
    for (PexaGLVertexBuffer& buffer : passes[pass])
    {
        PexaGLListKey key;
        if (!prepare_buffer_state(buffer, last_material, key))
            continue;
        // The port's state changed since the list was made (another shade mode, a texture that
        // is gone): make it again for the state it has now.
        if (buffer.display_list == 0 || !(key == buffer.key))
        {
            fill_buffer(buffer, key);
            compile(buffer, key);
        }
        // In these modes the list holds no colour, so the diffuse colour is set just before the
        // call and can change without a recompile.
        if (key.light_mode != 1 && key.light_mode != 2)
        {
            const PexaFARGBColor& d = buffer.material->diffuse;
            glColor4f(d.red, d.green, d.blue, d.alpha);
        }
        glCallList(buffer.display_list);
    }
    second_pass = first && has_blended;
}
