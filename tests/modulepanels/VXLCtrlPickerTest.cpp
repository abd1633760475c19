// Colour and grey pickers: the pictures, presses picking their pixels, the
// system colour picker driven through the shared colour dialog.
#include <Python.h>

#include <QColorDialog>
#include <QTest>

#include <cmath>
#include <thread>

#include "PanelsTestSupport.h"
#include "PexaCanvas.h"
#include "VXLCtrlPicker.h"

namespace {

using Picker = VXLCtrlPicturePicker;

// A picture pixel's red, green and blue bytes.
struct Bytes {
    int r, g, b;
};

Bytes at(PexaCanvas& canvas, int x, int y);

struct Pixel {
    int x, y;
    Bytes expected;
};

// Each pixel of the table within one step of its bytes.
void expectPixels(PexaCanvas& canvas, const char* name, std::initializer_list<Pixel> pixels)
{
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(testing::Message() << name << " " << p.x << "," << p.y);
        const Bytes got = at(canvas, p.x, p.y);
        EXPECT_NEAR(got.r, p.expected.r, 1);
        EXPECT_NEAR(got.g, p.expected.g, 1);
        EXPECT_NEAR(got.b, p.expected.b, 1);
    }
}

Bytes at(PexaCanvas& canvas, int x, int y)
{
    canvas.lock(1);
    const uint32_t word = canvas.pixels[y * canvas.row_pixels + x];  // 0xRRGGBBAA
    const Bytes bytes{static_cast<int>(word >> 24), static_cast<int>((word >> 16) & 0xff),
                      static_cast<int>((word >> 8) & 0xff)};
    EXPECT_EQ(word & 0xff, 255u);
    canvas.unlock();
    return bytes;
}

class Pickers : public panelstest::ControlsFixture {
protected:
    std::vector<double> values(VXLCtrl* view, int count)
    {
        std::vector<double> v;
        for (int i = 0; i < count; ++i)
            v.push_back(view->floatValueAtIndex(i));
        return v;
    }
};

}  // namespace

TEST(PickerMath, HueAndPictures)
{
    struct Hue {
        double u, r, g, b;
    };
    const Hue hues[] = {{0, 1, 0, 0},   {0.25, 1, 0.5, 0}, {0.5, 1, 1, 0}, {0.75, 0.5, 1, 0}, {1, 0, 1, 0},
                        {1.5, 0, 1, 1}, {2, 0, 0, 1},      {2.5, 1, 0, 1}, {2.75, 1, 0, 0.5}, {3, 1, 0, 0}};
    for (const Hue& h : hues) {
        SCOPED_TRACE(h.u);
        const Picker::RGB c = Picker::hue(h.u);
        EXPECT_DOUBLE_EQ(c.r, h.r);
        EXPECT_DOUBLE_EQ(c.g, h.g);
        EXPECT_DOUBLE_EQ(c.b, h.b);
    }

    // Field 29 x 11: hue across the first 21 columns, white at the top row,
    // pure in the middle row, black at the bottom; the strip white above
    // and black below.
    PexaCanvas field;
    Picker::buildField(field, 29, 11);
    ASSERT_EQ(field.width, 29);
    expectPixels(field, "field", {
        {0, 0, {255, 255, 255}},  {0, 5, {255, 0, 0}},      {5, 5, {127, 255, 0}}, {10, 5, {0, 255, 255}},
        {20, 5, {255, 0, 0}},     {0, 10, {0, 0, 0}},       {10, 8, {0, 102, 102}}, {20, 2, {255, 153, 153}},
        {21, 5, {255, 255, 255}}, {28, 0, {255, 255, 255}}, {21, 6, {0, 0, 0}},    {28, 10, {0, 0, 0}},
    });

    // Grey 20 x 102: white to black down the ramp; the strip splits at half.
    PexaCanvas grey;
    Picker::buildGrey(grey, 20, 102);
    expectPixels(grey, "grey",
                 {{0, 0, {255, 255, 255}}, {11, 101, {0, 0, 0}}, {5, 51, {126, 126, 126}}, {12, 50, {255, 255, 255}},
                  {19, 51, {0, 0, 0}}});

    // Wheel of radius 10: 20 x 20, red straight below the centre, cyan
    // above, white at the centre, black outside; clockwise on screen from
    // below: yellow-green to the left, blue-magenta to the right.
    PexaCanvas wheel;
    Picker::buildWheel(wheel, 10);
    ASSERT_EQ(wheel.width, 20);
    ASSERT_EQ(wheel.height, 20);
    expectPixels(wheel, "wheel",
                 {{10, 15, {255, 127, 127}}, {10, 19, {255, 25, 25}}, {10, 10, {255, 255, 255}}, {10, 1, {25, 255, 255}},
                  {0, 0, {0, 0, 0}}, {19, 19, {0, 0, 0}}, {1, 10, {140, 255, 25}}, {19, 10, {140, 25, 255}}});

    // Too small for a picture: an empty canvas, no division by zero.
    struct Small {
        int w, h;
        double r;
    };
    const Small smalls[] = {{9, 20, 0}, {20, 1, 0}, {-3, -3, 0.5}, {0, 0, std::nan("")}};
    for (const Small& s : smalls) {
        PexaCanvas f, g, c;
        Picker::buildField(f, s.w, s.h);
        Picker::buildGrey(g, s.w, s.h);
        Picker::buildWheel(c, s.r);
        EXPECT_EQ(f.width + g.width + c.width, 0);
    }
}

// Presses at known points pick the pixel under them into the values, three
// messages per colour pick and one per grey pick; border presses pick
// nothing; pictures drawn at pixels and built once per size.
TEST_F(Pickers, PressesPickPixelsAndDraw)
{
    auto* field = make<VXLCtrlColorPicker>(vxl_CtrlColorPicker, "field", QRectF(10, 10, 60, 39));
    auto* wheel = make<VXLCtrlCColorPicker>(vxl_CtrlCColorPicker, "wheel", QRectF(80, 10, 40, 40));
    auto* grey = make<VXLCtrlGrayPicker>(vxl_CtrlGrayPicker, "grey", QRectF(130, 10, 30, 104));
    grab(window->panel);
    pass();
    takeScriptLog();

    struct Press {
        VXLCtrl* view;
        QPoint at;  // widget position
        std::vector<double> values;
    };
    const double q = 63 / 255.0;
    const Press presses[] = {
        {field, {57, 5}, {1, 1, 1}},       // the strip, upper half
        {field, {57, 35}, {0, 0, 0}},      // the strip, lower half
        {field, {0, 19}, {0, 0, 0}},       // the left border: nothing
        {field, {1, 19}, {1, 0, 0}},       // first column, middle row: red
        {field, {20, 38}, {1, 0, 0}},      // the bottom border: nothing
        {wheel, {20, 35}, {1, q, q}},      // below the centre: red towards white
        {wheel, {1, 1}, {0, 0, 0}},        // outside the circle: black
        {grey, {5, 1}, {1, 0, 0}},         // top picture row
        {grey, {5, 102}, {0, 0, 0}},       // bottom picture row
        {grey, {5, 103}, {0, 0, 0}},       // the border below: nothing
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(testing::Message() << p.view->objectName().toStdString() << p.at.x() << "," << p.at.y());
        QTest::mouseClick(p.view, Qt::LeftButton, {}, p.at);
        const std::vector<double> got = values(p.view, 3);
        for (size_t i = 0; i < p.values.size(); ++i)
            EXPECT_NEAR(got[i], p.values[i], 1e-12) << i;
    }
    pass();
    const std::string log = takeScriptLog();
    // Clicks are press and release: each picks. Field: 3 picking clicks of
    // 3 values; wheel: 2 of 3; grey: 2 of 1.
    size_t count = 0;
    for (size_t at = log.find("('moved'"); at != std::string::npos; at = log.find("('moved'", at + 1))
        ++count;
    EXPECT_EQ(count, 2 * (3 * 3 + 2 * 3 + 2 * 1)) << log;
    const size_t red = log.find("'red'"), green = log.find("'green'"), blue = log.find("'blue'");
    EXPECT_TRUE(red < green && green < blue) << log;

    // Pictures at their places: the strip of the field, the wheel's red
    // below its centre and black corner, the ramp's ends.
    EXPECT_TRUE(near(pixel(field, 57, 35), 255, 255, 255));
    EXPECT_TRUE(near(pixel(field, 57, 4), 0, 0, 0));
    EXPECT_TRUE(near(pixel(field, 1, 19), 255, 0, 0));
    EXPECT_TRUE(near(pixel(field, 0, 19), 111, 127, 161));
    EXPECT_TRUE(near(pixel(wheel, 20, 4), 255, 63, 63));
    EXPECT_TRUE(near(pixel(wheel, 1, 1), 0, 0, 0));
    EXPECT_TRUE(near(pixel(grey, 5, 102), 255, 255, 255));
    EXPECT_TRUE(near(pixel(grey, 5, 1), 0, 0, 0));
    auto* fieldPicker = static_cast<Picker*>(field);
    EXPECT_EQ(fieldPicker->builds(), 1);
    fieldPicker->resize(70, 40);
    grab(field);
    grab(field);
    EXPECT_EQ(fieldPicker->builds(), 2);
    EXPECT_EQ(fieldPicker->picture().width(), 68);

    // Paused: the picture dissolved at 0.4 over the panel's grey.
    window->panel->playMode = false;
    EXPECT_TRUE(near(pixel(field, 67, 35), 179, 179, 179, 4));
    window->panel->playMode = true;

    // A learn mode takes the presses away.
    VXLCtrl::setMapMode(1);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(1, 20));
    EXPECT_EQ(values(field, 3), (std::vector<double>{1, 0, 0}));
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(67, 5));
    EXPECT_EQ(values(field, 3), (std::vector<double>{1, 0, 0}));
    VXLCtrl::setMapMode(0);

    // A picker too small for a picture draws its border and picks nothing.
    auto* tiny = make<VXLCtrlColorPicker>(vxl_CtrlColorPicker, "tiny", QRectF(170, 10, 10, 10));
    grab(tiny);
    EXPECT_TRUE(static_cast<Picker*>(tiny)->picture().isNull());
    QTest::mouseClick(tiny, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(values(tiny, 3), (std::vector<double>{0, 0, 0}));
}

// The well opens the shared dialog; its colour comes back mapped into each
// value's range; script values are shown unmapped at the periodical; a
// reset shows the defaults; edit and learn modes keep the clicks for the
// control, and a learn mode draws nothing.
TEST_F(Pickers, SystemColourPickerThroughTheDialog)
{
    VXLModuleControl* d = describe(vxl_CtrlSysColorPicker, "sys", QRectF(10, 10, 40, 30));
    const double defaults[4] = {0.2, 0.4, 0.6, 1};
    for (int i = 0; i < 4; ++i) {
        d->minValue[i] = 0;
        d->maxValue[i] = 1;
        d->defaultValue[i] = defaults[i];
    }
    d->maxValue[0] = 255;
    d->minValue[3] = 10;
    d->maxValue[3] = 20;
    auto* view = place<VXLCtrlSysColorPicker>(d, QRectF(10, 10, 40, 30));
    VXLModColorWell* well = view->field;
    ASSERT_NE(well, nullptr);
    EXPECT_EQ(well->geometry(), QRect(0, 0, 40, 30));
    EXPECT_NEAR(well->color().redF(), 0.2, 0.01);
    EXPECT_NEAR(well->color().blueF(), 0.6, 0.01);
    EXPECT_FALSE(well->isActive());
    EXPECT_TRUE(near(pixel(view, 1, 1), 111, 127, 161));
    pass();
    takeScriptLog();

    QTest::mouseClick(well, Qt::LeftButton, {}, QPoint(20, 15));
    QColorDialog* dialog = VXLModColorWell::sharedDialog();
    EXPECT_TRUE(well->isActive());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_FALSE(dialog->isModal());
    dialog->setCurrentColor(QColor(255, 0, 0, 255));
    EXPECT_EQ(values(view, 4), (std::vector<double>{255, 0, 0, 20}));
    pass();
    const std::string log = takeScriptLog();
    const size_t red = log.find("'red': 255.0"), green = log.find("'green': 0.0"), blue = log.find("'blue': 0.0"),
                 alpha = log.find("'alpha': 20.0");
    EXPECT_TRUE(red < green && green < blue && blue < alpha && alpha != std::string::npos) << log;
    // Active: the border orange; the colour opaque inside.
    EXPECT_TRUE(near(pixel(view, 0, 0), 255, 78, 0));
    EXPECT_TRUE(near(pixel(view, 20, 15), 255, 0, 0));

    // A script's values, shown as they are whatever the ranges; a colour
    // that is not opaque shows its alpha as a grey square.
    for (int i = 0; i < 4; ++i)
        view->setFloatValue(i == 3 ? 0.5 : 1, i, false, false);
    view->setValueChangedFromScript();
    VXLCtrl::processPeriodicals();
    EXPECT_EQ(well->color(), QColor::fromRgbF(1, 1, 1, 0.5f));
    EXPECT_TRUE(near(pixel(view, 20, 15), 255, 255, 255));
    EXPECT_TRUE(near(pixel(view, 8, 8), 128, 128, 128, 2));
    // The dialog followed the script without sending it back.
    EXPECT_EQ(values(view, 4), (std::vector<double>{1, 1, 1, 0.5}));

    // A reset shows the defaults and keeps the values.
    view->resetToDefaults();
    EXPECT_NEAR(well->color().greenF(), 0.4, 0.01);
    EXPECT_EQ(values(view, 4), (std::vector<double>{1, 1, 1, 0.5}));
    std::thread([&] { view->resetToDefaults(); }).join();
    well->setColor(Qt::black);
    VXLCtrl::processPeriodicals();
    EXPECT_NEAR(well->color().greenF(), 0.4, 0.01);

    // Closing the dialog leaves the well inactive.
    dialog->reject();
    EXPECT_FALSE(well->isActive());
    EXPECT_TRUE(near(pixel(view, 0, 0), 111, 127, 161));

    // Learn mode: nothing drawn, the click goes to the control.
    VXLCtrl::setMapMode(1);
    EXPECT_TRUE(near(pixel(view, 20, 15), 128, 128, 128, 2));
    QTest::mouseClick(well, Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_FALSE(well->isActive());
    VXLCtrl::setMapMode(0);

    // Edit mode: the click selects the control; the well draws its marks.
    view->setEditMode(true);
    QTest::mouseClick(well, Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_FALSE(well->isActive());
    EXPECT_TRUE(view->isSelected());
    EXPECT_TRUE(near(pixel(view, 36, 3), 255, 78, 0));
}
