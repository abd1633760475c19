/*
 * Builds a scrolling palette of draggable cells, one per kind that VXLUIInstance lists. The
 * constructor asks the static helpers for each kind's picture, size and tip, and the two tables
 * behind them are searched from the top without regard to case. Pictures come from real control
 * views, built briefly from a palette description, rendered into an image and discarded. A kind
 * missing from the tables still gets a cell, with default size and its own name as tip.
 */
#include "VXLMEditorPalette.h"

#include <QGridLayout>
#include <QPainter>
#include <QWidget>

#include <memory>

#include "VXLCtrl.h"
#include "VXLCtrlFactory.h"
#include "VXLDragDropControlView.h"
#include "VXLModuleControl.h"
#include "VXLUIInstance.h"

namespace {

// The size a new control of a kind takes, near what the shipped modules
// give theirs: a kind, or the stem its family shares (no entry is the stem
// of another's kind).
struct KindSize {
    // Compared with the start of a kind's name, so one entry can serve a whole family.
    const char* prefix;
    int width, height;
};

const KindSize kindSizes[] = {
    {"slider", 96, 16},     {"vslider", 16, 64},    {"knob", 40, 40},       {"cknob", 40, 40},
    {"button", 60, 20},     {"mediabutton", 48, 36}, {"radio", 70, 12},     {"checkbox", 70, 12},
    {"colorpick", 48, 48},  {"colorsyspick", 40, 20}, {"ccolorpick", 48, 48}, {"graypick", 16, 48},
    {"pad", 48, 48},        {"caption", 80, 10},    {"numfield", 50, 16},   {"textfield", 96, 16},
    {"textcaption", 96, 16}, {"roundbox", 48, 32},  {"lineh", 96, 4},       {"linev", 4, 64},
    {"listbox", 96, 48},    {"drawview", 48, 48},
};

// Each kind's name in words, as the documentation names the kinds: the
// cell's tip.
struct KindName {
    // Compared with the full name, unlike the size table's prefix, so each colour variant needs
    // its own entry.
    const char* kind;
    const char* words;
};

const KindName kindNames[] = {
    {"slider", "Slider"},
    {"vslider", "Vertical slider"},
    {"knob", "Knob"},
    {"cknob", "Circular knob"},
    {"button", "Push button"},
    {"mediabutton", "Media button"},
    {"radio", "Radio button"},
    {"checkbox", "Check box"},
    {"colorpick", "Colour field picker"},
    {"colorsyspick", "System colour picker"},
    {"ccolorpick", "Colour wheel picker"},
    {"graypick", "Grey picker"},
    {"pad", "XY pad"},
    {"captionw", "Caption (white)"},
    {"captiong", "Caption (grey)"},
    {"captionb", "Caption (blue)"},
    {"numfield", "Number field"},
    {"textfield", "Text field"},
    {"textcaptionw", "Text caption (white)"},
    {"textcaptiong", "Text caption (grey)"},
    {"textcaptionb", "Text caption (blue)"},
    {"roundboxb1", "Rounded box 1"},
    {"roundboxb2", "Rounded box 2"},
    {"roundboxb3", "Rounded box 3"},
    {"roundboxb4", "Rounded box 4"},
    {"roundboxb5", "Rounded box 5"},
    {"linehb", "Horizontal line (black)"},
    {"linehg", "Horizontal line (grey)"},
    {"linevb", "Vertical line (black)"},
    {"linevg", "Vertical line (grey)"},
    {"listbox", "List box"},
    {"drawview", "Drawing area"},
};

constexpr int columns = 1;
// Wider than the widest entry of kindSizes (96), so the column keeps its width whichever kinds are
// listed.
constexpr int slotWidth = 100;

}  // namespace

VXLMEditorPalette::VXLMEditorPalette(QWidget* parent) : QScrollArea(parent)
{
    setObjectName("controlPalette");
    // Made without a parent; setWidget below hands it to the scroll area, and the cells belong to
    // it in turn. paletteCells only borrows them.
    auto* sheet = new QWidget();
    sheet->setObjectName("controlPaletteCells");
    auto* grid = new QGridLayout(sheet);
    grid->setSpacing(6);
    int at = 0;
    for (const QString& kind : VXLUIInstance::paletteKinds()) {
        auto* cell = new VXLDragDropControlView(picture(kind), kind, sheet);
        cell->setObjectName(kind);
        // The picture was drawn at this same cellSize, so image and cell agree.
        cell->setFixedSize(cellSize(kind));
        cell->setToolTip(kindName(kind));
        cell->setCursor(Qt::OpenHandCursor);
        // Fills row by row: with one column, the sixth cell (at = 5) goes to row 5, column 0; with
        // two it would go to row 2, column 1.
        grid->addWidget(cell, at / columns, at % columns, Qt::AlignCenter);
        paletteCells.push_back(cell);
        ++at;
    }
    for (int column = 0; column < columns; ++column)
        grid->setColumnMinimumWidth(column, slotWidth);
    // Comes after the grid is filled, because a sheet that isn't resizable takes its size from the
    // layout's hint at this point.
    setWidget(sheet);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the horizontal bar off, a narrower palette would cut cells off with no way to scroll to
    // them.
    setFixedWidth(sheet->sizeHint().width() + 24);
}

VXLDragDropControlView* VXLMEditorPalette::cell(const QString& kind) const
{
    for (VXLDragDropControlView* each : paletteCells)
        if (each->kind().compare(kind, Qt::CaseInsensitive) == 0)
            return each;
    return nullptr;
}

QString VXLMEditorPalette::kindName(const QString& kind)
{
    for (const KindName& entry : kindNames)
        if (kind.compare(QLatin1String(entry.kind), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(entry.words);
    return kind;
}

QSize VXLMEditorPalette::cellSize(const QString& kind)
{
    // The first matching prefix wins: "captionw" takes "caption" and gets 80 x 10, while
    // "textcaptionw" doesn't start with "caption" and goes on to "textcaption", 96 x 16. A new
    // short prefix placed early could capture other kinds.
    for (const KindSize& entry : kindSizes)
        if (kind.startsWith(QLatin1String(entry.prefix), Qt::CaseInsensitive))
            return QSize(entry.width, entry.height);
    return QSize(32, 32);
}

QColor VXLMEditorPalette::pictureBackground(const QString& kind)
{
    std::unique_ptr<VXLModuleControl> description(VXLUIInstance::newPaletteControl(kind));
    // A kind without a description counts as vxl_CtrlNone and so gets the black background.
    const int type = description != nullptr ? description->type : vxl_CtrlNone;
    const bool black = type == vxl_CtrlCaptionB || type == vxl_CtrlTextCaptionB || type == vxl_CtrlHLineB ||
                       type == vxl_CtrlVLineB;
    return black ? QColor(192, 192, 192) : QColor(Qt::black);
}

QImage VXLMEditorPalette::picture(const QString& kind)
{
    const QSize size = cellSize(kind);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(pictureBackground(kind));
    // Declared before the view, which is given its raw pointer, so that it is destroyed after the
    // view.
    std::unique_ptr<VXLModuleControl> description(VXLUIInstance::newPaletteControl(kind));
    // Without a description or a view the caller still gets a full-size image, holding just the
    // background.
    if (description == nullptr)
        return image;
    description->width = static_cast<float>(size.width());
    description->height = static_cast<float>(size.height());
    std::unique_ptr<VXLCtrl> view(
        VXLCtrlFactory::make(QRectF(QPointF(0, 0), QSizeF(size)), description.get(), nullptr));
    if (view == nullptr)
        return image;
    view->resize(size);
    QPainter painter(&image);
    // DrawChildren alone leaves out the window background, which would otherwise paint over the
    // fill made above.
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
