// The control palette of the module editor's layout page: one cell
// (VXLDragDropControlView) per palette kind of the panels' drop table, in
// that order, one to a row. A cell shows the kind's own control view drawn
// on a panel's black (light grey for the kinds drawn in black) at the size a
// dropped control of that kind takes (the drop reads the size from the
// cell), and dragging it onto the editor's panel makes a new control of the
// kind; its tip names the kind in words.
#pragma once

#include <QColor>
#include <QImage>
#include <QScrollArea>
#include <QSize>
#include <QString>

#include <vector>

class VXLDragDropControlView;

class VXLMEditorPalette : public QScrollArea {
    Q_OBJECT
public:
    explicit VXLMEditorPalette(QWidget* parent = nullptr);

    // The cells, in the palette's order; the cell of a kind, or null.
    const std::vector<VXLDragDropControlView*>& cells() const { return paletteCells; }
    VXLDragDropControlView* cell(const QString& kind) const;

    // The kind's name in words ("Drawing area" for "drawview"), the cell's
    // tip; the kind itself for a kind it does not know.
    static QString kindName(const QString& kind);
    // The size a new control of the kind takes (its cell's size).
    static QSize cellSize(const QString& kind);
    // The kind's control view, with the kind's new settings, drawn on its
    // pictureBackground at its cell's size.
    static QImage picture(const QString& kind);
    // A panel's black, or light grey under the kinds drawn in black.
    static QColor pictureBackground(const QString& kind);

private:
    std::vector<VXLDragDropControlView*> paletteCells;
};
