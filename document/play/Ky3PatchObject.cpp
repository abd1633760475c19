/*
 * Builds, displaces and draws a grid of vertices on the processor, keeping one OpenGL buffer per
 * render target. reshape turns the world size and shape into rest positions and normals, and
 * rebuild_heights adds the heights to get the drawn positions. prepare_quad_positions then sorts
 * the elements by distance and prepare_elements turns them into indices. The setters mostly just
 * raise flags; render_geometry compares those flags and the last surface, image count and model
 * matrix with the current ones, and runs the steps that are due in that order before it draws.
 */
#include "Ky3PatchObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Ky3PlayerCanvasBase.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureRenderingContextInfo.h"
#include "Ky3SceneRandom.h"
#include "Ky3TrigoTable.h"
#include "Pexa3DVector.h"
#include "PexaCanvas.h"
#include "PexaGL.h"
#include "PexaGLContext.h"
#include "PexaGLRenderTarget.h"

namespace {

// These turn a circumference into a diameter and a radius: 314.16 gives about 100 and 50.
constexpr float inversePi = 0.31830987f;
constexpr float inverseTwoPi = 0.15915494f;

// i / (count - 1), or i when there is one.
float fraction(int32_t i, int32_t count)
{
    return static_cast<float>(i) / static_cast<float>(count > 1 ? count - 1 : 1);
}

}  // namespace

// Allocates the buffer without data and records the vertex layout in the vertex array object, so
// that a draw only has to bind that object. The byte size is fixed here from the mesh's current
// vertex count, and later refills write exactly that many bytes, so a slave must not outlive a
// change of size.
Ky3PatchObjectSlave::Ky3PatchObjectSlave(PexaGLRenderTarget* target, Ky3PatchObject* patch)
    : Ky3GLArraySlave(target, patch)
{
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(patch->vertices.size() * sizeof(Ky3PatchVertex));
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // With a buffer bound, the last argument is an offset into it and not an address: the drawn
    // position lies at byte 0 and the texture coordinates at byte 36. The rest position, normal
    // and sound between and after them are skipped by the stride.
    glVertexPointer(3, GL_FLOAT, sizeof(Ky3PatchVertex), reinterpret_cast<const void*>(offsetof(Ky3PatchVertex, x)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(Ky3PatchVertex), reinterpret_cast<const void*>(offsetof(Ky3PatchVertex, u)));
    unbind();
}

Ky3PatchObject::~Ky3PatchObject()
{
    delete_imp_slaves();
}

// The limit is tested before anything is touched, so a refused size leaves mesh and slaves intact.
// With 0 or less on either side the vertices stay empty and render_geometry returns at once.
bool Ky3PatchObject::setSize(int32_t newColumns, int32_t newRows)
{
    if (newColumns > maxSide || newRows > maxSide) {
        std::fprintf(stderr, "Grid transformer: %d x %d vertices are more than %d a side; the grid is unchanged\n",
                     newColumns, newRows, maxSide);
        return false;
    }
    delete_imp_slaves();
    vertices.clear();
    vertices.shrink_to_fit();
    indices.clear();
    indices.shrink_to_fit();
    // Empty keys also make the next render_geometry sort again, since the old ones name vertices
    // of the old grid.
    keys.clear();
    indexCount = 0;
    columns = newColumns;
    rows = newRows;
    if (columns > 0 && rows > 0) {
        const size_t count = static_cast<size_t>(columns) * static_cast<size_t>(rows);
        vertices.resize(count);
        // The first bound is -1 until setTextBounds has been called. New vertices have u and v of
        // 0, so the same bounds must be applied again, which needs force. They go through a local
        // copy because setTextBounds copies its argument into textBounds, and source and
        // destination must not be the same array.
        if (textBounds[0] >= 0.0f) {
            const float bounds[8] = {textBounds[0], textBounds[1], textBounds[2], textBounds[3],
                                     textBounds[4], textBounds[5], textBounds[6], textBounds[7]};
            setTextBounds(bounds, true);
        }
        if (worldWidth > 0.0f)
            reshape();
        // Four indices per vertex is the most prepare_elements writes: four for a quad, or two
        // lines of two for an outline vertex.
        indices.resize(4 * count);
    }
    set_vertices_modified();
    return true;
}

void Ky3PatchObject::setWorldSize(float width, float height)
{
    worldWidth = width;
    worldHeight = height;
    reshape();
    set_vertices_modified();
}

// The wrapped side becomes a circumference, so its diameter is that side divided by pi: a
// CylinderX mesh 314.16 high comes out about 100 high and 100 deep. This has to agree with the
// radii in reshape.
void Ky3PatchObject::getOutputSize(float& width, float& height, float& depth)
{
    const float w = worldWidth;
    const float h = worldHeight;
    switch (shape) {
    case ky3patch_Flat:
        width = w, height = h, depth = 0.0f;
        break;
    case ky3patch_CylinderX:
        width = w, height = h * inversePi, depth = h * inversePi;
        break;
    case ky3patch_CylinderY:
        width = w * inversePi, height = h, depth = w * inversePi;
        break;
    case ky3patch_Sphere:
        width = h, height = h, depth = h;
        break;
    }
}

void Ky3PatchObject::setDoublePointSizeForRes(float width)
{
    doubleSizeWidth = width;
}

// Two levels of flags are needed: verticesModified asks for one rebuild of the shared vertices,
// while the slaves are told separately because each render target has its own copy to refill.
void Ky3PatchObject::set_vertices_modified()
{
    verticesModified = true;
    update_imp_slaves();
}

void Ky3PatchObject::setFillMode(pxt_FillMode mode)
{
    fillMode = mode;
    // The vertices do not depend on the fill mode, so only the element list is made again and no
    // buffer is refilled.
    elementsModified = true;
}

void Ky3PatchObject::setShape(ky3patch_Shape newShape)
{
    shape = newShape;
    reshape();
    set_vertices_modified();
}

void Ky3PatchObject::setTextBounds(const float bounds[8], bool force)
{
    if (!force && std::memcmp(bounds, textBounds, sizeof(textBounds)) == 0)
        return;
    std::copy(bounds, bounds + 8, textBounds);
    // Only differences of opposite corners count, so the coordinates start at 0 wherever the
    // bounds lie. With bounds[3] = 256 and bounds[7] = 0, dv is 256 and v falls from 256 at the
    // bottom row to 0 at the top; with the two swapped, dv is -256 and v rises from 0 to 256.
    const float du = bounds[2] - bounds[6];
    const float dv = bounds[3] - bounds[7];
    for (int32_t j = 0; j < rows; ++j) {
        const float ty = fraction(j, rows);
        for (int32_t i = 0; i < columns; ++i) {
            Ky3PatchVertex& p = vertex(i, j);
            p.u = fraction(i, columns) * du;
            p.v = dv >= 0.0f ? (1.0f - ty) * dv : ty * -dv;
        }
    }
    set_vertices_modified();
}

// Writes rest positions and normals only; the drawn positions follow in rebuild_heights, so
// callers mark the vertices modified afterwards. For the round shapes a unit normal is turned by
// the vertex's share of the circle and the position is derived from it.
void Ky3PatchObject::reshape()
{
    const float w = worldWidth;
    const float h = worldHeight;
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < columns; ++i) {
            Ky3PatchVertex& p = vertex(i, j);
            const float flatX = static_cast<float>(i) * w / static_cast<float>(columns > 1 ? columns - 1 : 1);
            const float flatY = static_cast<float>(j) * h / static_cast<float>(rows > 1 ? rows - 1 : 1);
            // The flat shape keeps this normal, so a positive height moves its vertices towards
            // negative z.
            Pexa3DVector n(0.0f, 0.0f, -1.0f);
            float r = 0.0f;
            switch (shape) {
            case ky3patch_Flat:
                p.rx = flatX, p.ry = flatY, p.rz = 0.0f;
                break;
            case ky3patch_CylinderX:
                r = h * inverseTwoPi;
                n.rotate(fraction(j, rows) * pxc_2PI, 0.0f, 0.0f);
                // Adding 1 moves the normal's range of -1 to 1 to 0 to 2, so the shape lies
                // between 0 and its diameter instead of around the origin. With r = 50, n.z = -1
                // gives 0 and n.z = 1 gives 100. The first and last rows are a full turn apart and
                // meet at the seam.
                p.rx = flatX, p.ry = (1.0f + n.y) * r, p.rz = (1.0f + n.z) * r;
                break;
            case ky3patch_CylinderY:
                r = w * inverseTwoPi;
                n.rotate(0.0f, fraction(i, columns) * pxc_2PI, 0.0f);
                p.rx = (1.0f + n.x) * r, p.ry = flatY, p.rz = (1.0f + n.z) * r;
                break;
            case ky3patch_Sphere:
                r = h * 0.5f;
                // The sphere starts at its lower pole: the whole bottom row falls on one point at
                // y = 0, half a turn over the rows brings the top row to y = h, and the columns go
                // once round.
                n = Pexa3DVector(0.0f, -1.0f, 0.0f);
                n.rotate(fraction(j, rows) * pxc_PI, fraction(i, columns) * pxc_2PI, 0.0f);
                p.rx = (1.0f + n.x) * r, p.ry = (1.0f + n.y) * r, p.rz = (1.0f + n.z) * r;
                break;
            }
            p.nx = n.x, p.ny = n.y, p.nz = n.z;
            // Clearing the sound also forgets the rows that soundVerticalDelay has passed down so
            // far.
            p.sound = 0.0f;
        }
}

// Sums the heights of the enabled inputs for each vertex and moves it from its rest position along
// its unit normal. Starting from the rest position each time keeps displacements from piling up
// over successive rebuilds.
void Ky3PatchObject::rebuild_heights(PexaCanvas* surface)
{
    // Displacement: the surface's pixels, read under a read lock.
    PexaCanvas* image = nullptr;
    if ((displacementOn || displacementByAlpha) && displacementAmount != 0.0f && surface != nullptr) {
        if (auto* playerCanvas = dynamic_cast<Ky3PlayerCanvasBase*>(surface)) {
            // The canvas's current image into its pixel memory (a GPU image
            // has none before), its drawing state kept.
            bool filtersChanged = false;
            const uint32_t state = playerCanvas->saveState();
            playerCanvas->applyFilters(false, filtersChanged, nullptr, nullptr, false, true);
            playerCanvas->restoreState(state);
        }
        if (surface->width >= 1 && surface->height > 0)
            image = surface;
    }
    if (image != nullptr) {
        image->lock(kPexaLockRead);
        // The pixels are checked only once the lock is held. This path has to unlock by itself,
        // because the unlock at the end is skipped when image is null.
        if (image->pixels == nullptr || image->width < 1 || image->height < 1) {
            image->unlock();
            image = nullptr;
        }
    }
    // The steps spread the grid over the image from edge to edge: 101 pixels over 11 columns give
    // a step of 10, so column 10 reads pixel 100. The std::max avoids a division by zero for a
    // single column or row.
    const float columnStep =
        image != nullptr ? static_cast<float>(image->width - 1) / static_cast<float>(std::max(columns - 1, 1)) : 0.0f;
    const float rowStep =
        image != nullptr ? static_cast<float>(image->height - 1) / static_cast<float>(std::max(rows - 1, 1)) : 0.0f;

    // Sound: one copy of the host's last capture per rebuild; fewer than two
    // samples add nothing.
    bool sound = false;
    float sampleStep = 0.0f;
    if (soundOn) {
        Ky3PlayerTools::lowlevelSoundCaptureBuffer(soundSamples);
        sound = soundSamples.size() >= 2;
        if (sound)
            sampleStep = static_cast<float>(soundSamples.size() - 1) / static_cast<float>(std::max(columns - 1, 1));
    }

    Ky3SceneRandom& random = Ky3SceneRandom::grids();
    for (int32_t j = 0; j < rows; ++j) {
        const float ty = fraction(j, rows);
        for (int32_t i = 0; i < columns; ++i) {
            const float tx = fraction(i, columns);
            Ky3PatchVertex& p = vertex(i, j);
            float h = 0.0f;
            if (sinXOn)
                h += Ky3TrigoTable::sinAt(Ky3TrigoTable::index((tx + sinXOffset) * sinXMul * 16384.0f)) * sinXAmount;
            if (sinYOn)
                h += Ky3TrigoTable::sinAt(Ky3TrigoTable::index((ty + sinYOffset) * sinYMul * 16384.0f)) * sinYAmount;
            if (image != nullptr) {
                const auto x = static_cast<int32_t>(static_cast<float>(i) * columnStep);
                // Image rows are taken in reverse of grid rows, so the bottom grid row reads the
                // last image row and the top one reads row 0.
                const auto y = static_cast<int32_t>(static_cast<float>(rows - 1 - j) * rowStep);
                const uint32_t word = image->pixels[static_cast<size_t>(std::clamp(y, 0, image->height - 1)) *
                                                        static_cast<size_t>(image->row_pixels) +
                                                    static_cast<size_t>(std::clamp(x, 0, image->width - 1))];
                float sum = static_cast<float>(((word >> 16) & 0xFF) + ((word >> 8) & 0xFF) + (word & 0xFF));
                if (displacementByAlpha)
                    sum += static_cast<float>(word >> 24);
                // The three colours are averaged and scaled to 0 to 1: white sums to 765 and adds
                // displacementAmount once. With displacementByAlpha the alpha is added to the sum
                // but the divisor stays, so opaque white adds 4/3 of the amount.
                h += 0.33333334f * displacementAmount * sum / 255.0f;
            }
            if (randomOn)
                h += (randomMax - randomMin) * 1.5259022e-5f * static_cast<float>(random.next()) + randomMin;
            if (sound) {
                // Row j + 1 has not been visited yet in this pass, so its sound is still that of
                // the previous rebuild. Only the top row takes new samples, and the sound moves
                // down one row per rebuild. This depends on j going upwards; the other way round,
                // one rebuild would spread the new samples over every row.
                if (soundVerticalDelay && j < rows - 1) {
                    p.sound = vertex(i, j + 1).sound;
                } else {
                    // The std::min keeps a product rounded upwards from reading past the last
                    // sample.
                    const auto at = static_cast<size_t>(static_cast<float>(i) * sampleStep);
                    p.sound = soundSamples[std::min(at, soundSamples.size() - 1)] * soundAmount;
                }
                h += p.sound;
            }
            p.x = p.rx + h * p.nx;
            p.y = p.ry + h * p.ny;
            p.z = p.rz + h * p.nz;
        }
    }
    if (image != nullptr)
        image->unlock();
}

// Makes one key per element: quads exist only between vertices, while lines and points have one
// per vertex. A 3 x 3 grid gives 4 keys when filled and 9 otherwise; a filled grid with a single
// row or column gives none.
void Ky3PatchObject::prepare_quad_positions(PexaMatrix_4x4& model)
{
    const bool filled = fillMode == pxt_FillSolid;
    const int32_t spanX = filled ? columns - 1 : columns;
    const int32_t spanY = filled ? rows - 1 : rows;
    keys.resize(spanX > 0 && spanY > 0 ? static_cast<size_t>(spanX) * static_cast<size_t>(spanY) : 0);
    size_t k = 0;
    for (int32_t j = 0; j < spanY; ++j)
        for (int32_t i = 0; i < spanX; ++i) {
            // With maxSide at 2048 the largest index is below 2 to the power of 22, well clear of
            // the two flag bits.
            const auto first = static_cast<uint32_t>(j * columns + i);
            uint32_t index = first;
            if (fillMode == pxt_FillOutlines) {
                if (i == columns - 1)
                    index |= ky3patch_NoRight;
                if (j == rows - 1)
                    index |= ky3patch_NoUp;
            }
            const Ky3PatchVertex& p = vertices[first];
            // The distance is taken from the rest position, so heights do not affect the order.
            // The square sorts the same as the distance itself and saves a root.
            float v[4] = {p.rx, p.ry, p.rz, 1.0f};
            model.multiply(v);
            keys[k].key = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
            keys[k].index = index;
            ++k;
        }
    std::sort(keys.begin(), keys.end(),
              [](const Ky3PatchQuadPos& a, const Ky3PatchQuadPos& b) { return a.key < b.key; });
}

void Ky3PatchObject::prepare_quad_positions_avec(PexaMatrix_4x4&) {}

void Ky3PatchObject::prepare_elements()
{
    uint32_t n = 0;
    const auto c = static_cast<uint32_t>(columns);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        const uint32_t k = key->index & ky3patch_VertexMask;
        switch (fillMode) {
        case pxt_FillSolid:
            indices[n++] = k;
            indices[n++] = k + 1;
            indices[n++] = k + 1 + c;
            indices[n++] = k + c;
            break;
        case pxt_FillOutlines:
            if ((key->index & ky3patch_NoRight) == 0) {
                indices[n++] = k;
                indices[n++] = k + 1;
            }
            if ((key->index & ky3patch_NoUp) == 0) {
                indices[n++] = k;
                indices[n++] = k + c;
            }
            break;
        case pxt_FillPoints:
            indices[n++] = k;
            break;
        }
    }
    indexCount = n;
}

// With doubleSizeWidth at 1920, a given size of 3 is drawn as 6 on an output 3840 wide and as 3 on
// one 1280 wide. Sizes below 1 are raised to 1 only when doubling is set up; otherwise 0.5 stays
// 0.5.
float Ky3PatchObject::pointLineSize(float given, int32_t outputWidth) const
{
    float size = given;
    if (doubleSizeWidth > 0.0f) {
        size = given == 0.0f ? 1.0f : std::max(1.0f, given);
        if (static_cast<float>(outputWidth) >= doubleSizeWidth)
            size *= 2.0f;
    }
    // OpenGL refuses sizes of 0 or less.
    return size > 0.0f ? size : 1.0f;
}

Ky3PatchObjectSlave* Ky3PatchObject::targetSlave()
{
    auto* target = dynamic_cast<PexaGLRenderTarget*>(Ky3PureRenderingContextInfo::renderTarget);
    if (target == nullptr)
        return nullptr;
    if (PexaEngineImpSlave* found = find_implementation(target, 0, nullptr, false))
        if (auto* slave = dynamic_cast<Ky3PatchObjectSlave*>(found))
            return slave;
    // A new slave has an empty buffer and starts out modified, so the draw that follows fills it.
    return new Ky3PatchObjectSlave(target, this);
}

void Ky3PatchObject::render_geometry(PexaRendererInterface*, PexaMatrix_4x4& model, PexaMatrix_4x4&,
                                     PexaMatrix_4x4&, std::list<PexaLight*>*, unsigned short,
                                     const PexaFARGBColor& modulate, const PexaFARGBColor& additive,
                                     float pointSize, PexaCanvas* surface)
{
    if (columns <= 0 || rows <= 0 || vertices.empty())
        return;
    // Forgetting the surface while displacement is off makes the next surface count as new when it
    // is switched on again. While it stays the same, a canvas is watched through its changeCount,
    // since its image can change behind an unchanged pointer.
    if (!displacementOn && !displacementByAlpha) {
        lastDisplacementSurface = nullptr;
    } else if (surface != lastDisplacementSurface) {
        lastDisplacementSurface = surface;
        if (auto* playerCanvas = dynamic_cast<Ky3PlayerCanvasBase*>(surface))
            lastImageCounter = playerCanvas->changeCount;
        set_vertices_modified();
    } else if (auto* playerCanvas = dynamic_cast<Ky3PlayerCanvasBase*>(surface);
               playerCanvas != nullptr && playerCanvas->changeCount != lastImageCounter) {
        lastImageCounter = playerCanvas->changeCount;
        set_vertices_modified();
    }
    // Live sound needs new heights at every draw. Noise does not ask for this, so it keeps its
    // values until something else causes a rebuild.
    if (soundOn)
        set_vertices_modified();

    bool resort = elementsModified || keys.empty() || std::memcmp(model.m, lastModel.m, sizeof(model.m)) != 0;
    if (verticesModified) {
        rebuild_heights(surface);
        resort = true;
    }
    // The matrix and flags are stored before the slave is looked up: the vertices and indices are
    // shared by all targets, and each slave's own flag still tells whether its buffer is behind.
    lastModel = model;
    verticesModified = false;
    elementsModified = false;
    if (resort) {
        prepare_quad_positions(model);
        prepare_elements();
    }

    Ky3PatchObjectSlave* slave = targetSlave();
    if (slave == nullptr || indexCount == 0)
        return;
    glBindVertexArray(slave->vertexArray);
    if (slave->modified) {
        slave->modified = false;
        // The array buffer binding is not part of the vertex array object, so the buffer is bound
        // explicitly for the upload. Unbinding it afterwards does not disturb the pointers
        // recorded in the object.
        glBindBuffer(GL_ARRAY_BUFFER, slave->buffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size() * sizeof(Ky3PatchVertex)),
                        vertices.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // The additive colour goes in as the secondary colour, which OpenGL adds after texturing only
    // while GL_COLOR_SUM is on. The previous state is kept so that it can be put back after the
    // draw.
    const GLboolean colourSum = glIsEnabled(GL_COLOR_SUM);
    glEnable(GL_COLOR_SUM);
    glNormal3f(0.0f, 0.0f, -1.0f);
    glColor4f(modulate.red, modulate.green, modulate.blue, modulate.alpha);
    glSecondaryColor3f(additive.red, additive.green, additive.blue);
    const float size = pointLineSize(pointSize, Ky3PureRenderingContextInfo::outputWidth);
    const auto count = static_cast<GLsizei>(indexCount);
    switch (fillMode) {
    case pxt_FillPoints:
        glPointSize(size);
        // The indices are read straight from this object's memory, which works only while the
        // vertex array has no element buffer bound.
        glDrawElements(GL_POINTS, count, GL_UNSIGNED_INT, indices.data());
        glPointSize(1.0f);
        break;
    case pxt_FillOutlines:
        glLineWidth(size);
        glDrawElements(GL_LINES, count, GL_UNSIGNED_INT, indices.data());
        glLineWidth(1.0f);
        break;
    case pxt_FillSolid:
        glDrawElements(GL_QUADS, count, GL_UNSIGNED_INT, indices.data());
        break;
    }
    if (colourSum == GL_FALSE)
        glDisable(GL_COLOR_SUM);
    glBindVertexArray(0);
}
