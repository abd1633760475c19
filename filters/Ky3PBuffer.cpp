/*
 * Keeps GPU drawing buffers, each a texture with a frame buffer object, and lends them to filter
 * passes. A request first asks what the shared context can do, is clamped to that, and is then
 * matched against three static containers: buffers lent out, buffers given back, and temporary
 * buffers keyed by size. Drawing runs begin, GL calls, optionally readPixels, then end, with the
 * shared context entered from a successful begin until end; use afterwards binds the result for
 * sampling. The time stamps set along the way decide which unused buffers spend_time deletes.
 */
#include "Ky3PBuffer.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "PexaGL.h"
#include "PexaGLContext.h"
#include "PexaTimeCounter.h"

// The pool moves a buffer between this list and freePBuffers, so it sits in one of them at a time.
// A buffer made by calling the constructor directly enters none of the three containers.
std::vector<Ky3PBuffer*> Ky3PBuffer::allocatedPBuffers;
std::vector<Ky3PBuffer*> Ky3PBuffer::freePBuffers;
// The key is the size alone, not the context, so there is one temporary buffer per size even when
// shared contexts change; reserveTempBuffer compares the context itself.
std::map<std::pair<int, int>, Ky3PBuffer*, Ky3PBuffer::PBufferComp> Ky3PBuffer::tempPBuffers;

namespace {

constexpr uint32_t kIdleMillisecs = 10000;

// Rounds up to a multiple of 8: 13 gives 20 & ~7 = 16, and 16 gives 23 & ~7 = 16.
int roundedRow(int width)
{
    return (width + 7) & ~7;
}

// Null stands for a complete frame buffer, so the result can go straight to
// checkCGLErrorImplementation, which prints nothing for null.
const char* framebufferStatusName(GLenum status)
{
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE:
        return nullptr;
    case GL_FRAMEBUFFER_UNDEFINED:
        return "frame buffer undefined";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "frame buffer incomplete: attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "frame buffer incomplete: missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        return "frame buffer incomplete: draw buffer";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        return "frame buffer incomplete: read buffer";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return "frame buffer unsupported";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
        return "frame buffer incomplete: multisample";
    default:
        return "frame buffer incomplete";
    }
}

// Finds name as a whole word in a space-separated list. A plain substring search would also accept
// a longer extension name that merely begins with this one, so both neighbours of each hit are
// checked and the search goes on after a partial hit.
bool listed(const char* extensions, const char* name)
{
    if (extensions == nullptr)
        return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at != nullptr; at = std::strstr(at + 1, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

}  // namespace

const char* Ky3PBuffer::glErrorName(unsigned error)
{
    switch (error) {
    case GL_NO_ERROR:
        return nullptr;
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    default:
        return "unknown GL error";
    }
}

void Ky3PBuffer::checkCGLErrorImplementation(const char* what, const char* file, int line)
{
    if (what != nullptr)
        std::fprintf(stderr, "Vexalo - CGL Error: %s at %s:%d\n", what, file, line);
}

// Answers are cached per context pointer, and the returned reference stays valid because std::map
// does not move its elements on later insertions.
const Ky3PBuffer::Abilities& Ky3PBuffer::abilitiesOf(PexaGLContext* shareContext)
{
    static std::map<PexaGLContext*, Abilities> known;
    static const Abilities none;
    if (shareContext == nullptr || !shareContext->can_enter())
        return none;  // asked again once the context can be entered here
    auto found = known.find(shareContext);
    if (found != known.end())
        return found->second;
    Abilities abilities;
    shareContext->enter_context();
    // Both numbers stay 0 when the version string is missing or cannot be parsed, which makes the
    // context count as unusable.
    int major = 0;
    int minor = 0;
    if (const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION)))
        std::sscanf(version, "%d.%d", &major, &minor);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Frame buffer objects are core from OpenGL 3.0 on; a 2.1 context has to list one of the
    // extensions.
    const bool framebuffers =
        major >= 3 || listed(extensions, "GL_ARB_framebuffer_object") || listed(extensions, "GL_EXT_framebuffer_object");
    abilities.usable = (major > 2 || (major == 2 && minor >= 1)) && framebuffers;
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    GLint texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    // Stays 0 if the query is refused, and then the rectangle limit is left out of the minimum
    // below.
    GLint rectangleTexture = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &rectangleTexture);
    glGetError();  // a context without rectangle textures refuses the last query
    if (rectangleTexture > 0)
        texture = std::min(texture, rectangleTexture);
    // One limit serves both sides and both texture kinds, so it is the smallest of them all:
    // viewport 16384 x 16384, 2D textures 16384 and rectangle textures 8192 give 8192.
    abilities.largestSide = std::max(1, std::min({viewport[0], viewport[1], texture}));
    abilities.clipVolumeHint = listed(extensions, "GL_EXT_clip_volume_hint");
    shareContext->exit_context();
    if (!abilities.usable)
        std::fprintf(stderr,
                     "Vexalo - GPU filters are off: the shared OpenGL context offers no OpenGL 2.1 with frame buffer "
                     "objects (version %d.%d)\n",
                     major, minor);
    return known.emplace(shareContext, abilities).first->second;
}

// With a largest side of 8192, a request of 10000 x 0 becomes 8192 x 1. When the abilities are not
// known, largestSide is 0 and is raised to 1, because std::clamp needs a lower bound no greater
// than the upper one.
std::pair<int, int> Ky3PBuffer::clampedSize(PexaGLContext* shareContext, int w, int h)
{
    const int largest = std::max(1, abilitiesOf(shareContext).largestSide);
    return {std::clamp(w, 1, largest), std::clamp(h, 1, largest)};
}

Ky3PBuffer::Ky3PBuffer(PexaGLContext* shareContext, int w, int h, bool isRectangle)
    : context(shareContext), rectangle(isRectangle),
      textureTarget(isRectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D)
{
    // Clamping a size the pool has already clamped changes nothing, so width and height equal the
    // values the pool later compares.
    std::tie(width, height) = clampedSize(shareContext, w, h);
    lastUsedTime = PexaTimeCounter::get_millisecs();
    if (context == nullptr)
        return;
    context->enter_context();
    glGenTextures(1, &textureName);
    glBindTexture(textureTarget, textureName);
    glTexParameteri(textureTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(textureTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The default minifying filter expects mipmaps, which this texture does not have; without a
    // plain filter a 2D texture would be incomplete and could not be sampled.
    glTexParameteri(textureTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(textureTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The null pointer reserves storage without filling it, so the contents are undefined until
    // something is drawn.
    glTexImage2D(textureTarget, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindTexture(textureTarget, 0);
    KY3_CHECK_GL_ERROR();
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, textureName, 0);
    const char* status = framebufferStatusName(glCheckFramebufferStatus(GL_FRAMEBUFFER));
    // Remembered here so that begin can refuse the buffer without asking GL again.
    complete = status == nullptr;
    checkCGLErrorImplementation(status, __FILE__, __LINE__);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    KY3_CHECK_GL_ERROR();
    context->exit_context();
}

Ky3PBuffer::~Ky3PBuffer()
{
    // Covers a buffer deleted while lent out. The free and temporary containers are not touched
    // here, so code that deletes from those has to remove the entry itself.
    std::erase(allocatedPBuffers, this);
    // A shared context that lives on another thread now keeps the names
    // until it ends: deleting them from here would reach another context.
    if (context == nullptr || (textureName == 0 && framebuffer == 0) || !context->can_enter())
        return;
    context->enter_context();
    if (framebuffer != 0)
        glDeleteFramebuffers(1, &framebuffer);
    if (textureName != 0)
        glDeleteTextures(1, &textureName);
    glFlush();
    context->exit_context();
}

// After true the shared context stays entered and must be left through end. After false begun is
// unchanged and the context has been left again, so the caller must not draw.
bool Ky3PBuffer::begin()
{
    if (context == nullptr || !context->can_enter())
        return false;
    context->enter_context();
    if (!complete) {
        checkCGLErrorImplementation("frame buffer incomplete: nothing is drawn", __FILE__, __LINE__);
        context->exit_context();
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // A frame buffer object is known only to the context it was made in.
    assert(glIsFramebuffer(framebuffer) && "a pass buffer begins only in the shared context");
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    begun = true;
    markUsedTimeStamp();
    return true;
}

void Ky3PBuffer::end()
{
    if (!begun)
        return;
    // Cleared first, so a second end without a new begin returns early and does not leave the
    // context twice.
    begun = false;
    rendered = true;
    glFlush();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    KY3_CHECK_GL_ERROR();
    // Comes last because the flush, the unbinding and the error check all need the shared context
    // to be current.
    context->exit_context();
}

void Ky3PBuffer::use()
{
    // end flushed the shared context already: the texture is whole for every
    // context of the share group.
    rendered = false;
    // The texture stays bound and its target enabled on return; undoing both is up to the caller.
    glBindTexture(textureTarget, textureName);
    glEnable(textureTarget);
    markUsedTimeStamp();
}

// destination needs room for the rounded row times the height: a 13 x 4 buffer takes 16 * 4 = 64
// words. Without flip the padding words at the end of each row are left as they were; with flip
// they are overwritten with zeros from the block.
void Ky3PBuffer::readPixels(uint32_t* destination, bool flip)
{
    if (destination == nullptr || !begun)
        return;
    glFlush();
    const int row = roundedRow(width);
    glPixelStorei(GL_PACK_ROW_LENGTH, row);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!flip) {
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, destination);
    } else {
        // Rows are read into a block of the same layout and copied in reverse: with height 4 and a
        // row of 16, row 0 lands at word 48 and row 3 at word 0.
        std::vector<uint32_t> block(static_cast<std::size_t>(row) * static_cast<std::size_t>(height));
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, block.data());
        for (int y = 0; y < height; ++y)
            std::memcpy(destination + static_cast<std::size_t>(height - 1 - y) * row,
                        block.data() + static_cast<std::size_t>(y) * row, sizeof(uint32_t) * row);
    }
    // Pack settings belong to the context, so a row length left set would space out the rows of
    // later reads in it.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    KY3_CHECK_GL_ERROR();
}

bool Ky3PBuffer::canBeReleased() const
{
    // The comparison is strict: a buffer idle for exactly 10000 ms is kept.
    return PexaTimeCounter::get_millisecs() - lastUsedTime > kIdleMillisecs;
}

void Ky3PBuffer::markUsedTimeStamp()
{
    lastUsedTime = PexaTimeCounter::get_millisecs();
}

Ky3PBuffer* Ky3PBuffer::allocBufferFromPool(PexaGLContext* shareContext, int w, int h, bool isRectangle)
{
    if (!abilitiesOf(shareContext).usable)
        return nullptr;
    // Without clamping first, an oversized request would never equal the stored size of the buffer
    // made for it, and each such request would make a new one.
    const auto [cw, ch] = clampedSize(shareContext, w, h);
    for (auto it = freePBuffers.begin(); it != freePBuffers.end(); ++it) {
        Ky3PBuffer* buffer = *it;
        if (buffer->context == shareContext && buffer->width == cw && buffer->height == ch &&
            buffer->rectangle == isRectangle) {
            // Erasing invalidates the iterator, which is harmless only because the loop is left
            // right away.
            freePBuffers.erase(it);
            allocatedPBuffers.push_back(buffer);
            buffer->markUsedTimeStamp();
            return buffer;
        }
    }
    auto* made = new Ky3PBuffer(shareContext, cw, ch, isRectangle);
    allocatedPBuffers.push_back(made);
    return made;
}

void Ky3PBuffer::freeBufferFromPool(Ky3PBuffer* buffer)
{
    // Temporary buffers and buffers already given back are not in this list, so passing one
    // changes nothing and cannot put it into the free list twice.
    auto found = std::find(allocatedPBuffers.begin(), allocatedPBuffers.end(), buffer);
    if (buffer == nullptr || found == allocatedPBuffers.end())
        return;
    allocatedPBuffers.erase(found);
    // The idle period counts from the return, not from the last drawing.
    buffer->markUsedTimeStamp();
    freePBuffers.push_back(buffer);
}

// Two requests for the same size can get the same buffer, so a pass must be done with its contents
// before the next request. The result may be a 2D or a rectangle texture; callers have to go by
// textureTarget, since texture coordinates differ between the two.
Ky3PBuffer* Ky3PBuffer::reserveTempBuffer(PexaGLContext* shareContext, int w, int h)
{
    if (!abilitiesOf(shareContext).usable)
        return nullptr;
    const std::pair<int, int> size = clampedSize(shareContext, w, h);
    auto found = tempPBuffers.find(size);
    if (found != tempPBuffers.end() && found->second->context == shareContext) {
        found->second->markUsedTimeStamp();
        return found->second;
    }
    for (Ky3PBuffer* buffer : freePBuffers) {
        if (buffer->context == shareContext && buffer->width == size.first && buffer->height == size.second &&
            !buffer->rectangle) {
            buffer->markUsedTimeStamp();
            return buffer;
        }
    }
    if (found != tempPBuffers.end()) {
        // A temporary buffer of another shared context (a context made anew).
        delete found->second;
        // The old entry has to go before the emplace below, which does not replace an existing key
        // and would leave the new buffer outside the map.
        tempPBuffers.erase(found);
    }
    auto* made = new Ky3PBuffer(shareContext, size.first, size.second, true);
    tempPBuffers.emplace(size, made);
    return made;
}

void Ky3PBuffer::spend_time()
{
    // Stopping after one deletion spreads the cost over calls, three idle temporary buffers taking
    // three of them, and also avoids using the erased iterator.
    for (auto it = tempPBuffers.begin(); it != tempPBuffers.end(); ++it) {
        if (it->second->canBeReleased()) {
            delete it->second;
            tempPBuffers.erase(it);
            break;
        }
    }
    for (auto it = freePBuffers.begin(); it != freePBuffers.end(); ++it) {
        if ((*it)->canBeReleased()) {
            delete *it;
            freePBuffers.erase(it);
            break;
        }
    }
}

void Ky3PBuffer::cleanup()
{
    // The destructor does not alter this map or the free list, so deleting while iterating is
    // possible; the clear afterwards drops the dangling pointers.
    for (auto& [size, buffer] : tempPBuffers)
        delete buffer;
    tempPBuffers.clear();
    for (Ky3PBuffer* buffer : freePBuffers)
        delete buffer;
    freePBuffers.clear();
}
