// vexalo-fontsheet OUTPUT.png: draws the module runtime's built-in bitmap
// font with DejaVu Sans: glyph g of the engine's default character order in
// the 9-row band g of a sheet 22 pixels wide, 8 rows high, white on
// transparent (the coverage in alpha, the colour white throughout). The build runs it into the bundle's Resources/font.png.
//
// vexalo-fontsheet --menu-icons PLAY.png STOP.png: draws the module menu's
// two 16 x 16 images, a green play triangle and a grey stop square.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PexaCanvasFont.h"

namespace {

constexpr int sheetWidth = 22;
constexpr int cellHeight = 8;
constexpr int pitch = 9;

// The character of an 8-bit code of the default order: the codes above 127
// are those of the Mac's Roman encoding.
char32_t characterOf(unsigned short code)
{
    switch (code) {
    case 0x88: return U'\u00E0';
    case 0x89: return U'\u00E2';
    case 0x8A: return U'\u00E4';
    case 0x8B: return U'\u00E3';
    case 0x8D: return U'\u00E7';
    case 0x8E: return U'\u00E9';
    case 0x8F: return U'\u00E8';
    case 0x90: return U'\u00EA';
    case 0x91: return U'\u00EB';
    case 0x94: return U'\u00EE';
    case 0x95: return U'\u00EF';
    case 0x99: return U'\u00F4';
    case 0x9A: return U'\u00F6';
    case 0x9B: return U'\u00F5';
    case 0x9D: return U'\u00F9';
    case 0x9E: return U'\u00FB';
    case 0x9F: return U'\u00FC';
    case 0xA1: return U'\u00B0';
    case 0xA4: return U'\u00A7';
    case 0xA9: return U'\u00A9';
    case 0xD8: return U'\u00FF';
    default: return code;
    }
}

// Written whole to a temporary file, then renamed over the old one.
bool saveWhole(const QImage& image, const char* path)
{
    const QString output = QString::fromLocal8Bit(path);
    const QString temporary = output + QStringLiteral(".tmp");
    if (!image.save(temporary, "PNG") || std::rename(temporary.toLocal8Bit().constData(), path) != 0) {
        std::fprintf(stderr, "vexalo-fontsheet: cannot write %s\n", path);
        return false;
    }
    return true;
}

int drawMenuIcons(const char* playPath, const char* stopPath)
{
    QImage play(16, 16, QImage::Format_ARGB32);
    play.fill(Qt::transparent);
    {
        QPainter painter(&play);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 170, 60));
        const QPointF triangle[3] = {{4, 2}, {14, 8}, {4, 14}};
        painter.drawPolygon(triangle, 3);
    }
    QImage stop(16, 16, QImage::Format_ARGB32);
    stop.fill(Qt::transparent);
    {
        QPainter painter(&stop);
        painter.fillRect(QRect(4, 4, 8, 8), QColor(110, 110, 110));
    }
    return saveWhole(play, playPath) && saveWhole(stop, stopPath) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool icons = argc == 4 && std::strcmp(argv[1], "--menu-icons") == 0;
    if (argc != 2 && !icons) {
        std::fprintf(stderr, "usage: vexalo-fontsheet OUTPUT.png | --menu-icons PLAY.png STOP.png\n");
        return 1;
    }
    // No display is needed to draw into an image.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    if (icons)
        return drawMenuIcons(argv[2], argv[3]);

    int glyphs = 0;
    while (PexaCanvasFont::default_order[glyphs] != 0)
        ++glyphs;
    // Drawn premultiplied, as Qt draws, and stored without: white ink whose
    // coverage is its alpha alone (painted straight into a plain ARGB image,
    // the soft edges would keep premultiplied colours, grey for white).
    QImage sheet(sheetWidth, glyphs * pitch, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(cellHeight);
    font.setHintingPreference(QFont::PreferFullHinting);
    QPainter painter(&sheet);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (int g = 0; g < glyphs; ++g) {
        const char32_t character = characterOf(PexaCanvasFont::default_order[g]);
        const QString text = QString::fromUcs4(&character, 1);
        painter.save();
        painter.setClipRect(0, g * pitch, sheetWidth, cellHeight);
        painter.drawText(QRect(1, g * pitch, sheetWidth - 1, cellHeight), Qt::AlignLeft | Qt::AlignBottom, text);
        painter.restore();
    }
    painter.end();
    return saveWhole(sheet.convertToFormat(QImage::Format_ARGB32), argv[1]) ? 0 : 1;
}
