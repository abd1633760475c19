// Script values to and from property lists (typed strings, tagged blobs,
// virtual content references), the user defaults, XML files, module
// defaults and deep copies, with values made by the embedded interpreter and
// property lists read back with libplist.
#include "ScriptValueTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Ky3ScriptModuleAccess.h"
#include "Ky3ScriptValueClasses.h"
#include "PexaMemStream.h"
#include "TestFiles.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"

using namespace valuetest;
namespace fs = std::filesystem;

namespace {

using ScriptValues = ScriptValueTest;

// A null node or one of another type gives a marker text instead of an empty string, so a
// comparison with a stored text fails and shows why. An empty string node still gives "".
std::string stringOf(plist_t node)
{
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return "<not a string>";
    char* text = nullptr;
    // libplist hands out a copy on the heap, which the caller has to free; the text is therefore
    // copied into value first.
    plist_get_string_val(node, &text);
    std::string value = text != nullptr ? text : "";
    std::free(text);
    return value;
}

// The property-list value of the script expression.
VexaloPlist plistOf(const std::string& expression)
{
    // The expression is put behind "result = ", so it has to be a single Python expression. A
    // script that fails gives null here and an empty VexaloPlist to the caller, who has to check
    // it before use.
    PyObject* value = run("result = " + expression);
    VexaloPlist node(value != nullptr ? Ky3PlayerTools::pyDictionaryToNSDictionary(value) : nullptr);
    Py_XDECREF(value);
    return node;
}

// Converts the node to a Python value and writes that as canonical text, with the type before each
// value, as in "[int:1]". A conversion that gives null shows as "<null>", so it cannot be mistaken
// for an empty container.
std::string canonOfPlist(plist_t node)
{
    PyObject* value = Ky3PlayerTools::nsDictionaryToPyDictionary(node);
    const std::string text = value != nullptr ? canon(value) : "<null>";
    Py_XDECREF(value);
    return text;
}

// The bytes are taken by size and not up to a NUL, because a blob holds binary sizes and packed
// data. Anything but a data node gives an empty string, on which substr(0, 4) still works while
// substr(4) would throw.
std::string dataOf(plist_t node)
{
    if (node == nullptr || plist_get_node_type(node) != PLIST_DATA)
        return std::string();
    char* bytes = nullptr;
    uint64_t size = 0;
    plist_get_data_val(node, &bytes, &size);
    std::string data(bytes != nullptr ? bytes : "", static_cast<std::size_t>(size));
    std::free(bytes);
    return data;
}

// libplist copies the bytes into the node, so a temporary string may be passed.
VexaloPlist dataNode(const std::string& bytes)
{
    return VexaloPlist(plist_new_data(bytes.data(), bytes.size()));
}

// Packs raw bytes under a four-character tag, for tests that need a well-formed blob around
// contents of their own choice. The parameter is a reference to five chars, four and the closing
// NUL, so a literal of another length does not compile.
std::string blob(const std::string& raw, const char (&tag)[5])
{
    std::string made;
    EXPECT_TRUE(Ky3PlayerTools::compressToNSData(raw.data(), raw.size(), Ky3PlayerTools::blobTag(tag), made));
    return made;
}

// Most significant byte first: 204 (0xCC) becomes 00 00 00 CC. The braces build the string from
// the characters themselves, so zero bytes are kept.
std::string bigEndian(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

}  // namespace

// Scalars as the typed strings they are stored as, and what comes back.
TEST_F(ScriptValues, TypedStrings)
{
    // value is a Python expression, stored the text expected in the property list, and back the
    // canonical text after reading it again.
    struct Case {
        const char* value;
        const char* stored;
        const char* back;
    };
    const Case cases[] = {
        {"1", "(ky3_INT)1", "int:1"},
        {"True", "(ky3_INT)1", "int:1"},
        {"-17", "(ky3_INT)-17", "int:-17"},
        {"2**40", "(ky3_INT)2147483647", "int:2147483647"},
        {"-2**40", "(ky3_INT)-2147483648", "int:-2147483648"},
        {"2.5", "(ky3_FLOAT)2.500000", "float:2.5"},
        {"0.1234567", "(ky3_FLOAT)0.123457", "float:0.123457"},
        {"1e-7", "(ky3_FLOAT)0.000000", "float:0.0"},
        {"-1e20", "(ky3_FLOAT)-100000000000000000000.000000", "float:-1e+20"},
        {"None", "(ky3_NONE)-", "NoneType:None"},
        {"'x'", "(ky3_ASCII)x", "str:'x'"},
        {"'caf\\xe9'", "(ky3_ASCII)caf\xC3\xA9", "str:'caf\xC3\xA9'"},
        {"b'ab\\xe9\\x00zz'", "(ky3_ASCII)ab\xC3\xA9", "str:'ab\xC3\xA9'"},
        {"'\\u0416x'", "\xD0\x96x", "str:'\xD0\x96x'"},
        {"'\\ufffd\\uff9e'", "\xEF\xBF\xBD\xEF\xBE\x9E", "str:'\xEF\xBF\xBD\xEF\xBE\x9E'"},
        {"'\\U0001f3b5'", "\xF0\x9F\x8E\xB5", "str:'\xF0\x9F\x8E\xB5'"},
        // A str is stored with its prefix, so text that looks typed stays text.
        {"'(ky3_INT)12'", "(ky3_ASCII)(ky3_INT)12", "str:'(ky3_INT)12'"},
        {"'\\u0416(ky3_INT)12'", "\xD0\x96(ky3_INT)12", "str:'\xD0\x96(ky3_INT)12'"},
        // So is a text Latin-1 cannot hold that begins as a typed one.
        {"'(ky3_INT)12 \\u20ac'", "(ky3_ASCII)(ky3_INT)12 \xE2\x82\xAC", "str:'(ky3_INT)12 \xE2\x82\xAC'"},
        {"'(ky3_FLOAT)2.5\\u0416'", "(ky3_ASCII)(ky3_FLOAT)2.5\xD0\x96", "str:'(ky3_FLOAT)2.5\xD0\x96'"},
        {"'(ky3_NONE)-\\u0416'", "(ky3_ASCII)(ky3_NONE)-\xD0\x96", "str:'(ky3_NONE)-\xD0\x96'"},
        {"'(ky3_ASCII)\\u0416'", "(ky3_ASCII)(ky3_ASCII)\xD0\x96", "str:'(ky3_ASCII)\xD0\x96'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each value is wrapped in a list of one, so that it is converted as an element; the size
        // check below also shows that it was not left out.
        VexaloPlist array = plistOf(std::string("[") + c.value + "]");
        ASSERT_TRUE(array);
        ASSERT_EQ(plist_array_get_size(array.get()), 1u);
        EXPECT_EQ(stringOf(plist_array_get_item(array.get(), 0)), c.stored);
        EXPECT_EQ(canonOfPlist(array.get()), std::string("[") + c.back + "]");
    }
}

// The stored form of a dictionary, read back with libplist, and the same
// dictionary with the same types after the way back.
TEST_F(ScriptValues, DictionaryThroughAPropertyListFile)
{
    TempFolder folder;
    const PexaUniString file = Ky3PlayerTools::convertToUniString((folder.path / "values.plist").c_str());
    // The dictionary has eleven entries. Four of them have no stored form: the one with the tuple
    // as its key, and the function, the module and the date as values.
    PyObject* value = run("import math, datetime\n"
                          "result = {'a': 1, 'b': 2.5, 'c': None, 'd': 'x', 'e': '\\u0416y',\n"
                          "          5: (1, [2, 'z']), 1.5: {'in': True}, (1, 2): 'tuple key',\n"
                          "          'f': math.sqrt, 'm': math, 'when': datetime.date(2020, 1, 1)}\n");
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(Ky3PlayerTools::pyDictionaryToXMLFile(file, value));
    Py_DECREF(value);

    std::string error;
    VexaloPlist stored;
    // The file is read with the property-list reader rather than with the script conversion, so a
    // mistake made alike in both directions would still show.
    ASSERT_EQ(VexaloPropertyList::readFile(Ky3PlayerTools::convertUniString(file), stored, error),
              VexaloPropertyList::ReadResult::ok);
    ASSERT_EQ(plist_get_node_type(stored.get()), PLIST_DICT);
    // Eleven entries less the four that cannot be stored. They are left out without making the
    // whole write fail.
    EXPECT_EQ(plist_dict_get_size(stored.get()), 7u);
    EXPECT_EQ(stringOf(plist_dict_get_item(stored.get(), "(ky3_ASCII)a")), "(ky3_INT)1");
    EXPECT_EQ(stringOf(plist_dict_get_item(stored.get(), "(ky3_ASCII)b")), "(ky3_FLOAT)2.500000");
    EXPECT_EQ(stringOf(plist_dict_get_item(stored.get(), "(ky3_ASCII)c")), "(ky3_NONE)-");
    EXPECT_EQ(stringOf(plist_dict_get_item(stored.get(), "(ky3_ASCII)d")), "(ky3_ASCII)x");
    EXPECT_EQ(stringOf(plist_dict_get_item(stored.get(), "(ky3_ASCII)e")), "\xD0\x96y");
    // Keys are typed by the same rules as values, so the integer key 5 is found as "(ky3_INT)5".
    // The tuple under it is an array here, which is why it comes back as a list.
    plist_t tuple = plist_dict_get_item(stored.get(), "(ky3_INT)5");
    ASSERT_NE(tuple, nullptr);
    EXPECT_EQ(plist_get_node_type(tuple), PLIST_ARRAY);
    // A float key has six decimals too, so looking it up as "(ky3_FLOAT)1.5" would not find it.
    EXPECT_NE(plist_dict_get_item(stored.get(), "(ky3_FLOAT)1.500000"), nullptr);

    PyObject* back = Ky3PlayerTools::XMLFileToPyDictionary(file);
    ASSERT_NE(back, nullptr);
    // Canonical text lists the entries in sorted order and not as they were inserted, so the
    // expected text does not depend on the order in the file. The inner True is int 1 by now.
    EXPECT_EQ(canon(back), "{float:1.5: {str:'in': int:1}, int:5: [int:1, [int:2, str:'z']], str:'a': int:1, "
                           "str:'b': float:2.5, str:'c': NoneType:None, str:'d': str:'x', "
                           "str:'e': str:'\xD0\x96y'}");
    Py_DECREF(back);

    // Not a dictionary: nothing is written.
    EXPECT_FALSE(Ky3PlayerTools::pyDictionaryToXMLFile(file, Py_None));
    PyObject* list = run("result = [1]");
    EXPECT_FALSE(Ky3PlayerTools::pyDictionaryToXMLFile(file, list));
    Py_DECREF(list);
    // A folder that does not exist: false, and a log line.
    PyObject* empty = PyDict_New();
    // Standard error is captured so that the log line can be checked; the capture has to be ended
    // by GetCapturedStderr before another one starts.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Ky3PlayerTools::pyDictionaryToXMLFile(
        Ky3PlayerTools::convertToUniString((folder.path / "no" / "such.plist").c_str()), empty));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write the property list"), std::string::npos);
    Py_DECREF(empty);
}

// Property lists of other programs: numbers come back as floats (integers
// read signed), plain keys and strings as str, typed strings by their
// prefix; dates, foreign data and dictionaries in keys' places are left out.
TEST_F(ScriptValues, PropertyListsOfOtherPrograms)
{
    // The literal holding "a", a Cyrillic letter and "b" is split before the "b", because a hex
    // escape takes every hex digit that follows and \x96b would be read as one character.
    VexaloPlist foreign = VexaloPropertyList::fromXML(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>n</key><integer>3</integer><key>neg</key><integer>-5</integer>"
        "<key>t</key><true/><key>f</key><false/><key>r</key><real>1.25</real>"
        "<key>s</key><string>(ky3_INT)12</string><key>g</key><string>(ky3_FLOAT)</string>"
        "<key>h</key><string>(ky3_INT)  -99999999999junk</string><key>i</key><string>(ky3_NONE)anything</string>"
        "<key>j</key><string>(ky3_ASCII)a\xD0\x96" "b</string>"
        "<key>d</key><date>2020-01-01T00:00:00Z</date><key>raw</key><data>AAECAwQFBgcI</data>"
        "<key>(ky3_INT)7</key><array><string>x</string><date>2020-01-01T00:00:00Z</date><dict/></array>"
        "</dict></plist>");
    ASSERT_TRUE(foreign);
    // Numbers in typed strings are read leniently: "(ky3_FLOAT)" with nothing after it is 0.0, and
    // "(ky3_INT)  -99999999999junk" skips the blanks, stops at the junk and is clamped to
    // -2147483648. The letter beyond Latin-1 in "j" is dropped, as the text after its prefix does
    // not look typed. In the array the date is left out but the empty dictionary stays.
    EXPECT_EQ(canonOfPlist(foreign.get()),
              "{int:7: [str:'x', {}], str:'f': float:0.0, str:'g': float:0.0, str:'h': int:-2147483648, "
              "str:'i': NoneType:None, str:'j': str:'ab', str:'n': float:3.0, str:'neg': float:-5.0, "
              "str:'r': float:1.25, str:'s': int:12, str:'t': float:1.0}");
    EXPECT_EQ(Ky3PlayerTools::nsDictionaryToPyDictionary(nullptr), nullptr);
}

// A Ky3Canvas as a "DATA" blob of its canvas record, and back: each row's
// pixels, its padding stored and read as zeros whatever it held.
TEST_F(ScriptValues, CanvasBlobs)
{
    PyObject* instance = run("import orbisel\nresult = orbisel.Ky3Canvas()");
    PexaCanvas* canvas = canvasOf(instance);
    ASSERT_NE(canvas, nullptr);
    // Ten pixels a row are stored in rows of 16, so six pixels of padding follow each row. The
    // test needs a width that leaves such a gap.
    canvas->create(10, 3, nullptr, 1);
    canvas->lock(3);
    // The offsets below count 16 pixels to a row, so the test stops here if the canvas is laid out
    // in another way.
    ASSERT_EQ(canvas->row_pixels, 16);
    // The padding past each row's 10 pixels is dirty too.
    for (int i = 0; i < 3 * 16; ++i)
        canvas->pixels[i] = 0x01020304u * static_cast<uint32_t>(i + 1);
    // The pixels with zero padding: what the record and every canvas read
    // from it hold.
    const std::vector<uint32_t> clean = [&] {
        // Starts from zeros and copies only the first 10 pixels of each row. The function is
        // called on the spot, while the canvas is still locked. None of the 48 values written
        // above is zero, so padding that leaks into a record or a copy cannot pass unnoticed.
        std::vector<uint32_t> pixels(3 * 16, 0);
        for (int row = 0; row < 3; ++row)
            std::copy_n(canvas->pixels + row * 16, 10, pixels.begin() + row * 16);
        return pixels;
    }();
    canvas->unlock();
    // The record is a header of 12 bytes (the mark, then width and height, each of four bytes with
    // the highest first) followed by the pixel bytes as they lie in memory: 3 * 16 * 4 = 192, so
    // 204 in all.
    const std::string cleanRecord = "CANV" + bigEndian(10) + bigEndian(3) +
                                    std::string(reinterpret_cast<const char*>(clean.data()), clean.size() * 4);
    // Copies whole rows with their padding while the canvas is locked, so comparing with clean
    // checks the padding as well as the picture.
    const auto pixelsOf = [](PexaCanvas* read) {
        read->lock(1);
        std::vector<uint32_t> pixels(read->pixels, read->pixels + static_cast<std::size_t>(read->row_pixels) * 3);
        read->unlock();
        return pixels;
    };

    PyObject* list = PyList_New(1);
    // PyList_SET_ITEM takes over the reference it is given. The extra one made here keeps
    // instance, and the canvas in it, alive when the list is released.
    PyList_SET_ITEM(list, 0, Py_NewRef(instance));
    VexaloPlist stored(Ky3PlayerTools::pyDictionaryToNSDictionary(list));
    Py_DECREF(list);
    ASSERT_TRUE(stored);
    const std::string data = dataOf(plist_array_get_item(stored.get(), 0));
    // The damaged blobs further down cut data at byte 8, and substr throws if the string is
    // shorter than that.
    ASSERT_GE(data.size(), 8u);
    EXPECT_EQ(data.substr(0, 4), "DATA");
    // After the tag comes the size of the unpacked record, 12 + 192 = 204, and only then the
    // packed bytes.
    EXPECT_EQ(data.substr(4, 4), bigEndian(12 + 3 * 16 * 4));
    std::string record;
    ASSERT_TRUE(Ky3PlayerTools::decompressFromNSData(data, record, Ky3PlayerTools::blobTag("DATA")));
    ASSERT_EQ(record.size(), 12u + 3 * 16 * 4);
    EXPECT_EQ(record, cleanRecord);

    PyObject* back = Ky3PlayerTools::nsDictionaryToPyDictionary(stored.get());
    ASSERT_NE(back, nullptr);
    // The canvas belongs to the instance in the list, so read may be used only until back is
    // released.
    PexaCanvas* read = canvasOf(PyList_GET_ITEM(back, 0));
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read, canvas);
    EXPECT_EQ(read->width, 10);
    EXPECT_EQ(read->height, 3);
    EXPECT_EQ(pixelsOf(read), clean);
    Py_DECREF(back);

    // A record whose padding is dirty (as older records are) gives a canvas
    // with zero padding, which is stored again with zero padding.
    std::string dirtyRecord = cleanRecord;
    // Overwrites the six padding pixels (24 bytes) of each row. Row 0 starts at 12 + 10 * 4 = 52,
    // row 1 at 116 and row 2 at 180, where the 24 bytes end exactly at the record's size of 204.
    for (std::size_t row = 0; row < 3; ++row)
        std::fill_n(dirtyRecord.begin() + static_cast<std::ptrdiff_t>(12 + (row * 16 + 10) * 4), 6 * 4, '\xAB');
    VexaloPlist dirtyNode = dataNode(blob(dirtyRecord, "DATA"));
    // Here the data node itself is converted, without a list around it, so the result is the
    // canvas instance.
    PyObject* fromDirty = Ky3PlayerTools::nsDictionaryToPyDictionary(dirtyNode.get());
    ASSERT_NE(fromDirty, nullptr);
    PexaCanvas* readDirty = canvasOf(fromDirty);
    ASSERT_NE(readDirty, nullptr);
    EXPECT_EQ(pixelsOf(readDirty), clean);
    PyObject* again = PyList_New(1);
    // The list takes over the only reference to fromDirty, so releasing the list releases the
    // instance too, and readDirty must not be used after that.
    PyList_SET_ITEM(again, 0, fromDirty);
    VexaloPlist storedAgain(Ky3PlayerTools::pyDictionaryToNSDictionary(again));
    Py_DECREF(again);
    std::string recordAgain;
    ASSERT_TRUE(Ky3PlayerTools::decompressFromNSData(dataOf(plist_array_get_item(storedAgain.get(), 0)), recordAgain,
                                                     Ky3PlayerTools::blobTag("DATA")));
    EXPECT_EQ(recordAgain, cleanRecord);

    // The deep copy owns a canvas of its own with the same pixels.
    PyObject* copy = Ky3PlayerTools::deepCopy(instance);
    PexaCanvas* copied = canvasOf(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, canvas);
    ASSERT_EQ(copied->width, 10);
    // Both canvases stay locked during the comparison, since their pixels are read side by side.
    // Only 10 pixels of each row are compared, because the padding of the source is still dirty
    // and that of the copy is not.
    copied->lock(1);
    canvas->lock(1);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(std::memcmp(copied->pixels + row * 16, canvas->pixels + row * 16, 10 * 4), 0) << row;
    // Its rows' padding is zero: a stored copy holds no stale memory.
    for (int row = 0; row < 3; ++row)
        for (int x = 10; x < 16; ++x)
            EXPECT_EQ(copied->pixels[row * 16 + x], 0u) << row << "," << x;
    copied->unlock();
    canvas->unlock();
    Py_DECREF(copy);
    Py_DECREF(instance);

    // Damaged records and blobs give nothing.
    const std::string good = record;
    std::string wrongTag = good;
    // This damages the mark inside the record ("CANX"), while the blob around it keeps its proper
    // "DATA" tag and size.
    wrongTag[3] = 'X';
    // A header alone that claims 2147483647 by 2147483647 pixels. It has to be refused by
    // comparing the claim with the 12 bytes that are there, before a canvas of that size is made.
    const std::string hugeRecord = "CANV" + bigEndian(0x7FFFFFFF) + bigEndian(0x7FFFFFFF);
    // The packed bytes are intact and unpack to 204, but the size in front of them says 5000.
    const std::string lying = "DATA" + bigEndian(5000) + data.substr(8);
    std::string cut = data.substr(0, data.size() - 3);
    // The largest size the four bytes can express, 4294967295, must not lead to a result just
    // because the packed bytes behind it are good.
    const std::string boundless = "DATA" + bigEndian(0xFFFFFFFF) + data.substr(8);
    // The first five are sound blobs around bad records: a byte short, a byte too many, a wrong
    // mark, less than a header, and a size without pixels. The other six are bad as blobs: a wrong
    // size, packed data cut off, a missing size or data, and an unknown tag.
    const std::string damagedBlobs[] = {
        blob(good.substr(0, good.size() - 1), "DATA"),
        blob(good + "x", "DATA"),
        blob(wrongTag, "DATA"),
        blob(good.substr(0, 11), "DATA"),
        blob(hugeRecord, "DATA"),
        lying,
        cut,
        boundless,
        "DATA",
        "DATA" + bigEndian(0),
        "WHAT" + data.substr(4),
    };
    for (const std::string& damaged : damagedBlobs) {
        VexaloPlist node = dataNode(damaged);
        EXPECT_EQ(Ky3PlayerTools::nsDictionaryToPyDictionary(node.get()), nullptr);
        // Null alone means "no value" here. A Python exception left pending would come up later in
        // some unrelated call.
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
    // An empty canvas has a record of its own.
    PyObject* empty = run("import orbisel\nresult = [orbisel.Ky3Canvas()]");
    // An empty canvas must not be treated like a damaged one: it has to stay in the list and come
    // back with width 0.
    VexaloPlist emptyStored(Ky3PlayerTools::pyDictionaryToNSDictionary(empty));
    Py_DECREF(empty);
    PyObject* emptyBack = Ky3PlayerTools::nsDictionaryToPyDictionary(emptyStored.get());
    ASSERT_NE(emptyBack, nullptr);
    // PyList_GET_ITEM does not check its index, so the size has to be sure first.
    ASSERT_EQ(PyList_GET_SIZE(emptyBack), 1);
    EXPECT_EQ(canvasOf(PyList_GET_ITEM(emptyBack, 0))->width, 0);
    Py_DECREF(emptyBack);
}

TEST_F(ScriptValues, TimeLineBlobsAndCopies)
{
    PyObject* instance = run("import orbisel\nresult = orbisel.Ky3TimeLine()");
    Ky3PureTimeLine* timeLine = timeLineOf(instance);
    ASSERT_NE(timeLine, nullptr);
    // Two key frames on the track "x", value 7 at time 1.5 and value 9 at time 3. Two are enough
    // to show that order, times and values survive.
    timeLine->addKeyFrame(PexaUniString("x"), 1.5, 7.0, false);
    timeLine->addKeyFrame(PexaUniString("x"), 3.0, 9.0, false);
    PyObject* dictionary = PyDict_New();
    // Unlike PyList_SET_ITEM, this call takes a reference of its own, so instance still has to be
    // released at the end.
    PyDict_SetItemString(dictionary, "line", instance);
    VexaloPlist stored(Ky3PlayerTools::pyDictionaryToNSDictionary(dictionary));
    Py_DECREF(dictionary);
    const std::string data = dataOf(plist_dict_get_item(stored.get(), "(ky3_ASCII)line"));
    EXPECT_EQ(data.substr(0, 4), "TIML");

    // The same checks run on the instance read from the property list and on the deep copy, which
    // have to agree in everything but the way they were made.
    for (bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "copy" : "stored");
        PyObject* back = copied ? Ky3PlayerTools::deepCopy(instance)
                                : Ky3PlayerTools::nsDictionaryToPyDictionary(stored.get());
        ASSERT_NE(back, nullptr);
        // A deep copy of the instance is the instance itself, while the stored form has it under
        // "line". Either way the time line lives only as long as back.
        Ky3PureTimeLine* read = timeLineOf(copied ? back : PyDict_GetItemString(back, "line"));
        ASSERT_NE(read, nullptr);
        EXPECT_NE(read, timeLine);
        ASSERT_EQ(read->getNKeyframes(PexaUniString("x")), 2);
        double time = 0.0;
        double value = 0.0;
        // Positions count from 0, so position 1 is the second key frame, with time 3 and value 9.
        ASSERT_TRUE(read->getInfoAtPos(PexaUniString("x"), 1, time, value));
        EXPECT_EQ(time, 3.0);
        EXPECT_EQ(value, 9.0);
        Py_DECREF(back);
    }
    Py_DECREF(instance);

    // A damaged time line: nothing, and one log line.
    VexaloPlist damaged = dataNode(blob("\x00\x00\x00\x05garbage", "TIML"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Ky3PlayerTools::nsDictionaryToPyDictionary(damaged.get()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("time line cannot be read"), std::string::npos);
}

// The font entry is the fonts' own; without it fonts are like any other
// instance. Canvas, then font, then time line are asked, in that order.
TEST_F(ScriptValues, FontEntryAndOtherInstances)
{
    PyObject* fontClass = run("class Font:\n    def __init__(self, name): self.name = name\nresult = Font");
    ASSERT_NE(fontClass, nullptr);
    PyObject* value = run("import orbisel\n"
                          "class Font:\n    def __init__(self, name): self.name = name\n"
                          "class Other: pass\n"
                          "result = [Other(), orbisel.Ky3Canvas()]");
    VexaloPlist before(Ky3PlayerTools::pyDictionaryToNSDictionary(value));
    ASSERT_TRUE(before);
    // Two elements go in and one comes out: what cannot be converted leaves no gap, so later
    // elements move up.
    EXPECT_EQ(plist_array_get_size(before.get()), 1u) << "an instance of another class converts to nothing";
    Py_DECREF(value);

    Ky3ScriptValueClass& font = Ky3ScriptValueClasses::shared().font;
    // Returning false says that the instance is not a font, so the conversion can go on to the
    // next kind. The comparison with 1 also covers the -1 that PyObject_IsInstance gives on an
    // error.
    font.write = [fontClass](PyObject* instance, PexaMemStream& stream) {
        if (PyObject_IsInstance(instance, fontClass) != 1)
            return false;
        PyObject* name = PyObject_GetAttrString(instance, "name");
        // PyUnicode_AsUTF8 points into the str object, so the text is copied before name is
        // released.
        const std::string text = PyUnicode_AsUTF8(name);
        Py_DECREF(name);
        stream.write(text.data(), static_cast<unsigned long>(text.size()));
        return true;
    };
    // "s#" takes a pointer and a length, so the font's name needs no closing NUL. The new
    // reference it gives is handed to the caller.
    font.read = [fontClass](const std::string& bytes) {
        return PyObject_CallFunction(fontClass, "s#", bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    };
    // Null has the part here that false has in write: the instance is no font, and another kind
    // may copy it.
    font.copy = [fontClass](PyObject* instance) -> PyObject* {
        if (PyObject_IsInstance(instance, fontClass) != 1)
            return nullptr;
        PyObject* name = PyObject_GetAttrString(instance, "name");
        PyObject* made = PyObject_CallOneArg(fontClass, name);
        Py_DECREF(name);
        return made;
    };
    // The expressions are run with a dictionary of their own that holds this very class. Defining
    // Font again in a script would make another class, and PyObject_IsInstance would then refuse
    // its instances.
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(globals, "Font", fontClass);
    PyObject* fonts = PyRun_String("[Font('Sans')]", Py_eval_input, globals, globals);
    ASSERT_NE(fonts, nullptr);
    VexaloPlist stored(Ky3PlayerTools::pyDictionaryToNSDictionary(fonts));
    EXPECT_EQ(dataOf(plist_array_get_item(stored.get(), 0)).substr(0, 4), "FONT");
    PyObject* back = Ky3PlayerTools::nsDictionaryToPyDictionary(stored.get());
    ASSERT_NE(back, nullptr);
    PyDict_SetItemString(globals, "back", back);
    PyObject* copy = Ky3PlayerTools::deepCopy(fonts);
    PyDict_SetItemString(globals, "copy", copy);
    PyDict_SetItemString(globals, "fonts", fonts);
    PyObject* check = PyRun_String("type(back[0]) is Font and back[0].name == 'Sans' and "
                         "copy[0] is not fonts[0] and copy[0].name == 'Sans'",
                         Py_eval_input, globals, globals);
    // The expression gives Python's one True object only if each part holds, so comparing pointers
    // is enough. An expression that raises gives null, which fails here as well and is why the
    // release below allows null.
    EXPECT_EQ(check, Py_True);
    Py_XDECREF(check);
    Py_DECREF(copy);
    Py_DECREF(back);
    Py_DECREF(fonts);
    Py_DECREF(globals);
    Py_DECREF(fontClass);
}

namespace {

// A module runtime of one module with controls and instances, counting
// its lock.
class TestModule : public Ky3ScriptModule {
public:
    TestModule() : prefs(plist_new_dict()) {}
    ~TestModule() override { plist_free(prefs); }
    // The node stays the module's own, since the destructor frees it; callers may change it but
    // must not free it.
    plist_t preferences() override { return prefs; }
    void preferencesChanged() override { ++changed; }
    int controlCount() override { return static_cast<int>(controls.size()); }
    PexaUniString controlName(int c) override { return PexaUniString(controls[c].second); }
    PexaUniString controlGroup(int c) override { return PexaUniString(controls[c].first); }
    int instanceCount() override { return static_cast<int>(uniqueIds.size()); }
    double instanceUniqueId(int i) override { return uniqueIds[i]; }
    bool instanceHasPanelView(int i) override { return panels[i]; }
    // Can end in three ways, chosen by the two flags: an exception, false without a word, or
    // content written. The content names group, control and instance index, so a test can tell
    // exactly which one the search picked.
    bool exportControlContent(int i, int c, PexaMemStream& stream) override
    {
        if (failing)
            throw std::runtime_error("the view went away");
        if (!viewHasControl)
            return false;
        const std::string content = "content of " + controls[c].first + "/" + controls[c].second + " in " +
                                    std::to_string(i);
        stream.write(content.data(), static_cast<unsigned long>(content.size()));
        return true;
    }

    plist_t prefs;
    int changed = 0;
    // Each pair is group and name. "odd/" ends with the character that separates group from name,
    // so a search that simply splits at the slash would miss it.
    std::vector<std::pair<std::string, std::string>> controls{{"", "solo"}, {"grp", "knob"}, {"", "odd/"}};
    // Indexes 1 and 2 share the id 2.5, but only index 2 has a panel view. A search for 2.5
    // therefore has to go on past the first match.
    std::vector<double> uniqueIds{1.0, 2.5, 2.5};
    std::vector<bool> panels{true, false, true};
    bool viewHasControl = true;
    bool failing = false;
};

class TestDirectory : public Ky3ScriptModuleDirectory {
public:
    // depth counts locks less unlocks, so it is 0 again after any balanced use, nested or not.
    void lock() override { ++depth; }
    void unlock() override { --depth; }
    Ky3ScriptModule* findByName(const PexaUniString& name) override
    {
        EXPECT_GT(depth, 0) << "the module lock is held while modules are looked up";
        return name == PexaUniString("Mixer") ? &module : nullptr;
    }
    // Takes ownership of the stream and gives ids that start at 1: the first stream gets id 1 and
    // lies at index 0.
    int storeTemporaryData(std::unique_ptr<PexaMemStream> stream) override
    {
        stored.push_back(std::move(stream));
        return static_cast<int>(stored.size());
    }
    bool copyTemporaryData(int id, std::string& bytes) override
    {
        // An id outside 1 to the number of streams is refused before it is used as an index, and
        // so is an id whose stream has been taken, which leaves an empty slot. Slots are not
        // removed, so the other ids stay valid.
        if (id < 1 || id > static_cast<int>(stored.size()) || !stored[static_cast<std::size_t>(id - 1)])
            return false;
        PexaMemStream& stream = *stored[static_cast<std::size_t>(id - 1)];
        bytes.assign(static_cast<std::size_t>(stream.getsize()), '\0');
        if (!bytes.empty()) {
            std::memcpy(bytes.data(), stream.lock(), bytes.size());
            stream.unlock();
        }
        return true;
    }
    int depth = 0;
    TestModule module;
    std::vector<std::unique_ptr<PexaMemStream>> stored;
};

// Copies the whole content through the stream's memory, which is released again by unlock; an
// empty stream is not locked at all.
std::string textOf(PexaMemStream& stream)
{
    std::string text(static_cast<std::size_t>(stream.getsize()), '\0');
    if (!text.empty()) {
        std::memcpy(text.data(), stream.lock(), text.size());
        stream.unlock();
    }
    return text;
}

}  // namespace

// A virtual content reference to a module control is stored as that
// control's content ("CTRL") and read back as a stored-data reference; one
// that names nothing is stored as text. The module lock is held for the
// whole search and released on every path.
TEST_F(ScriptValues, VirtualContentReferences)
{
    TestDirectory directory;
    // Only the address is handed over, so another directory or null has to be installed before
    // this local object goes away.
    Ky3ScriptModuleDirectory::install(&directory);
    struct Case {
        const char* reference;
        const char* content;  // null: stored as text
    };
    // "2.5" finds instance 2, the one of the two with a panel view. Ids are compared as numbers,
    // so "1" and "1.0" both find instance 0. A control outside any group may be written "solo" or
    // "/solo". With the extra "<REF>" at its end a reference has a fifth, empty piece and is no
    // longer one.
    const Case cases[] = {
        {"<VXLVIRTUALCONTENT><REF>Mixer<REF>2.5<REF>grp/knob", "content of grp/knob in 2"},
        {"<VXLVIRTUALCONTENT><REF>Mixer<REF>1<REF>solo", "content of /solo in 0"},
        {"<VXLVIRTUALCONTENT><REF>Mixer<REF>1.0<REF>/solo", "content of /solo in 0"},
        {"<VXLVIRTUALCONTENT><REF>Mixer<REF>1<REF>odd/", "content of /odd/ in 0"},
        {"<VXLVIRTUALCONTENT><REF>Mixer<REF>3<REF>solo", nullptr},       // no instance of that id
        {"<VXLVIRTUALCONTENT><REF>Mixer<REF>1<REF>knob", nullptr},       // the knob is in a group
        {"<VXLVIRTUALCONTENT><REF>Mixer<REF>1<REF>GRP/knob", nullptr},   // names compared exactly
        {"<VXLVIRTUALCONTENT><REF>Other<REF>1<REF>solo", nullptr},       // no such module
        {"<VXLVIRTUALCONTENT><REF>Mixer<REF>1<REF>solo<REF>", nullptr},  // five pieces
        {"<REF>Mixer<REF>1<REF>solo", nullptr},                          // no marker
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        PyObject* text = PyUnicode_FromString(c.reference);
        PyObject* list = PyList_New(1);
        PyList_SET_ITEM(list, 0, text);
        VexaloPlist stored(Ky3PlayerTools::pyDictionaryToNSDictionary(list));
        Py_DECREF(list);
        // Checked for references that were found as well as for those that were not, since the
        // search ends at different points for them.
        EXPECT_EQ(directory.depth, 0);
        plist_t item = plist_array_get_item(stored.get(), 0);
        if (c.content == nullptr) {
            EXPECT_EQ(stringOf(item), std::string("(ky3_ASCII)") + c.reference);
            continue;
        }
        const std::string data = dataOf(item);
        ASSERT_EQ(data.substr(0, 4), "CTRL");
        PyObject* back = Ky3PlayerTools::nsDictionaryToPyDictionary(stored.get());
        ASSERT_NE(back, nullptr);
        // Reading the blob stores its content in the directory, and the new id equals the number
        // of streams by then: 1 for the first case that has content, 2 for the next.
        EXPECT_EQ(canon(back), "[str:'<VXLSTOREDTDATA><REF>" + std::to_string(directory.stored.size()) + "']");
        Py_DECREF(back);
        ASSERT_FALSE(directory.stored.empty());
        EXPECT_EQ(textOf(*directory.stored.back()), c.content);
        // The position has to be at the start, so that whoever takes the stream reads it from its
        // first byte.
        EXPECT_EQ(directory.stored.back()->getposition(), 0);
    }

    // A panel view without a view of the control, and a module runtime that
    // fails: stored as text, the lock released.
    directory.module.viewHasControl = false;
    // The control is found by its names here, but exportControlContent returns false, so the
    // reference falls back to text just as if nothing had been found.
    VexaloPlist noView = plistOf("['<VXLVIRTUALCONTENT><REF>Mixer<REF>1<REF>solo']");
    EXPECT_EQ(stringOf(plist_array_get_item(noView.get(), 0)), "(ky3_ASCII)<VXLVIRTUALCONTENT><REF>Mixer<REF>1<REF>solo");
    directory.module.failing = true;
    testing::internal::CaptureStderr();
    VexaloPlist failed = plistOf("['<VXLVIRTUALCONTENT><REF>Mixer<REF>1<REF>solo']");
    // The exception must not leave the conversion. Its message goes to the log, and the element is
    // still stored as a string.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the view went away"), std::string::npos);
    EXPECT_EQ(plist_get_node_type(plist_array_get_item(failed.get(), 0)), PLIST_STRING);
    EXPECT_EQ(directory.depth, 0);

    // Without a module runtime a "CTRL" blob reads as nothing.
    Ky3ScriptModuleDirectory::install(nullptr);
    VexaloPlist control = dataNode(blob("bytes", "CTRL"));
    EXPECT_EQ(Ky3PlayerTools::nsDictionaryToPyDictionary(control.get()), nullptr);
}

// A stored-data reference read back from a file is written as the content
// it names again while no control took that content (a module's state kept
// for an instance that has not started); one whose content was taken, or
// that names none, is written as text.
TEST_F(ScriptValues, StoredDataNoControlTookIsWrittenAsItsContent)
{
    TestDirectory directory;
    Ky3ScriptModuleDirectory::install(&directory);
    VexaloPlist read = dataNode(blob("the drawing", "CTRL"));
    PyObject* reference = Ky3PlayerTools::nsDictionaryToPyDictionary(read.get());
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(canon(reference), "str:'<VXLSTOREDTDATA><REF>1'");
    Py_DECREF(reference);
    struct Case {
        const char* label;
        std::string text;
        bool taken;
        const char* content;  // null: written as text
    };
    // The order matters: "taken" empties the slot that "kept" reads, so it has to come last. "1x"
    // shows that the whole rest has to be a number, as its leading 1 names a stream that exists.
    const Case cases[] = {
        {"kept", "<VXLSTOREDTDATA><REF>1", false, "the drawing"},
        {"no such id", "<VXLSTOREDTDATA><REF>2", false, nullptr},
        {"not a number", "<VXLSTOREDTDATA><REF>1x", false, nullptr},
        {"no id", "<VXLSTOREDTDATA><REF>", false, nullptr},
        {"taken", "<VXLSTOREDTDATA><REF>1", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Emptying the slot stands for a control that took the content: the id is still in range,
        // but copyTemporaryData now returns false for it.
        if (c.taken)
            directory.stored[0].reset();
        VexaloPlist written = plistOf("['" + c.text + "']");
        plist_t item = plist_array_get_item(written.get(), 0);
        if (c.content == nullptr) {
            EXPECT_EQ(stringOf(item), "(ky3_ASCII)" + c.text);
            continue;
        }
        std::string raw;
        EXPECT_TRUE(Ky3PlayerTools::decompressFromNSData(dataOf(item), raw, Ky3PlayerTools::blobTag("CTRL")));
        EXPECT_EQ(raw, c.content);
        // Writing has to work on a copy of the bytes, because the same reference may be saved
        // several times before a control asks for it.
        EXPECT_TRUE(directory.stored[0]) << "the content stays for the control that takes it";
    }
    // The directory is a local object, so it is uninstalled before the test returns.
    Ky3ScriptModuleDirectory::install(nullptr);
}

TEST_F(ScriptValues, ModuleDefaults)
{
    TestModule module;
    // Without stored defaults, and also without a module, the result is an empty dictionary and
    // not null, unlike prefsToPyDictionary with an unknown key.
    PyObject* none = Ky3PlayerTools::modulePrefsToPyDictionary(&module);
    EXPECT_EQ(canon(none), "{}");
    Py_DECREF(none);
    PyObject* nothing = Ky3PlayerTools::modulePrefsToPyDictionary(nullptr);
    EXPECT_EQ(canon(nothing), "{}");
    Py_DECREF(nothing);

    PyObject* list = run("result = [1]");
    Ky3PlayerTools::pyDictionaryToModulePrefs(&module, list);
    Py_DECREF(list);
    // Something that is no dictionary is ignored as a whole: the module is not even told of a
    // change.
    EXPECT_EQ(module.changed, 0);
    PyObject* defaults = run("result = {'speed': 3, 'name': 'a'}");
    Ky3PlayerTools::pyDictionaryToModulePrefs(&module, defaults);
    Py_DECREF(defaults);
    EXPECT_EQ(module.changed, 1);
    // The script's defaults lie under one key of their own, beside whatever else the preferences
    // hold. The node belongs to module.prefs and is not freed here.
    plist_t stored = plist_dict_get_item(module.prefs, "SCRIPT_DEFAULTS");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stringOf(plist_dict_get_item(stored, "(ky3_ASCII)speed")), "(ky3_INT)3");
    PyObject* back = Ky3PlayerTools::modulePrefsToPyDictionary(&module);
    EXPECT_EQ(canon(back), "{str:'name': str:'a', str:'speed': int:3}");
    Py_DECREF(back);
}

TEST_F(ScriptValues, UserDefaults)
{
    TempFolder folder;
    const std::string file = (folder.path / "UserDefaults.plist").string();
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    // The defaults object is shared by the whole process, so its path is kept and set back at the
    // end; in between, the test writes only to its own folder.
    const std::string previous = defaults.path();
    defaults.setPath(file);
    const PexaUniString key("settings");
    EXPECT_EQ(Ky3PlayerTools::prefsToPyDictionary(key), nullptr);
    PyObject* notADictionary = run("result = [1, 2]");
    Ky3PlayerTools::pyDictionaryToPrefs(key, notADictionary);
    Py_DECREF(notADictionary);
    // The refused list must not even create the file.
    EXPECT_FALSE(fs::exists(file));

    PyObject* value = run("result = {'volume': 0.5, 'names': ['a', 'b'], 'on': True}");
    Ky3PlayerTools::pyDictionaryToPrefs(key, value);
    Py_DECREF(value);
    // The file is read right after the call, so the value has to be on disk by then and not only
    // in memory.
    EXPECT_NE(readText(file).find("<string>(ky3_FLOAT)0.500000</string>"), std::string::npos) << readText(file);
    PyObject* back = Ky3PlayerTools::prefsToPyDictionary(key);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(canon(back), "{str:'names': [str:'a', str:'b'], str:'on': int:1, str:'volume': float:0.5}");
    Py_DECREF(back);
    defaults.setPath(previous);
}

TEST_F(ScriptValues, FilesThatAreNoDictionary)
{
    using namespace std::string_literals;
    TempFolder folder;
    // 100000 dictionaries inside each other, none of them closed. A reader that calls itself for
    // each level could run out of stack, so this has to end in a plain refusal.
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<dict><key>a</key>";
    // The s suffix makes a std::string of the literal's full length. Without it the texts with a
    // NUL would end at that byte and the files would merely be cut short.
    const std::pair<const char*, std::string> files[] = {
        {"array.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"text.plist", "hello"},
        {"cut.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><str"},
        {"deep.plist", deep},
        {"nul in a string.plist",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>x\0y</string></dict></plist>"s},
        {"nul in a key.plist",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a\0</key><string>x</string></dict></plist>"s},
    };
    testing::internal::CaptureStderr();
    for (const auto& [name, text] : files) {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before it is read.
        std::ofstream(folder.path / name, std::ios::binary) << text;
        EXPECT_EQ(Ky3PlayerTools::XMLFileToPyDictionary(
                      Ky3PlayerTools::convertToUniString((folder.path / name).c_str())),
                  nullptr)
            << name;
    }
    EXPECT_EQ(Ky3PlayerTools::XMLFileToPyDictionary(
                  Ky3PlayerTools::convertToUniString((folder.path / "missing.plist").c_str())),
              nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    // The log has to name the file as well as the reason, since several files are refused under
    // this one capture.
    EXPECT_NE(log.find("nul in a key.plist: a NUL byte in its text\n"), std::string::npos) << log;
}

TEST_F(ScriptValues, DeepCopies)
{
    struct Case {
        const char* code;
        const char* expected;
    };
    // A copy keeps more than a property list does: tuples stay tuples, and 2**70 keeps its value
    // instead of being clamped. Text and bytes still end at the first NUL, True becomes 1, and a
    // str subclass becomes a plain str. What cannot be copied leaves None in its place, as for len
    // in the list. The second argument replaces values by key, so {None: 1} has no effect on a
    // bare None.
    const Case cases[] = {
        // The override's value itself, at any depth; b copied.
        {"L = [1]\nc = valuetools.deepCopy({'a': {'x': 1}, 'b': 2}, {'x': L})\n"
         "result = (c, c['a']['x'] is L)",
         "({str:'a': {str:'x': [int:1]}, str:'b': int:2}, bool:True,)"},
        {"result = valuetools.deepCopy([len])", "[NoneType:None]"},
        {"result = valuetools.deepCopy((True, b'ab\\x00cd', 'x\\x00y', 2**70, 1.5, None))",
         "(int:1, bytes:b'ab', str:'x', int:1180591620717411303424, float:1.5, NoneType:None,)"},
        {"result = valuetools.deepCopy({(1, 2): 'a', len: 'b'})", "{NoneType:None: str:'b'}"},
        {"class S(str): pass\nc = valuetools.deepCopy([S('\\ufffd\\uff9e')])\nresult = (c, type(c[0]) is str)",
         "([str:'\xEF\xBF\xBD\xEF\xBE\x9E'], bool:True,)"},
        {"a = {'k': [1, {'n': None}]}\nc = valuetools.deepCopy(a)\n"
         "result = (c == a, c is not a, c['k'] is not a['k'], c['k'][1] is not a['k'][1])",
         "(bool:True, bool:True, bool:True, bool:True,)"},
        {"result = valuetools.deepCopy(None, {None: 1})", "NoneType:None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        PyObject* result = run(c.code);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(canon(result), c.expected);
        Py_DECREF(result);
    }
}

// Containers that hold themselves, or nest deeper than the walks go,
// convert and copy to nothing at that point.
TEST_F(ScriptValues, ContainersHoldingThemselvesAndDeepNesting)
{
    // The list a holds itself as its second element, and d holds both itself and a. deep is 1500
    // lists inside an outer one, the innermost empty, so depth(deep) would be 1500.
    PyObject* result = run("a = [1]\na.append(a)\nd = {'x': 1}\nd['self'] = d\nd['list'] = a\n"
                           "deep = []\nat = deep\n"
                           "for i in range(1500):\n    at.append([])\n    at = at[0]\n"
                           "x = valuetools.fromPlistXML(valuetools.toPlistXML(d))\n"
                           "c = valuetools.deepCopy(d)\n"
                           "def depth(v):\n"
                           "    n = 0\n"
                           "    while isinstance(v, list) and v:\n        v = v[0]\n        n += 1\n"
                           "    return n\n"
                           "result = (x, c['x'], c['self'], c['list'], depth(valuetools.deepCopy(deep)),\n"
                           "          depth(valuetools.fromPlistXML(valuetools.toPlistXML(deep))))");
    ASSERT_NE(result, nullptr);
    // In the property list the inner reference is left out, so a becomes [1]; in the copy it turns
    // into None, so a becomes [1, None]. The depths differ for the same reason. Both walks keep
    // 1000 lists, but the last one holds None in the copy and is counted, while it is empty after
    // the property list and is not, which gives 999.
    EXPECT_EQ(canon(result), "({str:'list': [int:1], str:'x': int:1}, int:1, NoneType:None, [int:1, NoneType:None], "
                             "int:1000, int:999,)");
    Py_DECREF(result);
}
