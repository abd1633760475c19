// The clip editor of the multi-output window: mapping and zoom, the hit
// tests that choose the drag mode, moves with Shift, resizes that keep the
// ratio, snapping, panning, arrow keys, and its drawing read back from
// QWidget::grab().
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <memory>
#include <vector>

#include "VXLMultiProjClipView.h"
#include "VXLMultiProjSetup.h"
#include "VXLMultiProjValues.h"
#include "VexaloUserDefaults.h"

using namespace VXLMultiProjValues;

namespace {

class SilentScripts : public VXLMultiProjScripts {
public:
    VexaloPlist getMultiPanelDict() override { return nullptr; }
    void screenClipUpdate(plist_t) override {}
};

class ClipView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        defaults.setPath(folder.filePath(QStringLiteral("UserDefaults.plist")).toStdString());
        setup = std::make_unique<VXLMultiProjSetup>(&scripts);
        view = setup->clipView();
        // Out of the window's layout, at a size of the test's own.
        view->setParent(nullptr);
        view->setMinimumSize(0, 0);
        view->resize(400, 300);
        // Clip 1 at (-100, -50) 80 x 60, clip 2 at (20, -50) 60 x 45, both
        // free of ratio; clip 1 current. At 100 % the composition centre is
        // the view's (200, 150), so clip 1 covers (100, 100) to (180, 160).
        place(0, -100, -50, 80, 60);
        setup->addClip();
        place(1, 20, -50, 60, 45);
        setup->selectClip(0);
        setFree();
    }
    void TearDown() override
    {
        delete view;
        setup.reset();
        defaults.setPath(savedPath);
    }
    void place(int index, double x, double y, double w, double h)
    {
        plist_t clip = setup->clipDict(index);
        setReal(clip, "X", x);
        setReal(clip, "Y", y);
        setReal(clip, "WIDTH", w);
        setReal(clip, "HEIGHT", h);
        plist_dict_set_item(clip, "RATIO", plist_new_string("Free"));
        setup->dictToUI();
    }
    void setFree()
    {
        setup->clipRatio->setCurrentIndex(5);
        setup->updateClipRatio();
    }
    // A mouse event at a point of the view's y-up coordinates.
    void mouse(QEvent::Type type, QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF local(p.x(), view->height() - p.y());
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, view->mapToGlobal(local), Qt::LeftButton, buttons, modifiers);
        QApplication::sendEvent(view, &event);
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, from, modifiers);
        mouse(QEvent::MouseMove, to, modifiers);
        mouse(QEvent::MouseButtonRelease, to, modifiers);
    }
    void key(int code)
    {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    double value(int index, const char* key) { return number(setup->clipDict(index), key, -9999); }

    QTemporaryDir folder;
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    const std::string savedPath = VexaloUserDefaults::standardUserDefaults().path();
    SilentScripts scripts;
    std::unique_ptr<VXLMultiProjSetup> setup;
    VXLMultiProjClipView* view = nullptr;
};

// The composition maps around the view's centre, moved by the pan and
// scaled by the zoom tags; the handles stay 10 points.
TEST_F(ClipView, MappingAndZoom)
{
    EXPECT_EQ(view->dragMode, 6);
    EXPECT_EQ(view->clipRect(setup->clipDict(0), false), QRectF(100, 100, 80, 60));
    struct Zoom {
        int tag;
        QRectF rect;
    };
    const Zoom zooms[] = {{0, QRectF(175, 137.5, 20, 15)},
                          {1, QRectF(150, 125, 40, 30)},
                          {3, QRectF(50, 75, 120, 90)},
                          {4, QRectF(0, 50, 160, 120)},
                          {2, QRectF(100, 100, 80, 60)}};
    for (const Zoom& z : zooms) {
        view->viewPercent->setCurrentIndex(z.tag);
        view->viewScaleChanged();
        EXPECT_EQ(view->clipRect(setup->clipDict(0), false), z.rect) << z.tag;
    }
    view->viewDeltaX = 7;
    view->viewDeltaY = -3;
    EXPECT_EQ(view->centre(), QPointF(207, 147));
    view->recenter();
    EXPECT_EQ(view->centre(), QPointF(200, 150));

    // The snapped rectangle while a drag holds one.
    setReal(setup->clipDict(0), "TX", 0);
    setReal(setup->clipDict(0), "TY", 0);
    setReal(setup->clipDict(0), "TW", 10);
    setReal(setup->clipDict(0), "TH", 20);
    EXPECT_EQ(view->clipRect(setup->clipDict(0), true), QRectF(200, 150, 10, 20));
    EXPECT_EQ(view->clipRect(setup->clipDict(0), false), QRectF(100, 100, 80, 60));
}

// Presses choose the drag mode by the current clip's half-open handles;
// a press on another clip selects it first.
TEST_F(ClipView, PressesChooseTheDragMode)
{
    struct Press {
        QPointF at;
        int current, mode;
    };
    const Press presses[] = {
        {{100, 100}, 0, 0},    {{109.9, 109.9}, 0, 0}, {{110, 100}, 0, 4},    {{179.5, 100}, 0, 1},
        {{170, 109}, 0, 1},    {{100, 159}, 0, 3},     {{175, 155}, 0, 2},    {{140, 130}, 0, 4},
        {{180, 130}, 0, 5},    {{140, 160}, 0, 5},     {{350, 250}, 0, 5},    {{220, 100}, 1, 0},
        {{279, 144}, 1, 2},    {{250, 120}, 1, 4},     {{100, 159}, 0, 3},
    };
    for (const Press& p : presses) {
        mouse(QEvent::MouseButtonPress, p.at);
        EXPECT_EQ(setup->currentClipIndex(), p.current) << p.at.x() << "," << p.at.y();
        EXPECT_EQ(view->dragMode, p.mode) << p.at.x() << "," << p.at.y();
        EXPECT_EQ(view->initialDragPoint, p.at);
        mouse(QEvent::MouseButtonRelease, p.at);
        EXPECT_EQ(view->dragMode, 6);
    }
}

// Moves (Shift keeps the longer axis), resizes by each corner, a fixed
// ratio keeping the opposite corner, panning with its cursor, arrow keys.
TEST_F(ClipView, DragsAndKeys)
{
    setup->snapToGridBox->setChecked(false);
    drag({140, 130}, {170, 140}, Qt::ShiftModifier);
    EXPECT_EQ(value(0, "X"), -70);
    EXPECT_EQ(value(0, "Y"), -50);
    drag({140, 130}, {145, 150}, Qt::ShiftModifier);
    EXPECT_EQ(value(0, "X"), -70);
    EXPECT_EQ(value(0, "Y"), -30);
    drag({140, 140}, {130, 135});
    EXPECT_EQ(value(0, "X"), -80);
    EXPECT_EQ(value(0, "Y"), -35);
    place(0, -100, -50, 80, 60);

    struct Resize {
        QPointF from, to;
        double x, y, w, h;
    };
    const Resize resizes[] = {
        {{101, 101}, {91, 96}, -110, -55, 90, 65},    // by (X, Y)
        {{178, 101}, {188, 96}, -100, -55, 90, 65},   // by (X + WIDTH, Y)
        {{178, 158}, {188, 168}, -100, -50, 90, 70},  // by (X + WIDTH, Y + HEIGHT)
        {{101, 158}, {91, 168}, -110, -50, 90, 70},   // by (X, Y + HEIGHT)
    };
    for (const Resize& r : resizes) {
        place(0, -100, -50, 80, 60);
        drag(r.from, r.to);
        EXPECT_EQ(value(0, "X"), r.x) << r.from.x() << "," << r.from.y();
        EXPECT_EQ(value(0, "Y"), r.y) << r.from.x() << "," << r.from.y();
        EXPECT_EQ(value(0, "WIDTH"), r.w) << r.from.x() << "," << r.from.y();
        EXPECT_EQ(value(0, "HEIGHT"), r.h) << r.from.x() << "," << r.from.y();
    }

    // A 4/3 clip resized by (X, Y): the corner at (X + WIDTH, Y + HEIGHT)
    // stays, the height is three quarters of the width.
    place(0, -100, -50, 80, 60);
    setup->clipRatio->setCurrentIndex(0);
    setup->updateClipRatio();
    drag({101, 101}, {91, 95});
    EXPECT_DOUBLE_EQ(value(0, "WIDTH"), 90);
    EXPECT_DOUBLE_EQ(value(0, "HEIGHT"), 67.5);
    EXPECT_DOUBLE_EQ(value(0, "X") + value(0, "WIDTH"), -20);
    EXPECT_DOUBLE_EQ(value(0, "Y") + value(0, "HEIGHT"), 10);
    setFree();

    // Panning outside every clip: the open hand while dragging, stored and
    // the cursor back at the release.
    defaults.removeObjectForKey(VXLMultiProjSetup::prefsKey);
    mouse(QEvent::MouseButtonPress, {350, 250});
    mouse(QEvent::MouseMove, {360, 240});
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(view->centre(), QPointF(210, 140));
    mouse(QEvent::MouseButtonRelease, {360, 240});
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(defaults.objectForKey(VXLMultiProjSetup::prefsKey));
    view->recenter();

    // Arrow keys nudge the current clip by a unit; other keys do nothing.
    const double x = value(0, "X"), y = value(0, "Y");
    for (int code : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Left, Qt::Key_A, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down})
        key(code);
    EXPECT_EQ(value(0, "X"), x + 1);
    EXPECT_EQ(value(0, "Y"), y + 1);
    EXPECT_EQ(setup->clipPosX->text().toDouble(), x + 1);
}

// Snapping while dragging: closer than 5 units the edges meet (into "TX"
// during the drag, into the clip at the release), at 5 nothing snaps, and
// nothing without overlap on the other axis.
TEST_F(ClipView, SnappingWhileDragging)
{
    ASSERT_TRUE(setup->snapToGridBox->isChecked());
    // Clip 1's right edge at -20, clip 2's left edge at 20.
    mouse(QEvent::MouseButtonPress, {140, 130});
    mouse(QEvent::MouseMove, {176, 130});
    EXPECT_EQ(value(0, "X"), -64);
    EXPECT_EQ(value(0, "TX"), -60);
    EXPECT_EQ(view->clipRect(setup->clipDict(0), true).x(), 140);
    mouse(QEvent::MouseButtonRelease, {176, 130});
    EXPECT_EQ(value(0, "X"), -60);
    EXPECT_EQ(plist_dict_get_item(setup->clipDict(0), "TX"), nullptr);

    place(0, -100, -50, 80, 60);
    drag({140, 130}, {175, 130});
    EXPECT_EQ(value(0, "X"), -65);

    // Clip 2 above clip 1: no vertical overlap, no snap to its side.
    place(0, -100, -50, 80, 60);
    place(1, 20, 40, 60, 45);
    drag({140, 130}, {176, 130});
    EXPECT_EQ(value(0, "X"), -64);

    struct Snap {
        Edges edges;
        std::vector<Edges> others;
        bool move;
        Edges expected;
        bool ySnapped;
    };
    const Snap snaps[] = {
        // Moves: the last close edge wins; the shift moves all four.
        {{0, 0, 10, 10}, {{13, 0, 20, 10}}, true, {3, 0, 13, 10}, false},
        {{0, 0, 10, 10}, {{15, 0, 20, 10}}, true, {0, 0, 10, 10}, false},
        {{0, 0, 10, 10}, {{-3, 12, 12, 20}}, true, {0, 2, 10, 12}, false},
        {{0, 0, 10, 10}, {{2, 0, 8, 10}}, true, {-2, 0, 8, 10}, false},
        // Touching counts as overlapping.
        {{0, 0, 10, 10}, {{13, 10, 20, 15}}, true, {3, 0, 13, 10}, false},
        {{0, 0, 10, 10}, {{13, 11, 20, 15}}, true, {0, 0, 10, 10}, false},
        // Resizes: edges on their own; a y edge snapped is told.
        {{0, 0, 10, 10}, {{13, 0, 20, 10}}, false, {0, 0, 13, 10}, false},
        {{0, 0, 10, 10}, {{-2, 12, 12, 20}}, false, {0, 0, 10, 12}, true},
        {{0, 0, 10, 10}, {{-2, -20, 12, -2}}, false, {0, -2, 10, 10}, true},
        // An edge that snapped makes the overlap for the next test.
        {{0, 0, 10, 10}, {{13, 8, 20, 20}}, false, {0, 0, 13, 8}, true},
        {{0, 0, 10, 10}, {{30, 30, 40, 40}}, false, {0, 0, 10, 10}, false},
    };
    for (const Snap& s : snaps) {
        Edges e = s.edges;
        EXPECT_EQ(snapEdges(e, s.others, s.move), s.ySnapped);
        EXPECT_EQ(e.x1, s.expected.x1);
        EXPECT_EQ(e.y1, s.expected.y1);
        EXPECT_EQ(e.x2, s.expected.x2);
        EXPECT_EQ(e.y2, s.expected.y2);
    }
}

// The drawing: black ground, the current clip in orange with its handles
// and its grey fill, another clip in its own colour, and the output frame
// as wide as the preview ratio wants.
TEST_F(ClipView, Drawing)
{
    setup->setWellColor(QColor(0, 255, 0));  // clip 1
    setup->selectClip(1);
    QImage image = view->grab().toImage();
    ASSERT_EQ(image.size(), QSize(400, 300));
    auto at = [&](int x, int y) { return image.pixelColor(x, 299 - y); };
    const QColor orange(255, 78, 0), green(0, 255, 0), blue(0, 35, 76);
    EXPECT_EQ(at(1, 1), QColor(Qt::black));
    EXPECT_EQ(at(225, 105), orange);  // clip 2's handle at (X, Y)
    EXPECT_EQ(at(278, 138), orange);  // at (X + WIDTH, Y + HEIGHT)
    EXPECT_EQ(at(250, 100), orange);  // its outline
    const QColor fill = at(230, 120);
    EXPECT_GT(fill.red(), 0);
    EXPECT_LT(fill.red(), 60);
    EXPECT_EQ(at(100, 130), green);  // clip 1's outline
    EXPECT_EQ(at(140, 130), QColor(Qt::black));
    EXPECT_EQ(at(168, 170), blue);  // the centre's square, 64 wide

    // Zoomed to 25 %: the frame by the preview ratio, the handles 10 wide.
    struct Ratio {
        const char* name;
        int leftEdge;
    };
    const Ratio ratios[] = {{"16/9", 93}, {"16/10", 120}, {"8/3", 40}, {"Custom", 120}};
    view->viewPercent->setCurrentIndex(0);
    view->viewScaleChanged();
    for (const Ratio& r : ratios) {
        VexaloPlist preferences(plist_new_dict());
        plist_dict_set_item(preferences.get(), "PREVIEW_RATIO", plist_new_string(r.name));
        defaults.setObject(preferences.get(), "VXL_PREFERENCES");
        image = view->grab().toImage();
        EXPECT_EQ(at(r.leftEdge, 100), blue) << r.name;
        EXPECT_EQ(at(r.leftEdge - 1, 100), QColor(Qt::black)) << r.name;
    }
    // Clip 2 at 25 %: (205, 137.5) 15 x 11.25; its handles stay 10 points.
    EXPECT_EQ(at(212, 148), orange);
    EXPECT_EQ(at(206, 148), orange);
}

}  // namespace
