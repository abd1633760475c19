// The online library's field encoding, request paths, share body, directory
// and install replies and result codes, without a network.
#include <gtest/gtest.h>

#include <zlib.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <string>
#include <vector>

#include "VXLOnlineLibraryProtocol.h"

namespace {

using Protocol = VXLOnlineLibraryProtocol;

// A long field made by hand: the given byte length and compressed length
// around the zlib stream of bytes (cut to keep bytes of it).
QByteArray longField(const QByteArray& bytes, uint32_t statedLength, int keep = -1, int statedPacked = -1)
{
    // compressBound is the worst case for this input, so compress cannot run out of room. On entry
    // size holds the capacity, and on return the bytes really used, which is what the stream below
    // is built from.
    std::vector<unsigned char> packed(compressBound(bytes.size()));
    uLongf size = packed.size();
    EXPECT_EQ(compress(packed.data(), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()), Z_OK);
    QByteArray stream(reinterpret_cast<const char*>(packed.data()), static_cast<qsizetype>(size));
    // The cut comes before the header is printed, so the default compressed length describes what
    // is left. A mismatch between header and stream needs an explicit statedPacked.
    if (keep >= 0)
        stream.truncate(keep);
    // Eight F digits, two numbers of eight hex digits and the closing zero make exactly 25 bytes.
    char head[25];
    std::snprintf(head, sizeof head, "FFFFFFFF%08x%08x", statedLength,
                  statedPacked >= 0 ? static_cast<unsigned>(statedPacked) : static_cast<unsigned>(stream.size()));
    return QByteArray(head) + stream.toHex();
}

// Each text is encoded, compared and decoded again. The limit of the short form lies between 1024
// units (length 00000400) and 1025, which switches to the FFFFFFFF marker. After the marker the
// length counts UTF-8 bytes: the single unit U+20AC gives 00000003.
TEST(OnlineLibraryCodec, EncodesTheShortAndTheLongForm)
{
    const struct {
        QString text;
        QByteArray expected;  // whole, or its beginning when `begins`
        bool begins;
    } cases[] = {
        {QString(), "00000000", false},
        {"abc", "00000003616263", false},
        {QString(QChar(0xe9)), "00000001e9", false},
        {QString(1024, 'a'), "00000400" + QByteArray(1024, 'a').toHex(), false},
        {QString(1025, 'a'), "FFFFFFFF0000040100", true},
        // A unit above U+00FF has no short form.
        {QString(QChar(0x20ac)), "FFFFFFFF00000003", true},
    };
    for (const auto& c : cases) {
        const QByteArray encoded = Protocol::encodeString(c.text);
        // The rest of a long field is zlib output, whose bytes may differ between zlib builds, so
        // just the header's beginning is compared. The decoding below covers the remainder.
        if (c.begins)
            EXPECT_TRUE(encoded.startsWith(c.expected)) << encoded.left(40).constData();
        else
            EXPECT_EQ(encoded, c.expected);
        // A null and an empty QString compare equal, so the first case holds whichever of the two
        // the decoder returns.
        EXPECT_EQ(Protocol::decodeString(encoded), c.text) << c.expected.constData();
    }
}

TEST(OnlineLibraryCodec, DecodesWhatItCanAndNothingElse)
{
    // The byte E9 followed by a blank is not valid UTF-8, so this text can come back right only if
    // the decoder falls back to Latin-1.
    const QByteArray latin1 = QByteArray("caf\xe9 ") + QByteArray(2000, 'x');
    // The short form goes by the digits present: a stated length of 9 with one pair still gives
    // "a". The long form is strict: "hello" has 5 bytes, and a stated 4 or 6 rejects the field. In
    // the cut stream both the stream and its stated length are 6 bytes, so the header agrees with
    // the data and the failure has to be noticed while inflating.
    const struct {
        const char* why;
        QByteArray field;
        QString expected;
    } cases[] = {
        {"empty", "", QString()},
        {"under 8 characters", "0000000", QString()},
        {"no characters", "00000000", QString()},
        {"short form", "00000003616263", "abc"},
        {"a last single digit is dropped", "000000036162636", "abc"},
        {"upper-case digits", "000000024A4B", "JK"},
        {"the short length is not needed", "0000000961", "a"},
        {"a bad digit in the short form", "000000026z62", QString()},
        {"a bad digit in the length", "0000x003616263", QString()},
        {"long form", longField("hello", 5), "hello"},
        {"pairs beyond the compressed length are ignored", longField("hello", 5) + "abcd", "hello"},
        {"long form of an older client's 8-bit text", longField(latin1, latin1.size()),
         QString::fromLatin1(latin1)},
        {"long form cut before its sizes", "FFFFFFFF0000000500", QString()},
        {"a length above 64 MiB", longField("hello", (64u << 20) + 1), QString()},
        {"a length that the stream does not give", longField("hello", 4), QString()},
        {"a length larger than the stream", longField("hello", 6), QString()},
        {"a compressed length above the pairs present", longField("hello", 5, -1, 500), QString()},
        {"a cut stream", longField(QByteArray(3000, 'q'), 3000, 6, 6), QString()},
        {"a bad digit in the stream", QByteArray("FFFFFFFF0000000500000002zz78"), QString()},
    };
    // A field that cannot be read gives an empty string, the same as a field without characters,
    // so callers cannot tell the two apart from the result.
    for (const auto& c : cases)
        EXPECT_EQ(Protocol::decodeString(c.field), c.expected) << c.why;
}

TEST(OnlineLibraryCodec, LongFieldsRoundTrip)
{
    // The three kinds of character take 2, 4 and 1 bytes in UTF-8 but 1, 2 and 1 units in a
    // QString. The 3000 characters make 7000 bytes and 4000 units, so a mix-up of the two lengths
    // would fail here.
    QString mixed;
    for (int i = 0; i < 3000; ++i)
        mixed += QString::fromUtf8(i % 3 == 0 ? "\xc3\xa9" : i % 3 == 1 ? "\xf0\x9f\x8e\x9b" : "z");
    // The last text has 300 units, well below the short form's limit, and takes the long form
    // because its characters lie above U+00FF.
    const QString texts[] = {QString(200000, 'm'), mixed, QString(300, QChar(0x4e2d))};
    for (const QString& text : texts) {
        const QByteArray encoded = Protocol::encodeString(text);
        EXPECT_TRUE(encoded.startsWith("FFFFFFFF"));
        EXPECT_EQ(Protocol::decodeString(encoded), text);
    }
}

// The first argument picks the library: false puts "ky3" before the script name. For install and
// unshare the row's flag adds "comp", while the directory and share paths take no row.
TEST(OnlineLibraryRequests, PathsFollowTheLibraryAndTheCompressedFlag)
{
    VXLOnlineLibraryRow row;
    row.name = "ab";
    row.compressed = true;
    EXPECT_EQ(Protocol::directoryPath(true), "directorycomp.php");
    EXPECT_EQ(Protocol::directoryPath(false), "ky3directorycomp.php");
    EXPECT_EQ(Protocol::installPath(true, row), "installcomp.php?name=000000026162");
    EXPECT_EQ(Protocol::sharePath(false), "ky3postcomp.php");
    // The key is passed in already encoded. Its hex digits need no percent escapes, so it arrives
    // in the path unchanged, whereas a raw key is escaped as in the next check.
    EXPECT_EQ(Protocol::unsharePath(false, row, Protocol::encodeString("me")),
              "ky3unsharecomp.php?name=000000026162&key=00000002" + QString("6d65"));
    // An administrator key cannot add parameters or cut the request.
    EXPECT_EQ(Protocol::unsharePath(true, row, "k&x=1#y"), "unsharecomp.php?name=000000026162&key=k%26x%3D1%23y");
    row.compressed = false;
    EXPECT_EQ(Protocol::installPath(false, row), "ky3install.php?name=000000026162");
    EXPECT_EQ(Protocol::unsharePath(true, row, "K"), "unshare.php?name=000000026162&key=K");
}

TEST(OnlineLibraryRequests, ShareBodyJoinsTheEightFields)
{
    Protocol::Upload upload;
    upload.onlineName = "me";
    upload.name = "N";
    upload.shortDescription = "s";
    upload.description = "d";
    upload.version = "1";
    upload.author = "a";
    upload.moduleXML = "<plist/>";
    // Splitting at a single '|' works because the values are hex fields or YES and NO, none of
    // which can contain that character.
    const QList<QByteArray> fields = Protocol::shareBody(upload).split('|');
    // "|VXL|" splits into "", "VXL", "" around each separator.
    std::vector<QByteArray> values;
    // Eight values with seven separators split into 15 pieces, and the values sit at the even
    // positions 0 to 14.
    for (qsizetype i = 0; i < fields.size(); i += 2)
        values.push_back(fields[i]);
    // An assertion that stops the test, since the checks below index up to values[7].
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(values[0], Protocol::encodeString("me"));
    EXPECT_EQ(values[1], Protocol::encodeString("N"));
    EXPECT_EQ(values[2], Protocol::encodeString("s"));
    EXPECT_EQ(values[3], Protocol::encodeString("d"));
    EXPECT_EQ(values[4], Protocol::encodeString("1"));
    EXPECT_EQ(values[5], Protocol::encodeString("a"));
    EXPECT_EQ(values[6], "NO");
    // Compared after decoding, so the check does not depend on which form the encoder chose for
    // the module.
    EXPECT_EQ(Protocol::decodeString(values[7]), "<plist/>");
    upload.overwrite = true;
    EXPECT_TRUE(Protocol::shareBody(upload).contains("|VXL|YES|VXL|"));
}

// Replies holding two codes fix the precedence: ok wins over confirmReplace, and that over
// noPermission. NOPERMISSION is also the beginning of NOPERMISSIONUNSHARE, so the longer code has
// to be looked for first. A code counts wherever it stands, even behind headers or 5000 bytes of
// other text.
TEST(OnlineLibraryRequests, ResultCodesInTheirOrder)
{
    const struct {
        QByteArray reply;
        Protocol::Result expected;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nX: y\r\n\r\nVXLRESULT_OK", Protocol::Result::ok},
        {"VXLRESULT_CONFIRMREPLACE VXLRESULT_OK", Protocol::Result::ok},
        {"VXLRESULT_NOPERMISSION VXLRESULT_CONFIRMREPLACE", Protocol::Result::confirmReplace},
        {QByteArray(5000, 'h') + "VXLRESULT_NOPERMISSIONUNSHARE", Protocol::Result::noPermissionUnshare},
        {"VXLRESULT_NOPERMISSION", Protocol::Result::noPermission},
        {"VXLRESULT_NOPE", Protocol::Result::unknown},
        {"", Protocol::Result::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Protocol::result(c.reply), c.expected) << c.reply.right(40).constData();
}

// An encoded field consists of hex digits, so it can never contain the underscores of the column
// marker that ends it.
QByteArray column(const QString& text)
{
    return Protocol::encodeString(text) + "_VXL_CL_";
}

TEST(OnlineLibraryDirectory, ReadsRowsBetweenTheMarkers)
{
    // The columns run name, author, version, short description, description, date. The date is
    // plain text, not an encoded field, and a seventh column must not disturb the row.
    const QByteArray first = column("Strobe") + column("rgb") + column("1.0") + column("flash") +
                             column("Flashes the layer") + "2006-12-31 23:59:01_VXL_CL_seventh";
    // Without author and date: nothing of the row before carries over.
    const QByteArray second = column("Tunnel") + "_VXL_CL_" + column("2") + column("t") + column("long");
    const QByteArray nameless = column("") + column("someone");
    // The row marker before the start marker lies outside the list. Between start and end the row
    // markers leave six pieces: three empty ones, the nameless one and the two real rows. Pieces
    // without a name are dropped, hence the size of 2 below.
    const QByteArray reply = "<html>_VXL_ROW__VXL_START__VXL_ROW_" + first + "_VXL_ROW__VXL_ROW_" + second +
                             "_VXL_ROW_" + nameless + "_VXL_ROW__VXL_END_ trailing _VXL_END_";
    std::vector<VXLOnlineLibraryRow> rows;
    ASSERT_TRUE(Protocol::parseDirectory(reply, rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Strobe");
    EXPECT_EQ(rows[0].author, "rgb");
    EXPECT_EQ(rows[0].version, "1.0");
    EXPECT_EQ(rows[0].shortDescription, "flash");
    EXPECT_EQ(rows[0].description, "Flashes the layer");
    EXPECT_EQ(rows[0].day, 31);
    EXPECT_EQ(rows[0].month, 12);
    EXPECT_EQ(rows[0].year, 2006);
    // The reply has no column for this flag; rows of a parsed directory come out as compressed.
    EXPECT_TRUE(rows[0].compressed);
    EXPECT_EQ(rows[1].name, "Tunnel");
    EXPECT_EQ(rows[1].author, "");
    EXPECT_EQ(rows[1].description, "long");
    EXPECT_EQ(rows[1].year, 0);
    EXPECT_TRUE(rows[1].compressed);
}

TEST(OnlineLibraryDirectory, MissingOrMisplacedMarkersGiveNothing)
{
    const QByteArray row = column("x");
    for (const QByteArray& reply : {QByteArray("_VXL_START_") + row, row + "_VXL_END_",
                                    "_VXL_END_" + row + "_VXL_START_", QByteArray()}) {
        // The list starts with one row, so the check for emptiness proves that a failed parse
        // clears what the caller passed in.
        std::vector<VXLOnlineLibraryRow> rows{VXLOnlineLibraryRow()};
        EXPECT_FALSE(Protocol::parseDirectory(reply, rows)) << reply.constData();
        EXPECT_TRUE(rows.empty());
    }
    // Both markers with nothing between them are a valid, empty directory: true with no rows,
    // unlike the broken replies above.
    std::vector<VXLOnlineLibraryRow> rows;
    EXPECT_TRUE(Protocol::parseDirectory("_VXL_START__VXL_END_", rows));
    EXPECT_TRUE(rows.empty());
}

TEST(OnlineLibraryDirectory, DateColumn)
{
    // Each part is read up to its first non-digit, so "4x" gives 4, leading white space is
    // skipped, and a part without digits gives 0. A column lacking the blank or one of the three
    // parts changes nothing in the row.
    const struct {
        QByteArray column;
        int day, month, year;
    } cases[] = {
        {"2007-01-02 10:00:00", 2, 1, 2007},
        {"2007-03-4x 10:00", 4, 3, 2007},
        {"\t2007-\t3-4 10:00", 4, 3, 2007},
        {"2007-01-02", 9, 9, 9},  // no blank: left as it was
        {"2007-01 10:00", 9, 9, 9},
        {"a-b-c d", 0, 0, 0},
    };
    for (const auto& c : cases) {
        VXLOnlineLibraryRow row;
        // 9 occurs in none of the dates, so an untouched row can be told from one that was set to
        // 0.
        row.day = row.month = row.year = 9;
        Protocol::readDate(c.column, row);
        EXPECT_EQ(row.day, c.day) << c.column.constData();
        EXPECT_EQ(row.month, c.month) << c.column.constData();
        EXPECT_EQ(row.year, c.year) << c.column.constData();
    }
}

TEST(OnlineLibraryDirectory, ServerNamesAreMadeSafeForFiles)
{
    QString emoji = QString::fromUtf8("\xf0\x9f\x8e\x9b");
    // Slashes, backslashes and control characters become blanks, and blanks at the ends are
    // trimmed. A name that ends up empty or as ".." becomes "Untitled". The limit is 200 bytes of
    // UTF-8, not characters: 101 times U+00E9 would take 202 bytes, so 100 remain, while 196
    // letters and a 4-byte character just fit.
    const struct {
        QString name, expected;
    } cases[] = {
        {"Strobe", "Strobe"},
        {"../../etc/passwd", ".. .. etc passwd"},
        {"a\\b", "a b"},
        {"..", "Untitled"},
        {"", "Untitled"},
        {" \t\n", "Untitled"},
        {QString("x") + QChar(0x1b) + "[2J" + QChar(0x7f), "x [2J"},
        {QString(250, 'n'), QString(200, 'n')},
        // 199 bytes and a 4-byte character: the character goes whole.
        {QString(199, 'e') + emoji, QString(199, 'e')},
        {QString(196, 'e') + emoji, QString(196, 'e') + emoji},
        {QString(101, QChar(0xe9)), QString(100, QChar(0xe9))},
        // A lone surrogate is one byte ("?") of UTF-8.
        {QString(199, 'e') + QChar(0xd800) + "xyz", QString(199, 'e') + QChar(0xd800)},
        // The cut falls into blanks: they go too.
        {QString(190, 'a') + QString(20, ' ') + "b", QString(190, 'a')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Protocol::safeModuleName(c.name), c.expected) << c.name.left(30).toStdString();
        // Measured in UTF-8 bytes, since size() of the QString would count units and miss names
        // that are too long on disk.
        EXPECT_LE(Protocol::safeModuleName(c.name).toUtf8().size(), 200);
    }
}

// Names as long as a reply may carry are cut once to their byte limit (a cut
// a character at a time never ends on these).
TEST(OnlineLibraryDirectory, HugeServerNamesAreCutToTheirLimit)
{
    constexpr qsizetype units = 8 << 20;
    const QString emoji = QString::fromUtf8("\xf0\x9f\x8e\x9b");
    // The second name shows that trimming must come before the cut: cutting first would keep 200
    // blanks and lose the "x". In the third, each character is two units and four bytes, so 50 of
    // them fill the 200 bytes.
    const struct {
        QString name, expected;
    } cases[] = {
        {QString(units, QChar(0xe9)) + "/tail", QString(100, QChar(0xe9))},
        {QString(units, ' ') + "x" + QString(units, '\\'), "x"},
        {emoji.repeated(units / 2), emoji.repeated(50)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Protocol::safeModuleName(c.name), c.expected) << c.name.left(30).toStdString();
}

TEST(OnlineLibraryDirectory, RowOrderAndFilter)
{
    // The later date has the smaller month and day, so column 4 sorts correctly only if the year
    // is compared first.
    VXLOnlineLibraryRow older, newer;
    older.name = "b";
    older.year = 2006, older.month = 12, older.day = 31;
    newer.name = "B";
    newer.author = "RGB lab";
    newer.year = 2007, newer.month = 1, newer.day = 1;
    EXPECT_TRUE(older.lessThan(newer, 4));
    EXPECT_FALSE(newer.lessThan(older, 4));
    EXPECT_TRUE(newer.lessThan(older, 0));  // case-sensitive: "B" before "b"
    // With column 7 neither row comes before the other, though their names and dates differ.
    // Sorting by it therefore treats them as equal.
    EXPECT_FALSE(newer.lessThan(older, 7));
    EXPECT_FALSE(older.lessThan(newer, 7));
    // The filter ignores case and looks at the author too: "rgb" is found in "RGB lab", while the
    // name "B" does not contain it.
    EXPECT_TRUE(newer.matches("rgb"));
    EXPECT_FALSE(older.matches("rgb"));
}

}  // namespace
