// Edit mode, the learn overlay, the focus and selection views, the shared
// picture buffers and the palette cells, as real widgets on the binary's
// own X server, read back at pixels.
#include <Python.h>

#include <QMouseEvent>
#include <QPdfWriter>
#include <QTest>

#include <cmath>

#include "Ky3PlayerTools.h"
#include "PanelsTestSupport.h"
#include "VXLCGBuffers.h"
#include "VXLDragDropControlView.h"
#include "VXLViewGeometry.h"
#include "WaitFor.h"

using panelstest::PanelsFixture;
using panelstest::TestControl;

namespace {

class EditMode : public PanelsFixture {
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        editor.selected = module;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), testwait::patienceMs));
    }

    TestControl* editable(const std::string& name, const QRectF& frame)
    {
        TestControl* view = addControl(vxl_CtrlHSlider, name, frame);
        view->setEditMode(true);
        view->show();
        return view;
    }

    // A drag step to a point of the view (Qt coordinates), the button held.
    static void dragTo(VXLCtrl* view, const QPoint& local, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF scene = view->mapTo(view->window(), QPointF(local));
        QMouseEvent move(QEvent::MouseMove, QPointF(local), scene, view->mapToGlobal(QPointF(local)), Qt::NoButton,
                         Qt::LeftButton, modifiers);
        QApplication::sendEvent(view, &move);
    }

    static std::vector<VXLCtrl*> selection()
    {
        std::vector<VXLCtrl*> selected;
        VXLCtrl::getAllSelectedToVector(selected);
        return selected;
    }
};

bool near(QRgb pixel, int r, int g, int b, int tolerance = 3)
{
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
           std::abs(qBlue(pixel) - b) <= tolerance;
}

std::string rgb(QRgb pixel)
{
    return std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," + std::to_string(qBlue(pixel));
}

}  // namespace

// Clicks with and without Shift select as the editor expects.
TEST_F(EditMode, ClicksSelect)
{
    TestControl* a = editable("a", QRectF(20, 100, 40, 20));
    TestControl* b = editable("b", QRectF(100, 100, 40, 20));
    TestControl* c = editable("c", QRectF(20, 40, 40, 20));
    b->control->groupName = PexaUniString("grp");
    struct Case {
        TestControl* view;
        bool shift;
        std::vector<VXLCtrl*> selected;
    };
    const Case cases[] = {
        {a, false, {a}},     // alone
        {b, true, {a, b}},   // one selected: Shift adds
        {a, false, {a, b}},  // one of several: the group stays for a common move
        {a, true, {b}},      // several: Shift toggles
        {a, true, {b, a}},   // one selected: Shift adds
        {c, false, {c}},     // an unselected one alone
    };
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(step++);
        QTest::mouseClick(c.view, Qt::LeftButton, c.shift ? Qt::ShiftModifier : Qt::NoModifier, QPoint(20, 10));
        EXPECT_EQ(selection(), c.selected);
        if (c.view == b) {  // the group name of the view last added
            EXPECT_EQ(Ky3PlayerTools::convertUniString(editor.groupName), "grp");
        }
    }
    EXPECT_GE(editor.inspectorRefreshes, 6);
    EXPECT_EQ(VXLCtrl::getSelected(), c);
    EXPECT_EQ(VXLCtrl::nSelected(), 1);
    VXLCtrl::deselectAll();
    EXPECT_EQ(VXLCtrl::nSelected(), 0);
}

// Drags move the selection (Shift keeps the dominant axis), snap to the
// editor's grid, resize from the lower right corner within the minimums
// and the square lock; arrow keys move by one point; frames round their
// origin.
TEST_F(EditMode, DragsResizesSnapsAndKeys)
{
    TestControl* a = editable("a", QRectF(20, 100, 40, 20));
    TestControl* b = editable("b", QRectF(100, 100, 40, 20));
    QTest::mouseClick(a, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    QTest::mouseClick(b, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 10));
    module->dirty = false;

    // Moving: 10 right and 5 up, both selected views.
    QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_TRUE(a->dragMode);
    EXPECT_FALSE(a->resizeMode);
    dragTo(a, QPoint(30, 5));
    EXPECT_EQ(a->frame(), QRectF(30, 105, 40, 20));
    EXPECT_EQ(b->frame(), QRectF(110, 105, 40, 20));
    EXPECT_EQ(a->control->x, 30.0f);
    EXPECT_EQ(a->control->y, 105.0f);
    EXPECT_TRUE(module->dirty);
    EXPECT_EQ(window->mirrored.back(), QRectF(110, 105, 40, 20));
    // The read-out strip while dragging: half black over the panel's grey.
    QImage image = grab(a);
    EXPECT_TRUE(near(image.pixel(12, 5), 64, 64, 64)) << rgb(image.pixel(12, 5));
    const int panelChecks = window->panel->checks, windowChecks = window->checks;
    QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_FALSE(a->dragMode);
    EXPECT_EQ(window->panel->checks, panelChecks + 1);
    EXPECT_EQ(window->checks, windowChecks + 1);
    // The selection marks: the orange frame and the 8 x 8 handle at the lower right.
    image = grab(a);
    EXPECT_TRUE(near(image.pixel(0, 10), 255, 78, 0)) << rgb(image.pixel(0, 10));
    EXPECT_TRUE(near(image.pixel(35, 15), 255, 78, 0)) << rgb(image.pixel(35, 15));
    EXPECT_TRUE(near(image.pixel(20, 10), 128, 128, 128)) << rgb(image.pixel(20, 10));
    EXPECT_TRUE(near(grab(b).pixel(0, 10), 255, 78, 0));

    // Shift keeps the dominant axis.
    QTest::mousePress(a, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 10));
    dragTo(a, QPoint(40, 13), Qt::ShiftModifier);
    EXPECT_EQ(a->frame(), QRectF(50, 105, 40, 20));
    QTest::mouseRelease(a, Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 13));

    // Arrow keys move every selected view by one point.
    QTest::keyClick(a, Qt::Key_Up);
    QTest::keyClick(a, Qt::Key_Left);
    QTest::keyClick(a, Qt::Key_Left);
    EXPECT_EQ(a->frame(), QRectF(48, 106, 40, 20));
    EXPECT_EQ(b->frame(), QRectF(128, 106, 40, 20));

    // Snapping the target origin to the grid; text that is no number does not snap.
    VXLCtrl::deselectAll();
    editor.snap = true;
    struct Snap {
        double from;
        int dx;
        const char* grid;
        double to;
    };
    const Snap snaps[] = {{20, 17, "10", 30}, {-20, -17, "10", -30}, {20, 17, "1", 37}, {20, 17, "abc", 37},
                          {20, 17, " 8 ", 32}};
    for (const Snap& s : snaps) {
        SCOPED_TRACE(s.grid);
        editor.gridX = s.grid;
        editor.gridY = "0";
        a->setCtrlFrame(QRectF(s.from, 50, 40, 20));
        QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        dragTo(a, QPoint(20 + s.dx, 10));
        EXPECT_EQ(a->frame(), QRectF(s.to, 50, 40, 20)) << a->frame().x() << " " << a->frame().y();
        QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, QPoint(20 + s.dx, 10));
    }
    editor.snap = false;

    // Resizing from the lower right corner: the lower edge follows the
    // mouse, the top edge stays when the height would fall below the
    // minimum.
    a->setCtrlFrame(QRectF(20, 50, 40, 20));
    QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, QPoint(36, 16));
    EXPECT_TRUE(a->resizeMode);
    dragTo(a, QPoint(46, 26));
    EXPECT_EQ(a->frame(), QRectF(20, 40, 50, 30));
    image = grab(a);  // the strip reads "w=50 h=30" in orange
    int orange = 0;
    for (int x = 0; x < 50; ++x)
        for (int y = 14; y < 30; ++y)
            orange += qRed(image.pixel(x, y)) > 150 && qBlue(image.pixel(x, y)) < 60;
    EXPECT_GT(orange, 10);
    dragTo(a, QPoint(46, -20));
    EXPECT_EQ(a->frame(), QRectF(20, 54, 50, 16));
    QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, QPoint(46, -20));
    // With the square lock the axis on which the mouse moved farther wins.
    a->squareSize = true;
    a->setCtrlFrame(QRectF(20, 50, 40, 20));
    QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, QPoint(36, 16));
    dragTo(a, QPoint(56, 20));
    EXPECT_EQ(a->frame(), QRectF(20, 10, 60, 60));
    QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, QPoint(56, 20));

    // Frames round their origin to the nearest point, halves upwards, not their size.
    a->setCtrlFrame(QRectF(10.6, 20.4, 33.5, 21.25));
    EXPECT_EQ(a->frame(), QRectF(11, 20, 33.5, 21.25));
    a->setCtrlFrame(QRectF(-30, -2.5, 33.5, 21.25));
    EXPECT_EQ(a->frame(), QRectF(-30, -2, 33.5, 21.25));
    EXPECT_EQ(a->control->width, 33.5f);

    // Out of edit mode the base ignores mouse and keys.
    a->setEditMode(false);
    const QRectF before = a->frame();
    QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    dragTo(a, QPoint(25, 25));
    QTest::keyClick(a, Qt::Key_Up);
    QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, QPoint(25, 25));
    EXPECT_EQ(a->frame(), before);
}

// The learn overlay: its fills and label, nothing in edit mode; the
// descriptions per mapping context.
TEST_F(EditMode, LearnOverlayAndDescriptions)
{
    TestControl* pick = addControl(vxl_CtrlColorPicker, "colour", QRectF(20, 100, 60, 40));
    pick->show();
    ASSERT_GE(pick->control->getNValuesInputMapping(), 3);
    const int n = pick->control->getNValuesInputMapping();

    VXLCtrl::setMapMode(1);
    QImage image = grab(pick);
    EXPECT_TRUE(near(image.pixel(2, 38), 64, 128, 192)) << rgb(image.pixel(2, 38));
    VXLCtrl::setMapMode(2);
    image = grab(pick);
    EXPECT_TRUE(near(image.pixel(2, 38), 64, 192, 64)) << rgb(image.pixel(2, 38));
    auto whitePixels = [&] {
        const QImage shot = grab(pick);
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                count += qRed(shot.pixel(x, y)) > 230 && qGreen(shot.pixel(x, y)) > 230 && qBlue(shot.pixel(x, y)) > 230;
        return count;
    };
    EXPECT_EQ(whitePixels(), 0);  // no descriptions, no label
    EXPECT_TRUE(pick->mapModeLabel(2).isEmpty());

    // Clearing a value never described creates nothing; C, "" and A.
    pick->setMidiMapDesc(PexaUniString(""), 0);
    EXPECT_FALSE(pick->doesMidiMapDescExist[0]);
    pick->setMidiMapDesc(PexaUniString("C"), 0);
    pick->setMidiMapDesc(PexaUniString("A"), 2);
    std::string expected = "C, , A";
    for (int i = 3; i < n; ++i)
        expected += ", ";
    EXPECT_EQ(pick->mapModeLabel(2).toStdString(), expected);
    EXPECT_GT(whitePixels(), 0);
    EXPECT_TRUE(pick->mapModeLabel(1).isEmpty());
    pick->setMidiMapDesc(PexaUniString(""), 0);
    EXPECT_TRUE(pick->doesMidiMapDescExist[0]);
    EXPECT_EQ(pick->midiMapDescValueIndex(0).length, 0);

    // Another context has descriptions of its own; the first come back.
    pick->setCurrentMappingContext(PexaUniString("drums"));
    EXPECT_TRUE(pick->mapModeLabel(2).isEmpty());
    EXPECT_FALSE(pick->checkMappingContext(PexaUniString("")));
    pick->setKeyMapDesc(PexaUniString("k"), 1);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(pick->keyMapDescValueIndex(1)), "k");
    pick->setCurrentMappingContext(PexaUniString(""));
    EXPECT_EQ(pick->keyMapDescValueIndex(1).length, 0);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(pick->midiMapDescValueIndex(2)), "A");

    // A control in edit mode draws no overlay.
    pick->setEditMode(true);
    image = grab(pick);
    EXPECT_TRUE(near(image.pixel(2, 38), 128, 128, 128)) << rgb(image.pixel(2, 38));
    VXLCtrl::setMapMode(0);
}

// The focus brackets stand 2 points outside a 40 x 20 control; the select
// view is half black with a half orange frame; neither takes clicks.
TEST_F(EditMode, FocusAndSelectViews)
{
    TestControl* a = addControl(vxl_CtrlHSlider, "a", QRectF(20, 100, 40, 20));
    a->show();
    a->setFocusBox(true);
    VXLFocusView* focus = window->focus;
    ASSERT_TRUE(focus->isVisible());
    EXPECT_EQ(focus->geometry(), a->geometry().adjusted(-2, -2, 2, 2));
    const QImage brackets = grab(focus);
    ASSERT_EQ(brackets.size(), QSize(44, 24));
    for (QPoint p : {QPoint(0, 0), QPoint(4, 0), QPoint(0, 4), QPoint(43, 0), QPoint(39, 0), QPoint(43, 4),
                     QPoint(0, 23), QPoint(4, 23), QPoint(0, 19), QPoint(43, 23), QPoint(39, 23), QPoint(43, 19)})
        EXPECT_TRUE(near(brackets.pixel(p), 255, 255, 255)) << p.x() << "," << p.y() << " " << rgb(brackets.pixel(p));
    for (QPoint p : {QPoint(2, 2), QPoint(22, 0), QPoint(0, 12), QPoint(22, 12), QPoint(6, 0)})
        EXPECT_FALSE(near(brackets.pixel(p), 255, 255, 255)) << p.x() << "," << p.y();
    EXPECT_EQ(window->childAt(focus->geometry().topLeft()), window->panel);
    a->setFocusBox(false);
    EXPECT_FALSE(focus->isVisible());
    // A control with the key focus shows the brackets; a learn mode gives
    // the focus to the window's current panel instance, which hides them.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), testwait::patienceMs));
    a->setFocus();
    EXPECT_TRUE(a->hasFocus());
    EXPECT_TRUE(focus->isVisible());
    VXLCtrl::setMapMode(2);
    EXPECT_TRUE(window->panel->hasFocus());
    EXPECT_FALSE(focus->isVisible());
    VXLCtrl::setMapMode(0);
    // In edit mode the box is not shown.
    a->setEditMode(true);
    a->setFocusBox(true);
    EXPECT_FALSE(focus->isVisible());

    auto* rubber = new VXLSelectView(window->panel);
    EXPECT_TRUE(rubber->isHidden());
    rubber->setGeometry(150, 20, 30, 20);
    rubber->show();
    const QImage band = grab(rubber);
    EXPECT_TRUE(near(band.pixel(10, 10), 64, 64, 64)) << rgb(band.pixel(10, 10));
    EXPECT_TRUE(near(band.pixel(0, 10), 159, 71, 32)) << rgb(band.pixel(0, 10));
    EXPECT_TRUE(near(band.pixel(29, 19), 159, 71, 32)) << rgb(band.pixel(29, 19));
    EXPECT_EQ(window->childAt(QPoint(160, 30)), window->panel);
    EXPECT_EQ(rubber->focusPolicy(), Qt::NoFocus);
}

// Holders of one name share one picture of the first size, drawn when a
// holder takes the name up; the last holder frees it.
TEST(VXLCGBuffers, SharedPicturesAndTheirHolders)
{
    int drawn = 0;
    auto red = [&](QPainter& painter) {
        ++drawn;
        painter.fillRect(QRect(0, 0, 2, 2), Qt::red);
    };
    const int before = VXLCGBuffers::count();
    QString first, second;
    QImage* image = VXLCGBuffers::prepareBufferByVar(first, "grid-40", red, 40, 40);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(40, 40));
    EXPECT_EQ(image->pixel(0, 39), QColor(Qt::red).rgba());  // drawn y-up: the lower left corner
    EXPECT_EQ(VXLCGBuffers::prepareBufferByVar(second, "grid-40", red, 80, 80), image);
    EXPECT_EQ(image->size(), QSize(40, 40));
    EXPECT_EQ(drawn, 2);
    EXPECT_EQ(VXLCGBuffers::prepareBufferByVar(first, "grid-40", red, 40, 40), image);
    EXPECT_EQ(drawn, 2);
    VXLCGBuffers::releaseBufferByVar(first);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(VXLCGBuffers::getBuffer("grid-40"), image);
    VXLCGBuffers::releaseBufferByVar(first);  // holds nothing: nothing happens
    EXPECT_EQ(VXLCGBuffers::getBuffer("grid-40"), image);
    // Changing names lets the old picture go with its last holder.
    VXLCGBuffers::prepareBufferByVar(second, "grid-50", red, 50, 50);
    EXPECT_EQ(VXLCGBuffers::getBuffer("grid-40"), nullptr);
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(VXLCGBuffers::count(), before + 1);

    // A picture is composited with its lower left corner at the point.
    QImage target(10, 10, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        VXLViewGeometry::beginYUp(painter, 10);
        VXLCGBuffers::drawBuffer(painter, VXLCGBuffers::getBuffer("grid-50"), 3, 1);
        VXLCGBuffers::drawBuffer(painter, nullptr, 0, 0);
    }
    EXPECT_EQ(target.pixel(3, 8), QColor(Qt::red).rgba());
    EXPECT_EQ(target.pixel(4, 7), QColor(Qt::red).rgba());
    EXPECT_EQ(target.pixel(2, 8), QColor(Qt::white).rgba());
    VXLCGBuffers::releaseBufferByVar(second);
    EXPECT_EQ(VXLCGBuffers::count(), before);

    testing::internal::CaptureStdout();
    EXPECT_EQ(VXLCGBuffers::bufferEnterContext("nothing"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vexalo Error: ctrl error, no buffer\n");
    VXLCGBuffers::releaseBuffer("nothing");
    VXLCGBuffers::bufferExitContext(nullptr);
}

// A palette cell's drag carries its kind, its size and press point, and the
// picture as TIFF and PDF when asked.
TEST(VXLDragDropControlView, DragData)
{
    QImage picture(32, 16, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 0));
    VXLDragDropControlView cell(picture, "slider");
    cell.resize(48, 24);
    std::unique_ptr<QMimeData> data(cell.makeMimeData(QPoint(3, 4)));
    EXPECT_EQ(data->text().toStdString(), "slider");
    EXPECT_EQ(data->data(VXLDragDropControlView::cellMimeType).toStdString(), "48 24 3 4");
    EXPECT_TRUE(data->formats().contains("image/tiff"));
    EXPECT_TRUE(data->formats().contains("application/pdf"));
    const QByteArray tiff = data->data("image/tiff");
    ASSERT_GE(tiff.size(), 8);
    EXPECT_EQ(tiff.left(4), QByteArray("II*\0", 4));
    EXPECT_EQ(tiff.size(), 8 + 2 + 11 * 12 + 4 + 8 + 32 * 16 * 4);
    EXPECT_EQ(static_cast<unsigned char>(tiff[tiff.size() - 4]), 255u);  // red, of the last pixel
    EXPECT_EQ(data->data("application/pdf").left(4), QByteArray("%PDF"));
    EXPECT_TRUE(data->data("image/png").isEmpty());
    const QImage faded = cell.dragPixmap().toImage();
    EXPECT_EQ(faded.size(), QSize(48, 24));
    EXPECT_NEAR(qAlpha(faded.pixel(24, 12)), 128, 2);
}
