// The control palette in the module editor's window: a cell per kind of the
// panels' drop table, each showing the kind's control; a cell dragged with
// the pointer of the binary's X server (XTest) onto the editor's panel makes
// a new control of its kind, which sends its values to MESSAGE.
#include "EditorControllerTestSupport.h"

#include <QDrag>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <atomic>
#include <set>
#include <utility>
#include <thread>

#include "VXLDragDropControlView.h"
#include "VXLMEditorInspector.h"
#include "VXLMEditorPalette.h"

// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using editortest::EditorFixture;
using editortest::utf8;

namespace {

class Palette : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        module = VXLModuleManager::newModule(PexaUniString("Mod"));
        module->windowWidth = 300;
        module->windowHeight = 200;
        VXLModuleManager::sortModules();
        editor->updateAll();
        editor->selectModule(module);
        editor->updateAll();
    }

    VXLModule* module = nullptr;
};

// Every kind of the drop table has its cell, at the size its new control
// takes, showing something drawn on the panel's black.
TEST_F(Palette, EveryKindHasACellShowingItsControl)
{
    showEditor();
    VXLMEditorPalette* palette = editor->controlPalette;
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->isVisible());
    const std::vector<QString> kinds = VXLUIInstance::paletteKinds();
    ASSERT_EQ(palette->cells().size(), kinds.size());
    for (const QString& kind : kinds) {
        SCOPED_TRACE(kind.toStdString());
        VXLDragDropControlView* cell = palette->cell(kind);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->kind(), kind);
        EXPECT_EQ(cell->size(), VXLMEditorPalette::cellSize(kind));
        EXPECT_EQ(cell->image().size(), cell->size());
        // Lines and boxes, captions and fields alike draw something on the
        // cell's background, black ones too.
        const QRgb background = VXLMEditorPalette::pictureBackground(kind).rgb();
        int drawn = 0;
        for (int y = 0; y < cell->image().height(); ++y)
            for (int x = 0; x < cell->image().width(); ++x)
                drawn += cell->image().pixel(x, y) != background ? 1 : 0;
        EXPECT_GT(drawn, 0);
    }
}

// Each cell's tip names its kind in words, as the documentation names the
// kinds of controls, never by the kind's code name ("drawview").
TEST_F(Palette, EachCellsTipNamesItsKindInWords)
{
    VXLMEditorPalette* palette = editor->controlPalette;
    ASSERT_NE(palette, nullptr);
    const std::pair<const char*, const char*> named[] = {
        {"slider", "Slider"},
        {"cknob", "Circular knob"},
        {"mediabutton", "Media button"},
        {"checkbox", "Check box"},
        {"colorsyspick", "System colour picker"},
        {"ccolorpick", "Colour wheel picker"},
        {"pad", "XY pad"},
        {"captionb", "Caption (blue)"},
        {"numfield", "Number field"},
        {"textcaptionw", "Text caption (white)"},
        {"roundboxb3", "Rounded box 3"},
        {"linevg", "Vertical line (grey)"},
        {"listbox", "List box"},
        {"drawview", "Drawing area"},
    };
    for (const auto& [kind, words] : named) {
        SCOPED_TRACE(kind);
        VXLDragDropControlView* cell = palette->cell(kind);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->toolTip().toStdString(), words);
    }
    std::set<QString> tips;
    for (VXLDragDropControlView* cell : palette->cells()) {
        SCOPED_TRACE(cell->kind().toStdString());
        const QString tip = cell->toolTip();
        ASSERT_FALSE(tip.isEmpty());
        EXPECT_NE(tip, cell->kind()) << tip.toStdString();
        EXPECT_TRUE(tip.front().isUpper());
        tips.insert(tip);
    }
    EXPECT_EQ(tips.size(), palette->cells().size()) << "each kind its own name";
}

// The middle of the part of the panel its scroll area shows.
QPoint middleOfShownPart(VXLUIInstance* panel)
{
    const QRect shown = panel->visibleRegion().boundingRect();
    EXPECT_GE(shown.width(), 60);
    EXPECT_GE(shown.height(), 60);
    return shown.center();
}

// The cell of a kind dragged with the X server's pointer onto the editor's
// panel, let go at dropAt (panel coordinates), as a user's hand does: the
// drag runs Qt's own loop on the main thread while a helper thread moves
// the pointer, waiting for the main thread to have seen the drag start and
// reach the panel. Answers once the module has one more control, or why it
// has not ("" when it has).
std::string dragCellOnto(VXLMEditorController* editor, VXLModule* module, const QString& kind, QPoint dropAt)
{
    editor->window->raise();
    editor->window->activateWindow();
    VXLDragDropControlView* cell = editor->controlPalette->cell(kind);
    if (cell == nullptr)
        return "no cell";
    editor->controlPalette->ensureWidgetVisible(cell);
    VXLUIInstance* panel = editor->uibackground;
    if (!panel->visibleRegion().contains(dropAt))
        return "the drop point is hidden";
    const std::size_t before = module->controls.size();
    const QPoint from = cell->mapToGlobal(QPoint(cell->width() / 2, cell->height() / 2));
    const QPoint to = panel->mapToGlobal(dropAt);

    // Seen on the main thread, also inside the drag's own loop.
    std::atomic<bool> dragging{false}, entered{false}, stop{false};
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        dragging = dragging || cell->findChild<QDrag*>() != nullptr;
        entered = entered || panel->highlight;
    });
    watch.start();

    std::atomic<bool> handDone{false};
    std::string handFault;
    std::thread hand([&] {
        Display* x = XOpenDisplay(nullptr);
        if (x == nullptr) {
            handFault = "no X display";
            handDone = true;
            return;
        }
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(x, &event, &error, &major, &minor)) {
            handFault = "no XTest";
            XCloseDisplay(x);
            handDone = true;
            return;
        }
        const auto waitFor = [&](const std::atomic<bool>& flag) {
            while (!flag && !stop)
                std::this_thread::yield();
            return flag.load();
        };
        XTestFakeMotionEvent(x, -1, from.x(), from.y(), 0);
        XTestFakeButtonEvent(x, 1, True, 0);
        XSync(x, False);
        if (waitFor(dragging)) {
            // Straight to the drop point; a move the drag had no time for is
            // made again (one point beside it and back) until the panel has
            // the drag. The last move it took is at most one point off.
            XTestFakeMotionEvent(x, -1, to.x(), to.y(), 0);
            XSync(x, False);
            while (!entered && !stop) {
                XTestFakeMotionEvent(x, -1, to.x() + 1, to.y(), 0);
                XTestFakeMotionEvent(x, -1, to.x(), to.y(), 0);
                XSync(x, False);
                std::this_thread::yield();
            }
        } else {
            handFault = "the drag never started";
        }
        XTestFakeButtonEvent(x, 1, False, 0);
        XSync(x, False);
        XCloseDisplay(x);
        handDone = true;
    });
    const bool added = QTest::qWaitFor([&] { return handDone && module->controls.size() == before + 1; }, testwait::patienceMs);
    stop = true;
    hand.join();
    watch.stop();
    if (!handFault.empty())
        return handFault;
    if (!added)
        return "nothing added: dragging " + std::to_string(dragging) + ", entered " + std::to_string(entered);
    return "";
}

TEST_F(Palette, ACellDraggedOntoThePanelMakesANewControl)
{
    showEditor();
    VXLUIInstance* panel = editor->uibackground;
    ASSERT_TRUE(panel->isVisible());
    // The point the cell's middle is dropped on.
    const QPoint dropAt = middleOfShownPart(panel);
    const std::string fault = dragCellOnto(editor.get(), module, "knob", dropAt);
    ASSERT_EQ(fault, "");

    VXLModuleControl* made = module->controls.front();
    EXPECT_EQ(made->type, vxl_CtrlKnob);
    EXPECT_EQ(made->uniqueID, module->controlIdCounter);
    // The cell's size, its middle where the pointer let go (y up).
    EXPECT_EQ(made->width, 40);
    EXPECT_EQ(made->height, 40);
    EXPECT_NEAR(made->x + made->width / 2, dropAt.x(), 1);
    EXPECT_NEAR(panel->height() - (made->y + made->height / 2), dropAt.y(), 1);
    // Its values reach MESSAGE: it carries the message the shipped modules use.
    EXPECT_EQ(utf8(made->scriptMessage), "changed");
    EXPECT_TRUE(module->dirty);
    VXLCtrl* view = panel->controlToView(made);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(VXLCtrl::getSelected(), view);
    EXPECT_EQ(editor->inspector->attr_script_message->text(), "changed");
}

// A panel larger than its scroll area, scrolled to its far corner: the new
// control lands where the pointer let go in the part shown, measured from
// the panel's own bottom left (y up), not from what the scroll area shows.
TEST_F(Palette, ACellDroppedOnTheShownPartOfAScrolledPanelLandsThere)
{
    module->windowWidth = 1600;
    module->windowHeight = 1400;
    editor->updateAll();
    showEditor();
    VXLUIInstance* panel = editor->uibackground;
    ASSERT_EQ(panel->size(), QSize(1600, 1400));
    auto* scroll = qobject_cast<QScrollArea*>(panel->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QRect shown = panel->visibleRegion().boundingRect();
    ASSERT_GT(shown.left(), 0) << "the panel's left part is scrolled away";
    ASSERT_GT(shown.top(), 0) << "the panel's top part is scrolled away";
    ASSERT_EQ(shown.bottomRight(), QPoint(1599, 1399));

    const QPoint dropAt = middleOfShownPart(panel);
    const std::string fault = dragCellOnto(editor.get(), module, "slider", dropAt);
    ASSERT_EQ(fault, "");
    VXLModuleControl* made = module->controls.front();
    EXPECT_EQ(made->type, vxl_CtrlHSlider);
    EXPECT_EQ(made->width, 96);
    EXPECT_EQ(made->height, 16);
    EXPECT_NEAR(made->x + made->width / 2, dropAt.x(), 1);
    EXPECT_NEAR(1400 - (made->y + made->height / 2), dropAt.y(), 1);
    // Its view stands there on the panel, shown.
    VXLCtrl* view = panel->controlToView(made);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(shown.contains(view->geometry().center())) << view->geometry().x() << ", " << view->geometry().y();
}

// The kinds that send values or mouse reports to MESSAGE get the shipped
// modules' message; shapes and captions none.
TEST_F(Palette, NewControlsThatSendValuesCarryAMessage)
{
    const struct {
        const char* kind;
        const char* message;
    } cases[] = {
        {"Slider", "changed"}, {"knob", "changed"},     {"mediabutton", "changed"}, {"checkbox", "changed"},
        {"pad", "changed"},    {"textfield", "changed"}, {"colorsyspick", "changed"}, {"drawview", "changed"},
        {"captionw", ""},      {"textcaptionb", ""},    {"roundboxb3", ""},         {"linevg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<VXLModuleControl> made(VXLUIInstance::newPaletteControl(c.kind));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(utf8(made->scriptMessage), c.message);
    }
    EXPECT_EQ(VXLUIInstance::newPaletteControl("teapot"), nullptr);
}

}  // namespace
