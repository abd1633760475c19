/*
 * Lets scripts size, draw on, read and save a PexaCanvas, through Python method and attribute
 * tables that the class constructor hands to its base. A call parses its arguments, turns script
 * objects into native values, fetches the canvas and then acts on it. Scripts count y upwards from
 * the bottom edge while canvas rows count downwards from the top, so positions are flipped here
 * before they reach the canvas. Work that replaces the pixel storage runs under a
 * PexaCanvasRemakeScope, drawing under a PexaCanvasDrawScope. Text goes through drawTextWithFont,
 * which picks the renderer by the font object's class.
 */
#include "Ky3PyCanvasClass.h"

#include <algorithm>
#include <cmath>

#include "Ky3BlendingTools.h"
#include "Ky3PlayerFont.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureUtility.h"
#include "Ky3PyFontClass.h"
#include "Ky3PyFontImageClass.h"
#include "Ky3PyMethodSupport.h"
#include "Ky3PyRectClass.h"
#include "Ky3PyTextArgument.h"
#include "PexaCanvasDrawScope.h"
#include "PexaMemStream.h"

namespace {

using CanvasClass = Ky3PyCanvasClass;

// Runs one script call's body through ky3_py_method. The bodies return null for refused arguments
// as well as for finished work without a value, so null alone does not tell the two apart. They
// capture locals by reference and so must run before this returns.
template <class Body>
PyObject* method(const char* name, Body&& body)
{
    return ky3_py_method(CanvasClass::thisClass, name, std::forward<Body>(body));
}

// A coordinate truncated towards zero, kept where canvas arithmetic cannot
// overflow; false for NaN and infinities, which lie outside every canvas.
bool coordinate(double value, long& out)
{
    // This test has to come first: std::clamp would pass a NaN through, and converting a NaN to
    // long is undefined.
    if (!std::isfinite(value))
        return false;
    // The limit fits a 32-bit integer with room left to add a canvas height, which flipped relies
    // on. Truncation means -0.5 becomes 0 and so still hits the first column, while -1.0 stays
    // outside.
    out = static_cast<long>(std::clamp(value, -1e9, 1e9));
    return true;
}

// A number argument, or false (no error left set).
bool number(PyObject* object, double& out)
{
    out = PyFloat_AsDouble(object);
    // PyFloat_AsDouble returns -1.0 both for a failure and for a genuine -1, so only the pending
    // Python error tells them apart.
    if (out == -1.0 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// The canvas behind a script object, or null, which callers must test for. The pointer is
// borrowed: nothing here frees it.
PexaCanvas* canvasArgument(PyObject* object)
{
    return static_cast<PexaCanvas*>(Ky3PyAbstractClass::args_extract_cppobject(object, CanvasClass::thisClass));
}

// Like canvasArgument, for a script rectangle; its edges are still in script coordinates and need
// flipped before use.
const PexaFloatRect* rectArgument(PyObject* object)
{
    return static_cast<const PexaFloatRect*>(
        Ky3PyAbstractClass::args_extract_cppobject(object, Ky3PyRectClass::thisClass));
}

// A blend keyword, which must be a str.
bool blendArgument(PyObject* object, pxt_BlendFunc& out)
{
    std::string word;
    if (!PyUnicode_Check(object) || !ky3_py_text(object, word))
        return false;
    // The word is turned into its number by stringToBlend and cast without a range check here.
    out = static_cast<pxt_BlendFunc>(Ky3PlayerTools::stringToBlend(word));
    return true;
}

// A script rectangle on a canvas of that height; false when an edge is not
// a finite number.
bool flipped(const PexaFloatRect& rect, long height, PexaRect& result)
{
    long left = 0, top = 0, right = 0, bottom = 0;
    if (!coordinate(rect.left, left) || !coordinate(rect.top, top) || !coordinate(rect.right, right) ||
        !coordinate(rect.bottom, bottom))
        return false;
    result.left = static_cast<int32_t>(left);
    result.right = static_cast<int32_t>(right);
    // Top and bottom trade places as y is mirrored. On a canvas 100 high, a script rectangle with
    // top 10 and bottom 30 becomes rows 70 to 90. Edges are mirrored against the height itself,
    // whereas single pixels use height - 1.
    result.top = static_cast<int32_t>(height - bottom);
    result.bottom = static_cast<int32_t>(height - top);
    return true;
}

// Holds a colour component to 0 to 1. NaN is the one value unequal to itself and becomes 0;
// std::clamp alone would let it through. byteOf depends on this range, since 2.0 would give 510
// and spill into the neighbouring byte of a pixel word.
float component(float value)
{
    return value == value ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

// The four components of a colour argument, kept within 0 to 1; missing
// ones 0, 0, 0 and 1.
void colorComponents(PyObject* object, float c[4])
{
    // The defaults go in before the conversion, so that components the script leaves out keep
    // them.
    c[0] = c[1] = c[2] = 0.0f;
    c[3] = 1.0f;
    Ky3PlayerTools::pyToFourCoord(object, c);
    for (int i = 0; i < 4; ++i)
        c[i] = component(c[i]);
}

// The drawing colour: the word c1 c2 c3 c4 (high byte first) in the
// canvas's pixel order.
PexaFARGBColor drawingColor(const PexaCanvas& canvas, const float c[4])
{
    // The same four numbers land in different fields depending on the canvas: 1, 0, 0, 1 is opaque
    // red on a canvas that is not ARGB, but alpha 1 with blue 1 on an ARGB one. readPixel and
    // writePixel do not use this mapping.
    PexaFARGBColor color;
    if (canvas.is_argb()) {
        color.alpha = c[0];
        color.red = c[1];
        color.green = c[2];
        color.blue = c[3];
    } else {
        color.red = c[0];
        color.green = c[1];
        color.blue = c[2];
        color.alpha = c[3];
    }
    return color;
}

uint32_t byteOf(float component)
{
    return static_cast<uint32_t>(component * 255.0f);
}

PyObject* getWidth(PyObject*, PyObject* args)
{
    return method("getWidth", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        if (!ky3_py_parse(args, "O:", &instance))
            return nullptr;
        PexaCanvas* canvas = CanvasClass::thisClass->native(instance);
        return canvas != nullptr ? PyLong_FromLong(canvas->width) : nullptr;
    });
}

PyObject* getHeight(PyObject*, PyObject* args)
{
    return method("getHeight", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        if (!ky3_py_parse(args, "O:", &instance))
            return nullptr;
        PexaCanvas* canvas = CanvasClass::thisClass->native(instance);
        return canvas != nullptr ? PyLong_FromLong(canvas->height) : nullptr;
    });
}

// Resizes the canvas. A width or height below 1 empties it, an empty canvas gets fresh pixels, and
// otherwise the old picture is carried over by way of a temporary canvas. A nonzero scale selects
// the anti-aliased scaling copy.
PyObject* setSize(PyObject*, PyObject* args)
{
    return method("setSize", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        int width = 0, height = 0, scale = 0;
        if (!ky3_py_parse(args, "Oiii:", &instance, &width, &height, &scale))
            return nullptr;
        PexaCanvas* canvas = CanvasClass::thisClass->native(instance);
        if (canvas == nullptr)
            return nullptr;
        // Opened before the size is looked at and held to the end of the body, so that it spans
        // both the purge and the creation that follows.
        PexaCanvasRemakeScope drawing(*canvas);
        if (width < 1 || height < 1) {
            canvas->purge();
        } else if (canvas->width == 0 || canvas->height == 0) {
            canvas->create(width, height, nullptr, 1);
        } else {
            // The new picture is built apart because the old pixels are its source and must stay
            // until it is complete. The flags are copied before create so that the temporary
            // canvas is made with the same ones.
            PexaCanvas scaled;
            scaled.set_flags(canvas->flags);
            if (scale != 0) {
                scaled.create(width, height, nullptr, 1);
                Ky3PureUtility::antiAliasedScaleCopy(canvas, &scaled);
            } else {
                // Without scaling, the old canvas is given to create as the source.
                scaled.create(width, height, canvas, 1);
            }
            // From here on scaled holds the only copy of the picture, and the canvas is made anew
            // from it.
            canvas->purge();
            // A size the canvas cannot hold leaves it empty.
            if (scaled.width == width && scaled.height == height)
                canvas->create(width, height, &scaled, 1);
        }
        return nullptr;
    });
}

PyObject* purge(PyObject*, PyObject* args)
{
    return method("purge", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        if (!ky3_py_parse(args, "O:", &instance))
            return nullptr;
        if (PexaCanvas* canvas = CanvasClass::thisClass->native(instance)) {
            PexaCanvasRemakeScope drawing(*canvas);
            canvas->purge();
        }
        return nullptr;
    });
}

PyObject* copy(PyObject*, PyObject* args)
{
    return method("copy", [&]() -> PyObject* {
        PyObject *instance = nullptr, *source = nullptr, *first = nullptr, *second = nullptr, *mask = nullptr;
        int x = 0, y = 0;
        pxt_BlendFunc sf = pxt_One, df = pxt_Zero;
        if (!ky3_py_parse(args, "OOiiOOO:", &instance, &source, &x, &y, &first, &second, &mask) ||
            !blendArgument(first, sf) || !blendArgument(second, df))
            return nullptr;
        // The mask is converted before the native canvases are fetched, so no canvas pointer is
        // held while script objects are being read.
        const uint32_t channels = Ky3PlayerTools::pyobjectToPixelMask(mask);
        PexaCanvas* canvas = CanvasClass::thisClass->native(instance);
        PexaCanvas* from = canvasArgument(source);
        if (canvas != nullptr && from != nullptr) {
            PexaCanvasDrawScope drawing(*canvas);
            // y names the bottom edge of the source in script coordinates, and the row passed on
            // is that of its top edge. With a canvas 100 high, a source 20 high and y 10, the row
            // is 70. The cast makes the subtraction run in long.
            canvas->draw_full(from, x, static_cast<long>(canvas->height) - y - from->height, sf, df, channels);
        }
        return nullptr;
    });
}

PyObject* copyRect(PyObject*, PyObject* args)
{
    return method("copyRect", [&]() -> PyObject* {
        PyObject *instance = nullptr, *source = nullptr, *sourceRect = nullptr, *destinationRect = nullptr;
        PyObject *first = nullptr, *second = nullptr, *mask = nullptr;
        pxt_BlendFunc sf = pxt_One, df = pxt_Zero;
        if (!ky3_py_parse(args, "OOOOOOO:", &instance, &source, &sourceRect, &destinationRect, &first, &second,
                          &mask) ||
            !blendArgument(first, sf) || !blendArgument(second, df))
            return nullptr;
        const uint32_t channels = Ky3PlayerTools::pyobjectToPixelMask(mask);
        PexaCanvas* canvas = CanvasClass::thisClass->native(instance);
        PexaCanvas* from = canvasArgument(source);
        const PexaFloatRect* fromRect = rectArgument(sourceRect);
        const PexaFloatRect* toRect = rectArgument(destinationRect);
        if (canvas == nullptr || from == nullptr || fromRect == nullptr || toRect == nullptr)
            return nullptr;
        PexaRect s, d;
        // Each rectangle is mirrored against the height of its own canvas, the source's for the
        // first and the destination's for the second. Nothing is drawn if either has an edge that
        // is not finite.
        if (flipped(*fromRect, from->height, s) && flipped(*toRect, canvas->height, d)) {
            PexaCanvasDrawScope drawing(*canvas);
            canvas->draw(from, &s, &d, sf, df, channels);
        }
        return nullptr;
    });
}

// (self, rectangle, colour, blend, blend): draw(canvas, rectangle, colour,
// source factor, destination factor).
template <class Draw>
PyObject* rectangleMethod(PyObject* args, const char* name, Draw draw)
{
    // Shared by frameRect and paintRect, which differ only in the draw callable. It receives the
    // rectangle already in canvas rows and the colour already in the canvas's order.
    return method(name, [&]() -> PyObject* {
        PyObject *instance = nullptr, *rectObject = nullptr, *colorObject = nullptr;
        PyObject *first = nullptr, *second = nullptr;
        pxt_BlendFunc sf = pxt_One, df = pxt_Zero;
        if (!ky3_py_parse(args, "OOOOO:", &instance, &rectObject, &colorObject, &first, &second) ||
            !blendArgument(first, sf) || !blendArgument(second, df))
            return nullptr;
        float c[4];
        colorComponents(colorObject, c);
        PexaCanvas* canvas = CanvasClass::thisClass->native(instance);
        const PexaFloatRect* rect = rectArgument(rectObject);
        PexaRect r;
        if (canvas == nullptr || rect == nullptr || !flipped(*rect, canvas->height, r))
            return nullptr;
        // This has to wait until the canvas is known, because its pixel order decides which
        // component goes where.
        PexaFARGBColor color = drawingColor(*canvas, c);
        PexaCanvasDrawScope drawing(*canvas);
        draw(*canvas, r, color, sf, df);
        return nullptr;
    });
}

PyObject* frameRect(PyObject*, PyObject* args)
{
    return rectangleMethod(args, "frameRect",
                           [](PexaCanvas& canvas, PexaRect& r, PexaFARGBColor& color, pxt_BlendFunc sf,
                              pxt_BlendFunc df) { canvas.frame_rect(color, r, sf, df); });
}

PyObject* paintRect(PyObject*, PyObject* args)
{
    return rectangleMethod(args, "paintRect",
                           [](PexaCanvas& canvas, PexaRect& r, PexaFARGBColor& color, pxt_BlendFunc sf,
                              pxt_BlendFunc df) { canvas.fill(color, &r, sf, df, 0xFFFFFFFF); });
}

PyObject* drawLine(PyObject*, PyObject* args)
{
    return method("drawLine", [&]() -> PyObject* {
        PyObject *instance = nullptr, *colorObject = nullptr, *first = nullptr, *second = nullptr;
        PyObject* points[4] = {nullptr, nullptr, nullptr, nullptr};
        pxt_BlendFunc sf = pxt_One, df = pxt_Zero;
        if (!ky3_py_parse(args, "OOOOOOOO:", &instance, &points[0], &points[1], &points[2], &points[3],
                          &colorObject, &first, &second))
            return nullptr;
        // All four numbers are read before the canvas is fetched: PyFloat_AsDouble can run a
        // script's own __float__, and no native pointer is held across that.
        double p[4];
        long at[4];
        for (int i = 0; i < 4; ++i)
            if (!number(points[i], p[i]))
                return nullptr;
        if (!blendArgument(first, sf) || !blendArgument(second, df))
            return nullptr;
        float c[4];
        colorComponents(colorObject, c);
        PexaCanvas* canvas = CanvasClass::thisClass->native(instance);
        if (canvas == nullptr)
            return nullptr;
        // One coordinate that is not finite drops the whole line; very large ones are only
        // clamped.
        for (int i = 0; i < 4; ++i)
            if (!coordinate(p[i], at[i]))
                return nullptr;
        PexaFARGBColor color = drawingColor(*canvas, c);
        PexaCanvasDrawScope drawing(*canvas);
        // Script y 0 is the bottom row. On a canvas 100 high, a line from (0, 0) to (10, 5) runs
        // from row 99 to row 94.
        const long top = canvas->height - 1;
        canvas->draw_line(color, at[0], top - at[1], at[2], top - at[3], sf, df);
        return nullptr;
    });
}

// The canvas of (self, x, y, ...) and the pixel's column and row (-1, -1,
// outside every canvas, for a coordinate that is not finite); null when the
// arguments do not read.
PexaCanvas* pixelPosition(PyObject* instance, PyObject* xObject, PyObject* yObject, long& x, long& row)
{
    // The numbers come first here too, ahead of the native pointer, as their conversion may run
    // script code.
    double px = 0.0, py = 0.0;
    if (!number(xObject, px) || !number(yObject, py))
        return nullptr;
    PexaCanvas* canvas = CanvasClass::thisClass->native(instance);
    if (canvas == nullptr)
        return nullptr;
    long y = 0;
    if (coordinate(px, x) && coordinate(py, y)) {
        row = canvas->height - 1 - y;
    } else {
        // x may already hold a usable column when only y failed, so both are reset. The canvas is
        // still returned, which lets readPixel answer zeros where a null would mean no answer.
        x = -1;
        row = -1;
    }
    return canvas;
}

// Both pixel methods must pass this test before they index the pixels. A canvas with no width or
// height has nothing inside, so an emptied one is not touched.
bool inside(const PexaCanvas& canvas, long x, long row)
{
    return x >= 0 && x < canvas.width && row >= 0 && row < canvas.height;
}

PyObject* readPixel(PyObject*, PyObject* args)
{
    return method("readPixel", [&]() -> PyObject* {
        PyObject *instance = nullptr, *xObject = nullptr, *yObject = nullptr;
        if (!ky3_py_parse(args, "OOO:", &instance, &xObject, &yObject))
            return nullptr;
        long x = 0, row = 0;
        PexaCanvas* canvas = pixelPosition(instance, xObject, yObject, x, row);
        if (canvas == nullptr)
            return nullptr;
        // Outside the canvas (or without pixels) the pixel reads as 0.
        uint32_t word = 0;
        if (inside(*canvas, x, row)) {
            // The pixel pointer is looked at only between lock and unlock, and may be null even
            // then, in which case the word stays 0. Rows are row_pixels apart, which need not
            // equal the width.
            canvas->lock(1);
            if (canvas->pixels != nullptr)
                word = canvas->pixels[row * canvas->row_pixels + x];
            canvas->unlock();
        }
        // The high byte of the word comes last in the list, matching writePixel. The word
        // 0x80FF0000 gives 255, 0, 0, 128, which scripts see as 1, 0, 0 and about 0.502.
        const uint32_t bytes[4] = {(word >> 16) & 255, (word >> 8) & 255, word & 255, word >> 24};
        // PyList_SET_ITEM takes over the reference to each new float, so none is released here. If
        // the list cannot be made, the loop is skipped and null is returned.
        PyObject* list = PyList_New(4);
        for (int i = 0; list != nullptr && i < 4; ++i)
            PyList_SET_ITEM(list, i, PyFloat_FromDouble(bytes[i] * 0.00392156862745098));
        return list;
    });
}

PyObject* writePixel(PyObject*, PyObject* args)
{
    return method("writePixel", [&]() -> PyObject* {
        PyObject *instance = nullptr, *xObject = nullptr, *yObject = nullptr, *colorObject = nullptr;
        if (!ky3_py_parse(args, "OOOO:", &instance, &xObject, &yObject, &colorObject))
            return nullptr;
        float c[4];
        colorComponents(colorObject, c);
        long x = 0, row = 0;
        PexaCanvas* canvas = pixelPosition(instance, xObject, yObject, x, row);
        // A position outside the canvas is ignored without an error, and the drawing scope is then
        // not opened.
        if (canvas == nullptr || !inside(*canvas, x, row))
            return nullptr;
        // The fourth component goes into the high byte and the first three follow, whatever the
        // canvas's own order. The colour 1, 0, 0, 1 is stored as 0xFFFF0000. The pixel is replaced
        // without blending.
        const uint32_t word = byteOf(c[3]) << 24 | byteOf(c[0]) << 16 | byteOf(c[1]) << 8 | byteOf(c[2]);
        PexaCanvasDrawScope drawing(*canvas);
        canvas->lock(2);
        if (canvas->pixels != nullptr)
            canvas->pixels[row * canvas->row_pixels + x] = word;
        canvas->unlock();
        return nullptr;
    });
}

// The position of a word in the table is cast to ky3_TextAlignement, so the table must keep the
// order of that enumeration. The match is exact, and an unknown word such as "center" in lower
// case means left.
ky3_TextAlignement alignmentOf(const std::string& word)
{
    static const char* const words[] = {"LEFT", "RIGHT", "CENTER", "NATURAL", "JUSTIFIED"};
    for (int i = 0; i < 5; ++i)
        if (word == words[i])
            return static_cast<ky3_TextAlignement>(i);
    return ky3_TextAlignLeft;
}

PyObject* drawText(PyObject*, PyObject* args)
{
    return method("drawText", [&]() -> PyObject* {
        PyObject *instance = nullptr, *textObject = nullptr, *xObject = nullptr, *yObject = nullptr;
        PyObject* font = nullptr;
        const char* alignment = nullptr;
        int option = 0;
        if (!ky3_py_parse(args, "OOOOOsi:", &instance, &textObject, &xObject, &yObject, &font, &alignment, &option))
            return nullptr;
        // Only str and bytes are accepted as text; a number, for instance, is not converted and
        // draws nothing.
        if (!PyUnicode_Check(textObject) && !PyBytes_Check(textObject))
            return nullptr;
        const PexaUniString text = Ky3PlayerTools::pyToUniString(textObject);
        double x = 0.0, y = 0.0;
        long column = 0, line = 0;
        if (!number(xObject, x) || !number(yObject, y) || !coordinate(x, column) || !coordinate(y, line))
            return nullptr;
        PexaCanvas* canvas = CanvasClass::thisClass->native(instance);
        if (canvas == nullptr)
            return nullptr;
        const long row = canvas->height - 1 - line;
        // The result is dropped, so a font object of neither known class leaves the canvas
        // unchanged without telling the script.
        CanvasClass::drawTextWithFont(canvas, text, column, row, font, alignmentOf(alignment), option != 0);
        return nullptr;
    });
}

PyObject* exportToPNG(PyObject*, PyObject* args)
{
    return method("exportToPNG", [&]() -> PyObject* {
        PexaUniString path;
        if (!ky3_py_text_argument(args, "Oy:Ky3Canvas", path))
            return nullptr;
        PexaCanvas* canvas = CanvasClass::thisClass->native(ky3_py_instance(args));
        // An empty canvas is refused before a file is written, and the script then gets no 1 or 0.
        if (canvas == nullptr || canvas->width < 1 || canvas->height < 1)
            return nullptr;
        // The PNG is built in memory first; the answer is 1 or 0 according to whether streamToFile
        // reports success in writing it.
        PexaMemStream stream;
        canvas->png_export(stream);
        return PyLong_FromLong(Ky3PlayerTools::streamToFile(path, stream) ? 1 : 0);
    });
}

PyObject* setRenderFiltering(PyObject*, PyObject* args)
{
    return method("setRenderFiltering", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        const char *first = nullptr, *second = nullptr;
        if (!ky3_py_parse(args, "Oss:", &instance, &first, &second))
            return nullptr;
        if (PexaCanvas* canvas = CanvasClass::thisClass->native(instance)) {
            // The first word sets the filter for magnification and the second the one for
            // minification.
            canvas->filtering_mag = static_cast<pxt_CanvasFiltering>(Ky3PlayerTools::stringToFiltering(first));
            canvas->filtering_min = static_cast<pxt_CanvasFiltering>(Ky3PlayerTools::stringToFiltering(second));
        }
        return nullptr;
    });
}

// Shared by the two filtering getters: read picks the field, and the answer is the kind of word
// setRenderFiltering takes.
template <class Read>
PyObject* filteringMethod(PyObject* args, const char* name, Read read)
{
    return method(name, [&]() -> PyObject* {
        PyObject* instance = nullptr;
        if (!ky3_py_parse(args, "O:", &instance))
            return nullptr;
        PexaCanvas* canvas = CanvasClass::thisClass->native(instance);
        return canvas != nullptr ? PyUnicode_FromString(Ky3PlayerTools::filteringToString(read(*canvas)).c_str())
                                 : nullptr;
    });
}

PyObject* getRenderFilteringMag(PyObject*, PyObject* args)
{
    return filteringMethod(args, "getRenderFilteringMag", [](PexaCanvas& c) { return int(c.filtering_mag); });
}

PyObject* getRenderFilteringMin(PyObject*, PyObject* args)
{
    return filteringMethod(args, "getRenderFilteringMin", [](PexaCanvas& c) { return int(c.filtering_min); });
}

PyObject* createBlendingCanvas(PyObject*, PyObject* args)
{
    return method("createBlendingCanvas", [&]() -> PyObject* {
        PyObject *instance = nullptr, *sideObject = nullptr;
        int width = 0, height = 0;
        float n[7] = {0, 0, 0, 0, 0, 0, 0};
        if (!ky3_py_parse(args, "OOiifffffff:", &instance, &sideObject, &width, &height, &n[0], &n[1], &n[2], &n[3],
                          &n[4], &n[5], &n[6]))
            return nullptr;
        // Left is the fallback both for an argument that is not a str and for a word other than
        // the three tested below.
        int side = Ky3BlendingTools::left;
        std::string word;
        if (PyUnicode_Check(sideObject) && ky3_py_text(sideObject, word))
            side = word == "RIGHT" ? Ky3BlendingTools::right
                 : word == "TOP"   ? Ky3BlendingTools::top
                 : word == "BOTTOM" ? Ky3BlendingTools::bottom
                                    : Ky3BlendingTools::left;
        // Width, height and the seven numbers are handed on as parsed, without the check for sizes
        // below 1 that setSize makes.
        if (PexaCanvas* canvas = CanvasClass::thisClass->native(instance)) {
            PexaCanvasRemakeScope drawing(*canvas);
            Ky3BlendingTools::createBlendingCanvas(canvas, side, width, height, n[0], n[1], n[2], n[3], n[4], n[5],
                                                   n[6]);
        }
        return nullptr;
    });
}

// Answers width and height from the live canvas, so the values follow a setSize or purge at once.
// Other names yield null.
PyObject* getAttr(PyObject*, PyObject* args)
{
    return method("__getattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Canvas", &instance, &name))
            return nullptr;
        PexaCanvas* canvas = CanvasClass::thisClass->native(instance);
        if (canvas == nullptr)
            return nullptr;
        if (ky3_py_name_is(name, "width"))
            return PyLong_FromLong(canvas->width);
        if (ky3_py_name_is(name, "height"))
            return PyLong_FromLong(canvas->height);
        return nullptr;
    });
}

// Assigning to width or height therefore does not resize the canvas; scripts have to call setSize.
PyObject* setAttr(PyObject*, PyObject* args)
{
    return method("__setattr__", [&]() -> PyObject* {
        // Parsed as the class always did; nothing is stored.
        PyObject *instance = nullptr, *name = nullptr;
        float value = 0.0f;
        ky3_py_parse(args, "OOf:Ky3Canvas", &instance, &name, &value);
        return nullptr;
    });
}

// The tables have static storage because the class keeps being served from them, and the end row
// must stay last, as it is what stops a walk through the table.
PyMethodDef canvasMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyCanvasClass),
    KY3_PY_METHOD_ROW("getWidth", &getWidth),
    KY3_PY_METHOD_ROW("getHeight", &getHeight),
    KY3_PY_METHOD_ROW("setSize", &setSize),
    KY3_PY_METHOD_ROW("purge", &purge),
    KY3_PY_METHOD_ROW("copy", &copy),
    KY3_PY_METHOD_ROW("copyRect", &copyRect),
    KY3_PY_METHOD_ROW("frameRect", &frameRect),
    KY3_PY_METHOD_ROW("paintRect", &paintRect),
    KY3_PY_METHOD_ROW("drawLine", &drawLine),
    KY3_PY_METHOD_ROW("readPixel", &readPixel),
    KY3_PY_METHOD_ROW("writePixel", &writePixel),
    KY3_PY_METHOD_ROW("drawText", &drawText),
    KY3_PY_METHOD_ROW("exportToPNG", &exportToPNG),
    KY3_PY_METHOD_ROW("setRenderFiltering", &setRenderFiltering),
    KY3_PY_METHOD_ROW("getRenderFilteringMag", &getRenderFilteringMag),
    KY3_PY_METHOD_ROW("getRenderFilteringMin", &getRenderFilteringMin),
    KY3_PY_METHOD_ROW("createBlendingCanvas", &createBlendingCanvas),
    KY3_PY_END_OF_TABLE,
};

PyMethodDef canvasAttributes[] = {
    KY3_PY_METHOD_ROW("__setattr__", &setAttr),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

// The attributes, read and written through the hooks.
PyGetSetDef canvasAttributeNames[] = {
    KY3_PY_HOOK_ATTRIBUTE("width"),
    KY3_PY_HOOK_ATTRIBUTE("height"),
    KY3_PY_END_OF_ATTRIBUTES,
};

}  // namespace

// Only hands over the three tables and the script name; canvases themselves are made in
// create_object.
Ky3PyCanvasClass::Ky3PyCanvasClass()
    : Ky3PyClassTail(canvasMethods, canvasAttributes, "Ky3Canvas")
{
    attributes = canvasAttributeNames;
}

// Makes the native object behind a new script canvas, and the caller takes ownership of it. No
// pixels are created here; the flags set now are the ones setSize later passes to its temporary
// canvas.
void* Ky3PyCanvasClass::create_object()
{
    auto* canvas = new PexaCanvas();
    canvas->set_flags(newCanvasFlags);
    canvas->filtering_min = pxt_Filter_Linear;
    canvas->filtering_mag = pxt_Filter_Linear;
    return canvas;
}

// The text begins by closing a parenthesis, so it continues a line the caller has started. object
// must point to a PexaCanvas, since the cast cannot check it.
std::string Ky3PyCanvasClass::describe(const void* object) const
{
    const auto* canvas = static_cast<const PexaCanvas*>(object);
    return "):\n\twidth = " + std::to_string(canvas->width) + "\n\theight = " + std::to_string(canvas->height) + "\n";
}

// Tries the font object as a system font first, then as an image font, and returns false if it is
// neither. canvas must not be null. row counts from the top, so callers flip a script y
// beforehand.
bool Ky3PyCanvasClass::drawTextWithFont(PexaCanvas* canvas, const PexaUniString& text, long x, long row,
                                        PyObject* font, ky3_TextAlignement alignment, bool antialias)
{
    if (Ky3PyFontClass::thisClass != nullptr) {
        if (auto* systemFont = static_cast<Ky3PlayerFont*>(
                Ky3PyAbstractClass::args_extract_cppobject(font, Ky3PyFontClass::thisClass))) {
            // The system font renders into a canvas of its own with the target's flags, and the
            // result is then blended over the target by its alpha, keeping the background around
            // the letters.
            PexaCanvas rendered;
            rendered.set_flags(canvas->flags);
            systemFont->stringToCanvas(text, &rendered, antialias, alignment);
            // Text that renders to nothing, such as an empty string may, skips the drawing but
            // still counts as handled, since the font was recognised.
            if (rendered.width > 0 && rendered.height > 0) {
                PexaCanvasDrawScope drawing(*canvas);
                canvas->draw_full(&rendered, x, row, pxt_Src_Alpha, pxt_Inv_Src_Alpha, 0xFFFFFFFF);
            }
            return true;
        }
    }
    if (Ky3PyFontImageClass::thisClass != nullptr) {
        if (auto* bitmapFont = static_cast<Ky3PlayerFontImage*>(
                Ky3PyAbstractClass::args_extract_cppobject(font, Ky3PyFontImageClass::thisClass))) {
            PexaCanvasDrawScope drawing(*canvas);
            // An image font draws straight onto the canvas, and alignment and antialias have no
            // effect on it.
            bitmapFont->drawString(text, canvas, x, row);
            return true;
        }
    }
    return false;
}
