// Named pictures shared by control views that draw the same picture again
// and again (GUI thread only). A holder keeps the name of the buffer it
// holds in a variable of its own and passes it to prepareBufferByVar, which
// draws the picture only when the holder takes up a new name, and to
// releaseBufferByVar; a buffer lives until its last holder lets it go. Names
// carry whatever makes two pictures differ.
#pragma once

#include <QImage>
#include <QString>

#include <functional>

class QPainter;

class VXLCGBuffers {
public:
    // The buffer of that name with one more holder, made at width x height
    // points when there is none (an existing one keeps its first size), and
    // a painter on it (currentPainter) until bufferExitContext.
    static QImage* allocBufferAndEnterContext(const QString& name, int width, int height);
    static void bufferExitContext(QImage* buffer);
    // A painter on an existing buffer; without one a line and null.
    static QImage* bufferEnterContext(const QString& name);
    // The painter of the buffer entered last, or null.
    static QPainter* currentPainter();
    // The buffer of that name, or null; adds no holder.
    static QImage* getBuffer(const QString& name);
    // One holder fewer; the last one frees the buffer. Nothing for an empty
    // or unknown name.
    static void releaseBuffer(const QString& name);
    static void releaseBufferByVar(QString& variable);
    // The buffer named newName for the holder whose variable that is: the
    // one it holds when the names are equal (nothing drawn); otherwise it
    // lets its old buffer go, takes up the new name and the drawer paints
    // into the buffer (y-up painter of the buffer's height).
    static QImage* prepareBufferByVar(QString& variable, const QString& newName,
                                      const std::function<void(QPainter&)>& drawer, int width, int height);
    // Composites the buffer with its lower left corner at (x, y) of a y-up
    // painter.
    static void drawBuffer(QPainter& painter, const QImage* buffer, float x, float y);
    // How many buffers the table holds.
    static int count();
};
