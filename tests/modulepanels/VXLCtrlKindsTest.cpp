// Sliders, knobs, captions and fields as real widgets: QTest input, script
// attributes, and pixels read back from the panel.
#include <Python.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#include "Ky3PlayerHost.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerServiceHooks.h"
#include "LiveInputTestDoubles.h"
#include "Ky3PlayerTools.h"
#include "PanelsTestSupport.h"
#include "PexaImporters.h"
#include "PexaCanvas.h"
#include "PexaCanvasFont.h"
#include "VXLCanvasPreviews.h"
#include "VXLCtrlButton.h"
#include "VXLCtrlFactory.h"
#include "VXLCtrlSlider.h"
#include "VXLCtrlSupport.h"
#include "VXLCtrlText.h"
#include "VXLModulePanelsHostExtension.h"

using panelstest::PanelsFixture;

namespace {

using panelstest::PointerHost;

class Controls : public panelstest::ControlsFixture {};

}  // namespace

// Arrow steps go to the 6-point ticks, snapping down first when moving
// left; empty ranges and bars too short for their formula give the minimum.
TEST(ControlMath, SliderTickSteps)
{
    struct Case {
        double v, min, max, length;
        int d;
        double expected;
    };
    const Case cases[] = {
        {21, 0, 60, 60, 1, 24},   // 35 % of a 62-point slider: the tick at 24
        {21, 0, 60, 60, -1, 18},  // left snaps down to 18 first
        {24, 0, 60, 60, -1, 18},  // on a tick: one tick down
        {21, 0, 60, 60, 3, 36},   // three arrows in one event
        {0, 0, 60, 60, -1, 0},    // clamped at the lower end
        {58, 0, 60, 60, 1, 60},   // and at the upper end
        {0.35, 0, 1, 60, 1, 0.4},
        {5, 5, 5, 60, 1, 5},      // an empty range: the minimum
        {3, 0, 10, 0, 1, 0},      // a bar of no length
        {std::numeric_limits<double>::quiet_NaN(), 0, 10, 60, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        const double got = VXLCtrlSlider::tickStep(c.v, c.min, c.max, c.length, c.d);
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_NEAR(got, c.expected, 1e-9);
    }
}

TEST(ControlMath, KnobRingAndLimits)
{
    struct Ring {
        double t;
        bool circular, pressed;
        double f;
    };
    const Ring rings[] = {
        {0.5, true, true, 0.5},    // straight below a circular knob's centre
        {0.5, false, false, 0},    // the bottom quarter of a plain knob
        {0.375, false, false, 0},  // its edges belong to it
        {0.625, false, false, 0},  // 7:30 itself still belongs to it
        {0.6251, false, true, 0.0001 * 1.3333333730697632},  // just past 7:30: almost 0
        {0.75, false, true, 0.125 * 1.3333333730697632},
        {0.25, false, true, 0.625 * 1.3333333730697632},
        {0.0, false, true, 0.375 * 1.3333333730697632},
    };
    for (const Ring& r : rings) {
        SCOPED_TRACE(r.t);
        double f = -1;
        const bool pressed = VXLCtrlKnob::ringFraction(r.t, r.circular, f);
        EXPECT_EQ(pressed, r.pressed);
        if (r.pressed) {
            EXPECT_NEAR(f, r.f, 1e-9);
        }
    }
    struct Limit {
        double v, min, max;
        bool circular;
        double expected;
    };
    const Limit limits[] = {
        {1.2, 0, 1, false, 1},   {-0.2, 0, 1, false, 0},  {1.25, 0, 1, true, 0.25}, {-0.25, 0, 1, true, 0.75},
        {1.0, 0, 1, true, 1},    {2.0, 0, 1, true, 1},    {0.0, 0, 1, true, 0},     {-1.0, 0, 1, true, 0},
        {7, 5, 5, true, 7},      {7, 6, 5, true, 7},      {7, 5, 5, false, 5},
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.v);
        EXPECT_NEAR(VXLCtrlKnob::limit(l.v, l.min, l.max, l.circular), l.expected, 1e-12);
    }
}

TEST(ControlMath, NumberTextsAndAlignment)
{
    struct Text {
        double v;
        const char* text;
    };
    const Text texts[] = {{1.0 / 3, "0.3333"}, {12.0, "12"}, {0.12345f, "0.1235"}, {-0.5, "-0.5"},
                          {std::numeric_limits<double>::quiet_NaN(), "0"}};
    for (const Text& t : texts)
        EXPECT_EQ(VXLCtrlSupport::numberText(t.v).toStdString(), t.text);
    struct Aligned {
        int alignment;
        double w, iw;
        int x;
    };
    const Aligned aligned[] = {{0, 100, 30, 0}, {1, 100, 30, 35}, {1, 101, 30, 36}, {2, 100, 30, 70}, {1, 20, 31, -5}};
    for (const Aligned& a : aligned)
        EXPECT_EQ(VXLCtrlCaption::alignedX(a.alignment, a.w, a.iw), a.x);
    const QString typed[] = {"25", " 7.5 ", "+3", "abc", "12abc", "", "nan", "-inf"};
    const double numbers[] = {25, 7.5, 3, 0, 12, 0, 0, -std::numeric_limits<double>::infinity()};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(VXLCtrlNumfield::typedNumber(typed[i]), numbers[i]) << typed[i].toStdString();
}

// The slider takes the pointer's place along its bar and the arrows; Up
// and Down do nothing; learn mode and edit mode leave it alone.
TEST_F(Controls, SliderPointerKeysAndDrawing)
{
    auto* slider = make<VXLCtrlSlider>(vxl_CtrlHSlider, "level", QRectF(10, 10, 62, 16), 0, 60, 21);
    auto* upright = make<VXLCtrlSlider>(vxl_CtrlVSlider, "height", QRectF(100, 10, 16, 32), 0, 30, 0);
    ASSERT_TRUE(upright->vertical);

    struct Key {
        VXLCtrlSlider* view;
        double start;
        Qt::Key key;
        int count;
        double expected;
    };
    const Key keys[] = {
        {slider, 21, Qt::Key_Right, 1, 24}, {slider, 21, Qt::Key_Left, 1, 18}, {slider, 21, Qt::Key_Up, 1, 21},
        {slider, 21, Qt::Key_Down, 1, 21},  {slider, 21, Qt::Key_Right, 3, 36}, {upright, 0, Qt::Key_Up, 1, 0},
        {upright, 0, Qt::Key_Right, 1, 6},  {upright, 15, Qt::Key_Down, 1, 15},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        k.view->floatValue[0] = k.start;
        key(k.view, k.key, k.count);
        EXPECT_DOUBLE_EQ(k.view->floatValueAtIndex(0), k.expected);
    }
    pass();
    takeScriptLog();

    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(30, 8));
    EXPECT_DOUBLE_EQ(slider->floatValueAtIndex(0), 30);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(61, 8));
    EXPECT_DOUBLE_EQ(slider->floatValueAtIndex(0), 60);
    QTest::mouseClick(upright, Qt::LeftButton, {}, QPoint(8, 32 - 15));
    EXPECT_DOUBLE_EQ(upright->floatValueAtIndex(0), 15);
    pass();
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'level', 'value': 30.0}), ('moved', {'NAME': 'level', "
                               "'value': 60.0}), ('moved', {'NAME': 'height', 'value': 15.0})]");

    // Too narrow for its formula, or of an empty range: the minimum.
    auto* narrow = make<VXLCtrlSlider>(vxl_CtrlHSlider, "narrow", QRectF(150, 10, 2, 16), 4, 8, 6);
    QTest::mouseClick(narrow, Qt::LeftButton, {}, QPoint(1, 8));
    EXPECT_EQ(narrow->floatValueAtIndex(0), 4);
    auto* empty = make<VXLCtrlSlider>(vxl_CtrlHSlider, "empty", QRectF(160, 10, 40, 16), 5, 5, 5);
    QTest::mouseClick(empty, Qt::LeftButton, {}, QPoint(20, 8));
    key(empty, Qt::Key_Right);
    EXPECT_EQ(empty->floatValueAtIndex(0), 5);
    grab(window->panel);

    // A learn mode takes the mouse and the keys away.
    VXLCtrl::setMapMode(1);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(6, 8));
    key(slider, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(slider->floatValueAtIndex(0), 60);
    VXLCtrl::setMapMode(0);

    // Fill length at half the range: pixels 1 to 30 blue, the rest dark.
    slider->floatValue[0] = 30;
    EXPECT_TRUE(near(pixel(slider, 5, 8), 0, 85, 230));
    EXPECT_TRUE(near(pixel(slider, 30, 8), 0, 85, 230));
    EXPECT_TRUE(near(pixel(slider, 32, 8), 3, 19, 42));
    // A tick mark at 6 over the bar's bottom rows, none at 7.
    EXPECT_NE(pixel(slider, 36, 2), pixel(slider, 37, 2));
    EXPECT_TRUE(near(pixel(slider, 37, 2), 3, 19, 42));
    // The border at full alpha, its corner left out.
    EXPECT_TRUE(near(pixel(slider, 10, 0), 111, 127, 161));
    EXPECT_TRUE(near(pixel(slider, 0, 0), 128, 128, 128));
    // The vertical bar fills from the bottom: 15 of 30 points.
    upright->floatValue[0] = 15;
    EXPECT_TRUE(near(pixel(upright, 8, 15), 0, 85, 230));
    EXPECT_TRUE(near(pixel(upright, 8, 17), 3, 19, 42));

    // Paused: the bar and its fill at 0.4 over the panel's grey.
    window->panel->playMode = false;
    EXPECT_TRUE(near(pixel(slider, 5, 8), 47, 85, 148, 4));
    // The mouse goes to the base while paused (it passes the click on).
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_DOUBLE_EQ(slider->floatValueAtIndex(0), 30);

    // In edit mode the default is drawn and the arrows move the control.
    slider->setEditMode(true);
    slider->select(false);
    EXPECT_TRUE(near(pixel(slider, 21, 8), 0, 85, 230));
    EXPECT_TRUE(near(pixel(slider, 23, 8), 3, 19, 42));
    key(slider, Qt::Key_Right);
    EXPECT_EQ(slider->frame().x(), 11);
    EXPECT_DOUBLE_EQ(slider->floatValueAtIndex(0), 30);
}

// A ring press maps the angle; other presses drag relatively with the
// pointer hidden and moved back beyond 16 points; the warp's own move is a
// step of 0; release and releaseAllPendingMouseEvents end the drag.
TEST_F(Controls, KnobRingDragAndDrawing)
{
    PointerHost pointer;
    Ky3PlayerHost::install(&pointer);
    auto* ring = make<VXLCtrlKnob>(vxl_CtrlCKnob, "turn", QRectF(10, 10, 40, 40), 0, 1, 0);
    auto* plain = make<VXLCtrlKnob>(vxl_CtrlKnob, "gain", QRectF(60, 10, 40, 40), 0, 1, 0);
    QTest::mouseClick(ring, Qt::LeftButton, {}, QPoint(20, 38));
    EXPECT_NEAR(ring->floatValueAtIndex(0), 0.5, 1e-9);
    QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(20, 38));  // the open bottom quarter
    EXPECT_EQ(plain->floatValueAtIndex(0), 0);
    QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(2, 20));  // 9 o'clock
    EXPECT_NEAR(plain->floatValueAtIndex(0), 0.125 * 1.3333333730697632, 1e-9);
    EXPECT_FALSE(plain->dragMode);
    EXPECT_TRUE(pointer.warps.empty());

    auto* small = make<VXLCtrlKnob>(vxl_CtrlKnob, "small", QRectF(110, 10, 20, 20), 0, 100, 0);
    struct Step {
        QPointF at;
        double value;
        size_t warps;
    };
    const Step steps[] = {
        {{20, 10}, 5, 0},    // 10 points right: 0.5 % of the range each
        {{22, 7}, 6, 0},     // mostly right: the horizontal step counts
        {{30, 10}, 10, 1},   // beyond 16 points: moved back
        {{10, 10}, 10, 1},   // the warp's own move: no step
        {{10, 5}, 12.5, 1},  // mostly up: the upward step counts
        {{10, 40}, 0, 2},    // down past the minimum: clamped, moved back
    };
    mouse(small, QEvent::MouseButtonPress, QPointF(10, 10));
    ASSERT_TRUE(small->dragMode);
    EXPECT_EQ(small->cursor().shape(), Qt::BlankCursor);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        mouse(small, QEvent::MouseMove, s.at);
        EXPECT_NEAR(small->floatValueAtIndex(0), s.value, 1e-9);
        EXPECT_EQ(pointer.warps.size(), s.warps);
    }
    // While dragging the knob is orange.
    EXPECT_TRUE(near(pixel(small, 10, 2), 255, 78, 0, 8));
    mouse(small, QEvent::MouseButtonRelease, QPointF(10, 10));
    EXPECT_FALSE(small->dragMode);
    EXPECT_FALSE(small->testAttribute(Qt::WA_SetCursor));
    ASSERT_EQ(pointer.warps.size(), 3u);
    EXPECT_EQ(pointer.warps.back(), QPoint(500, 300));

    // Arrows: half a percent per press; a circular knob wraps.
    key(small, Qt::Key_Right, 4);
    EXPECT_NEAR(small->floatValueAtIndex(0), 2, 1e-9);
    ring->floatValue[0] = 0.999;
    key(ring, Qt::Key_Right);
    EXPECT_NEAR(ring->floatValueAtIndex(0), 0.004, 1e-9);

    // The panel's release ends a drag without a release event.
    pointer.at = QPoint(40, 60);
    mouse(small, QEvent::MouseButtonPress, QPointF(10, 10));
    ASSERT_TRUE(small->dragMode);
    window->panel->releaseAllPendingMouseEvents();
    EXPECT_FALSE(small->dragMode);
    EXPECT_EQ(pointer.warps.back(), QPoint(40, 60));
    EXPECT_FALSE(small->testAttribute(Qt::WA_SetCursor));

    // A learn mode ignores the press.
    VXLCtrl::setMapMode(2);
    mouse(small, QEvent::MouseButtonPress, QPointF(10, 10));
    EXPECT_FALSE(small->dragMode);
    VXLCtrl::setMapMode(0);

    // The dot is cut out of the body at the value's angle: 7:30 at the
    // minimum, 4:30 at the maximum.
    struct Dot {
        double value;
        QPoint hole, body;
    };
    const Dot dots[] = {{0, {5, 5}, {14, 5}}, {100, {14, 5}, {5, 5}}};
    for (const Dot& d : dots) {
        SCOPED_TRACE(d.value);
        small->floatValue[0] = d.value;
        EXPECT_TRUE(near(pixel(small, d.hole.x(), d.hole.y()), 128, 128, 128, 6));
        EXPECT_TRUE(near(pixel(small, d.body.x(), d.body.y()), 145, 145, 145, 6));
    }
    Ky3PlayerHost::install(&host);
}

namespace {

// The built program's bundle for the font, for the time of a test.
class BundleFont {
public:
    BundleFont()
    {
        pxf_install_importers();
        const char* saved = std::getenv("VEXALO_BUNDLE");
        if (saved != nullptr)
            savedBundle = saved;
        hadBundle = saved != nullptr;
        setenv("VEXALO_BUNDLE", VEXALO_APP_BUNDLE, 1);
        VXLModuleManager::loadFont();
    }
    ~BundleFont()
    {
        if (hadBundle)
            setenv("VEXALO_BUNDLE", savedBundle.c_str(), 1);
        else
            unsetenv("VEXALO_BUNDLE");
        VXLModuleManager::loadFont();
    }

private:
    std::string savedBundle;
    bool hadBundle = false;
};

PyObject* scriptValue(const char* expression)
{
    Ky3PurePythonLock python;
    PyObject* value = PyRun_String(expression, Py_eval_input, PyEval_GetBuiltins(), nullptr);
    return value;
}

}  // namespace

// Captions draw their text with the built-in font where the alignment puts
// it; scripts change it with a text only; a reset gives the description's
// caption back.
TEST_F(Controls, CaptionsAlignAndFollowScripts)
{
    BundleFont font;
    ASSERT_NE(VXLModuleManager::font, nullptr);
    auto* title = make<VXLCtrlCaption>(vxl_CtrlCaptionW, "title", QRectF(10, 100, 80, 12));
    title->control->caption = PexaUniString("Hello");
    title->control->textAlignment = 1;
    grab(window->panel);
    const QImage image = title->titleImage();
    ASSERT_FALSE(image.isNull());
    // The first and last columns holding white lie inside the aligned image.
    const QImage shot = grab(window->panel);
    const QRect g = title->geometry();
    int first = -1, last = -1;
    for (int x = 0; x < g.width(); ++x)
        for (int y = 0; y < g.height(); ++y)
            if (near(shot.pixelColor(g.x() + x, g.y() + y), 255, 255, 255, 30)) {
                if (first < 0)
                    first = x;
                last = x;
            }
    const int x0 = VXLCtrlCaption::alignedX(1, 80, image.width());
    EXPECT_GE(first, x0);
    EXPECT_LT(last, x0 + image.width());
    EXPECT_LE(first, x0 + 2);

    PyObject* number = scriptValue("12");
    PyObject* text = scriptValue("'Bye'");
    title->pySetAttribute(PexaUniString("caption"), number);
    EXPECT_EQ(repr(title->pyGetAttribute(PexaUniString("CAPTION"))), "'Hello'");
    title->pySetAttribute(PexaUniString("Caption"), text);
    EXPECT_EQ(repr(title->pyGetAttribute(PexaUniString("CAPTION"))), "'Bye'");
    grab(window->panel);
    EXPECT_LT(title->titleImage().width(), image.width());
    title->resetToDefaults();
    grab(window->panel);
    EXPECT_EQ(title->titleImage().width(), image.width());
    EXPECT_EQ(repr(title->pyGetAttribute(PexaUniString("CAPTION"))), "'Hello'");

    // An empty caption draws nothing.
    auto* blank = make<VXLCtrlCaption>(vxl_CtrlCaptionB, "blank", QRectF(10, 80, 40, 12));
    blank->control->caption = PexaUniString("");
    grab(window->panel);
    EXPECT_TRUE(blank->titleImage().isNull());

    // A text caption takes a script's text at its next drawing.
    auto* label = make<VXLCtrlTextCaption>(vxl_CtrlTextCaptionG, "label", QRectF(10, 60, 80, 14));
    EXPECT_EQ(label->shownText(), "Untitled");
    label->pySetAttribute(PexaUniString("CAPTION"), text);
    label->pySetAttribute(PexaUniString("CAPTION"), number);
    EXPECT_EQ(repr(label->pyGetAttribute(PexaUniString("caption"))), "'Bye'");
    EXPECT_EQ(label->shownText(), "Untitled");
    grab(window->panel);
    EXPECT_EQ(label->shownText(), "Bye");
    label->resetToDefaults();
    grab(window->panel);
    EXPECT_EQ(label->shownText(), "Untitled");
    {
        Ky3PurePythonLock python;
        Py_XDECREF(number);
        Py_XDECREF(text);
    }
}

// A caption drawn into a panel and read back shows the font sheet's glyphs
// as they are: every pixel of the text, its soft edges included, is the
// sheet's coverage of the caption's colour over the panel's background.
TEST_F(Controls, ACaptionShowsTheFontSheetsGlyphs)
{
    BundleFont font;
    const QImage sheet = QImage(QStringLiteral(VEXALO_APP_BUNDLE "/Resources/font.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(sheet.isNull());
    // The sheet: glyph g in the band of 8 rows at 9 g, in the engine's
    // character order; a glyph spans its first to its last inked column.
    const auto glyph = [&sheet](unsigned char c) {
        int g = 0;
        while (PexaCanvasFont::default_order[g] != 0 && PexaCanvasFont::default_order[g] != c)
            ++g;
        const QImage band = sheet.copy(0, 9 * g, sheet.width(), 8);
        int first = band.width(), last = -1;
        for (int x = 0; x < band.width(); ++x)
            for (int y = 0; y < band.height(); ++y)
                if (qAlpha(band.pixel(x, y)) != 0) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return last < first ? QImage() : band.copy(first, 0, last + 1 - first, 8);
    };
    // The line as the sheet makes it: glyphs a pixel apart, 3 pixels a space.
    const std::string text = "Layer Fader Opacity Visible";
    QImage expected(200, 8, QImage::Format_ARGB32);
    expected.fill(Qt::transparent);
    int width = 0;
    for (const char c : text) {
        if (c == ' ') {
            width += 3;
            continue;
        }
        const QImage g = glyph(static_cast<unsigned char>(c));
        ASSERT_FALSE(g.isNull()) << c;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < g.width(); ++x)
                expected.setPixel(width + x, y, g.pixel(x, y));
        width += g.width() + 1;
    }

    struct Case {
        const char* name;
        int type;
        QColor colour;
    };
    double at = 100;
    for (const Case& c : {Case{"white", vxl_CtrlCaptionW, QColor(255, 255, 255)},
                          Case{"grey", vxl_CtrlCaptionG, QColor(144, 151, 160)}}) {
        SCOPED_TRACE(c.name);
        auto* caption = make<VXLCtrlCaption>(c.type, c.name, QRectF(10, at, 200, 8));
        at += 12;
        caption->control->caption = PexaUniString(text);
        caption->control->textAlignment = 0;
        grab(window->panel);
        const QImage shot = grab(window->panel);
        const QRect g = caption->geometry();
        const QColor background = shot.pixelColor(g.right(), g.top());
        int wrong = 0;
        std::string first;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < width + 2; ++x) {
                const double a = qAlpha(expected.pixel(x, y)) / 255.0;
                const auto mix = [a](int ink, int under) { return static_cast<int>(std::lround(a * ink + (1 - a) * under)); };
                const QColor want(mix(c.colour.red(), background.red()), mix(c.colour.green(), background.green()),
                                  mix(c.colour.blue(), background.blue()));
                const QColor shown = shot.pixelColor(g.x() + x, g.y() + y);
                if (!near(shown, want.red(), want.green(), want.blue(), 4) && wrong++ == 0)
                    first = std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(shown.red()) + " " +
                            std::to_string(shown.green()) + " " + std::to_string(shown.blue()) + " for " +
                            std::to_string(want.red()) + " " + std::to_string(want.green()) + " " +
                            std::to_string(want.blue());
            }
        EXPECT_EQ(wrong, 0) << "first: " << first;
    }
}

// The numeric field clamps what was typed when editing ends and sends it;
// script values show at the next drawing; a reset is quiet.
TEST_F(Controls, NumericFieldClampsAndShows)
{
    auto* numbers = make<VXLCtrlNumfield>(vxl_CtrlNumField, "rate", QRectF(10, 10, 60, 16), 1, 10, 3);
    auto* field = static_cast<QLineEdit*>(numbers->field());
    EXPECT_EQ(field->text(), "3");
    EXPECT_FALSE(field->isReadOnly());  // out of edit mode in a playing panel
    numbers->exitPlay();
    EXPECT_TRUE(field->isReadOnly());
    numbers->enterPlay();
    EXPECT_FALSE(field->isReadOnly());
    pass();
    takeScriptLog();

    struct Typed {
        const char* text;
        double value;
        const char* shown;
    };
    const Typed typed[] = {{"25", 10, "10"}, {"7.123456", 7.123456, "7.123456"}, {"abc", 1, "1"}, {"-4", 1, "1"}};
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        focus(field, true);
        EXPECT_TRUE(window->panel->textFieldMode);
        field->clear();
        QTest::keyClicks(field, t.text);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_FALSE(window->panel->textFieldMode);
        EXPECT_DOUBLE_EQ(numbers->floatValueAtIndex(0), t.value);
        EXPECT_EQ(field->text().toStdString(), t.shown);
    }
    // Typing again after Return, the focus kept, is a new edit.
    field->clear();
    QTest::keyClicks(field, "5");
    EXPECT_TRUE(window->panel->textFieldMode);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(numbers->floatValueAtIndex(0), 5);
    pass();
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'rate', 'value': 10.0}), ('moved', {'NAME': 'rate', 'value': "
                               "7.123456}), ('moved', {'NAME': 'rate', 'value': 1.0}), ('moved', {'NAME': 'rate', "
                               "'value': 1.0}), ('moved', {'NAME': 'rate', 'value': 5.0})]");

    numbers->floatValue[0] = 4.56789;
    numbers->setValueChangedFromScript();
    grab(window->panel);
    EXPECT_EQ(field->text(), "4.5679");

    numbers->resetToDefaults();
    EXPECT_EQ(field->text(), "3");
    EXPECT_EQ(numbers->floatValueAtIndex(0), 3);
    pass();
    EXPECT_EQ(takeScriptLog(), "[]");

    // The border in the playing look, dimmed when paused.
    EXPECT_TRUE(near(pixel(numbers, 0, 5), 144, 151, 160));
    numbers->exitPlay();
    window->panel->playMode = false;
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_TRUE(near(pixel(numbers, 0, 5), 134, 137, 141, 4));

    // In edit mode the control takes the clicks and the field stays shut.
    numbers->setEditMode(true);
    EXPECT_TRUE(field->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(field->isReadOnly());
    // Back out of edit mode in a playing panel: editable again.
    window->panel->playMode = true;
    numbers->setEditMode(false);
    EXPECT_FALSE(field->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(field->isReadOnly());
}

// The numeric field shows the value a learnt key or MIDI map gives it (on
// the render thread), playing or paused, as a slider is redrawn; a map's
// value leaves what the user is typing, and the typed number wins at Return.
TEST_F(Controls, ANumericFieldShowsTheValueItsMapsGiveIt)
{
    auto* numbers = make<VXLCtrlNumfield>(vxl_CtrlNumField, "amount", QRectF(10, 10, 60, 16), 0, 100, 0);
    auto* field = static_cast<QLineEdit*>(numbers->field());
    focus(field, true);
    field->clear();
    QTest::keyClicks(field, "42");
    QTest::keyClick(field, Qt::Key_Return);
    focus(field, false);
    ASSERT_EQ(numbers->floatValueAtIndex(0), 42);
    const auto mapped = [&](bool midi, bool down, float value) {
        std::thread input([&] {
            if (midi)
                numbers->midiModified(0, value, 0);
            else
                numbers->keyboardModified(down, 0);
        });
        input.join();
        grab(window->panel);
    };
    struct Input {
        const char* what;
        bool playing, midi, down;
        float value;
        double shown;
        const char* text;
    };
    const Input inputs[] = {
        {"key released, playing", true, false, false, 0, 0, "0"},
        {"key pressed, playing", true, false, true, 0, 100, "100"},
        {"MIDI, playing", true, true, false, 0.25f, 25, "25"},
        {"key released, paused", false, false, false, 0, 0, "0"},
        {"MIDI, paused", false, true, false, 0.5f, 50, "50"},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.what);
        if (in.playing)
            numbers->enterPlay();
        else
            numbers->exitPlay();
        window->panel->playMode = in.playing;
        mapped(in.midi, in.down, in.value);
        EXPECT_EQ(numbers->floatValueAtIndex(0), in.shown);
        EXPECT_EQ(field->text().toStdString(), in.text);
    }

    numbers->enterPlay();
    window->panel->playMode = true;
    focus(field, true);
    field->clear();
    QTest::keyClicks(field, "7");
    mapped(false, false, 0);
    EXPECT_EQ(numbers->floatValueAtIndex(0), 0);
    EXPECT_EQ(field->text(), "7");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(numbers->floatValueAtIndex(0), 7);
    grab(window->panel);
    EXPECT_EQ(field->text(), "7");
}

// The text field sends at the end of editing, or at every change in live
// mode; line-feed mode keeps Return in the text; its text serializes under
// the id alone.
TEST_F(Controls, TextFieldModesAndSerialization)
{
    auto* words = make<VXLCtrlTextfield>(vxl_CtrlTextField, "words", QRectF(10, 10, 80, 16));
    words->control->caption = PexaUniString("hi");
    words->resetToDefaults();
    auto* line = static_cast<QLineEdit*>(words->field());
    EXPECT_EQ(line->text(), "hi");
    EXPECT_EQ(words->getTextValueAt(0), PexaUniString("hi"));
    words->enterPlay();
    pass();
    EXPECT_EQ(takeScriptLog(), "[]");

    const std::string name = Ky3PlayerTools::convertUniString(words->control->getValueName(0));
    focus(line, true);
    QTest::keyClicks(line, "!!");
    pass();
    EXPECT_EQ(takeScriptLog(), "[]");
    QTest::keyClick(line, Qt::Key_Return);
    pass();
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'words', '" + name + "': 'hi!!'})]");

    words->control->liveMode = true;
    focus(line, true);
    QTest::keyClicks(line, "ab");
    QTest::keyClick(line, Qt::Key_Return);
    pass();
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'words', '" + name + "': 'hi!!a'}), ('moved', {'NAME': "
                                                                           "'words', '" +
                                   name + "': 'hi!!ab'})]");

    // A script's text shows at the next drawing; a flush stores the field's
    // text without sending it.
    words->setTextValue(PexaUniString("from script"), 0, false);
    words->setValueChangedFromScript();
    grab(window->panel);
    EXPECT_EQ(line->text(), "from script");
    // Typed characters are kept as themselves, U+FF80..U+FFFF among them.
    line->setText(QString::fromUtf8("\xEF\xBF\xA5\xC3\xA9"));
    words->flushValues();
    EXPECT_EQ(words->getTextValueAt(0).length, 2);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(words->getTextValueAt(0)), "\xEF\xBF\xA5\xC3\xA9");
    line->setText("typed");
    words->flushValues();
    EXPECT_EQ(words->getTextValueAt(0), PexaUniString("typed"));
    pass();
    EXPECT_EQ(takeScriptLog(), "[]");

    PyObject* dict = scriptValue("{}");
    words->pyAutoserialize(dict);
    const std::string id = std::to_string(words->control->uniqueID);
    EXPECT_EQ(repr(dict), "{'" + id + "': 'typed'}");
    {
        Ky3PurePythonLock python;
        PyObject* back = PyUnicode_FromString("restored");
        PyDict_SetItemString(dict, id.c_str(), back);
        Py_DECREF(back);
    }
    words->pyAutodeserialize(dict);
    grab(window->panel);
    EXPECT_EQ(line->text(), "restored");
    pass();
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'words', '" + name + "': 'restored'})]");
    {
        Ky3PurePythonLock python;
        Py_DECREF(dict);
    }

    // Line feeds: Return goes into the text; leaving the field sends it.
    VXLModuleControl* lines = describe(vxl_CtrlTextField, "lines", QRectF(10, 40, 80, 40));
    lines->lineFeedMode = true;
    lines->caption = PexaUniString("a");
    VXLCtrl* view = VXLCtrlFactory::make(QRectF(10, 40, 80, 40), lines, window->panel);
    view->module = module;
    view->itsInstance = window->panel;
    view->setEditMode(false);
    view->enterPlay();
    auto* block = qobject_cast<QPlainTextEdit*>(static_cast<VXLCtrlTextfield*>(view)->field());
    ASSERT_NE(block, nullptr);
    focus(block, true);
    block->moveCursor(QTextCursor::End);
    QTest::keyClick(block, Qt::Key_Return);
    QTest::keyClicks(block, "b");
    pass();
    EXPECT_EQ(takeScriptLog(), "[]");
    EXPECT_EQ(block->toPlainText(), "a\nb");
    focus(block, false);
    pass();
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'lines', '" + name + "': 'a\\nb'})]");
    EXPECT_FALSE(window->panel->textFieldMode);

    // A learn mode leaves the mouse to nobody.
    VXLCtrl::setMapMode(1);
    line->setText("x");
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(30, 5));
    EXPECT_FALSE(window->panel->textFieldMode);
    VXLCtrl::setMapMode(0);
}

namespace {

struct ButtonSpec {
    int type;
    const char* name;
    double d0, d1, d2;
    const char* group;
    bool toggle, continuous, selected;
};

}  // namespace

// Push, toggle and radio buttons by mouse, learnt key and MIDI, script
// values and restores; what is stored and sent is always the state value.
TEST_F(Controls, ButtonStatesPressesAndLearntInput)
{
    auto button = [&](const ButtonSpec& s, const QRectF& frame) {
        VXLModuleControl* d = describe(s.type, s.name, frame);
        for (int i = 0; i < 3; ++i)
            d->defaultValue[i] = i == 0 ? s.d0 : i == 1 ? s.d1 : s.d2;
        d->excGroup = PexaUniString(s.group);
        d->toggleMode = s.toggle;
        d->continuousMode = s.continuous;
        d->selected = s.selected;
        d->caption = PexaUniString("");
        return place<VXLCtrlButton>(d, frame);
    };
    VXLCtrlButton* push = button({vxl_CtrlButton, "push", 1, 0.5, 0, "", false, true, false}, QRectF(10, 10, 40, 20));
    VXLCtrlButton* toggle = button({vxl_CtrlCheckbox, "toggle", 2, 0, -2, "", true, false, false}, QRectF(60, 10, 40, 12));
    VXLCtrlButton* a = button({vxl_CtrlRadio, "a", 1, 0, 0, "G", false, false, true}, QRectF(10, 40, 40, 12));
    VXLCtrlButton* b = button({vxl_CtrlRadio, "b", 1, 0, 0, "G", false, false, false}, QRectF(10, 60, 40, 12));
    VXLCtrlButton* c = button({vxl_CtrlRadio, "c", 1, 0, 0, "H", false, false, true}, QRectF(10, 80, 40, 12));
    pass();
    takeScriptLog();

    // Push: on while held, repeated at each periodical pass with
    // "CONTINOUS_MODE", off on release.
    QTest::mousePress(push, Qt::LeftButton, {}, QPoint(5, 5));
    push->floatValue[2] = 9;
    EXPECT_EQ(push->floatValueAtIndex(2), 1);  // held: value 0 whatever the index
    push->floatValue[2] = 0;
    VXLCtrl::processPeriodicals();
    QTest::mouseRelease(push, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(push->floatValueAtIndex(0), 0);
    VXLCtrl::processPeriodicals();
    EXPECT_FALSE(push->periodicalRegistered);
    pass();
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'push', 'value': 1.0}), ('moved', {'NAME': 'push', 'value': "
                               "1.0}), ('moved', {'NAME': 'push', 'value': 0.0})]");

    // Toggle: d0 on the first press, d2 on the second, nothing on releases.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(toggle->isSelected());
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(toggle->isSelected());
    pass();
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'toggle', 'value': 2.0}), ('moved', {'NAME': 'toggle', "
                               "'value': -2.0})]");

    // Radio: the selected mate of the group sends its d2 first; another
    // group is not touched; pressing again sends d0 again.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    EXPECT_TRUE(c->isSelected());
    pass();
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'a', 'value': 0.0}), ('moved', {'NAME': 'b', 'value': 1.0}), "
                               "('moved', {'NAME': 'b', 'value': 1.0})]");

    // Learnt input arrives on another thread.
    struct Learnt {
        const char* what;
        VXLCtrlButton* view;
        bool midi;
        bool down;
        float value;
        const char* log;
    };
    const Learnt learnt[] = {
        {"toggle key down", toggle, false, true, 0, "[('moved', {'NAME': 'toggle', 'value': 2.0})]"},
        {"toggle key up", toggle, false, false, 0, "[]"},
        {"toggle MIDI 0", toggle, true, false, 0, "[]"},
        {"toggle MIDI above 0", toggle, true, false, 0.5f, "[('moved', {'NAME': 'toggle', 'value': -2.0})]"},
        {"push MIDI on", push, true, false, -0.5f, "[('moved', {'NAME': 'push', 'value': 1.0})]"},
        {"push MIDI off", push, true, false, 0, "[('moved', {'NAME': 'push', 'value': 0.0})]"},
        {"push key down", push, false, true, 0, "[('moved', {'NAME': 'push', 'value': 1.0})]"},
        {"push key up", push, false, false, 0, "[('moved', {'NAME': 'push', 'value': 0.0})]"},
        {"radio key up", a, false, false, 0,
         "[('moved', {'NAME': 'b', 'value': 0.0}), ('moved', {'NAME': 'a', 'value': 1.0})]"},
        {"radio MIDI 0", b, true, false, 0,
         "[('moved', {'NAME': 'a', 'value': 0.0}), ('moved', {'NAME': 'b', 'value': 1.0})]"},
    };
    for (const Learnt& l : learnt) {
        SCOPED_TRACE(l.what);
        std::thread input([&] {
            if (l.midi)
                l.view->midiModified(0, l.value, 0);
            else
                l.view->keyboardModified(l.down, 0);
        });
        input.join();
        pass();
        EXPECT_EQ(takeScriptLog(), l.log);
    }
    VXLCtrl::processPeriodicals();

    // Script values: a toggle follows value 0 or 2; a radio selected by a
    // script deselects its mates without sending anything.
    struct Scripted {
        VXLCtrlButton* view;
        double v;
        int index;
        bool toggleSelected, aSelected, bSelected;
    };
    const Scripted scripted[] = {
        {toggle, 1, 0, true, false, true},  {toggle, 1, 1, true, false, true},  {toggle, 1, 2, false, false, true},
        {a, 1, 0, false, true, false},      {a, 1, 2, false, false, false},      {b, 0, 2, false, false, true},
        {push, 1, 0, false, false, true},
    };
    for (const Scripted& s : scripted) {
        s.view->prepareSetFloatValueFromScript(s.v, s.index, false, false);
        EXPECT_EQ(toggle->isSelected(), s.toggleSelected);
        EXPECT_EQ(a->isSelected(), s.aSelected);
        EXPECT_EQ(b->isSelected(), s.bSelected);
    }
    pass();
    EXPECT_EQ(takeScriptLog(), "[]");

    // Serialization: toggles and radios under the id alone, push buttons
    // not at all; a restore sends the state value.
    PyObject* dict = scriptValue("{}");
    push->pyAutoserialize(dict);
    toggle->pyAutoserialize(dict);
    b->pyAutoserialize(dict);
    const std::string t = std::to_string(toggle->control->uniqueID), bid = std::to_string(b->control->uniqueID);
    EXPECT_EQ(repr(dict), "{'" + t + "': 0, '" + bid + "': 1}");
    {
        Ky3PurePythonLock python;
        PyObject* on = PyLong_FromLong(257);  // the low byte: 1
        PyDict_SetItemString(dict, t.c_str(), on);
        Py_DECREF(on);
    }
    toggle->pyAutodeserialize(dict);
    EXPECT_TRUE(toggle->isSelected());
    pass();
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'toggle', 'value': 2.0})]");

    // Attributes: a caption only from a text; the shown media as a number.
    PyObject* number = scriptValue("3");
    PyObject* text = scriptValue("'Go'");
    push->pySetAttribute(PexaUniString("caption"), number);
    EXPECT_EQ(repr(push->pyGetAttribute(PexaUniString("CAPTION"))), "''");
    push->pySetAttribute(PexaUniString("CAPTION"), text);
    EXPECT_EQ(repr(push->pyGetAttribute(PexaUniString("Caption"))), "'Go'");
    push->pySetAttribute(PexaUniString("show_media"), number);
    EXPECT_EQ(repr(push->pyGetAttribute(PexaUniString("SHOW_MEDIA"))), "3");

    // A reset brings the description's selection and caption back and
    // sends nothing.
    toggle->control->selected = false;
    toggle->resetToDefaults();
    push->resetToDefaults();
    EXPECT_FALSE(toggle->isSelected());
    EXPECT_EQ(repr(push->pyGetAttribute(PexaUniString("CAPTION"))), "''");
    pass();
    EXPECT_EQ(takeScriptLog(), "[]");

    // The editor's "SELECTED" is taken over at the next periodical pass of
    // a held button; a learn mode ignores the mouse.
    toggle->control->selected = true;
    toggle->keyboardModified(true, 0);
    toggle->setNeedPeriodical(true);
    VXLCtrl::processPeriodicals();
    EXPECT_TRUE(toggle->isSelected());
    VXLCtrl::setMapMode(1);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(toggle->isSelected());
    VXLCtrl::setMapMode(0);
    {
        Ky3PurePythonLock python;
        Py_DECREF(dict);
        Py_DECREF(number);
        Py_DECREF(text);
    }
}

// State colours, titles, media previews fitted over a checkerboard, and
// redraws on preview notices.
TEST_F(Controls, ButtonDrawingAndPreviews)
{
    EXPECT_EQ(VXLCtrlButton::previewRect(200, 100, 52, 52), QRectF(1, 13.5, 50, 25));
    EXPECT_EQ(VXLCtrlButton::previewRect(100, 200, 52, 52), QRectF(13.5, 1, 25, 50));
    EXPECT_EQ(VXLCtrlButton::previewRect(100, 100, 52, 32), QRectF(11, 1, 30, 30));
    EXPECT_EQ(VXLCtrlButton::previewRect(0, 100, 52, 32), QRectF(1, 1, 0, 0));

    BundleFont font;
    VXLModuleControl* d = describe(vxl_CtrlButton, "go", QRectF(10, 10, 60, 20));
    d->caption = PexaUniString("Go");
    auto* go = static_cast<VXLCtrlButton*>(VXLCtrlFactory::make(QRectF(10, 10, 60, 20), d, window->panel));
    go->itsInstance = window->panel;
    go->module = module;
    go->setEditMode(false);
    go->show();
    // Off: blue; held: orange; paused: 0.4 over the panel's grey.
    EXPECT_TRUE(near(pixel(go, 4, 10), 0, 85, 230));
    QTest::mousePress(go, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(near(pixel(go, 4, 10), 255, 78, 0));
    QTest::mouseRelease(go, Qt::LeftButton, {}, QPoint(5, 5));
    window->panel->playMode = false;
    EXPECT_TRUE(near(pixel(go, 4, 10), 77, 111, 169, 4));
    window->panel->playMode = true;
    // The title is rendered once, in white, centred.
    const QImage title = go->titleImage();
    ASSERT_FALSE(title.isNull());
    const QImage shot = grab(window->panel);
    bool white = false;
    for (int x = 0; x < 60 && !white; ++x)
        for (int y = 0; y < 20 && !white; ++y)
            white = near(shot.pixelColor(go->mapTo(window->panel, QPoint(x, y))), 255, 255, 255, 40);
    EXPECT_TRUE(white);

    // A media button: black with its border until its preview exists, then
    // the preview over a checkerboard.
    VXLCanvasPreviews::init();
    VXLModuleControl* m = describe(vxl_CtrlButton, "media", QRectF(100, 10, 52, 52));
    m->previewMediaMode = 3;
    m->caption = PexaUniString("");
    auto* media = static_cast<VXLCtrlButton*>(VXLCtrlFactory::make(QRectF(100, 10, 52, 52), m, window->panel));
    media->itsInstance = window->panel;
    media->setEditMode(false);
    media->show();
    EXPECT_TRUE(near(pixel(media, 20, 5), 0, 0, 0));
    EXPECT_TRUE(near(pixel(media, 0, 20), 0, 85, 230));
    runRefresher();
    VXLCanvasPreviews::updateCanvas(3, nullptr);
    VXLCanvasPreviews::spendTime();
    EXPECT_TRUE(runRefresher().empty());  // no image after an empty drawing: no redraw
    PexaCanvas canvas;
    canvas.create(200, 100);
    canvas.lock(2);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            canvas.pixels[y * canvas.row_pixels + x] = 0x00FF00FFu;  // opaque green, 0xRRGGBBAA
    canvas.unlock();
    VXLCanvasPreviews::updateCanvas(3, &canvas);
    VXLCanvasPreviews::spendTime();
    EXPECT_EQ(runRefresher(), (std::vector<QWidget*>{media}));
    EXPECT_TRUE(near(pixel(media, 5, 5), 128, 128, 128, 1));    // dark square at (1, 1)
    EXPECT_TRUE(near(pixel(media, 20, 5), 192, 192, 192, 1));   // light square at (17, 1)
    EXPECT_TRUE(near(pixel(media, 26, 26), 0, 255, 0, 1));
    media->killNow();
    delete media;
    VXLCanvasPreviews::cleanup();
}

// Titles and captions drawn with the built-in font come out in their own
// colours, the inked pixels of the text within a few steps of it, and the
// panel shows them so; the module window's title too.
TEST_F(Controls, TitlesKeepTheirColours)
{
    BundleFont font;
    struct Case {
        const char* name;
        int type;
        QRgb colour;
    };
    const Case cases[] = {{"push button", vxl_CtrlButton, qRgb(255, 255, 255)},
                          {"toggle", vxl_CtrlCheckbox, qRgb(138, 145, 154)},
                          {"white caption", vxl_CtrlCaptionW, qRgb(255, 255, 255)},
                          {"grey caption", vxl_CtrlCaptionG, qRgb(144, 151, 160)},
                          {"blue caption", vxl_CtrlCaptionB, qRgb(47, 75, 112)}};
    // The font's ink is a little short of full (about 251 of 255).
    const auto close = [](int a, int b) { return std::abs(a - b) <= 6; };
    // The inked pixels of an image (nearly opaque), each of the colour; at
    // least one.
    const auto inkedIn = [&close](const QImage& image, QRgb colour) {
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) < 250)
                    continue;
                EXPECT_TRUE(close(qRed(p), qRed(colour)) && close(qGreen(p), qGreen(colour)) &&
                            close(qBlue(p), qBlue(colour)))
                    << x << ", " << y << ": " << qRed(p) << " " << qGreen(p) << " " << qBlue(p);
                ++inked;
            }
        return inked;
    };
    double y = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VXLModuleControl* d = describe(c.type, c.name, QRectF(10, y, 90, 16));
        d->caption = PexaUniString("WM");
        VXLCtrl* view = place<VXLCtrl>(d, QRectF(10, y, 90, 16));
        y += 24;
        const QImage shot = grab(window->panel);
        QImage title;
        if (auto* button = dynamic_cast<VXLCtrlButton*>(view))
            title = button->titleImage();
        else if (auto* caption = dynamic_cast<VXLCtrlCaption*>(view))
            title = caption->titleImage();
        ASSERT_FALSE(title.isNull());
        EXPECT_GT(inkedIn(title, c.colour), 0);
        // A caption shows its image as it is: the panel has the colour where
        // the text is (a button's title is checked with its states).
        if (dynamic_cast<VXLCtrlCaption*>(view) == nullptr)
            continue;
        const QRect g = view->geometry();
        int shown = 0;
        for (int py = 0; py < g.height(); ++py)
            for (int px = 0; px < g.width(); ++px)
                shown += near(shot.pixelColor(g.x() + px, g.y() + py), qRed(c.colour), qGreen(c.colour),
                              qBlue(c.colour), 6)
                             ? 1
                             : 0;
        EXPECT_GT(shown, 0);
    }
    window->panel->setTitle("WM");
    EXPECT_GT(inkedIn(window->panel->titleImage(), qRgb(138, 145, 154)), 0);
}

// A toggle learnt to a key and to a MIDI note, driven through the main
// document's input queue, the host's filter and the MIDI manager: it flips
// on key down only, on a note above 0 only.
TEST_F(Controls, LearntToggleThroughTheInputManagers)
{
    VXLModuleControl* d = describe(vxl_CtrlCheckbox, "hold", QRectF(10, 10, 60, 12));
    d->toggleMode = true;
    d->defaultValue[0] = 1;
    auto* toggle = static_cast<VXLCtrlButton*>(VXLCtrlFactory::make(QRectF(10, 10, 60, 12), d, window->panel));
    toggle->module = module;
    toggle->itsInstance = window->panel;
    toggle->setEditMode(false);
    const std::shared_ptr<livetest::MidiSystem> midi = installInputManagers();
    VXLModulePanelsHostExtension extension;
    extension.documentThreadPeriodical();
    editor.keys["t"] = {toggle, 0, PexaUniString("")};
    editor.midi[{0x90, 60}] = {toggle, 0, PexaUniString("")};
    pass();
    takeScriptLog();

    struct Input {
        int keyKind;  // 0: the MIDI bytes instead
        std::vector<uint8_t> bytes;
        bool selected;
    };
    const Input inputs[] = {
        {ky3_EventKeyDown, {}, true}, {ky3_EventKeyUp, {}, true},  {0, {0x90, 60, 100}, false},
        {0, {0x80, 60, 0}, false},    {0, {0x90, 60, 0}, false},   {ky3_EventKeyDown, {}, true},
    };
    for (const Input& input : inputs) {
        if (input.keyKind != 0) {
            Ky3PurePlayEvent event;
            event.kind = input.keyKind;
            event.key = "t";
            director->getMainDocument()->eventPool->addEvent(event);
        } else {
            EXPECT_TRUE(midi->push(0x1000, input.bytes));
        }
        tick();
        extension.documentThreadPeriodical();
        EXPECT_EQ(toggle->isSelected(), input.selected);
    }
    pass();
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'hold', 'value': 1.0}), ('moved', {'NAME': 'hold', 'value': "
                               "0.0}), ('moved', {'NAME': 'hold', 'value': 1.0})]");
}
