#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3ScriptValueClasses.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "Ky3PlayerFontBase.h"
#include "Ky3PureTimeLine.h"
#include "Ky3PyAbstractClass.h"
#include "Ky3PyInit.h"
#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaMemStream.h"

namespace {

constexpr uint32_t canvasRecordTag = 0x43414E56;  // "CANV"

// The native object of type Native of an instance of the class named
// className, or null.
template <class Native>
Native* nativeOf(const char* className, PyObject* instance)
{
    Ky3PyAbstractClass* bindingClass = Ky3PyInit::findClass(className);
    return bindingClass != nullptr ? static_cast<Native*>(bindingClass->py2cpp_object(instance)) : nullptr;
}

// A new instance of the class named className and its native object; null
// when the class does not exist or made no live native object.
template <class Native>
PyObject* newInstanceOf(const char* className, Native*& native)
{
    native = nullptr;
    Ky3PyAbstractClass* bindingClass = Ky3PyInit::findClass(className);
    if (bindingClass == nullptr)
        return nullptr;
    PyObject* instance = bindingClass->newInstance();
    native = static_cast<Native*>(bindingClass->py2cpp_object(instance));
    if (native == nullptr) {
        Py_DECREF(instance);
        return nullptr;
    }
    return instance;
}

// The pixels of one row of a canvas record: the width padded to a multiple
// of 8.
std::size_t recordRowLength(uint32_t width)
{
    return (static_cast<std::size_t>(width) + 7) & ~std::size_t(7);
}

// Zeroes what each row of the canvas holds past its width (the canvas
// locked for writing).
void clearRowPadding(PexaCanvas& canvas)
{
    if (canvas.pixels == nullptr || canvas.row_pixels <= canvas.width)
        return;
    for (int32_t y = 0; y < canvas.height; ++y)
        std::memset(canvas.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.row_pixels) +
                        static_cast<std::size_t>(canvas.width),
                    0, static_cast<std::size_t>(canvas.row_pixels - canvas.width) * sizeof(uint32_t));
}

bool writeCanvas(PyObject* instance, PexaMemStream& stream)
{
    PexaCanvas* canvas = nativeOf<PexaCanvas>("Ky3Canvas", instance);
    if (canvas == nullptr)
        return false;
    canvas->lock(1);
    const bool empty = canvas->width <= 0 || canvas->height <= 0;
    // A canvas without pixels in memory (a texture only) has no record.
    const bool written = empty || canvas->pixels != nullptr;
    if (written) {
        const uint32_t width = empty ? 0 : static_cast<uint32_t>(canvas->width);
        const uint32_t height = empty ? 0 : static_cast<uint32_t>(canvas->height);
        stream << canvasRecordTag << width << height;
        // Each row's pixels, then zeros to the record's row length: what the
        // canvas holds past its width is not stored.
        const std::size_t padding = recordRowLength(width) - width;
        const uint32_t zeros[8] = {};
        for (uint32_t y = 0; y < height; ++y) {
            stream.write(canvas->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas->row_pixels),
                         static_cast<unsigned long>(width) * sizeof(uint32_t));
            if (padding > 0)
                stream.write(zeros, static_cast<unsigned long>(padding * sizeof(uint32_t)));
        }
    }
    canvas->unlock();
    return written;
}

uint32_t bigEndian32(const unsigned char* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

PyObject* readCanvas(const std::string& bytes)
{
    const auto* record = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 12 || bigEndian32(record) != canvasRecordTag)
        return nullptr;
    const uint32_t width = bigEndian32(record + 4);
    const uint32_t height = bigEndian32(record + 8);
    if (Ky3ScriptValueClasses::canvasRecordSize(width, height) != bytes.size())
        return nullptr;
    PexaCanvas* canvas = nullptr;
    PyObject* instance = newInstanceOf("Ky3Canvas", canvas);
    if (instance == nullptr)
        return nullptr;
    if (width > 0 && height > 0) {
        canvas->create(width, height, nullptr, 1);
        canvas->lock(3);
        // A size too large to allocate leaves the canvas empty.
        const bool made = canvas->pixels != nullptr && static_cast<uint32_t>(canvas->width) == width &&
                          static_cast<uint32_t>(canvas->height) == height;
        if (made) {
            // The record's rows, without what its padding holds.
            const std::size_t rowBytes = recordRowLength(width) * sizeof(uint32_t);
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(canvas->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas->row_pixels),
                            record + 12 + y * rowBytes, width * sizeof(uint32_t));
            clearRowPadding(*canvas);
        }
        canvas->unlock();
        if (!made) {
            Py_DECREF(instance);
            return nullptr;
        }
    }
    return instance;
}

// A new instance of the class named className holding a copy of
// instance's native object, made by copy (source, target); null when
// instance is not one of the class.
template <class Native, class Copy>
PyObject* copyInstance(const char* className, PyObject* instance, Copy copy)
{
    if (nativeOf<Native>(className, instance) == nullptr)
        return nullptr;
    Native* made = nullptr;
    PyObject* result = newInstanceOf(className, made);
    // Unwrapped again after the new instance was made: making it may run
    // script code.
    Native* source = nativeOf<Native>(className, instance);
    if (result == nullptr || source == nullptr) {
        Py_XDECREF(result);
        return nullptr;
    }
    copy(*source, *made);
    return result;
}

PyObject* copyCanvas(PyObject* instance)
{
    return copyInstance<PexaCanvas>("Ky3Canvas", instance, [](PexaCanvas& source, PexaCanvas& copy) {
        if (source.width <= 0 || source.height <= 0)
            return;
        copy.create(source.width, source.height, &source, 1);
        // The copy draws only the pixels: the padding at the end of each row
        // is zeroed, so that a stored copy holds no stale memory.
        copy.lock(3);
        clearRowPadding(copy);
        copy.unlock();
    });
}

// Writes the stored form of an instance of the class named className whose
// native object streams itself.
template <class Native>
bool writeStreamed(const char* className, PyObject* instance, PexaMemStream& stream)
{
    Native* native = nativeOf<Native>(className, instance);
    if (native == nullptr)
        return false;
    native->write_class(stream);
    return true;
}

// A new instance of the class named className whose native object read
// itself from bytes; null (one line on standard error) when they make none.
template <class Native>
PyObject* readStreamed(const char* className, const char* what, const std::string& bytes)
{
    Native* native = nullptr;
    PyObject* instance = newInstanceOf(className, native);
    if (instance == nullptr)
        return nullptr;
    PexaMemStream stream;
    stream.write(bytes.data(), static_cast<unsigned long>(bytes.size()));
    stream.setposition(0, 0);
    try {
        native->read_class(stream);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Vexalo: a stored %s cannot be read: %s\n", what, error.what());
        Py_DECREF(instance);
        return nullptr;
    } catch (const PexaError& error) {
        std::fprintf(stderr, "Vexalo: a stored %s cannot be read: %s\n", what,
                     PexaError::errortype_to_string(error.id));
        Py_DECREF(instance);
        return nullptr;
    }
    return instance;
}

const char* const timeLineClassName = "Ky3TimeLine";
const char* const fontClassName = "Ky3Font";

Ky3ScriptValueClass timeLineEntry()
{
    return {[](PyObject* instance, PexaMemStream& stream) {
                return writeStreamed<Ky3PureTimeLine>(timeLineClassName, instance, stream);
            },
            [](const std::string& bytes) {
                return readStreamed<Ky3PureTimeLine>(timeLineClassName, "time line", bytes);
            },
            [](PyObject* instance) {
                return copyInstance<Ky3PureTimeLine>(timeLineClassName, instance,
                                                     [](Ky3PureTimeLine& source, Ky3PureTimeLine& copy) {
                    copy.copyFrom(&source);
                });
            }};
}

// The system font's record is its own stored form (Ky3PlayerFontBase is the
// first base of the media runtime's font).
Ky3ScriptValueClass fontEntry()
{
    return {[](PyObject* instance, PexaMemStream& stream) {
                return writeStreamed<Ky3PlayerFontBase>(fontClassName, instance, stream);
            },
            [](const std::string& bytes) { return readStreamed<Ky3PlayerFontBase>(fontClassName, "font", bytes); },
            [](PyObject* instance) {
                return copyInstance<Ky3PlayerFontBase>(
                    fontClassName, instance,
                    [](Ky3PlayerFontBase& source, Ky3PlayerFontBase& copy) { source.copyTo(&copy); });
            }};
}

Ky3ScriptValueClasses defaults()
{
    Ky3ScriptValueClasses classes;
    classes.canvas = {writeCanvas, readCanvas, copyCanvas};
    classes.font = fontEntry();
    classes.timeLine = timeLineEntry();
    return classes;
}

}  // namespace

Ky3ScriptValueClasses& Ky3ScriptValueClasses::shared()
{
    static Ky3ScriptValueClasses classes = defaults();
    return classes;
}

void Ky3ScriptValueClasses::reset()
{
    shared() = defaults();
}

uint64_t Ky3ScriptValueClasses::canvasRecordSize(uint32_t width, uint32_t height)
{
    return 12 + (width > 0 ? uint64_t(height) * recordRowLength(width) * 4 : 0);
}
