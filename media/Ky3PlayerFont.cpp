/*
 * Turns face names, families and trait keywords into Qt fonts and draws text with them into a
 * canvas. Names are looked up in a list of installed faces built on first use, and traits are
 * judged by the font tables of the face Qt resolves to, not by what was requested. A trait change
 * is tried on a copy and kept only if the resolved face passes the check. Drawing measures the
 * text, shrinks the font until the text fits, paints a coverage image and combines that with the
 * colour. Measuring and painting share the 72 dpi setting and the text flags, so their sizes
 * agree.
 */
#include "Ky3PlayerFont.h"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "PexaCanvas.h"
#include "PexaStreamOperators.h"

namespace {

// 72 dots per inch: one point is one pixel.
constexpr int dotsPerMeter72 = 2835;
constexpr float defaultSize = 12.0f;

// A weight from which a face counts as bold, and one from which it is a
// poster (black) face.
constexpr int boldWeightClass = 600;
// A face of 900 passes both limits, so getTraits lists it as BOLD and as POSTER.
constexpr int posterWeightClass = 900;

QString toQString(const PexaUniString& text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.ustring), text.length);
}

PexaUniString toUniString(const QString& text)
{
    // Copies UTF-16 units, so a character outside the basic plane takes two of them.
    PexaUniString result;
    result.set_length(static_cast<int>(text.size()));
    for (int i = 0; i < result.length; ++i)
        result.ustring[i] = text.at(i).unicode();
    return result;
}

// An image of 72 dpi for measuring and drawing.
QImage image72(int width, int height)
{
    QImage image(width, height, QImage::Format_Alpha8);
    image.setDotsPerMeterX(dotsPerMeter72);
    image.setDotsPerMeterY(dotsPerMeter72);
    return image;
}

// Reads past the end give 0, so a missing table looks like one with no entries. The bytes 0x02
// 0xBC give 700.
uint16_t bigEndian16(const QByteArray& table, qsizetype offset)
{
    if (offset < 0 || offset + 2 > table.size())
        return 0;
    return static_cast<uint16_t>((uint8_t(table[offset]) << 8) | uint8_t(table[offset + 1]));
}

// A name of a face's "name" table (4 the full name, 6 the PostScript name),
// in English where the table has several; empty when the face has none.
QString sfntName(const QRawFont& raw, uint16_t nameId)
{
    const QByteArray table = raw.fontTable("name");
    const uint16_t count = bigEndian16(table, 2);
    const uint16_t stringsAt = bigEndian16(table, 4);
    QString found;
    int foundRank = 0;
    for (uint16_t i = 0; i < count; ++i) {
        // The records follow a 6-byte header and take 12 bytes each, so record 2 starts at byte
        // 30.
        const qsizetype record = 6 + qsizetype(i) * 12;
        if (record + 12 > table.size())
            break;
        if (bigEndian16(table, record + 6) != nameId)
            continue;
        const uint16_t platform = bigEndian16(table, record);
        const uint16_t language = bigEndian16(table, record + 4);
        const qsizetype length = bigEndian16(table, record + 8);
        // String offsets count from the start of the string storage, not of the table. The sum is
        // made in qsizetype, as two 16-bit values can exceed 16 bits.
        const qsizetype at = qsizetype(stringsAt) + bigEndian16(table, record + 10);
        if (at + length > table.size())
            continue;
        // Windows English first, then Unicode, then Macintosh Roman.
        const int rank = platform == 3 ? (language == 0x409 ? 4 : 3) : platform == 0 ? 2 : platform == 1 ? 1 : 0;
        // The first of several names of equal rank stays. Other platforms have rank 0 and are
        // passed over, since foundRank starts at 0.
        if (rank <= foundRank)
            continue;
        QString text;
        // Platform 1 strings are read as one byte per character, the others as two-byte units; an
        // odd last byte is dropped.
        if (platform == 1) {
            text = QString::fromLatin1(table.constData() + at, length);
        } else {
            for (qsizetype k = 0; k + 1 < length; k += 2)
                text.append(QChar(bigEndian16(table, at + k)));
        }
        // An empty string does not raise foundRank, so a later record of lower rank can still
        // supply the name.
        if (!text.isEmpty()) {
            found = text;
            foundRank = rank;
        }
    }
    return found;
}

// What a face is, read from its tables (Qt's own figures where a table is
// missing).
struct FaceTraits {
    int weightClass = 400;
    // Runs from 1 to 9 with 5 as normal; it stays 5 when the OS/2 table is missing, so such a face
    // counts as neither condensed nor expanded.
    int widthClass = 5;
    bool italic = false;
    bool fixedPitch = false;
};

FaceTraits faceTraits(const QFont& font)
{
    FaceTraits traits;
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.fontTable("OS/2");
    const QFontInfo info(font);
    // The last field read here, the selection flags, ends at byte 64; a shorter table is not used
    // at all.
    if (os2.size() >= 64) {
        traits.weightClass = bigEndian16(os2, 4);
        traits.widthClass = bigEndian16(os2, 6);
        const uint16_t selection = bigEndian16(os2, 62);
        // Bit 0 marks an italic face and bit 9 an oblique one; both count as italic.
        traits.italic = (selection & 0x0201) != 0;
    } else {
        traits.weightClass = raw.isValid() ? raw.weight() : info.weight();
        traits.italic = (raw.isValid() ? raw.style() : info.style()) != QFont::StyleNormal;
    }
    const QByteArray post = raw.fontTable("post");
    // The fixed-pitch field has 32 bits; or-ing its two halves tells whether it is anything but 0.
    traits.fixedPitch = post.size() >= 16 ? (bigEndian16(post, 12) | bigEndian16(post, 14)) != 0 : info.fixedPitch();
    return traits;
}

// One installed face and the names it answers to.
struct Face {
    QString family;
    QString style;
    QString postScriptName;
    QString fullName;
};

QString postScriptNameOf(const QRawFont& raw, const QString& family, const QString& style)
{
    QString name = sfntName(raw, 6);
    // Without a name in the table, family "Demo Sans" and style "Bold Italic" give
    // "DemoSans-BoldItalic". The installed list and getName both come through here and so follow
    // the same rule.
    if (name.isEmpty())
        name = QString(family + QLatin1Char('-') + style).remove(QLatin1Char(' '));
    return name;
}

// The installed faces, listed once.
const std::vector<Face>& installedFaces()
{
    static std::mutex listing;
    static std::vector<Face> faces;
    static bool listed = false;
    // Held during the whole listing, so a second caller waits for the full list. Afterwards the
    // list no longer changes, which keeps the pointers returned by findFace valid; fonts installed
    // later do not appear in it.
    std::lock_guard<std::mutex> hold(listing);
    if (!listed) {
        listed = true;
        for (const QString& family : QFontDatabase::families()) {
            for (const QString& style : QFontDatabase::styles(family)) {
                const QRawFont raw = QRawFont::fromFont(QFontDatabase::font(family, style, defaultSize));
                QString fullName = sfntName(raw, 4);
                if (fullName.isEmpty())
                    fullName = family + QLatin1Char(' ') + style;
                faces.push_back(Face{family, style, postScriptNameOf(raw, family, style), fullName});
            }
        }
    }
    return faces;
}

// The face a name stands for: its PostScript name, its full name or
// "Family-Style"; null when none.
const Face* findFace(const QString& name)
{
    const std::vector<Face>& faces = installedFaces();
    // A separate first pass lets a PostScript name win over a full name that stands earlier in the
    // list. The comparisons are case-sensitive.
    for (const Face& face : faces)
        if (face.postScriptName == name)
            return &face;
    for (const Face& face : faces)
        if (face.fullName == name || face.family + QLatin1Char('-') + face.style == name)
            return &face;
    return nullptr;
}

// The font of a face at a size, its weight, style and stretch explicit (no
// style name), so that later trait and family changes match by them.
QFont faceFont(const QString& family, const QString& style, float size)
{
    // The size 12 serves only to reach the face and read its traits; the caller's size is set
    // below.
    QFont face = QFontDatabase::font(family, style, 12);
    const FaceTraits traits = faceTraits(face);
    QFont font(family);
    font.setPointSizeF(size);
    // Qt takes weights from 1 to 1000, while the table may hold any 16-bit value.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(traits.weightClass, 1, 1000)));
    font.setStyle(face.style());
    // The stretch of the OpenType width classes 1 to 9.
    static const int stretches[] = {50, 62, 75, 87, 100, 112, 125, 150, 200};
    // Width class 3 picks entry 2, a stretch of 75. The clamp keeps the index within the nine
    // entries.
    font.setStretch(stretches[std::clamp(traits.widthClass, 1, 9) - 1]);
    return font;
}

QFont defaultFont(float size)
{
    QFont request(QStringLiteral("sans-serif"));
    request.setPointSizeF(size);
    // Asks Qt which family really stands behind the generic name, so that the font carries a
    // concrete family.
    QFont font(QFontInfo(request).family());
    font.setPointSizeF(size);
    return font;
}

// The stretch of a width keyword.
int stretchOf(uint32_t mask)
{
    // NARROW, CONDENSED and COMPRESSED ask for ever narrower stretches: 87, 75 and 62 percent.
    // convertTrait calls this for width keywords only, so the default case is EXPANDED with 125.
    switch (mask) {
    case Ky3PlayerFont::traitNarrow:
        return QFont::SemiCondensed;
    case Ky3PlayerFont::traitCondensed:
        return QFont::Condensed;
    case Ky3PlayerFont::traitCompressed:
        return QFont::ExtraCondensed;
    default:
        return QFont::Expanded;
    }
}

// The paragraph text as drawn: trailing line feeds dropped while more than
// one unit is left.
QString paragraphText(const PexaUniString& text)
{
    int length = text.length;
    // "A" with two line feeds becomes "A", while two line feeds alone become one. Empty text stays
    // empty.
    while (length > 1 && text.ustring[length - 1] == 10)
        --length;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.ustring), length);
}

// Passed both to the metrics and to drawText, so that tabs take the same room when measured and
// when drawn.
constexpr int measureFlags = Qt::TextExpandTabs;

// The text's size in points, at least 1 x 1.
QSizeF measure(const QFont& font, const QString& text)
{
    // Nothing is painted here; the image only lends its resolution to the metrics.
    QImage device = image72(1, 1);
    const QFontMetricsF metrics(font, &device);
    QSizeF size = metrics.size(measureFlags, text);
    // Written as a negation so that a NaN is replaced too. The minimum of 1 gives empty text a
    // drawable size and keeps the division in shrinkToFit away from 0.
    if (!(size.width() > 0.0))
        size.setWidth(1.0);
    if (!(size.height() > 0.0))
        size.setHeight(1.0);
    return size;
}

bool fits(const QSizeF& size)
{
    return size.width() <= Ky3PlayerFont::maximumTextSide && size.height() <= Ky3PlayerFont::maximumTextSide;
}

// The next size of the shrinking: one point less above 1, else nine tenths.
double nextSmaller(double size)
{
    // From 3 the sizes run 2, 1, 0.9, 0.81. One is subtracted only above 1, so the result stays
    // positive.
    return size > 1.0 ? size - 1.0 : size * 0.9;
}

// Shrinks font until text fits 2048 x 2048 points, reaching the first size
// of the sequence size, size - 1, ... (above 1), then times 0.9, that fits.
// Sizes that surely do not fit (well above the proportional estimate) are
// skipped in one jump. Returns the size of the text, or an empty size when
// no size makes it fit.
QSizeF shrinkToFit(QFont& font, const QString& text)
{
    QSizeF size = measure(font, text);
    double points = font.pointSizeF();
    int jumps = 0;
    for (int steps = 0; !fits(size); ++steps) {
        // Bounds the loop for text that does not get small enough. The default QSizeF is -1 by -1,
        // which stringToCanvas recognises as nothing to draw.
        if (steps > 4000 || points < 1e-3)
            return QSizeF();
        // Text grows roughly in proportion to the point size, so the longer side tells about which
        // size would fit.
        const double scale = Ky3PlayerFont::maximumTextSide / std::max(size.width(), size.height());
        const double estimate = points * scale;
        // A jump pays only when the estimate is more than a tenth below the current size; closer
        // than that, single steps find the first size that fits.
        if (jumps < 8 && estimate < points * 0.9) {
            ++jumps;
            // Step in whole points down to a few points above the estimate,
            // then in tenths.
            if (points > 1.0) {
                // At 100 points with a longest side of 8192 the estimate is 25, so the jump is 75
                // - 2 = 73 steps, down to 27. Whole steps keep to the sequence, and the margin of
                // two leaves the last sizes to be measured one by one.
                const double wholeSteps = std::floor(points - std::max(estimate, 1.0)) - 2.0;
                if (wholeSteps >= 1.0)
                    points -= wholeSteps;
            }
            if (points <= 1.0 && estimate < points) {
                // Counts how many factors of 0.9 lead down to the estimate, less two. From 1 point
                // with an estimate of 0.5 that is 6 - 2 = 4 factors, giving 0.6561.
                const double tenths = std::floor(std::log(estimate / points) / std::log(0.9)) - 2.0;
                for (int i = 0; i < static_cast<int>(tenths); ++i)
                    points *= 0.9;
            }
            // If the margin left no room for a jump, points is unchanged and the single step below
            // makes the progress.
            if (points < font.pointSizeF()) {
                font.setPointSizeF(points);
                size = measure(font, text);
                continue;
            }
        }
        points = nextSmaller(points);
        font.setPointSizeF(points);
        size = measure(font, text);
    }
    return size;
}

Qt::Alignment alignmentFlags(ky3_TextAlignement alignment)
{
    // AlignAbsolute keeps left and right from being swapped in right-to-left text. The default,
    // AlignLeading, does follow the text direction.
    switch (alignment) {
    case ky3_TextAlignLeft:
        return Qt::AlignLeft | Qt::AlignAbsolute;
    case ky3_TextAlignRight:
        return Qt::AlignRight | Qt::AlignAbsolute;
    case ky3_TextAlignCenter:
        return Qt::AlignHCenter;
    case ky3_TextAlignJustified:
        return Qt::AlignJustify;
    default:
        return Qt::AlignLeading;
    }
}

uint32_t channelByte(float value)
{
    // Truncates: 0.5 becomes 127 and 1.0 becomes 255.
    return static_cast<uint32_t>(255.0f * std::clamp(value, 0.0f, 1.0f));
}

float clampComponent(float value)
{
    // NaN would pass through the clamp, so non-finite values, which may also come from a stream,
    // become 0 first.
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------- traits

const std::vector<std::string>& Ky3PlayerFont::traitKeywords()
{
    static const std::vector<std::string> keywords = {"BOLD",   "COMPRESSED", "CONDENSED",  "EXPANDED",
                                                      "FIXED_PITCH", "ITALIC", "NARROW",    "POSTER",
                                                      "SMALL_CAPS",  "UNBOLD", "UNITALIC"};
    return keywords;
}

uint32_t Ky3PlayerFont::traitMask(const std::string& keyword)
{
    // Paired with traitKeywords by position: "ITALIC" is entry 5 in both. A keyword added or moved
    // there needs the same change here.
    static const uint32_t masks[] = {traitBold,   traitCompressed, traitCondensed, traitExpanded,
                                     traitFixedPitch, traitItalic, traitNarrow,    traitPoster,
                                     traitSmallCaps,  traitUnbold, traitUnitalic};
    const std::vector<std::string>& keywords = traitKeywords();
    for (size_t i = 0; i < keywords.size(); ++i)
        if (keywords[i] == keyword)
            return masks[i];
    // The match is exact, case included; an unknown keyword gives 0.
    return 0;
}

// ---------------------------------------------------------------- font

Ky3PlayerFont::Ky3PlayerFont()
    : font(std::make_unique<QFont>(defaultFont(defaultSize)))
{
}

Ky3PlayerFont::~Ky3PlayerFont() = default;

void Ky3PlayerFont::setName(const PexaUniString& name)
{
    // Read first, because the whole font is replaced below. The size survives, but earlier trait
    // changes do not; an unknown name selects the default font.
    const float size = getSize();
    if (const Face* face = findFace(toQString(name)))
        *font = faceFont(face->family, face->style, size);
    else
        *font = defaultFont(size);
}

PexaUniString Ky3PlayerFont::getName()
{
    // Names the face Qt resolves to, so the result can differ from the name given to setName, for
    // instance after a trait was added.
    const QRawFont raw = QRawFont::fromFont(*font);
    const QFontInfo info(*font);
    return toUniString(postScriptNameOf(raw, info.family(), info.styleName()));
}

void Ky3PlayerFont::setFamilyName(const PexaUniString& family)
{
    const QString wanted = toQString(family);
    QString found;
    // An exact match ends the search; otherwise the first family that differs only in case is
    // taken. With no match the font stays as it is.
    for (const QString& name : QFontDatabase::families()) {
        if (name == wanted) {
            found = name;
            break;
        }
        if (found.isEmpty() && name.compare(wanted, Qt::CaseInsensitive) == 0)
            found = name;
    }
    if (found.isEmpty())
        return;
    QFont changed(*font);
    // A style name left in place could override the weight, style and stretch, which are meant to
    // pick the nearest face of the new family.
    changed.setStyleName(QString());
    changed.setFamily(found);
    *font = changed;
}

PexaUniString Ky3PlayerFont::getFamilyName()
{
    const QRawFont raw = QRawFont::fromFont(*font);
    return toUniString(raw.isValid() ? raw.familyName() : QFontInfo(*font).family());
}

void Ky3PlayerFont::setSize(float size)
{
    // Other values are ignored and the previous size stays.
    if (std::isfinite(size) && size > 0.0f)
        font->setPointSizeF(size);
}

float Ky3PlayerFont::getSize()
{
    return static_cast<float>(font->pointSizeF());
}

void Ky3PlayerFont::setColor(float red, float green, float blue, float alpha)
{
    color[0] = clampComponent(red);
    color[1] = clampComponent(green);
    color[2] = clampComponent(blue);
    color[3] = clampComponent(alpha);
}

void Ky3PlayerFont::getColor(float out[4])
{
    std::copy(color, color + 4, out);
}

namespace {

// The font with the trait added or removed, and whether the face it
// resolves to has what was asked (a trait Qt would only imitate counts as
// missing).
bool convertTrait(QFont& font, uint32_t mask, bool add)
{
    // All changes go to this copy. Font is assigned only on success, so a refused trait leaves it
    // untouched.
    QFont changed(font);
    changed.setStyleName(QString());
    const FaceTraits now = faceTraits(font);
    bool wantBold = now.weightClass >= boldWeightClass;
    bool checkWeight = false, checkStyle = false, checkWidth = false, checkPitch = false;
    bool wantItalic = now.italic;
    int wantWidth = 0;  // -1 narrower, 0 normal, 1 wider
    switch (mask) {
    case Ky3PlayerFont::traitBold:
    case Ky3PlayerFont::traitPoster:
        if (add) {
            changed.setWeight(mask == Ky3PlayerFont::traitBold ? QFont::Bold : QFont::Black);
            wantBold = true;
        } else {
            // Only a trait the face has can be removed: at weight 700 BOLD can go, but POSTER is
            // refused. Either removal asks for normal weight, and the resolved face must then be
            // below 600.
            const int limit = mask == Ky3PlayerFont::traitBold ? boldWeightClass : posterWeightClass;
            if (now.weightClass < limit)
                return false;
            changed.setWeight(QFont::Normal);
            wantBold = false;
        }
        checkWeight = true;
        break;
    case Ky3PlayerFont::traitUnbold:
        // UNBOLD, like UNITALIC, can only be added; removing it changes nothing.
        if (!add)
            return false;
        changed.setWeight(QFont::Normal);
        wantBold = false;
        checkWeight = true;
        break;
    case Ky3PlayerFont::traitItalic:
        changed.setStyle(add ? QFont::StyleItalic : QFont::StyleNormal);
        wantItalic = add;
        checkStyle = true;
        break;
    case Ky3PlayerFont::traitUnitalic:
        if (!add)
            return false;
        changed.setStyle(QFont::StyleNormal);
        wantItalic = false;
        checkStyle = true;
        break;
    case Ky3PlayerFont::traitNarrow:
    case Ky3PlayerFont::traitCondensed:
    case Ky3PlayerFont::traitCompressed:
    case Ky3PlayerFont::traitExpanded:
        if (add) {
            changed.setStretch(stretchOf(mask));
            wantWidth = mask == Ky3PlayerFont::traitExpanded ? 1 : -1;
        } else {
            // The keyword must lie on the side the face deviates to: at class 3 removing EXPANDED
            // is refused, while any of the three narrow keywords works. wantWidth stays 0, so the
            // new face must have class 5.
            const bool wider = now.widthClass > 5;
            if (now.widthClass == 5 || wider != (mask == Ky3PlayerFont::traitExpanded))
                return false;
            changed.setStretch(QFont::Unstretched);
        }
        checkWidth = true;
        break;
    case Ky3PlayerFont::traitFixedPitch:
        changed.setFixedPitch(add);
        changed.setStyleHint(add ? QFont::Monospace : QFont::AnyStyle);
        checkPitch = true;
        break;
    // Qt produces small capitals while laying out the text, whatever the face, so there is no
    // table to check.
    case Ky3PlayerFont::traitSmallCaps:
        changed.setCapitalization(add ? QFont::SmallCaps : QFont::MixedCase);
        font = changed;
        return true;
    default:
        return false;
    }
    // Reads the tables of the face actually found. If a family has no italic face, Qt may slant
    // the upright one, but its tables still say upright and the change is refused.
    const FaceTraits resolved = faceTraits(changed);
    if (checkWeight && (resolved.weightClass >= boldWeightClass) != wantBold)
        return false;
    // A family whose heaviest face is 700 passes the bold test above, yet cannot supply POSTER.
    if (checkWeight && mask == Ky3PlayerFont::traitPoster && add && resolved.weightClass < posterWeightClass)
        return false;
    if (checkStyle && resolved.italic != wantItalic)
        return false;
    if (checkWidth && (resolved.widthClass < 5 ? -1 : resolved.widthClass > 5 ? 1 : 0) != wantWidth)
        return false;
    if (checkPitch && resolved.fixedPitch != add)
        return false;
    font = changed;
    return true;
}

}  // namespace

void Ky3PlayerFont::addTrait(const std::string& keyword)
{
    // The result is dropped: a trait the family cannot supply leaves the font as it was.
    convertTrait(*font, traitMask(keyword), true);
}

void Ky3PlayerFont::removeTrait(const std::string& keyword)
{
    convertTrait(*font, traitMask(keyword), false);
}

std::vector<std::string> Ky3PlayerFont::getTraits()
{
    const FaceTraits traits = faceTraits(*font);
    std::vector<std::string> result;
    for (const std::string& keyword : traitKeywords()) {
        bool has = false;
        switch (traitMask(keyword)) {
        case traitBold:
            has = traits.weightClass >= boldWeightClass;
            break;
        case traitCondensed:
            has = traits.widthClass < 5;
            break;
        case traitExpanded:
            has = traits.widthClass > 5;
            break;
        case traitFixedPitch:
            has = traits.fixedPitch;
            break;
        case traitItalic:
            has = traits.italic;
            break;
        case traitPoster:
            has = traits.weightClass >= posterWeightClass;
            break;
        case traitSmallCaps:
            has = font->capitalization() == QFont::SmallCaps;
            break;
        // NARROW, COMPRESSED, UNBOLD and UNITALIC are not reported. A face below width class 5 is
        // listed as CONDENSED whichever keyword made it narrow, and write_class stores it that
        // way.
        default:
            break;
        }
        if (has)
            result.push_back(keyword);
    }
    return result;
}

void Ky3PlayerFont::setOSFont(const QFont& newFont)
{
    *font = newFont;
}

const QFont& Ky3PlayerFont::osFont() const
{
    return *font;
}

void Ky3PlayerFont::copyTo(Ky3PlayerFontBase* target)
{
    // The cast is unchecked, so target must be a Ky3PlayerFont or null. The QFont is copied into
    // the target's own object, and the two fonts stay independent.
    auto* other = static_cast<Ky3PlayerFont*>(target);
    if (other == nullptr || other == this)
        return;
    *other->font = *font;
    std::copy(color, color + 4, other->color);
}

// ---------------------------------------------------------------- records

void Ky3PlayerFont::write_class(PexaStreamOperators& stream)
{
    const std::vector<std::string> traits = getTraits();
    // Alpha comes before red, green and blue. read_class takes the fields in this same order, so
    // both must change together.
    stream << int32_t(0) << getName() << getFamilyName() << getSize() << color[3] << color[0] << color[1]
           << color[2] << static_cast<int32_t>(traits.size());
    for (const std::string& trait : traits)
        stream << PexaUniString(trait);
}

void Ky3PlayerFont::read_class(PexaStreamOperators& stream)
{
    int32_t version = 0, count = 0;
    PexaUniString name, family;
    float size = 0.0f, red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
    stream >> version >> name >> family >> size >> alpha >> red >> green >> blue >> count;
    // Each keyword takes at least its 4-byte unit count.
    stream.check_count(count, 4);
    std::vector<std::string> traits;
    for (int32_t i = 0; i < count; ++i) {
        PexaUniString trait;
        stream >> trait;
        std::string keyword;
        // Units outside ASCII become '?', so a keyword containing one matches nothing in
        // traitMask.
        for (int k = 0; k < trait.length; ++k)
            keyword += trait.ustring[k] < 0x80 ? static_cast<char>(trait.ustring[k]) : '?';
        traits.push_back(keyword);
    }
    // The order matters: setName replaces the whole font, so family, size and traits must follow
    // it. If the named face is not installed, the default font is moved to the stored family where
    // that exists, and the traits then bring back weight and slant as far as they can.
    setName(name);
    setFamilyName(family);
    setSize(size);
    setColor(red, green, blue, alpha);
    for (const std::string& trait : traits)
        addTrait(trait);
}

// ---------------------------------------------------------------- drawing

void Ky3PlayerFont::stringPixFrame(const PexaUniString& text, float& width, float& height)
{
    // Measures at the font's own size, without the shrinking done by stringToCanvas, so a side may
    // exceed the limit that applies there.
    const QSizeF size = measure(*font, paragraphText(text));
    width = static_cast<float>(size.width());
    height = static_cast<float>(size.height());
}

void Ky3PlayerFont::stringToCanvas(const PexaUniString& text, PexaCanvas* canvas, bool antialias,
                                   ky3_TextAlignement alignment)
{
    if (canvas == nullptr)
        return;
    const QString paragraph = paragraphText(text);
    // Shrinking and the antialiasing choice affect this copy only; the font keeps its size. The
    // strategy is set before measuring, so that the measured glyphs are the ones drawn.
    QFont drawn(*font);
    if (!antialias)
        drawn.setStyleStrategy(QFont::NoAntialias);
    const QSizeF size = shrinkToFit(drawn, paragraph);
    // Rounded up so that a fractional last column or row is not cut: 10.2 gives 11 pixels.
    const int width = static_cast<int>(std::ceil(size.width()));
    const int height = static_cast<int>(std::ceil(size.height()));
    if (width <= 0 || height <= 0) {
        canvas->purge();
        return;
    }
    QImage coverage = image72(width, height);
    if (coverage.isNull()) {
        canvas->purge();
        return;
    }
    // A new QImage has undefined contents, and the painter touches only the glyphs.
    coverage.fill(0);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::TextAntialiasing, antialias);
        painter.setRenderHint(QPainter::Antialiasing, antialias);
        painter.setLayoutDirection(paragraph.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        painter.setFont(drawn);
        // With an opaque pen the image receives plain coverage; the colour and its alpha are
        // applied in the pixel loop.
        painter.setPen(QColor(0, 0, 0, 255));
        painter.drawText(QRectF(0.0, 0.0, width, height), int(alignmentFlags(alignment)) | measureFlags, paragraph);
    }
    canvas->create(width, height, nullptr, 1);
    // If the canvas did not get the requested size, the loops below would write outside its
    // pixels.
    if (canvas->width != width || canvas->height != height)
        return;
    const uint32_t alpha255 = channelByte(color[3]);
    const uint32_t red = channelByte(color[0]), green = channelByte(color[1]), blue = channelByte(color[2]);
    const bool argb = canvas->is_argb();
    canvas->lock(2);
    if (canvas->pixels != nullptr) {
        for (int y = 0; y < height; ++y) {
            const uchar* source = coverage.constScanLine(y);
            // Rows are row_pixels apart, which need not equal the width.
            uint32_t* row = canvas->pixels + static_cast<size_t>(y) * canvas->row_pixels;
            for (int x = 0; x < width; ++x) {
                // Adding 127 rounds to the nearest value: coverage 128 with alpha 127 gives (16256
                // + 127) / 255 = 64.
                const uint32_t alpha = (source[x] * alpha255 + 127) / 255;
                // The colour is not multiplied by alpha, so edge pixels keep the full colour.
                // Fully covered opaque red is 0xFFFF0000 in the first layout and 0xFF0000FF in the
                // second.
                row[x] = argb ? (alpha << 24) | (red << 16) | (green << 8) | blue
                              : (red << 24) | (green << 16) | (blue << 8) | alpha;
            }
        }
    }
    canvas->unlock();
}

// ---------------------------------------------------------------- manager

void Ky3PlayerFontManager::init() {}

void Ky3PlayerFontManager::cleanup() {}

std::vector<std::string> Ky3PlayerFontManager::getAvailableFonts()
{
    std::vector<std::string> names;
    // These are the names setName looks for first, so a returned name can be passed straight to
    // it.
    for (const Face& face : installedFaces())
        names.push_back(face.postScriptName.toStdString());
    return names;
}
