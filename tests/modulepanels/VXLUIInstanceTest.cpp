// The panel instance views and their pool, as real widgets on the binary's
// own X server: the pool's reuse rules on both threads, the control table,
// the play-transition queue, the title bar read back at pixels, clicks on
// its boxes, rubber-band selection and drops from the palette.
#include <Python.h>

#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <thread>

#include "PanelsTestSupport.h"
#include "VXLDragDropControlView.h"
#include "VXLModuleInstancePool.h"
#include "VXLViewGeometry.h"
#include "WaitFor.h"

using panelstest::PanelsFixture;

namespace {

// A module window showing one panel instance, as the real window does.
class PanelWindow : public VXLModuleWindow {
public:
    PanelWindow(VXLModule* module, bool editMode, int w = 200, int h = 120)
    {
        resize(w, h);
        panel = new VXLUIInstance(this);
        panel->setGeometry(0, 0, w, h);
        panel->editMode = editMode;
        panel->updateAllForModule(module);
    }
    void noteEnterExitPlay(int) override {}
    void flushAllValues() override {}
    void deleteInstanceWithLayerID(int) override {}
    void deleteInstanceNotInSet(const std::set<int>&) override {}
    VXLUIInstance* currentInstance() override { return panel; }
    VXLFocusView* focusView() override { return nullptr; }
    void setAllInstanceFrame(const QRectF&, VXLModuleControl*) override {}
    void checkAllSubViewsPosition() override {}
    VXLCtrl* addNewView(VXLModuleControl* description) override
    {
        ++added;
        return panel->addNewView(description);
    }
    VXLUIInstance* panel;
    int added = 0;
};

// A control counting its play transitions.
class PlayCounter : public VXLCtrl {
public:
    using VXLCtrl::VXLCtrl;
    void enterPlay() override { log += "enter "; }
    void exitPlay() override { log += "exit "; }
    std::string log;
};

class Panels : public PanelsFixture {
protected:
    VXLModuleControl* describe(int type, const QRectF& frame, bool hidden = false)
    {
        return describeIn(module, type, frame, hidden);
    }

    static QColor at(const QImage& image, int x, int yDown) { return image.pixelColor(x, yDown); }
    static bool near(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    }
};

TEST_F(Panels, PoolReusesOnBothThreadsAndEndsInstances)
{
    VXLModuleInstancePool pool;
    const size_t before = module->instances.size();
    const QRectF frame(5, 6, 150, 90);

    VXLUIInstance* first = pool.newInstance(module, frame, 3, false, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool.activeInstances().size(), 1u);
    EXPECT_EQ(pool.sleepingCount(), 9u);
    EXPECT_EQ(first->size(), QSize(150, 90));
    EXPECT_FALSE(first->editMode);
    EXPECT_EQ(first->layerID, 3);
    ASSERT_NE(first->moduleInstance, nullptr);
    EXPECT_EQ(first->moduleInstance->state, vxl_InstanceCreated);
    EXPECT_EQ(first->moduleInstance->uiInstance, first);
    EXPECT_EQ(module->instances.size(), before + 1);
    EXPECT_EQ(pool.findInstanceByLayerID(3), first);
    EXPECT_EQ(pool.findInstanceByLayerID(4), nullptr);

    // The main thread keeps one sleeping view: eight reuse, the ninth call
    // creates a view.
    for (int i = 0; i < 8; ++i)
        ASSERT_NE(pool.newInstance(module, frame, 10 + i, false, false), nullptr);
    EXPECT_EQ(pool.sleepingCount(), 1u);
    ASSERT_NE(pool.newInstance(module, frame, 20, false, false), nullptr);
    EXPECT_EQ(pool.sleepingCount(), 1u);
    EXPECT_EQ(pool.getAllInstances().size(), 11u);

    // The render thread takes the last sleeping view, its frame and
    // minimizing left to the refresher; with none sleeping it gets nothing.
    VXLUIInstance* fromRender = nullptr;
    VXLUIInstance* noneLeft = reinterpret_cast<VXLUIInstance*>(1);
    std::thread render([&] {
        fromRender = pool.newInstance(module, QRectF(0, 0, 80, 40), 30, true, true);
        noneLeft = pool.newInstance(module, frame, 31, false, true);
    });
    render.join();
    ASSERT_NE(fromRender, nullptr);
    EXPECT_EQ(noneLeft, nullptr);
    EXPECT_EQ(pool.getAllInstances().size(), 11u);
    EXPECT_EQ(fromRender->layerID, 30);
    EXPECT_EQ(fromRender->size(), QSize(150, 90));
    runRefresher();
    EXPECT_EQ(fromRender->size(), QSize(80, 40));

    // Releasing: a running instance is ended through CLEANUP, one never
    // started is deleted at once; the view sleeps without an instance.
    VXLModuleInstance* running = first->moduleInstance;
    running->state = vxl_InstanceRunning;
    pool.releaseInstance(first, module, false);
    EXPECT_EQ(running->state, vxl_InstanceEndRequested);
    EXPECT_EQ(running->uiInstance, nullptr);
    EXPECT_EQ(first->moduleInstance, nullptr);
    EXPECT_EQ(pool.sleepingCount(), 1u);
    EXPECT_EQ(pool.findInstanceByLayerID(3), nullptr);
    VXLModuleInstance* fresh = fromRender->moduleInstance;
    pool.removeAllInstancesFrom(module, false);
    EXPECT_EQ(fresh->state, vxl_InstanceToDelete);
    EXPECT_EQ(pool.activeInstances().size(), 0u);
    EXPECT_EQ(pool.sleepingCount(), 11u);
}

TEST_F(Panels, ControlTableHiddenViewsAndPlayQueue)
{
    struct Case {
        int type;
        bool made;
    };
    const Case cases[] = {{vxl_CtrlNone, false}, {vxl_CtrlHSlider, true}, {vxl_CtrlVSlider, true},
                          {vxl_CtrlSysColorPicker, true}, {32, false}, {-1, false}, {vxl_CtrlButton, true}};
    std::vector<VXLModuleControl*> descriptions;
    for (const Case& c : cases)
        descriptions.push_back(describe(c.type, QRectF(10, 10, 20, 20)));
    VXLModuleControl* hidden = describe(vxl_CtrlKnob, QRectF(40, 10, 20, 20), true);

    PanelWindow window(module, false);
    VXLUIInstance* panel = window.panel;
    for (size_t i = 0; i < descriptions.size(); ++i) {
        SCOPED_TRACE(cases[i].type);
        VXLCtrl* view = panel->controlToView(descriptions[i]);
        EXPECT_EQ(view != nullptr, cases[i].made);
        if (view != nullptr) {
            EXPECT_EQ(panel->findControl(descriptions[i]->uniqueID), view);
        }
    }
    VXLCtrl* hiddenView = panel->controlToView(hidden);
    ASSERT_NE(hiddenView, nullptr);
    EXPECT_TRUE(hiddenView->isHidden());
    EXPECT_EQ(panel->findControl(hidden->uniqueID), hiddenView);
    panel->clearAllControlMaps();

    // exit, enter, exit from another thread: enter once, then exit once.
    auto* counter = new PlayCounter(QRectF(0, 0, 10, 10), hidden, panel);
    std::thread script([&] {
        panel->noteEnterExitPlay(0);
        panel->noteEnterExitPlay(1);
        panel->noteEnterExitPlay(0);
    });
    script.join();
    panel->periodical();
    EXPECT_EQ(counter->log, "enter exit ");
    EXPECT_FALSE(panel->playMode);
    // A view added while playing enters play at once.
    panel->updateEnterPlay();
    VXLCtrl* late = panel->addNewView(describe(vxl_CtrlPad, QRectF(0, 0, 10, 10)));
    ASSERT_NE(late, nullptr);
    panel->killNow();
    EXPECT_EQ(panel->findControl(hidden->uniqueID), nullptr);
}

TEST_F(Panels, TitleBarByStateAndItsBoxes)
{
    module->windowHeight = 120;
    PanelWindow window(module, false);
    VXLUIInstance* panel = window.panel;
    panel->moduleInstance = instance;
    panel->setTitle("");
    EXPECT_TRUE(panel->titleImage().isNull());
    panel->setTitle("Mod");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testwait::patienceMs));
    const int w = 200;
    const QColor orange(255, 78, 0);
    const QColor dimmed(qRound(21 * 0.4), qRound(34 * 0.4), qRound(52 * 0.4));

    // Not playing: the pause bars orange, the play bar not; title dimmed
    // unless the window is key.
    QImage image = grab(panel);
    EXPECT_TRUE(near(at(image, w - 34, 10), orange));
    EXPECT_FALSE(near(at(image, w - 14, 10), orange));
    EXPECT_EQ(at(image, 5, 60), QColor(Qt::black));
    if (!window.isActiveWindow()) {
        EXPECT_TRUE(near(at(image, 50, 4), dimmed)) << at(image, 50, 4).name().toStdString();
    }

    // The play box asks to play (after the script editor's commit).
    module->wantedState = vxl_ModuleStopped;
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(w - 10, 10));
    EXPECT_EQ(module->wantedState, vxl_ModulePlaying);
    // The pause box does nothing out of play; in play it pauses.
    module->wantedState = vxl_ModuleStopped;
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(w - 32, 10));
    EXPECT_EQ(module->wantedState, vxl_ModuleStopped);
    panel->updateEnterPlay();
    image = grab(panel);
    EXPECT_TRUE(near(at(image, w - 14, 10), orange));
    EXPECT_TRUE(near(at(image, w - 8, 10), orange));
    EXPECT_FALSE(near(at(image, w - 34, 10), orange));
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(w - 32, 10));
    EXPECT_EQ(module->wantedState, vxl_ModulePaused);
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(w - 10, 10));
    EXPECT_EQ(module->wantedState, vxl_ModulePaused);

    // Minimize keeps the top edge and shows a plus sign; maximize restores
    // the stored height.
    const int top = window.geometry().top();
    EXPECT_FALSE(near(at(grab(panel), 31, 5), QColor(111, 127, 161)));
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_TRUE(window.minimized);
    EXPECT_TRUE(module->windowMinimized);
    EXPECT_EQ(window.height(), 22);
    EXPECT_EQ(window.geometry().top(), top);
    image = grab(panel);
    EXPECT_NE(at(image, 31, 5), at(image, 50, 5));
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_FALSE(window.minimized);
    EXPECT_FALSE(module->windowMinimized);
    EXPECT_EQ(window.height(), 120);
    EXPECT_EQ(window.geometry().top(), top);

    // The hide box hides the window.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_FALSE(window.isVisible());
}

// A drag over the edit-mode panel spans the rubber band from the pressed
// point: every shown control it meets is selected, the band is shown while
// dragging and hidden at the release, the inspector follows; a new press
// drops the selection.
TEST_F(Panels, RubberBandSelectsWhatItMeets)
{
    PanelWindow window(module, true, 200, 120);
    VXLUIInstance* panel = window.panel;
    panel->initSelectView();
    struct Case {
        const char* what;
        QRectF frame;
        bool hidden, selected;
    };
    const Case cases[] = {
        {"inside", {10, 80, 20, 20}, false, true},
        {"crossing the band's edge", {50, 60, 40, 10}, false, true},
        {"outside", {150, 10, 20, 20}, false, false},
        {"inside but hidden", {20, 60, 10, 10}, true, false},
    };
    std::vector<VXLCtrl*> views;
    for (const Case& c : cases)
        views.push_back(panel->addNewView(describe(vxl_CtrlKnob, c.frame, c.hidden)));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testwait::patienceMs));
    const int refreshes = editor.inspectorRefreshes;

    // From (5, 5) to (70, 55) downwards: the y-up band (5, 65, 65, 50).
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent drag(QEvent::MouseMove, QPointF(70, 55), panel->mapToGlobal(QPointF(70, 55)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &drag);
    ASSERT_NE(panel->selectView(), nullptr);
    EXPECT_TRUE(panel->selectView()->isVisible());
    EXPECT_EQ(VXLViewGeometry::frameOf(panel->selectView()), QRectF(5, 65, 65, 50));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(70, 55));
    EXPECT_FALSE(panel->selectView()->isVisible());
    for (size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(views[i]->isSelected(), cases[i].selected) << cases[i].what;
    EXPECT_GT(editor.inspectorRefreshes, refreshes + 1);

    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(190, 110));
    for (VXLCtrl* view : views)
        EXPECT_FALSE(view->isSelected());
}

TEST_F(Panels, EditModeKeepsControlsInsideAndTakesDrops)
{
    PanelWindow window(module, true, 200, 120);
    VXLUIInstance* panel = window.panel;
    // Above the panel, below, left, beyond the right edge.
    struct Case {
        QRectF frame, wanted;
    };
    const Case cases[] = {{{10, 500, 20, 10}, {10, 88, 20, 10}},
                          {{10, -50, 20, 10}, {10, 0, 20, 10}},
                          {{-40, 10, 20, 10}, {0, 10, 20, 10}},
                          {{250, 10, 20, 10}, {180, 10, 20, 10}},
                          {{30, 30, 20, 10}, {30, 30, 20, 10}}};
    std::vector<VXLCtrl*> views;
    for (const Case& c : cases)
        views.push_back(panel->addNewView(describe(vxl_CtrlHSlider, c.frame)));
    panel->checkAllSubViewsPosition();
    for (size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(VXLViewGeometry::frameOf(views[i]), cases[i].wanted) << i;
    // Edit mode: minimize does nothing, registers nothing.
    panel->minimize(false);
    EXPECT_FALSE(window.minimized);
    EXPECT_EQ(panel->findControl(module->controls.front()->uniqueID), nullptr);

    // Drops: the kind in any letter case; size and place from the cell,
    // held to a module file's ranges (sizes 0 to 16777215, places within
    // 16777215 either way; what is no number gives the default).
    panel->editor = &editor;
    editor.selected = module;
    editor.window = nullptr;
    struct Drop {
        QString text;
        QByteArray cell;
        int type;  // -1: nothing added
        const char* caption;
        QRectF frame;
    };
    const Drop drops[] = {
        {"slider", "1e30 -4 nan 7", vxl_CtrlHSlider, "Untitled", {50, 77, 16777215, 0}},
        {"slider", "inf 8 -1e300 0", vxl_CtrlHSlider, "Untitled", {16777215, 62, 32, 8}},
        {"MediaButton", "40 30 5 5", vxl_CtrlButton, "media", {45, 45, 40, 30}},
        {"Slider", "", vxl_CtrlHSlider, "Untitled", {50, 38, 32, 32}},
        {"teapot", "", -1, nullptr, {}},
    };
    for (const Drop& d : drops) {
        SCOPED_TRACE(d.text.toStdString());
        const size_t before = module->controls.size();
        QMimeData data;
        data.setText(d.text);
        if (!d.cell.isEmpty())
            data.setData(VXLDragDropControlView::cellMimeType, d.cell);
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(panel->highlight);
        // The image's top left at (50, 50) less the pressed point, in a
        // 120-high panel.
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_FALSE(panel->highlight);
        if (d.type < 0) {
            EXPECT_EQ(module->controls.size(), before);
            continue;
        }
        ASSERT_EQ(module->controls.size(), before + 1);
        VXLModuleControl* made = module->controls.back();
        EXPECT_EQ(made->type, d.type);
        EXPECT_EQ(made->caption, PexaUniString(d.caption));
        EXPECT_EQ(made->uniqueID, module->controlIdCounter);
        EXPECT_EQ(QRectF(made->x, made->y, made->width, made->height), d.frame);
        EXPECT_NE(panel->controlToView(made), nullptr);
    }
    EXPECT_EQ(module->controls[module->controls.size() - 2]->previewMediaMode, 1);

    // No selected module: the drop is taken and adds nothing.
    editor.selected = nullptr;
    const size_t before = module->controls.size();
    QMimeData data;
    data.setText("knob");
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(module->controls.size(), before);
}

}  // namespace
