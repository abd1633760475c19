/*
 * Keeps a table of named images with holder counts, and a stack of the painters open on them.
 * Taking a buffer finds or makes its image, counts the holder and pushes a painter; exiting ends
 * that painter, and the last release erases the entry. Table and stack have no lock, and a buffer
 * must be exited before its last release because the open painter still points at the image.
 */
#include "VXLCGBuffers.h"

#include <QPainter>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "VXLViewGeometry.h"

namespace {

struct Buffer {
    std::unique_ptr<QImage> image;
    int holders = 0;
};

std::map<QString, Buffer>& buffers()
{
    static std::map<QString, Buffer> table;
    return table;
}

struct Context {
    QImage* image;
    std::unique_ptr<QPainter> painter;
};

std::vector<Context>& contexts()
{
    static std::vector<Context> stack;
    return stack;
}

QImage* enter(QImage* image)
{
    // The painter lives on the heap, so the pointer currentPainter gave out stays good when a
    // nested entry makes the stack grow.
    Context context{image, std::make_unique<QPainter>(image)};
    VXLViewGeometry::beginYUp(*context.painter, image->height());
    contexts().push_back(std::move(context));
    return image;
}

}  // namespace

QImage* VXLCGBuffers::allocBufferAndEnterContext(const QString& name, int width, int height)
{
    Buffer& buffer = buffers()[name];
    // The lookup makes an empty entry for a new name, so a null image marks the first holder. A
    // size of 0 or less is raised to 1, since QImage would otherwise be null.
    if (!buffer.image) {
        buffer.image = std::make_unique<QImage>(std::max(width, 1), std::max(height, 1),
                                                QImage::Format_ARGB32_Premultiplied);
        buffer.image->setDevicePixelRatio(1);
        buffer.image->fill(Qt::transparent);
    }
    ++buffer.holders;
    return enter(buffer.image.get());
}

void VXLCGBuffers::bufferExitContext(QImage* buffer)
{
    if (buffer == nullptr)
        return;
    std::vector<Context>& stack = contexts();
    // Searched from the innermost entry, so a buffer entered twice loses its latest painter first.
    // next(it).base() is the forward iterator to the same element, which erase needs.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->image == buffer) {
            it->painter->end();
            stack.erase(std::next(it).base());
            return;
        }
}

QImage* VXLCGBuffers::bufferEnterContext(const QString& name)
{
    QImage* buffer = getBuffer(name);
    if (buffer == nullptr) {
        std::printf("Vexalo Error: ctrl error, no buffer\n");
        return nullptr;
    }
    return enter(buffer);
}

QPainter* VXLCGBuffers::currentPainter()
{
    return contexts().empty() ? nullptr : contexts().back().painter.get();
}

QImage* VXLCGBuffers::getBuffer(const QString& name)
{
    auto found = buffers().find(name);
    return found == buffers().end() ? nullptr : found->second.image.get();
}

void VXLCGBuffers::releaseBuffer(const QString& name)
{
    if (name.isNull())
        return;
    auto found = buffers().find(name);
    if (found == buffers().end())
        return;
    // With two holders the first release leaves 1 and keeps the image; the second reaches 0 and
    // frees it.
    if (--found->second.holders <= 0)
        buffers().erase(found);
}

void VXLCGBuffers::releaseBufferByVar(QString& variable)
{
    if (variable.isNull())
        return;
    releaseBuffer(variable);
    variable = QString();
}

QImage* VXLCGBuffers::prepareBufferByVar(QString& variable, const QString& newName,
                                         const std::function<void(QPainter&)>& drawer, int width, int height)
{
    if (!variable.isNull() && variable == newName)
        return getBuffer(newName);
    if (!variable.isNull())
        releaseBuffer(variable);
    variable = newName;
    QImage* buffer = allocBufferAndEnterContext(newName, width, height);
    if (drawer)
        drawer(*currentPainter());
    bufferExitContext(buffer);
    return buffer;
}

void VXLCGBuffers::drawBuffer(QPainter& painter, const QImage* buffer, float x, float y)
{
    if (buffer == nullptr)
        return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    VXLViewGeometry::drawImage(painter, QPointF(x, y), *buffer);
    painter.restore();
}

int VXLCGBuffers::count()
{
    return static_cast<int>(buffers().size());
}
