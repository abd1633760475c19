// Script values to and from property-list values, the user defaults, XML
// property-list files and module defaults, and deep copies.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3ScriptModuleAccess.h"
#include "Ky3ScriptValueClasses.h"
#include "Ky3ScriptValueWalk.h"
#include "PexaError.h"
#include "PexaMemStream.h"
#include "PexaStringTools.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"

namespace {

// The type marks that stand in front of a stored text: the number 42 is kept as "(ky3_INT)42".
// They are part of saved preferences and files, so changing one would make older values come back
// as plain text.
constexpr std::string_view intPrefix = "(ky3_INT)";
constexpr std::string_view floatPrefix = "(ky3_FLOAT)";
constexpr std::string_view nonePrefix = "(ky3_NONE)";
constexpr std::string_view asciiPrefix = "(ky3_ASCII)";
constexpr char virtualContentMark[] = "<VXLVIRTUALCONTENT>";
constexpr char referenceMark[] = "<REF>";
// Followed directly by a decimal id. storedDataReference writes this form and resolveStoredData
// parses it, so the two must change together.
constexpr char storedDataPrefix[] = "<VXLSTOREDTDATA><REF>";
constexpr char scriptDefaultsKey[] = "SCRIPT_DEFAULTS";

// A blob begins with its tag, and fromBlob rebuilds it from the first four bytes, highest byte
// first, to choose the reader.
constexpr uint32_t canvasTag = Ky3PlayerTools::blobTag("DATA");
constexpr uint32_t controlTag = Ky3PlayerTools::blobTag("CTRL");
constexpr uint32_t fontTag = Ky3PlayerTools::blobTag("FONT");
constexpr uint32_t timeLineTag = Ky3PlayerTools::blobTag("TIML");

// ---- Typed strings -----------------------------------------------------------

plist_t typedString(std::string_view prefix, std::string_view text)
{
    // The text is cut at its first zero, because plist_new_string takes a C string and would stop
    // there anyway.
    std::string value(prefix);
    value.append(text.substr(0, text.find('\0')));
    return plist_new_string(value.c_str());
}

// UTF-8 of bytes read as Latin-1, up to the first zero byte.
std::string latin1ToUtf8(const char* bytes)
{
    std::string text;
    for (; *bytes != '\0'; ++bytes) {
        const auto byte = static_cast<unsigned char>(*bytes);
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            // Every byte from 0x80 up takes exactly two bytes in UTF-8: 0xE9 becomes 0xC0 | 3 =
            // 0xC3 and 0x80 | 0x29 = 0xA9.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// UTF-8 of a str; characters that have none (lone surrogates) become "?".
std::string utf8Of(PyObject* text)
{
    // The buffer returned here belongs to the str object, so it is copied. Zeros inside the text
    // survive at this point; toPropertyList and typedString cut them off.
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size))
        return std::string(utf8, static_cast<std::size_t>(size));
    PyErr_Clear();
    Ky3PyRef encoded(PyUnicode_AsEncodedString(text, "utf-8", "replace"));
    if (!encoded) {
        PyErr_Clear();
        return std::string();
    }
    return std::string(PyBytes_AS_STRING(encoded.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
}

// Stores an int of any size as a 32-bit one, held at the nearer limit: 2**40 is written as
// "(ky3_INT)2147483647".
plist_t intString(PyObject* number)
{
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(number, &overflow);
    if (value == -1 && PyErr_Occurred() != nullptr)
        PyErr_Clear();
    // On overflow the call returns -1 and sets only the flag. Without this step a huge number
    // would be stored as -1.
    if (overflow != 0)
        value = overflow > 0 ? LLONG_MAX : LLONG_MIN;
    value = std::clamp<long long>(value, INT32_MIN, INT32_MAX);
    // The longest result, "-2147483648", has 11 characters, so to_chars cannot run out of room.
    char text[16];
    const auto written = std::to_chars(text, text + sizeof(text), static_cast<int32_t>(value));
    return typedString(intPrefix, std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
}

plist_t floatString(double value)
{
    // printf "%f": fixed notation, six digits after the point, in any locale.
    char text[400];
    // The largest double has 309 digits before the point. With sign, point and six decimals that
    // makes 317 characters, within the 400. Precision beyond six decimals is lost: 0.1234567 is
    // stored as "0.123457" and 1e-7 as "0.000000".
    const auto written = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    return typedString(floatPrefix, std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
}

// Whether a text begins as a typed string does, and so would be read as one.
bool looksTyped(std::string_view text)
{
    for (const std::string_view prefix : {intPrefix, floatPrefix, nonePrefix, asciiPrefix})
        if (text.substr(0, prefix.size()) == prefix)
            return true;
    return false;
}

// The inverse of typedString. Returns a new reference, or null with a Python exception pending,
// which the caller must clear. A text without a known prefix is taken as plain UTF-8.
PyObject* readTypedString(const std::string& text)
{
    const std::string_view view(text);
    if (view.substr(0, intPrefix.size()) == intPrefix) {
        const long value = PexaStringTools::string2long(text.substr(intPrefix.size()));
        // Clamped to the range intString writes, so a larger number in a file edited by hand is
        // held at the limit as well.
        return PyLong_FromLong(std::clamp<long>(value, INT32_MIN, INT32_MAX));
    }
    if (view.substr(0, floatPrefix.size()) == floatPrefix)
        return PyFloat_FromDouble(PexaStringTools::string2double(text.substr(floatPrefix.size())));
    // Whatever follows the prefix is ignored, including the "-" that toPropertyList writes.
    if (view.substr(0, nonePrefix.size()) == nonePrefix)
        return Py_NewRef(Py_None);
    if (view.substr(0, asciiPrefix.size()) == asciiPrefix) {
        // A text that begins as a typed string does was written after the
        // prefix whatever its characters: it comes back whole.
        const std::string_view rest = view.substr(asciiPrefix.size());
        if (looksTyped(rest))
            return PyUnicode_DecodeUTF8(rest.data(), static_cast<Py_ssize_t>(rest.size()), "replace");
        // Back to Latin-1: characters it cannot hold are lost.
        const PexaUniString units = Ky3PurePythonRuntime::utf8ToUni(text.substr(asciiPrefix.size()));
        std::string latin1;
        // Each unit up to 0xFF is one Latin-1 byte, which undoes latin1ToUtf8. A bytes object thus
        // comes back as a str with the same character codes, not as bytes.
        for (int32_t i = 0; i < units.length; ++i)
            if (units.ustring[i] <= 0xFF)
                latin1 += static_cast<char>(units.ustring[i]);
        return PyUnicode_DecodeLatin1(latin1.data(), static_cast<Py_ssize_t>(latin1.size()), nullptr);
    }
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// ---- Virtual content references ----------------------------------------------

std::u16string unitsOf(const PexaUniString& text)
{
    // Built from pointer and length, so no closing zero is needed and zeros inside the text are
    // kept.
    return std::u16string(reinterpret_cast<const char16_t*>(text.ustring), static_cast<std::size_t>(text.length));
}

PexaUniString uniOf(const std::u16string& units)
{
    PexaUniString text;
    // The length must be set before the copy, which writes straight into ustring.
    text.set_length(static_cast<int>(units.size()));
    std::copy(units.begin(), units.end(), text.ustring);
    return text;
}

std::u16string unitsOf(const char* ascii)
{
    // Widens byte by byte, which is right only for ASCII such as the marks above.
    return std::u16string(ascii, ascii + std::strlen(ascii));
}

plist_t dataOf(const std::string& bytes)
{
    return plist_new_data(bytes.data(), bytes.size());
}

// The "CTRL" blob of the module control that a virtual content reference
// names, or null when the text is no reference or names no control view.
plist_t resolveVirtualContent(const PexaUniString& text)
{
    // A reference reads "<VXLVIRTUALCONTENT><REF>module<REF>id<REF>group/name". Split at "<REF>"
    // it gives four pieces, the first holding the mark.
    const std::u16string units = unitsOf(text);
    if (units.find(unitsOf(virtualContentMark)) == std::u16string::npos)
        return nullptr;
    const std::u16string separator = unitsOf(referenceMark);
    std::vector<std::u16string> pieces;
    // Cuts at each separator and keeps empty pieces, so n separators always give n + 1 pieces. The
    // last piece runs to the end of the text.
    for (std::size_t from = 0;;) {
        const std::size_t at = units.find(separator, from);
        pieces.push_back(units.substr(from, at == std::u16string::npos ? std::u16string::npos : at - from));
        if (at == std::u16string::npos)
            break;
        from = at + separator.size();
    }
    Ky3ScriptModuleDirectory* directory = Ky3ScriptModuleDirectory::installed();
    // Has to come before the pieces are indexed. A text with more or fewer separators is no
    // reference and is stored as ordinary text.
    if (pieces.size() != 4 || directory == nullptr)
        return nullptr;
    const double uniqueId = PexaStringTools::string2double(Ky3PlayerTools::convertUniString(uniOf(pieces[2])));
    // The control path: group "/" name; only a "/" before the last character
    // splits it.
    const std::u16string& controlPath = pieces[3];
    // "a/b/c" gives group "a" and name "b/c", and "/x" gives an empty group and name "x". In "a/"
    // nothing follows the slash, so the whole text is the name and the group is empty.
    const std::size_t slash =
        controlPath.size() > 1 ? controlPath.find(u'/') : std::u16string::npos;
    const bool split = slash != std::u16string::npos && slash + 1 < controlPath.size();
    const PexaUniString group = uniOf(split ? controlPath.substr(0, slash) : std::u16string());
    const PexaUniString name = uniOf(split ? controlPath.substr(slash + 1) : controlPath);

    // Held for the whole search and export, released on every path.
    std::lock_guard<Ky3ScriptModuleDirectory> hold(*directory);
    Ky3ScriptModule* module = directory->findByName(uniOf(pieces[1]));
    if (module == nullptr)
        return nullptr;
    int control = -1;
    // The first control for which both name and group match wins; the condition on control ends
    // the loop.
    for (int c = 0; c < module->controlCount() && control < 0; ++c)
        if (module->controlName(c) == name && module->controlGroup(c) == group)
            control = c;
    if (control < 0)
        return nullptr;
    for (int instance = 0; instance < module->instanceCount(); ++instance) {
        // The name finds the module and the id picks the instance. An instance without a panel
        // view is passed over, and so is one whose export fails, so a later match can still
        // answer.
        if (module->instanceUniqueId(instance) != uniqueId || !module->instanceHasPanelView(instance))
            continue;
        PexaMemStream stream;
        if (!module->exportControlContent(instance, control, stream))
            continue;
        // The bytes are copied out so that the stream's lock is released before compression
        // starts.
        std::string content(static_cast<std::size_t>(stream.getsize()), '\0');
        if (!content.empty()) {
            std::memcpy(content.data(), stream.lock(), content.size());
            stream.unlock();
        }
        std::string blob;
        return Ky3PlayerTools::compressToNSData(content.data(), content.size(), controlTag, blob) ? dataOf(blob)
                                                                                                : nullptr;
    }
    return nullptr;
}

// resolveVirtualContent, with a failure of the module runtime logged: the
// reference is then stored as text (the module lock is released already).
plist_t resolveVirtualContentLogged(const PexaUniString& text)
{
    try {
        return resolveVirtualContent(text);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Vexalo: a module control's content cannot be exported: %s\n", error.what());
    } catch (const PexaError& error) {
        std::fprintf(stderr, "Vexalo: a module control's content cannot be exported: %s\n",
                     PexaError::errortype_to_string(error.id));
    }
    return nullptr;
}

// The "CTRL" blob of the content a stored-data reference names while no
// control took it yet (a module state read from a file and not handed to
// its control), or null.
plist_t resolveStoredData(const PexaUniString& text)
{
    // Runs for each string that is stored, so the first character is tested before any conversion
    // to UTF-8.
    if (text.length < 1 || text.ustring[0] != '<')
        return nullptr;
    const std::string utf8 = Ky3PlayerTools::convertUniString(text);
    const std::string_view prefix(storedDataPrefix);
    // The <= asks for at least one character after the prefix, since the bare prefix names no id.
    if (utf8.size() <= prefix.size() || utf8.compare(0, prefix.size(), prefix) != 0)
        return nullptr;
    int id = 0;
    const char* digits = utf8.data() + prefix.size();
    const char* end = utf8.data() + utf8.size();
    const auto read = std::from_chars(digits, end, id);
    Ky3ScriptModuleDirectory* directory = Ky3ScriptModuleDirectory::installed();
    std::string content;
    // The digits must fill the rest of the text: "<VXLSTOREDTDATA><REF>12" names id 12, while
    // "12x" at the end is refused because read.ptr stops before end. The directory is tested for
    // null before it is asked for the copy.
    if (read.ec != std::errc() || read.ptr != end || directory == nullptr || !directory->copyTemporaryData(id, content))
        return nullptr;
    std::string blob;
    return Ky3PlayerTools::compressToNSData(content.data(), content.size(), controlTag, blob) ? dataOf(blob) : nullptr;
}

// ---- Script value to property-list value ------------------------------------

plist_t blobOf(const Ky3ScriptValueClass& valueClass, PyObject* value, uint32_t tag, bool& isInstance)
{
    // Two kinds of null leave this function. With isInstance still false the value was not written
    // as this class and the next class may be tried. With isInstance true the class did write it
    // but no blob could be made, and the search must stop.
    if (!valueClass.write)
        return nullptr;
    PexaMemStream stream;
    if (!valueClass.write(value, stream))
        return nullptr;
    isInstance = true;
    const std::size_t size = static_cast<std::size_t>(stream.getsize());
    std::string blob;
    const bool made = Ky3PlayerTools::compressToNSData(size > 0 ? stream.lock() : "", size, tag, blob);
    if (size > 0)
        stream.unlock();
    return made ? dataOf(blob) : nullptr;
}

// Returns a plist that the caller owns, or null for a value that has no stored form. containers is
// false for dictionary keys, which can only be None, text or numbers. path carries the containers
// entered so far down through the recursion.
plist_t toPropertyList(PyObject* value, bool containers, Ky3ScriptValuePath& path)
{
    if (value == Py_None)
        return typedString(nonePrefix, "-");
    if (PyUnicode_Check(value) || PyBytes_Check(value)) {
        const PexaUniString units = Ky3PlayerTools::pyToUniString(value);
        // References are looked for before the text is stored as such, so a str or bytes naming a
        // control's content becomes the content itself. If neither lookup succeeds, the reference
        // stays text.
        if (plist_t blob = resolveVirtualContentLogged(units))
            return blob;
        if (plist_t blob = resolveStoredData(units))
            return blob;
        if (PyBytes_Check(value))
            return typedString(asciiPrefix, latin1ToUtf8(PyBytes_AS_STRING(value)));
        const std::string text = utf8Of(value);
        // PEP 393: a str of the one-byte kind holds only Latin-1 characters.
        if (PyUnicode_KIND(value) == PyUnicode_1BYTE_KIND)
            return typedString(asciiPrefix, text);
        // Any other text goes as it is, unless it begins as a typed string
        // does: it then goes after the prefix too, which gives it back whole.
        const std::string whole = text.substr(0, text.find('\0'));
        if (looksTyped(whole))
            return typedString(asciiPrefix, whole);
        return plist_new_string(whole.c_str());
    }
    // bool is a subclass of int, so True is stored as "(ky3_INT)1" and comes back as the int 1.
    if (PyLong_Check(value))
        return intString(value);
    if (PyFloat_Check(value))
        return floatString(PyFloat_AS_DOUBLE(value));
    if (!containers)
        return nullptr;
    if (PyDict_Check(value)) {
        Ky3ScriptValueInside inside(path, value);
        // When path refuses the container, it has no stored form, and the enclosing container
        // leaves it out.
        if (!inside)
            return nullptr;
        // A list of the pairs made beforehand: writing a value may run code that changes the
        // dictionary, which must not disturb this loop.
        Ky3PyRef items(PyDict_Items(value));
        if (!items) {
            PyErr_Clear();
            return nullptr;
        }
        plist_t dictionary = plist_new_dict();
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
            PyObject* item = PyList_GET_ITEM(items.get(), i);
            // Keys go through the same conversion, so the key 3 is stored as "(ky3_INT)3" and
            // stays distinct from "3". A text key that resolved to a data blob is no string node,
            // and its entry is dropped.
            VexaloPlist key(toPropertyList(PyTuple_GET_ITEM(item, 0), false, path));
            if (!key || plist_get_node_type(key.get()) != PLIST_STRING)
                continue;
            VexaloPlist entry(toPropertyList(PyTuple_GET_ITEM(item, 1), true, path));
            if (!entry)
                continue;
            char* keyText = nullptr;
            plist_get_string_val(key.get(), &keyText);
            // The dictionary takes over the entry, hence release(). When two keys give the same
            // text, as two ints beyond the 32-bit limit do, the later entry replaces the earlier.
            plist_dict_set_item(dictionary, keyText != nullptr ? keyText : "", entry.release());
            // libplist hands out the key text as a malloc copy, so it is freed here.
            std::free(keyText);
        }
        return dictionary;
    }
    if (PyTuple_Check(value) || PyList_Check(value)) {
        Ky3ScriptValueInside inside(path, value);
        if (!inside)
            return nullptr;
        Ky3PyRef items(PySequence_Fast(value, ""));
        if (!items) {
            PyErr_Clear();
            return nullptr;
        }
        plist_t array = plist_new_array();
        // Elements without a stored form are skipped and the following ones move up: of three
        // elements with a bad second one, two remain. Tuples and lists both become arrays, so a
        // tuple comes back as a list.
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
            if (plist_t element = toPropertyList(PySequence_Fast_GET_ITEM(items.get(), i), true, path))
                plist_array_append_item(array, element);
        return array;
    }
    const Ky3ScriptValueClasses& classes = Ky3ScriptValueClasses::shared();
    bool isInstance = false;
    // Going on only while isInstance is false keeps a value that one class has already written
    // from being offered to the next.
    if (plist_t blob = blobOf(classes.canvas, value, canvasTag, isInstance); blob != nullptr || isInstance)
        return blob;
    if (plist_t blob = blobOf(classes.font, value, fontTag, isInstance); blob != nullptr || isInstance)
        return blob;
    return blobOf(classes.timeLine, value, timeLineTag, isInstance);
}

// ---- Property-list value to script value ------------------------------------

PyObject* storedDataReference(const std::string& raw)
{
    // Content of a module control is not handed to the script as bytes. It is parked in the
    // directory, and the script gets a text with its id, which resolveStoredData can turn back
    // into content later.
    Ky3ScriptModuleDirectory* directory = Ky3ScriptModuleDirectory::installed();
    if (directory == nullptr)
        return nullptr;
    auto stream = std::make_unique<PexaMemStream>();
    if (!raw.empty())
        stream->write(raw.data(), static_cast<unsigned long>(raw.size()));
    // The write moved the position forward, so it is set back to 0 before the stream is handed
    // over.
    stream->setposition(0, 0);
    const int id = directory->storeTemporaryData(std::move(stream));
    return PyUnicode_FromFormat("%s%d", storedDataPrefix, id);
}

PyObject* fromBlob(const char* bytes, uint64_t size)
{
    const std::string blob(bytes, static_cast<std::size_t>(size));
    // Tested before the four tag bytes are read, so a short or empty blob is refused.
    if (blob.size() < 8)
        return nullptr;
    const auto* head = reinterpret_cast<const unsigned char*>(blob.data());
    // The first byte is the highest: the bytes 46 4F 4E 54, "FONT", give 0x464F4E54. The casts to
    // uint32_t keep the shift by 24 out of the sign bit of an int.
    const uint32_t tag = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
    const Ky3ScriptValueClasses& classes = Ky3ScriptValueClasses::shared();
    const Ky3ScriptValueClass* valueClass = tag == canvasTag   ? &classes.canvas
                                            : tag == fontTag   ? &classes.font
                                            : tag == timeLineTag ? &classes.timeLine
                                                                 : nullptr;
    // A "CTRL" blob has no value class but is valid. It passes here and becomes a reference once
    // it is decompressed.
    if (valueClass == nullptr && tag != controlTag)
        return nullptr;
    std::string raw;
    if (!Ky3PlayerTools::decompressFromNSData(blob, raw, tag))
        return nullptr;
    if (valueClass == nullptr)
        return storedDataReference(raw);
    return valueClass->read ? valueClass->read(raw) : nullptr;
}

// Returns a new reference, or null for a node that has no script form; the containers then leave
// it out. Integer, real and boolean nodes all come back as floats, true as 1.0. Only a "(ky3_INT)"
// string gives an int.
PyObject* toScriptValue(plist_t node, bool containers, int depth)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        PyObject* result = readTypedString(text != nullptr ? text : "");
        std::free(text);
        // Null here means "left out" to the callers, so no exception may stay pending.
        if (result == nullptr)
            PyErr_Clear();
        return result;
    }
    case PLIST_UINT:
        return PyFloat_FromDouble(static_cast<double>(VexaloPropertyList::integerValue(node)));
    case PLIST_REAL: {
        double value = 0.0;
        plist_get_real_val(node, &value);
        return PyFloat_FromDouble(value);
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PyFloat_FromDouble(value != 0 ? 1.0 : 0.0);
    }
    default:
        break;
    }
    // Bounds the recursion on deeply nested input. Strings and numbers at the limit are still
    // read, while data, dictionaries and arrays there are dropped.
    if (!containers || depth >= Ky3PlayerTools::maxValueDepth)
        return nullptr;
    switch (plist_get_node_type(node)) {
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t size = 0;
        plist_get_data_val(node, &bytes, &size);
        PyObject* result = bytes != nullptr ? fromBlob(bytes, size) : nullptr;
        std::free(bytes);
        return result;
    }
    case PLIST_DICT: {
        PyObject* dictionary = PyDict_New();
        if (dictionary == nullptr)
            break;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* keyText = nullptr;
            plist_t entry = nullptr;
            // The key text is a copy that has to be freed, but entry still belongs to the
            // dictionary node. A null key marks the end of the iteration.
            plist_dict_next_item(node, iterator, &keyText, &entry);
            if (keyText == nullptr)
                break;
            // Undoes the typed keys of toPropertyList: "(ky3_INT)3" is the int 3 again. Without a
            // usable key the value is not converted at all.
            Ky3PyRef key(readTypedString(keyText));
            std::free(keyText);
            Ky3PyRef value(key ? toScriptValue(entry, true, depth + 1) : nullptr);
            if (value && PyDict_SetItem(dictionary, key.get(), value.get()) != 0)
                PyErr_Clear();
        }
        // plist_dict_new_iter allocates the iterator, and the caller has to free it.
        std::free(iterator);
        return dictionary;
    }
    case PLIST_ARRAY: {
        PyObject* list = PyList_New(0);
        if (list == nullptr)
            break;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            // plist_array_get_item lends the node, so it is not freed. PyList_Append adds its own
            // reference, and Ky3PyRef drops the local one.
            Ky3PyRef element(toScriptValue(plist_array_get_item(node, i), true, depth + 1));
            if (element && PyList_Append(list, element.get()) != 0)
                PyErr_Clear();
        }
        return list;
    }
    default:
        break;
    }
    // Reached by node kinds without a script form, such as dates, and when a container could not
    // be allocated. Only the latter leaves an exception to clear.
    PyErr_Clear();
    return nullptr;
}

}  // namespace

// ---- Deep copies ---------------------------------------------------------------

PyObject* ky3CopyText(PyObject* text)
{
    // Copies up to the first zero character, as the stored form does: "ab\0cd" becomes "ab".
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    Py_ssize_t end = 0;
    while (end < length && PyUnicode_READ_CHAR(text, end) != 0)
        ++end;
    return PyUnicode_Substring(text, 0, end);
}

PyObject* ky3CopyBytes(PyObject* bytes)
{
    // PyBytes_FromString stops at the first zero byte, so bytes are cut in the same way as text.
    return PyBytes_FromString(PyBytes_AS_STRING(bytes));
}

// The result is a plain int whatever the subclass, so True is copied as 1.
PyObject* ky3CopyInt(PyObject* number)
{
    // The int type's own conversion: a subclass's methods do not run.
    return PyLong_Type.tp_as_number->nb_int(number);
}

// Returns a new reference, or null without a pending exception when a copy could not be made.
// place is given only for dictionary keys: it receives an owned reference to the override for that
// key, or null. Passing containers as false turns a key that is neither text, bytes nor number
// into None.
PyObject* ky3DeepCopy(PyObject* value, bool containers, PyObject* overrides, PyObject** place,
                      Ky3ScriptValuePath& path)
{
    if (place != nullptr) {
        *place = nullptr;
        if (overrides != nullptr) {
            // Looked up with the original key, not its copy. An unhashable value raises an
            // exception instead of being found, and that is cleared as "no override".
            PyObject* found = PyDict_GetItemWithError(overrides, value);  // borrowed
            if (found != nullptr)
                *place = Py_NewRef(found);
            else
                PyErr_Clear();
        }
    }
    PyObject* copy = nullptr;
    if (PyUnicode_Check(value))
        copy = ky3CopyText(value);
    else if (PyBytes_Check(value))
        copy = ky3CopyBytes(value);
    else if (PyLong_Check(value))
        copy = ky3CopyInt(value);
    else if (PyFloat_Check(value))
        copy = PyFloat_FromDouble(PyFloat_AS_DOUBLE(value));
    else if (!containers)
        copy = Py_NewRef(Py_None);
    else if (PyDict_Check(value)) {
        Ky3ScriptValueInside inside(path, value);
        // A container that path refuses becomes None here, where toPropertyList leaves it out.
        if (!inside)
            return Py_NewRef(Py_None);
        Ky3PyRef items(PyDict_Items(value));
        Ky3PyRef dictionary(items ? PyDict_New() : nullptr);
        // Once an entry fails, dictionary is reset, which ends the loop and makes the whole copy
        // null. A half-filled copy is not returned.
        for (Py_ssize_t i = 0; dictionary && i < PyList_GET_SIZE(items.get()); ++i) {
            PyObject* item = PyList_GET_ITEM(items.get(), i);
            PyObject* overridden = nullptr;
            // Keys are copied with containers false, so tuple keys all turn into None and collapse
            // into one entry: {(1, 2): "x", (3, 4): "y"} becomes {None: "y"}.
            Ky3PyRef key(ky3DeepCopy(PyTuple_GET_ITEM(item, 0), false, overrides, &overridden, path));
            // An override replaces the value without a copy, so the result shares that object with
            // overrides. It applies at every depth: {"a": {"b": 1}} with overrides {"b": 5} gives
            // {"a": {"b": 5}}. Keys found only in overrides are not added.
            Ky3PyRef entry(overridden != nullptr ? overridden
                                                 : ky3DeepCopy(PyTuple_GET_ITEM(item, 1), true, overrides, nullptr, path));
            if (!key || !entry || PyDict_SetItem(dictionary.get(), key.get(), entry.get()) != 0)
                dictionary.reset();
        }
        copy = dictionary.release();
    } else if (PyTuple_Check(value) || PyList_Check(value)) {
        Ky3ScriptValueInside inside(path, value);
        if (!inside)
            return Py_NewRef(Py_None);
        Ky3PyRef items(PySequence_Fast(value, ""));
        const Py_ssize_t size = items ? PySequence_Fast_GET_SIZE(items.get()) : 0;
        // Made at full size with empty slots, and the kind of the source is kept. The SET_ITEM
        // macros below fill the slots and take over each element's reference. Releasing a partly
        // filled sequence is allowed.
        Ky3PyRef sequence(!items ? nullptr : PyTuple_Check(value) ? PyTuple_New(size) : PyList_New(size));
        for (Py_ssize_t i = 0; sequence && i < size; ++i) {
            PyObject* element = ky3DeepCopy(PySequence_Fast_GET_ITEM(items.get(), i), true, overrides, nullptr, path);
            if (element == nullptr)
                sequence.reset();
            else if (PyTuple_Check(sequence.get()))
                PyTuple_SET_ITEM(sequence.get(), i, element);
            else
                PyList_SET_ITEM(sequence.get(), i, element);
        }
        copy = sequence.release();
    } else {
        const Ky3ScriptValueClasses& classes = Ky3ScriptValueClasses::shared();
        // The first class whose copy gives a result wins, and the remaining ones are not asked.
        for (const Ky3ScriptValueClass* valueClass : {&classes.canvas, &classes.font, &classes.timeLine})
            if (copy == nullptr && valueClass->copy)
                copy = valueClass->copy(value);
        if (copy == nullptr)
            copy = Py_NewRef(Py_None);
    }
    if (copy == nullptr) {
        // Out of memory: nothing is left set for the script.
        PyErr_Clear();
        // The caller gets no key copy and so must not be left owning an override either.
        if (place != nullptr && *place != nullptr)
            Py_CLEAR(*place);
    }
    return copy;
}

// ---- Tools -----------------------------------------------------------------------

PyObject* Ky3PlayerTools::nsDictionaryToPyDictionary(plist_t value)
{
    return value != nullptr ? toScriptValue(value, true, 0) : nullptr;
}

// The caller owns the result and must free it or pass it on. Despite the name, any script value is
// accepted; callers that need a dictionary check for one first.
plist_t Ky3PlayerTools::pyDictionaryToNSDictionary(PyObject* value, bool)
{
    if (value == nullptr)
        return nullptr;
    Ky3ScriptValuePath path;
    plist_t result = toPropertyList(value, true, path);
    // Conversions that skipped a value may have left an exception behind, and the caller sees only
    // the plist.
    PyErr_Clear();
    return result;
}

// Returns null when nothing is stored under the key. The plist is released at the end, after the
// script value has been built from it.
PyObject* Ky3PlayerTools::prefsToPyDictionary(const PexaUniString& key)
{
    const VexaloPlist value = VexaloUserDefaults::standardUserDefaults().objectForKey(convertUniString(key));
    return value ? nsDictionaryToPyDictionary(value.get()) : nullptr;
}

// Anything but a dictionary is ignored, and the stored value then stays as it was. The plist
// passed to setObject remains owned here and is released on return.
void Ky3PlayerTools::pyDictionaryToPrefs(const PexaUniString& key, PyObject* value)
{
    if (value == nullptr || !PyDict_Check(value))
        return;
    const VexaloPlist dictionary(pyDictionaryToNSDictionary(value));
    if (dictionary)
        VexaloUserDefaults::standardUserDefaults().setObject(dictionary.get(), convertUniString(key));
}

PyObject* Ky3PlayerTools::XMLFileToPyDictionary(const PexaUniString& path, std::string* why)
{
    const std::string file = convertUniString(path);
    VexaloPlist dictionary;
    std::string error;
    const VexaloPropertyList::ReadResult result = VexaloPropertyList::readFile(file, dictionary, error);
    // A missing file is not logged, as a caller may be asking for one that was not written yet. It
    // is still reported through why.
    if (result == VexaloPropertyList::ReadResult::unreadable || result == VexaloPropertyList::ReadResult::damaged)
        std::fprintf(stderr, "Vexalo: cannot read the property list %s: %s\n", file.c_str(), error.c_str());
    // Other root kinds are valid property lists but are refused here, and why then gets the text
    // of the ok case below.
    if (result == VexaloPropertyList::ReadResult::ok && plist_get_node_type(dictionary.get()) == PLIST_DICT)
        return nsDictionaryToPyDictionary(dictionary.get());
    if (why != nullptr) {
        switch (result) {
        case VexaloPropertyList::ReadResult::missing:
            *why = "it is not there";
            break;
        case VexaloPropertyList::ReadResult::unreadable:
            *why = "it cannot be read (" + error + ")";
            break;
        case VexaloPropertyList::ReadResult::damaged:
            // Refused once its size or the bytes read passed the bound: its
            // size is the cause, as the reader says.
            *why = error.rfind("larger than ", 0) == 0 ? "it is " + error : "it is no property list";
            break;
        case VexaloPropertyList::ReadResult::ok:
            *why = "its property list is no dictionary";
            break;
        }
    }
    return nullptr;
}

// False for a value that is no dictionary, an empty path or a failed write. Only the failed write
// is logged.
bool Ky3PlayerTools::pyDictionaryToXMLFile(const PexaUniString& path, PyObject* value)
{
    if (value == nullptr || !PyDict_Check(value))
        return false;
    const VexaloPlist dictionary(pyDictionaryToNSDictionary(value));
    const std::string file = convertUniString(path);
    if (!dictionary || file.empty())
        return false;
    if (!VexaloPropertyList::writeFile(file, dictionary.get())) {
        // errno is read directly after the failed write, before another call can replace it.
        std::fprintf(stderr, "Vexalo: cannot write the property list %s: %s\n", file.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Returns a new dictionary, an empty one when the module, its preferences or the stored entry is
// missing. The two plist nodes are borrowed from the module and must not be freed here.
PyObject* Ky3PlayerTools::modulePrefsToPyDictionary(Ky3ScriptModule* module)
{
    plist_t preferences = module != nullptr ? module->preferences() : nullptr;
    plist_t defaults = preferences != nullptr && plist_get_node_type(preferences) == PLIST_DICT
                           ? plist_dict_get_item(preferences, scriptDefaultsKey)
                           : nullptr;
    if (PyObject* value = defaults != nullptr ? nsDictionaryToPyDictionary(defaults) : nullptr)
        return value;
    return PyDict_New();
}

// Does nothing without a module, a dictionary value and a dictionary of preferences to put it in.
void Ky3PlayerTools::pyDictionaryToModulePrefs(Ky3ScriptModule* module, PyObject* value)
{
    if (module == nullptr || value == nullptr || !PyDict_Check(value))
        return;
    plist_t preferences = module->preferences();
    if (preferences == nullptr || plist_get_node_type(preferences) != PLIST_DICT)
        return;
    plist_t dictionary = pyDictionaryToNSDictionary(value);
    if (dictionary == nullptr)
        return;
    // The preferences take over the new node and free the one it replaces, so dictionary must not
    // be freed here. The module is told only after the change is in place.
    plist_dict_set_item(preferences, scriptDefaultsKey, dictionary);
    module->preferencesChanged();
}

// A null value or a failed copy gives None, so the result is always a reference the caller can use
// and must release. Overrides that are no dictionary are ignored, since the lookup in ky3DeepCopy
// requires one.
PyObject* Ky3PlayerTools::deepCopy(PyObject* value, PyObject* overrides)
{
    if (value == nullptr)
        return Py_NewRef(Py_None);
    Ky3ScriptValuePath path;
    PyObject* copy = ky3DeepCopy(value, true, overrides != nullptr && PyDict_Check(overrides) ? overrides : nullptr,
                                 nullptr, path);
    return copy != nullptr ? copy : Py_NewRef(Py_None);
}
