// What travels between the program and the online module library server:
// the field encoding of texts, the request paths, the share request's body,
// the directory and install replies and the result codes of share and
// unshare. No network here: VXLOnlineLibraryClient sends and receives.
//
// Encoded field (lower-case hex digits; upper case is read too):
// - short form, for a text of at most 1024 UTF-16 units all at most U+00FF:
//   the number of units as 8 hex digits, then each unit as 2 hex digits;
// - long form, for anything else: "FFFFFFFF", the byte length L and the
//   compressed length C (8 hex digits each), then the C bytes of the zlib
//   stream (level 6) of the text's UTF-8 bytes, 2 hex digits each. A long
//   field whose bytes are no UTF-8 (written by older clients) is read as
//   Latin-1.
// A field that does not decode (bad digits, sizes that do not agree with
// the data, L above maxFieldBytes, a damaged stream) decodes as the empty
// text with one log line.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// One entry of a library's directory.
struct VXLOnlineLibraryRow {
    QString name, author, version, shortDescription, description;
    int32_t day = 0, month = 0, year = 0;
    bool compressed = false;

    // The order of the given sort mode: 0 name, 1 author, 2 version, 3 short
    // description (case-sensitive), 4 date (year, month, day); under any
    // other mode no row is less than another.
    bool lessThan(const VXLOnlineLibraryRow& other, int sortMode) const;
    // Whether the name, author, version, short description or description
    // holds text, case ignored.
    bool matches(const QString& text) const;
};

class VXLOnlineLibraryProtocol {
public:
    // Longest text of the short form, in UTF-16 units.
    static constexpr int shortFormUnits = 1024;
    // Largest text a long field may carry, and largest reply read.
    static constexpr int64_t maxFieldBytes = 64ll << 20;

    static QByteArray encodeString(const QString& text);
    static QString decodeString(const QByteArray& field);

    // Script names: the library prefix is "" for the public library and
    // "ky3" for the private one.
    static QString prefix(bool publicLibrary) { return publicLibrary ? QString() : QStringLiteral("ky3"); }
    static QString directoryPath(bool publicLibrary);
    static QString installPath(bool publicLibrary, const VXLOnlineLibraryRow& row);
    static QString sharePath(bool publicLibrary);
    // key: the encoded online name, or the administrator key in
    // administrator mode (percent-encoded here, so that no character of it
    // changes the request).
    static QString unsharePath(bool publicLibrary, const VXLOnlineLibraryRow& row, const QByteArray& key);

    // The share request's body: the encoded online name, name, short
    // description, description, version and author, the overwrite word
    // ("YES" or "NO") and the encoded module (its XML property list), joined
    // by "|VXL|".
    struct Upload {
        QString onlineName, name, shortDescription, description, version, author;
        bool overwrite = false;
        QByteArray moduleXML;  // UTF-8
    };
    static QByteArray shareBody(const Upload& upload);

    // The text between the first "_VXL_START_" and the first "_VXL_END_";
    // false when either is missing or the end comes before the start.
    static bool payload(const QByteArray& reply, QByteArray& inside);

    // The rows of a directory reply; false (rows empty) when a marker is
    // missing. Pieces between "_VXL_ROW_" markers that are empty, and rows
    // without a name, are left out; every row starts empty and is marked
    // compressed.
    static bool parseDirectory(const QByteArray& reply, std::vector<VXLOnlineLibraryRow>& rows);
    // Reads "Y-M-D time" into the row's date; a column without a blank or
    // with fewer than three parts leaves it as it was.
    static void readDate(const QByteArray& column, VXLOnlineLibraryRow& row);

    // A library module's name made fit to name a file: control characters,
    // "/" and "\" become blanks, the ends are trimmed, a name of nothing but
    // dots is "Untitled", and the name is cut to maxNameBytes of UTF-8 on a
    // character boundary.
    static constexpr int maxNameBytes = 200;
    static QString safeModuleName(const QString& name);

    // What a share or unshare reply says, searched for in the whole reply in
    // this order.
    enum class Result { ok, confirmReplace, noPermissionUnshare, noPermission, unknown };
    static Result result(const QByteArray& reply);
};
