// List boxes as real widgets: the string list, the value modes, the scroll
// bar, learnt input from another thread, the text list attribute and
// automatic serialization.
#include <Python.h>

#include <QFontDatabase>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "PanelsTestSupport.h"
#include "VXLCtrlListbox.h"
#include "VXLCtrlSupport.h"

namespace {

std::vector<std::string> strings(const std::vector<PexaUniString>& texts)
{
    std::vector<std::string> out;
    for (const PexaUniString& t : texts)
        out.push_back(Ky3PlayerTools::convertUniString(t));
    return out;
}

class ListBoxes : public panelstest::ControlsFixture {
protected:
    VXLCtrlListbox* list(const std::string& name, const char* texts, int mode, const QRectF& frame)
    {
        VXLModuleControl* d = describe(vxl_CtrlListBox, name, frame);
        d->listBoxStringList = PexaUniString(texts);
        d->listBoxValueMode = mode;
        return place<VXLCtrlListbox>(d, frame);
    }

    // A click on the middle of row i (rows from the top, no scrolling).
    static void clickRow(VXLCtrlListbox* view, double row)
    {
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, static_cast<int>(1 + (row + 0.5) * view->rowHeight())));
    }

    std::string messages()
    {
        pass();
        return takeScriptLog();
    }

    // A value set as a script sets it.
    static void scriptSets(VXLCtrl* view, double value)
    {
        view->setFloatValue(value, 0, false, false);
        view->setValueChangedFromScript();
        grab(view);
    }

    static PyObject* evaluate(const char* expression)
    {
        Ky3PurePythonLock python;
        return PyRun_String(expression, Py_eval_input, PyEval_GetBuiltins(), nullptr);
    }
};

}  // namespace

TEST(ListBoxMath, StringListsAndScrollBar)
{
    struct Split {
        const char* list;
        std::vector<std::string> texts;
    };
    const Split splits[] = {
        {"alpha, beta ,gamma", {"alpha", "beta", "gamma"}},
        {" two spaces ", {"two spaces"}},
        {"  lead", {" lead"}},
        {"a,,b", {"a", "", "b"}},
        {"a, ,b", {"a", " ", "b"}},
        {"", {""}},
        {"x  ", {"x "}},
        {"  ", {" "}},
        {",", {"", ""}},
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.list);
        EXPECT_EQ(strings(VXLCtrlListbox::splitStringList(PexaUniString(s.list))), s.texts);
    }

    struct Bar {
        double h, total, yoffset;
        bool minimum;
        bool exists;
        double factor, corrector, thumbY, thumbHeight;
    };
    const Bar bars[] = {
        {52, 40, 0, true, false, 1, 1, 0, 0},          // fits: no bar
        {52, 50, 0, true, true, 1, 1, 1, 50},          // exactly fits: a full thumb
        {52, 100, 0, true, true, 0.5, 1, 26, 25},      // half visible
        {52, 100, 20, true, true, 0.5, 1, 16, 25},     // scrolled by 20: 10 lower
        {52, 1000, 0, false, true, 0.05, 1.15, 48.5, 2.5},  // a thin thumb as it is
        {52, 1000, 0, true, true, 0.05, 1.15, 41, 10},      // raised to 10
        {2, 0, 0, true, false, 1, 1, 0, 0},            // no height, nothing listed
        {1, 10, 0, true, false, 1, 1, 0, 0},           // no room at all
    };
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.total);
        const VXLCtrlListbox::ScrollBar bar = VXLCtrlListbox::scrollBar(100, b.h, b.total, b.yoffset, b.minimum);
        EXPECT_EQ(bar.exists, b.exists);
        EXPECT_DOUBLE_EQ(bar.factor, b.factor);
        EXPECT_NEAR(bar.corrector, b.corrector, 1e-12);
        if (b.exists) {
            EXPECT_EQ(bar.thumb.x(), 88);
            EXPECT_EQ(bar.thumb.width(), 10);
            EXPECT_NEAR(bar.thumb.y(), b.thumbY, 1e-9);
            EXPECT_NEAR(bar.thumb.height(), b.thumbHeight, 1e-9);
        }
    }

    struct Offset {
        double yoffset, h, total, expected;
    };
    const Offset offsets[] = {
        {-5, 52, 100, 0}, {30, 52, 100, 30}, {60, 52, 100, 50}, {900, 52, 1000, 950 / 1.15},
        {30, 52, 40, 30},  // a list that fits is not corrected here (the drawing puts it back to 0)
        {std::numeric_limits<double>::quiet_NaN(), 52, 100, 0},
    };
    for (const Offset& o : offsets) {
        SCOPED_TRACE(o.yoffset);
        EXPECT_NEAR(VXLCtrlListbox::correctedYOffset(o.yoffset, o.h, o.total), o.expected, 1e-9);
    }
}

// The three value modes: presses in the list, a press below the last row,
// a script's value or text, the flush; stripes and highlight at pixels.
TEST_F(ListBoxes, ValueModesPressesAndDrawing)
{
    const char* names = "alpha, beta ,gamma,delta,epsilon";
    auto* prop = list("prop", names, VXLCtrlListbox::ProportionalPosition, QRectF(10, 20, 80, 120));
    auto* abs = list("abs", names, VXLCtrlListbox::AbsolutePosition, QRectF(100, 20, 80, 120));
    auto* text = list("text", names, VXLCtrlListbox::TextValue, QRectF(190, 20, 80, 120));
    ASSERT_GT(prop->rowHeight(), 2);
    ASSERT_LT(5 * prop->rowHeight(), 100);
    ASSERT_EQ(prop->texts().size(), 5u);
    messages();

    clickRow(prop, 3);
    EXPECT_EQ(prop->selection(), 3);
    EXPECT_DOUBLE_EQ(prop->floatValueAtIndex(0), 0.75);
    clickRow(prop, 6);  // below the last row: the selection again
    EXPECT_EQ(prop->selection(), 3);
    EXPECT_EQ(messages(), "[('moved', {'NAME': 'prop', 'selection': 0.75}), ('moved', {'NAME': 'prop', 'selection': 0.75})]");

    clickRow(abs, 6);  // nothing selected yet: -1 is sent as it is
    clickRow(abs, 1);
    EXPECT_DOUBLE_EQ(abs->floatValueAtIndex(0), 1);
    EXPECT_EQ(messages(), "[('moved', {'NAME': 'abs', 'selection': -1.0}), ('moved', {'NAME': 'abs', 'selection': 1.0})]");

    clickRow(text, 6);  // nothing selected: nothing sent in the text mode
    clickRow(text, 2);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(text->getTextValueAt(0)), "gamma");
    const std::string sent = messages();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '('), 1) << sent;
    EXPECT_NE(sent.find("'gamma'"), std::string::npos) << sent;

    // Scripts: a position or a text becomes the selection at the next
    // drawing.
    struct Script {
        VXLCtrlListbox* view;
        double value;
        int selection;
    };
    const Script scripts[] = {{prop, 0.5, 2}, {prop, 1, 4}, {prop, 1.5, -1}, {prop, -0.1, 0},
                              {abs, 3.7, 3}, {abs, 9, 9}, {abs, std::numeric_limits<double>::infinity(), -1}};
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.value);
        scriptSets(s.view, s.value);
        EXPECT_EQ(s.view->selection(), s.selection);
    }
    text->setTextValue(PexaUniString("delta"), 0, false);
    text->setValueChangedFromScript();
    grab(text);
    EXPECT_EQ(text->selection(), 3);
    text->setTextValue(PexaUniString("omega"), 0, false);
    text->setValueChangedFromScript();
    grab(text);
    EXPECT_EQ(text->selection(), -1);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(text->getTextValueAt(0)), "");
    EXPECT_EQ(messages(), "[]");

    // The flush stores the selection's value without the script.
    prop->floatValue[0] = 0;
    scriptSets(prop, 0.25);
    prop->floatValue[0] = 0;
    prop->flushValues();
    EXPECT_DOUBLE_EQ(prop->floatValueAtIndex(0), 0.25);
    EXPECT_EQ(messages(), "[]");

    // Rows from the top: the first plain, the second striped, the selected
    // (second, 0.25 of 4) in orange with its text in dark blue somewhere.
    const int rowMiddle0 = static_cast<int>(prop->height() - 1 - 0.5 * prop->rowHeight());
    const int rowMiddle1 = static_cast<int>(prop->height() - 1 - 1.5 * prop->rowHeight());
    EXPECT_TRUE(near(pixel(prop, 70, rowMiddle0), 53, 75, 102));
    EXPECT_TRUE(near(pixel(prop, 0, rowMiddle0), 144, 151, 160));  // the border
    EXPECT_TRUE(near(pixel(prop, 70, rowMiddle1), 255, 78, 0));
    EXPECT_TRUE(near(pixel(prop, 1, rowMiddle1), 43, 61, 83));     // the stripe beside the highlight
    const int rowMiddle3 = static_cast<int>(prop->height() - 1 - 3.5 * prop->rowHeight());
    EXPECT_TRUE(near(pixel(prop, 70, rowMiddle3), 43, 61, 83));
    // Paused: dimmed over the panel's grey.
    window->panel->playMode = false;
    EXPECT_TRUE(near(pixel(prop, 70, rowMiddle0), 98, 107, 118, 4));
    QTest::mouseClick(prop, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(prop->selection(), 1);
}

// A long list: its bar, pages, the thumb drag and the wheel; a list that
// fits is back at the top; pixels of the bar.
TEST_F(ListBoxes, ScrollBarPagesDragAndWheel)
{
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += (i > 0 ? "," : "") + std::to_string(i);
    auto* view = list("long", many.c_str(), VXLCtrlListbox::AbsolutePosition, QRectF(10, 20, 80, 62));
    const double h = 62, total = 40 * view->rowHeight();
    VXLCtrlListbox::ScrollBar bar = VXLCtrlListbox::scrollBar(80, h, total, 0, true);
    ASSERT_TRUE(bar.exists);
    const double page = bar.thumb.height() / bar.factor;

    // A press on the bar below the thumb: one page down.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(73, 60));
    EXPECT_NEAR(view->yoffset(), page, 1e-9);
    EXPECT_EQ(view->selection(), -1);
    // Above the thumb: back up.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(73, 2));
    EXPECT_NEAR(view->yoffset(), 0, 1e-9);

    // Dragging the thumb 5 points down moves the list by 5 / factor.
    bar = VXLCtrlListbox::scrollBar(80, h, total, 0, true);
    const int thumbTop = static_cast<int>(h - bar.thumb.bottom()) + 1;
    mouse(view, QEvent::MouseButtonPress, QPointF(73, thumbTop));
    mouse(view, QEvent::MouseMove, QPointF(73, thumbTop + 5));
    EXPECT_NEAR(view->yoffset(), 5 / bar.factor, 1e-9);
    mouse(view, QEvent::MouseButtonRelease, QPointF(73, thumbTop + 1000));
    EXPECT_NEAR(view->yoffset(), VXLCtrlListbox::correctedYOffset(1e9, h, total), 1e-9);
    EXPECT_EQ(view->selection(), -1);

    // At the end the last row is pressed at the bottom.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 59));
    EXPECT_EQ(view->selection(), 39);

    // Two wheel steps up: 2 / factor back.
    const double before = view->yoffset();
    QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_NEAR(view->yoffset(), before - 2 / bar.factor, 1e-9);

    // The bar's column is black, the thumb grey.
    const VXLCtrlListbox::ScrollBar now = VXLCtrlListbox::scrollBar(80, h, total, view->yoffset(), true);
    EXPECT_TRUE(near(pixel(view, 78, 30), 0, 0, 0));
    EXPECT_TRUE(near(pixel(view, 73, static_cast<int>(now.thumb.center().y())), 145, 145, 145));

    // Replaced by a short list, it shows no bar and scrolls back to the top.
    PyObject* few = evaluate("['one', 'two']");
    view->pySetAttribute(PexaUniString("TEXTLIST"), few);
    {
        Ky3PurePythonLock python;
        Py_XDECREF(few);
    }
    grab(view);
    EXPECT_EQ(view->yoffset(), 0);
    EXPECT_TRUE(near(pixel(view, 73, 30), 53, 75, 102));
}

// Learnt keys and MIDI from another thread step and pick; "TEXTLIST" reads
// and replaces the texts; the text mode serializes text 0; a reset refills.
TEST_F(ListBoxes, LearntInputTextListSerializationAndReset)
{
    auto* view = list("pick", "a,b,c,d", VXLCtrlListbox::ProportionalPosition, QRectF(10, 20, 80, 80));
    messages();
    std::thread learn([&] {
        for (int i = 0; i < 5; ++i) {
            view->keyboardModified(true, 0);
            view->keyboardModified(false, 0);
        }
    });
    learn.join();
    EXPECT_EQ(view->selection(), 0);  // a, b, c, d, then round to a
    EXPECT_EQ(messages(),
              "[('moved', {'NAME': 'pick', 'selection': 0.0}), ('moved', {'NAME': 'pick', 'selection': 0.3333333333333333}), "
              "('moved', {'NAME': 'pick', 'selection': 0.6666666666666666}), ('moved', {'NAME': 'pick', 'selection': 1.0}), "
              "('moved', {'NAME': 'pick', 'selection': 0.0})]");
    struct Midi {
        float v;
        int selection;
    };
    const Midi midi[] = {{0.0f, 0}, {1.5f, 0}, {0.5f, 1}, {0.7f, 2}, {1.0f, 3}};
    for (const Midi& m : midi) {
        SCOPED_TRACE(m.v);
        std::thread([&] { view->midiModified(0, m.v, 0); }).join();
        EXPECT_EQ(view->selection(), m.selection);
    }

    // The attribute: the texts as a list; a list with other things keeps
    // its texts only; no list changes nothing.
    PyObject* got = view->pyGetAttribute(PexaUniString("textList"));
    {
        Ky3PurePythonLock python;
        ASSERT_TRUE(got != nullptr && PyList_Check(got));
        PyObject* repr = PyObject_Repr(got);
        EXPECT_STREQ(PyUnicode_AsUTF8(repr), "['a', 'b', 'c', 'd']");
        Py_XDECREF(repr);
        Py_XDECREF(got);
    }
    PyObject* mixed = evaluate("['x', 3, b'y', None, 'z']");
    view->pySetAttribute(PexaUniString("TEXTLIST"), mixed);
    EXPECT_EQ(strings(view->texts()), (std::vector<std::string>{"x", "y", "z"}));
    PyObject* notList = evaluate("'q,r'");
    view->pySetAttribute(PexaUniString("TEXTLIST"), notList);
    EXPECT_EQ(strings(view->texts()), (std::vector<std::string>{"x", "y", "z"}));
    {
        Ky3PurePythonLock python;
        Py_XDECREF(mixed);
        Py_XDECREF(notList);
    }
    EXPECT_EQ(view->selection(), 3);  // kept, though past the end now

    // A reset: the description's list, nothing selected, at the top.
    view->resetToDefaults();
    EXPECT_EQ(strings(view->texts()), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(view->selection(), -1);

    // The text mode serializes text 0 under the id alone; the others the
    // numbers.
    auto* named = list("named", "red,green", VXLCtrlListbox::TextValue, QRectF(100, 20, 80, 80));
    named->setTextValue(PexaUniString("green"), 0, false);
    PyObject* dict = evaluate("{}");
    named->pyAutoserialize(dict);
    view->pyAutoserialize(dict);
    {
        Ky3PurePythonLock python;
        PyObject* repr = PyObject_Repr(dict);
        const std::string expected = "{'" + std::to_string(named->control->uniqueID) + "': 'green', '" +
                                     std::to_string(view->control->uniqueID) + "_0': 1.0}";
        EXPECT_EQ(PyUnicode_AsUTF8(repr), expected);
        Py_XDECREF(repr);
    }
    named->setTextValue(PexaUniString("red"), 0, false);
    named->pyAutodeserialize(dict);
    {
        Ky3PurePythonLock python;
        Py_XDECREF(dict);
    }
    grab(named);
    EXPECT_EQ(named->selection(), 1);
    EXPECT_NE(messages().find("'green'"), std::string::npos);

    // The font list: every family, sorted ignoring case.
    VXLModuleControl* fonts = describe(vxl_CtrlListBox, "fonts", QRectF(190, 20, 80, 80));
    fonts->listBoxInitMode = 1;
    auto* fontList = static_cast<VXLCtrlListbox*>(VXLCtrlFactory::make(QRectF(190, 20, 80, 80), fonts, window->panel));
    QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    const std::vector<std::string> shown = strings(fontList->texts());
    EXPECT_EQ(shown.size(), static_cast<size_t>(families.size()));
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [](const std::string& a, const std::string& b) {
        return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
    }));
}
