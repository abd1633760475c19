/*
 * Translates between the rows, names and texts of the online library and the bytes and paths its
 * server exchanges. Every text field goes through encodeString or decodeString, which write it as
 * hexadecimal digits, so a field never holds a separator or a character that a URL must escape. A
 * directory reply is cut by payload, split by parseDirectory into rows and columns, and decoded
 * field by field; the resulting rows then feed the install and unshare paths, the sorting and the
 * filter. Nothing is kept between calls: results leave through return values and reference
 * parameters.
 */
#include "VXLOnlineLibraryProtocol.h"

#include <QStringDecoder>
#include <QUrl>

#include <zlib.h>

#include <cstdio>

#include "PexaCompression.h"

namespace {

const QByteArray startMarker = QByteArrayLiteral("_VXL_START_");
const QByteArray endMarker = QByteArrayLiteral("_VXL_END_");
const QByteArray rowMarker = QByteArrayLiteral("_VXL_ROW_");
const QByteArray columnMarker = QByteArrayLiteral("_VXL_CL_");
const QByteArray longFormMark = QByteArrayLiteral("FFFFFFFF");

// Takes both letter cases, because the writer here produces lower case while the long-form mark is
// upper case. The -1 lets callers tell a bad character from the digit 0.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 8 hex digits at from as a number; false when one is no hex digit.
bool hex32(const QByteArray& text, qsizetype from, uint32_t& value)
{
    // The caller must have checked that 8 characters exist from `from` on, as there is no bounds
    // check here. "0000001f" gives 31. After a false return the value holds only the digits read
    // so far.
    value = 0;
    for (qsizetype i = from; i < from + 8; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

// count pairs of hex digits from `from` as bytes; false on a bad digit.
bool hexBytes(const QByteArray& text, qsizetype from, qsizetype count, QByteArray& bytes)
{
    // The caller guarantees 2 * count characters from `from` on. The pair "4", "1" becomes 4 << 4
    // | 1 = 0x41. On false, bytes is only partly filled and must not be used.
    bytes.resize(count);
    for (qsizetype i = 0; i < count; ++i) {
        const int high = hexDigit(text[from + 2 * i]);
        const int low = hexDigit(text[from + 2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    return true;
}

void appendHex32(QByteArray& out, uint32_t value)
{
    // Eight digits and the terminating zero that snprintf writes; only the digits are appended.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", value);
    out.append(digits, 8);
}

// Logs the reason and hands back a null string, so decodeString can return it directly and a
// damaged field becomes an empty one.
QString undecodable(const char* why)
{
    std::fprintf(stderr, "Vexalo - an online library field cannot be decoded: %s\n", why);
    return QString();
}

// The text of long-form bytes: UTF-8, or Latin-1 for bytes that are no
// UTF-8 (older clients wrote 8-bit text).
QString textOfBytes(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. The decoding happens on the conversion to QString, so hasError means something
    // only after that line.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

// Decimal digits after leading blanks, up to the first other character; 0
// without digits.
int32_t leadingNumber(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value < 1000000000)
            value = value * 10 + (text[i] - '0');
    return static_cast<int32_t>(value);
}

QString onePath(bool publicLibrary, const char* script)
{
    return VXLOnlineLibraryProtocol::prefix(publicLibrary) + QLatin1String(script);
}

}  // namespace

// Writes one of two forms. Short, for Latin-1 text of limited length: 8 digits of length, then two
// digits per character, so "AB" becomes "000000024142". Long, for everything else: FFFFFFFF, the
// UTF-8 size, the compressed size (8 digits each), then the compressed bytes in hexadecimal.
QByteArray VXLOnlineLibraryProtocol::encodeString(const QString& text)
{
    bool latin1 = true;
    for (QChar unit : text)
        if (unit.unicode() > 0xff) {
            latin1 = false;
            break;
        }
    QByteArray out;
    if (latin1 && text.size() <= shortFormUnits) {
        out.reserve(8 + 2 * text.size());
        appendHex32(out, static_cast<uint32_t>(text.size()));
        out.append(text.toLatin1().toHex());
        return out;
    }
    QByteArray bytes = text.toUtf8();
    // Larger texts have no representation (the lengths are 32-bit and the
    // reader takes at most maxFieldBytes).
    if (bytes.size() > maxFieldBytes) {
        std::fprintf(stderr, "Vexalo - a text of %lld bytes is too large for the online library\n",
                     static_cast<long long>(bytes.size()));
        // An empty text takes the short form, so this call ends at once and yields "00000000".
        return encodeString(QString());
    }
    // compressBound is the worst case for this input, so the buffer suffices even for text that
    // does not shrink. packedSize goes in as the capacity and comes back as the size used.
    QByteArray packed(static_cast<qsizetype>(compressBound(static_cast<uLong>(bytes.size()))), Qt::Uninitialized);
    long packedSize = packed.size();
    if (PexaCompression::compress(bytes.data(), bytes.size(), packed.data(), packedSize, 6) != 0) {
        std::fprintf(stderr, "Vexalo - a text for the online library cannot be compressed\n");
        return encodeString(QString());
    }
    packed.truncate(packedSize);
    out.reserve(24 + 2 * packed.size());
    out.append(longFormMark);
    appendHex32(out, static_cast<uint32_t>(bytes.size()));
    appendHex32(out, static_cast<uint32_t>(packed.size()));
    out.append(packed.toHex());
    return out;
}

QString VXLOnlineLibraryProtocol::decodeString(const QByteArray& field)
{
    // Too short for a length, such as an empty column: this gives an empty text without a log
    // line.
    if (field.size() < 8)
        return QString();
    uint32_t head = 0;
    if (!hex32(field, 0, head))
        return undecodable("its length is no hexadecimal number");
    QByteArray bytes;
    // The head only tells the forms apart. For "000000024142", (12 - 8) / 2 = 2 pairs are read,
    // giving "AB".
    if (head != 0xffffffffu) {
        // Short form: the length is not needed; a last single digit is dropped.
        if (!hexBytes(field, 8, (field.size() - 8) / 2, bytes))
            return undecodable("a character is no pair of hexadecimal digits");
        return QString::fromLatin1(bytes);
    }
    uint32_t length = 0, packedLength = 0;
    if (field.size() < 24 || !hex32(field, 8, length) || !hex32(field, 16, packedLength))
        return undecodable("its sizes are missing or no hexadecimal numbers");
    // Checked before the output buffer is sized, so the length a reply claims cannot cause an
    // allocation beyond the limit.
    if (length > maxFieldBytes)
        return undecodable("its text is larger than 64 MiB");
    // Halving the available digits avoids doubling a 32-bit number, which could wrap. This check
    // is also what keeps hexBytes within the field.
    if (packedLength > (field.size() - 24) / 2)
        return undecodable("its data is shorter than it says");
    QByteArray packed;
    if (!hexBytes(field, 24, packedLength, packed))
        return undecodable("its data is no pairs of hexadecimal digits");
    // At least one byte, so that uncompress gets a real buffer for an empty text too; the
    // comparison of produced with length below still demands 0 bytes then.
    bytes.resize(length > 0 ? length : 1);
    long produced = bytes.size();
    if (PexaCompression::uncompress(packed.data(), packed.size(), bytes.data(), produced) != 0 ||
        produced != static_cast<long>(length))
        return undecodable("its compressed data is damaged or does not give the length it says");
    bytes.truncate(produced);
    return textOfBytes(bytes);
}

QString VXLOnlineLibraryProtocol::directoryPath(bool publicLibrary)
{
    return onePath(publicLibrary, "directorycomp.php");
}

QString VXLOnlineLibraryProtocol::installPath(bool publicLibrary, const VXLOnlineLibraryRow& row)
{
    return onePath(publicLibrary, row.compressed ? "installcomp.php?name=" : "install.php?name=") +
           QString::fromLatin1(encodeString(row.name));
}

QString VXLOnlineLibraryProtocol::sharePath(bool publicLibrary)
{
    return onePath(publicLibrary, "postcomp.php");
}

// The name is hexadecimal and needs no escaping, but the key is free text: a "&" or "=" in it
// would otherwise break up the query.
QString VXLOnlineLibraryProtocol::unsharePath(bool publicLibrary, const VXLOnlineLibraryRow& row,
                                              const QByteArray& key)
{
    return onePath(publicLibrary, row.compressed ? "unsharecomp.php?name=" : "unshare.php?name=") +
           QString::fromLatin1(encodeString(row.name)) + QLatin1String("&key=") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(key)));
}

// The order of the fields is the protocol. The separator's "|" cannot occur in hexadecimal or in
// YES and NO, so no content can imitate it; the last field, the module itself, has none after it.
QByteArray VXLOnlineLibraryProtocol::shareBody(const Upload& upload)
{
    const QByteArray separator = QByteArrayLiteral("|VXL|");
    QByteArray body;
    for (const QString* text : {&upload.onlineName, &upload.name, &upload.shortDescription, &upload.description,
                                &upload.version, &upload.author})
        body += encodeString(*text) + separator;
    body += (upload.overwrite ? QByteArrayLiteral("YES") : QByteArrayLiteral("NO")) + separator;
    body += encodeString(QString::fromUtf8(upload.moduleXML));
    return body;
}

// Both markers are searched from the beginning, so an end marker ahead of the start marker fails.
// Adjacent markers succeed with an empty inside: an empty directory, not a damaged one.
bool VXLOnlineLibraryProtocol::payload(const QByteArray& reply, QByteArray& inside)
{
    const qsizetype start = reply.indexOf(startMarker);
    const qsizetype end = reply.indexOf(endMarker);
    if (start < 0 || end < 0 || end < start + startMarker.size())
        return false;
    inside = reply.mid(start + startMarker.size(), end - start - startMarker.size());
    return true;
}

bool VXLOnlineLibraryProtocol::parseDirectory(const QByteArray& reply, std::vector<VXLOnlineLibraryRow>& rows)
{
    rows.clear();
    QByteArray inside;
    if (!payload(reply, inside))
        return false;
    qsizetype from = 0;
    // When no further marker is found, from moves past the end by the marker's length, which ends
    // the loop. Empty pieces, as before a leading marker, are skipped.
    while (from <= inside.size()) {
        qsizetype next = inside.indexOf(rowMarker, from);
        if (next < 0)
            next = inside.size();
        const QByteArray piece = inside.mid(from, next - from);
        from = next + rowMarker.size();
        if (piece.isEmpty())
            continue;
        VXLOnlineLibraryRow row;
        QString* texts[] = {&row.name, &row.author, &row.version, &row.shortDescription, &row.description};
        qsizetype columnFrom = 0;
        // Missing columns leave the row's defaults, and columns after the sixth are ignored.
        for (int column = 0; columnFrom <= piece.size() && column < 6; ++column) {
            qsizetype columnEnd = piece.indexOf(columnMarker, columnFrom);
            if (columnEnd < 0)
                columnEnd = piece.size();
            const QByteArray text = piece.mid(columnFrom, columnEnd - columnFrom);
            columnFrom = columnEnd + columnMarker.size();
            if (column < 5)
                *texts[column] = decodeString(text);
            else
                readDate(text, row);
        }
        // The name identifies a row in the install and unshare paths, so a row whose name is
        // missing or undecodable is dropped. Other undecodable fields merely stay empty.
        if (row.name.isEmpty())
            continue;
        // Makes installPath and unsharePath choose the "comp" scripts for rows from this
        // directory.
        row.compressed = true;
        rows.push_back(row);
    }
    return true;
}

// Needs a blank after the date: "2024-03-05 10:00:00" gives 2024, 3 and 5, while "2024-03-05"
// alone leaves the row's date as it was.
void VXLOnlineLibraryProtocol::readDate(const QByteArray& column, VXLOnlineLibraryRow& row)
{
    const qsizetype blank = column.indexOf(' ');
    if (blank < 0)
        return;
    const QList<QByteArray> parts = column.left(blank).split('-');
    if (parts.size() < 3)
        return;
    row.year = leadingNumber(parts[0]);
    row.month = leadingNumber(parts[1]);
    row.day = leadingNumber(parts[2]);
}

VXLOnlineLibraryProtocol::Result VXLOnlineLibraryProtocol::result(const QByteArray& reply)
{
    if (reply.contains("VXLRESULT_OK"))
        return Result::ok;
    if (reply.contains("VXLRESULT_CONFIRMREPLACE"))
        return Result::confirmReplace;
    // Must come before the plain NOPERMISSION test, whose text is contained in this one and would
    // match first.
    if (reply.contains("VXLRESULT_NOPERMISSIONUNSHARE"))
        return Result::noPermissionUnshare;
    if (reply.contains("VXLRESULT_NOPERMISSION"))
        return Result::noPermission;
    return Result::unknown;
}

QString VXLOnlineLibraryProtocol::safeModuleName(const QString& name)
{
    QString safe = name;
    for (QChar& unit : safe)
        if (unit.category() == QChar::Other_Control || unit == '/' || unit == '\\')
            unit = ' ';
    safe = safe.trimmed();
    // The longest run of whole characters whose UTF-8 fits, counted once
    // from the start, then trimmed again (a cut may end in blanks).
    qsizetype bytes = 0, cut = 0;
    while (cut < safe.size()) {
        const char16_t unit = safe[cut].unicode();
        // A surrogate pair is one character of 4 UTF-8 bytes in two units; taking both together
        // keeps the cut from splitting it.
        const bool pair = QChar::isHighSurrogate(unit) && cut + 1 < safe.size() && safe[cut + 1].isLowSurrogate();
        // A lone surrogate is written as "?".
        const int size = pair ? 4 : unit < 0x80 || QChar::isSurrogate(unit) ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + size > maxNameBytes)
            break;
        bytes += size;
        cut += pair ? 2 : 1;
    }
    if (cut < safe.size())
        safe = safe.left(cut).trimmed();
    // Stays true for an empty name as well, so "", "." and ".." all become "Untitled".
    bool dotsOnly = true;
    for (QChar unit : safe)
        dotsOnly = dotsOnly && unit == '.';
    return dotsOnly ? QStringLiteral("Untitled") : safe;
}

// A strict order, as sorting requires: equal rows give false both ways, and an unknown mode treats
// all rows as equal. Texts compare by character code, so "Zoo" sorts before "apple" and version
// "1.10" before "1.9".
bool VXLOnlineLibraryRow::lessThan(const VXLOnlineLibraryRow& other, int sortMode) const
{
    switch (sortMode) {
    case 0:
        return QString::compare(name, other.name, Qt::CaseSensitive) < 0;
    case 1:
        return QString::compare(author, other.author, Qt::CaseSensitive) < 0;
    case 2:
        return QString::compare(version, other.version, Qt::CaseSensitive) < 0;
    case 3:
        return QString::compare(shortDescription, other.shortDescription, Qt::CaseSensitive) < 0;
    case 4:
        if (year != other.year)
            return year < other.year;
        if (month != other.month)
            return month < other.month;
        return day < other.day;
    default:
        return false;
    }
}

// An empty filter text is contained in every field, so it matches every row. The date is not
// searched.
bool VXLOnlineLibraryRow::matches(const QString& text) const
{
    for (const QString* field : {&name, &author, &version, &shortDescription, &description})
        if (field->contains(text, Qt::CaseInsensitive))
            return true;
    return false;
}
