// Editing the control layout in the module editor: select all, front and
// back, copy, cut, paste (also of bad clipboard content), delete, hide and
// show all, the group commands, and what each marks, on the editor's panel
// and on the module's window.
#include "EditorControllerTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QEventLoop>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>

#include <plist/plist.h>

#include <fstream>

#include "StandardErrorFile.h"
#include "VXLMEditorInspector.h"
#include "VXLViewGeometry.h"
#include "VexaloPropertyList.h"
#include "WaitFor.h"

using editortest::EditorFixture;
using editortest::utf8;

namespace {

class Layout : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        module = VXLModuleManager::newModule(PexaUniString("Mod"));
        a = describeIn(module, vxl_CtrlKnob, QRectF(10, 10, 30, 30), "A");
        b = describeIn(module, vxl_CtrlHSlider, QRectF(50, 10, 80, 16), "B");
        c = describeIn(module, vxl_CtrlButton, QRectF(10, 60, 40, 20), "C");
        editor->checkWindowReadyForModule(module);
        window = editor->windowOf(module);
        ASSERT_NE(window, nullptr);
        editor->updateAll();
        editor->selectModule(module);
        editor->updateAll();
        unmark();
    }

    void unmark()
    {
        module->dirty = false;
        editor->setDocumentEdited(false);
    }
    bool marked() const { return module->dirty && editor->window->isWindowModified(); }

    void select(std::initializer_list<VXLModuleControl*> descriptions)
    {
        VXLCtrl::deselectAll();
        for (VXLModuleControl* description : descriptions)
            editor->uibackground->controlToView(description)->select(true);
    }

    std::vector<std::string> order() const
    {
        std::vector<std::string> names;
        for (VXLModuleControl* description : module->controls)
            names.push_back(utf8(description->name));
        return names;
    }

    static std::vector<VXLModuleControl*> selectedDescriptions()
    {
        std::vector<VXLCtrl*> views;
        VXLCtrl::getAllSelectedToVector(views);
        std::vector<VXLModuleControl*> descriptions;
        for (VXLCtrl* view : views)
            descriptions.push_back(view->control);
        return descriptions;
    }

    // Whether a panel instance of the window shows a view of the description.
    bool windowShows(VXLModuleControl* description) const
    {
        for (QWidget* view : window->getControlsMergedInstances())
            if (auto* control = qobject_cast<VXLCtrl*>(view); control != nullptr && control->control == description)
                return true;
        return false;
    }

    static void putOnClipboard(const QByteArray& bytes)
    {
        auto* data = new QMimeData();
        data->setData(VXLModuleControl::pasteboardMimeType, bytes);
        QApplication::clipboard()->setMimeData(data);
    }

    VXLModule* module = nullptr;
    VXLModuleControl *a = nullptr, *b = nullptr, *c = nullptr;
    VXLModuleWindow* window = nullptr;
};

TEST_F(Layout, SelectAllLeavesHiddenControlsOut)
{
    b->hidden = true;
    editor->updateAll();
    editor->selectAll();
    EXPECT_EQ(selectedDescriptions(), (std::vector<VXLModuleControl*>{a, c}));
}

// Sending A, B, C (selected in that order) to back leaves C, B, A at the
// start; bringing them to front leaves A, B, C at the end. Neither marks.
TEST_F(Layout, FrontAndBack)
{
    VXLModuleControl* d = describeIn(module, vxl_CtrlPad, QRectF(100, 50, 40, 40), "D");
    editor->updateAll();
    select({a, b, d});
    editor->sendToBack();
    EXPECT_EQ(order(), (std::vector<std::string>{"D", "B", "A", "C"}));
    EXPECT_EQ(VXLCtrl::nSelected(), 0);
    select({a, b, d});
    editor->bringToFront();
    EXPECT_EQ(order(), (std::vector<std::string>{"C", "A", "B", "D"}));
    EXPECT_FALSE(module->dirty);
    EXPECT_FALSE(editor->window->isWindowModified());
    // Both panels draw in the new order: the later views stand above.
    const std::vector<QWidget*> shown = editor->uibackground->subviews();
    auto at = [&](VXLModuleControl* description) {
        return std::find(shown.begin(), shown.end(), editor->uibackground->controlToView(description)) - shown.begin();
    };
    EXPECT_LT(at(c), at(a));
    EXPECT_LT(at(a), at(d));
    EXPECT_TRUE(windowShows(d));
}

// Copy then paste into the same module: the copies lie over the copied
// controls, take new ids from the counter, are selected and drawn in front.
TEST_F(Layout, CopyAndPasteInTheSameModule)
{
    a->groupName = PexaUniString("g");
    a->getMap(0).data[0].target = PexaUniString("LAYER_ALPHA");
    select({c, a});
    editor->copy();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data->hasFormat(VXLModuleControl::pasteboardMimeType));
    VexaloPlist copied = VexaloPropertyList::fromXML(data->data(VXLModuleControl::pasteboardMimeType).toStdString());
    ASSERT_TRUE(copied);
    ASSERT_EQ(plist_array_get_size(copied.get()), 2u);
    EXPECT_FALSE(module->dirty);

    const int counter = module->controlIdCounter;
    editor->paste();
    ASSERT_EQ(module->controls.size(), 5u);
    VXLModuleControl* copyOfC = module->controls[3];
    VXLModuleControl* copyOfA = module->controls[4];
    EXPECT_EQ(utf8(copyOfC->name), "C");
    EXPECT_EQ(utf8(copyOfA->name), "A");
    EXPECT_EQ(copyOfC->uniqueID, counter + 1);
    EXPECT_EQ(copyOfA->uniqueID, counter + 2);
    EXPECT_EQ(module->controlIdCounter, counter + 2);
    EXPECT_EQ(utf8(copyOfA->groupName), "g");
    EXPECT_EQ(utf8(copyOfA->getMap(0).data[0].target), "LAYER_ALPHA");
    EXPECT_EQ(VXLViewGeometry::frameOf(editor->uibackground->controlToView(copyOfA)),
              VXLViewGeometry::frameOf(editor->uibackground->controlToView(a)));
    EXPECT_EQ(selectedDescriptions(), (std::vector<VXLModuleControl*>{copyOfC, copyOfA}));
    EXPECT_TRUE(windowShows(copyOfA));
    EXPECT_TRUE(windowShows(copyOfC));
    EXPECT_TRUE(marked());
}

TEST_F(Layout, CopyOfNothingPastesNothingButMarks)
{
    VXLCtrl::deselectAll();
    editor->copy();
    VexaloPlist copied = VexaloPropertyList::fromXML(
        QApplication::clipboard()->mimeData()->data(VXLModuleControl::pasteboardMimeType).toStdString());
    ASSERT_TRUE(copied);
    EXPECT_EQ(plist_get_node_type(copied.get()), PLIST_ARRAY);
    EXPECT_EQ(plist_array_get_size(copied.get()), 0u);
    editor->paste();
    EXPECT_EQ(module->controls.size(), 3u);
    EXPECT_TRUE(marked());
}

TEST_F(Layout, PasteIntoAnotherModuleKeepsTheAttributes)
{
    a->defaultValue[0] = 0.25;
    a->maxValue[0] = 4;
    a->groupName = PexaUniString("knobs");
    a->getMap(1).data[2].expression = PexaUniString("value=value*2");
    select({a});
    editor->copy();
    VXLModule* other = VXLModuleManager::newModule(PexaUniString("Other"));
    VXLModuleManager::sortModules();
    editor->selectModule(other);
    editor->updateAll();
    editor->paste();
    ASSERT_EQ(other->controls.size(), 1u);
    VXLModuleControl* pasted = other->controls[0];
    EXPECT_EQ(utf8(pasted->name), "A");
    EXPECT_EQ(pasted->uniqueID, 1);
    EXPECT_EQ(pasted->defaultValue[0], 0.25);
    EXPECT_EQ(pasted->maxValue[0], 4);
    EXPECT_EQ(utf8(pasted->groupName), "knobs");
    ASSERT_GE(pasted->maps.size(), 2u);
    EXPECT_EQ(utf8(pasted->maps[1].data[2].expression), "value=value*2");
    EXPECT_EQ(module->controls.size(), 3u);
}

// Bad clipboard content: bad entries skipped, the count capped at 1000, one
// log line; nothing for content that is no array.
TEST_F(Layout, BadClipboardContent)
{
    auto arrayOf = [](const std::function<void(plist_t)>& fill) {
        VexaloPlist array(plist_new_array());
        fill(array.get());
        return QByteArray::fromStdString(VexaloPropertyList::toXML(array.get()));
    };
    auto knob = [] {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "TYPE", plist_new_string("KNOB"));
        return dict;
    };
    struct Case {
        std::string what;
        QByteArray content;
        std::size_t added;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"no property list", "not xml at all", 0, true},
        {"a dictionary", QByteArray::fromStdString(VexaloPropertyList::toXML(VexaloPlist(plist_new_dict()).get())), 0, true},
        {"entries that are no dictionaries",
         arrayOf([&](plist_t array) {
             plist_array_append_item(array, plist_new_string("stray"));
             plist_array_append_item(array, knob());
             plist_array_append_item(array, plist_new_uint(7));
             plist_array_append_item(array, knob());
         }),
         2, true},
        {"values of the wrong type",
         arrayOf([&](plist_t array) {
             plist_t dict = knob();
             plist_dict_set_item(dict, "X", plist_new_string("left"));
             plist_dict_set_item(dict, "NAME", plist_new_real(3));
             plist_array_append_item(array, dict);
         }),
         1, true},
        {"1001 entries", arrayOf([&](plist_t array) { for (int i = 0; i < 1001; ++i) plist_array_append_item(array, knob()); }),
         1000, true},
        {"1000 entries", arrayOf([&](plist_t array) { for (int i = 0; i < 1000; ++i) plist_array_append_item(array, knob()); }),
         1000, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        const std::size_t before = module->controls.size();
        putOnClipboard(entry.content);
        std::string log;
        {
            testsupport::StandardErrorFile errors;
            editor->paste();
            log = errors.text();
        }
        EXPECT_EQ(module->controls.size() - before, entry.added);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), entry.logged ? 1 : 0) << log;
        for (std::size_t i = before; i < module->controls.size(); ++i)
            ASSERT_EQ(module->controls[i]->type, vxl_CtrlKnob);
        // A value of the wrong type is read as absent.
        if (entry.what == "values of the wrong type") {
            EXPECT_EQ(module->controls.back()->x, 0.0f);
        }
    }
}

// Delete removes the views from the editor's panel and from every panel
// instance of the window, and the descriptions from the module and its file.
TEST_F(Layout, DeleteEverywhere)
{
    select({b});
    QPointer<VXLCtrl> editorView = editor->uibackground->controlToView(b);
    ASSERT_TRUE(windowShows(b));
    editor->clear();
    EXPECT_EQ(order(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(VXLCtrl::nSelected(), 0);
    EXPECT_EQ(editor->uibackground->controlToView(b), nullptr);
    EXPECT_FALSE(windowShows(b));
    EXPECT_TRUE(windowShows(a));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editorView.isNull());
    EXPECT_TRUE(marked());

    ASSERT_TRUE(module->save());
    VXLModule read;
    ASSERT_TRUE(read.open(PexaUniString("Mod.vxm")));
    ASSERT_EQ(read.controls.size(), 2u);
    EXPECT_EQ(utf8(read.controls[0]->name), "A");
    EXPECT_EQ(utf8(read.controls[1]->name), "C");

    // Cut: copied, then deleted.
    unmark();
    select({a});
    editor->cut();
    EXPECT_EQ(order(), (std::vector<std::string>{"C"}));
    EXPECT_TRUE(marked());
    editor->paste();
    EXPECT_EQ(order(), (std::vector<std::string>{"C", "A"}));
}

TEST_F(Layout, HideAndShowAll)
{
    select({a, c});
    editor->hide();
    EXPECT_TRUE(a->hidden);
    EXPECT_FALSE(b->hidden);
    EXPECT_TRUE(c->hidden);
    EXPECT_EQ(VXLCtrl::nSelected(), 0);
    EXPECT_TRUE(editor->uibackground->controlToView(a)->isHidden());
    EXPECT_FALSE(editor->uibackground->controlToView(b)->isHidden());
    EXPECT_TRUE(window->nullInstance()->controlToView(a)->isHidden());
    EXPECT_TRUE(marked());
    unmark();
    editor->showAll();
    EXPECT_FALSE(a->hidden);
    EXPECT_FALSE(c->hidden);
    EXPECT_FALSE(editor->uibackground->controlToView(a)->isHidden());
    EXPECT_FALSE(window->nullInstance()->controlToView(c)->isHidden());
    EXPECT_TRUE(marked());
}

TEST_F(Layout, GroupsByName)
{
    VXLModuleControl* d = describeIn(module, vxl_CtrlPad, QRectF(100, 50, 40, 40), "D");
    VXLModuleControl* e = describeIn(module, vxl_CtrlPad, QRectF(150, 50, 40, 40), "E");
    d->groupName = PexaUniString("group 1");
    e->groupName = PexaUniString("group 3");
    editor->updateAll();
    // An empty field: the smallest unused "group n".
    select({a, b});
    editor->attr_group_GroupName->clear();
    editor->group();
    EXPECT_EQ(editor->attr_group_GroupName->text(), QString("group 2"));
    EXPECT_EQ(utf8(a->groupName), "group 2");
    EXPECT_EQ(utf8(b->groupName), "group 2");
    EXPECT_EQ(VXLCtrl::nSelected(), 2);
    EXPECT_TRUE(marked());
    // A typed name is used as it is.
    select({c});
    editor->attr_group_GroupName->setText("Mine");
    editor->group();
    EXPECT_EQ(utf8(c->groupName), "Mine");

    // Hide and show by the exact name.
    editor->attr_group_GroupName->setText("group 2");
    editor->groupHide();
    EXPECT_TRUE(a->hidden);
    EXPECT_TRUE(b->hidden);
    EXPECT_FALSE(c->hidden);
    EXPECT_FALSE(d->hidden);
    EXPECT_EQ(VXLCtrl::nSelected(), 0);
    EXPECT_TRUE(editor->uibackground->controlToView(a)->isHidden());
    editor->groupShow();
    EXPECT_FALSE(a->hidden);
    EXPECT_FALSE(b->hidden);
    unmark();
    editor->attr_group_GroupName->setText("group");
    editor->groupHide();
    EXPECT_FALSE(d->hidden);
    EXPECT_FALSE(e->hidden);
    EXPECT_TRUE(marked());
    // An empty field does nothing.
    unmark();
    editor->attr_group_GroupName->clear();
    editor->groupHide();
    EXPECT_FALSE(module->dirty);

    select({a});
    editor->ungroup();
    EXPECT_EQ(a->groupName.length, 0);
    EXPECT_EQ(utf8(b->groupName), "group 2");
}

// The editor window's menus: states from the menu validation while a menu
// shows, keys that run the commands, an invalid choice that does nothing.
TEST_F(Layout, MenusAndKeys)
{
    showEditor();
    QApplication::setActiveWindow(editor->window);
    ASSERT_EQ(QApplication::activeWindow(), editor->window);
    QMenu* edit = nullptr;
    for (QMenu* menu : editor->window->menuBar()->findChildren<QMenu*>())
        if (menu->title() == "Edit")
            edit = menu;
    ASSERT_NE(edit, nullptr);
    QApplication::clipboard()->clear();
    VXLCtrl::deselectAll();
    emit edit->aboutToShow();
    EXPECT_FALSE(editor->action("paste")->isEnabled());
    EXPECT_FALSE(editor->action("copy")->isEnabled());
    EXPECT_TRUE(editor->action("selectAll")->isEnabled());
    emit edit->aboutToHide();
    EXPECT_TRUE(editor->action("paste")->isEnabled());
    // Chosen while invalid: nothing.
    editor->action("paste")->trigger();
    EXPECT_EQ(module->controls.size(), 3u);

    editor->uibackground->setFocus();
    QTest::keyClick(editor->window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(VXLCtrl::nSelected(), 3);
    QTest::keyClick(editor->window, Qt::Key_C, Qt::ControlModifier);
    emit edit->aboutToShow();
    EXPECT_TRUE(editor->action("paste")->isEnabled());
    emit edit->aboutToHide();
    QTest::keyClick(editor->window, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(module->controls.size(), 6u);
    EXPECT_EQ(VXLCtrl::nSelected(), 3);
    QTest::keyClick(editor->window, Qt::Key_Delete);
    EXPECT_EQ(order(), (std::vector<std::string>{"A", "B", "C"}));
    select({c});
    editor->action("sendToBack")->trigger();
    EXPECT_EQ(order(), (std::vector<std::string>{"C", "A", "B"}));
}

// A drag on the editor's panel moves the selected controls, snapped to the
// page's grid when it is on, and marks the module; the module's window
// follows.
TEST_F(Layout, DragOnThePanel)
{
    showEditor();
    VXLCtrl* view = editor->uibackground->controlToView(a);
    ASSERT_NE(view, nullptr);
    // Positions in the window, as the pointer goes: the view moves under it.
    auto send = [&](QEvent::Type type, const QPoint& inWindow) {
        const QPoint at = view->mapFrom(view->window(), inWindow);
        QMouseEvent event(type, at, inWindow, view->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    struct Case {
        bool snap;
        QPoint by;
        QPointF expected;  // the y-up origin after the drag, from (10, 10)
    };
    const Case cases[] = {
        {false, QPoint(13, -7), QPointF(23, 17)},  // Qt's y grows downwards
        {true, QPoint(13, -7), QPointF(16, 16)},   // down to the grid of 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snap ? "snapped" : "free");
        a->x = 10, a->y = 10;
        editor->updateAll();
        view = editor->uibackground->controlToView(a);
        unmark();
        editor->snapgrid_enabled->setChecked(c.snap);
        const QPoint start = view->mapTo(view->window(), QPoint(5, 5));
        send(QEvent::MouseButtonPress, start);
        send(QEvent::MouseMove, start + QPoint(c.by.x() / 2, c.by.y() / 2));
        send(QEvent::MouseMove, start + c.by);
        send(QEvent::MouseButtonRelease, start + c.by);
        EXPECT_EQ(QPointF(a->x, a->y), c.expected);
        EXPECT_EQ(VXLViewGeometry::frameOf(view).topLeft(), c.expected);
        EXPECT_EQ(VXLViewGeometry::frameOf(window->nullInstance()->controlToView(a)).topLeft(), c.expected);
        EXPECT_TRUE(marked());
    }
    editor->snapgrid_enabled->setChecked(false);
}

// The group commands sit on the inspector's page of several controls.
TEST_F(Layout, GroupCommandsOnThePageOfSeveralControls)
{
    select({a, b});
    editor->updateObjAttr();
    QWidget* several = editor->inspector->multipleSelectionPage();
    EXPECT_EQ(editor->inspector->objectAttrTabView->currentWidget(), several);
    ASSERT_EQ(editor->attr_group_GroupName->parentWidget()->parentWidget(), several);
    QPushButton* groupButton = nullptr;
    for (QPushButton* button : several->findChildren<QPushButton*>())
        if (button->text() == "Group")
            groupButton = button;
    ASSERT_NE(groupButton, nullptr);
    groupButton->click();
    EXPECT_EQ(utf8(a->groupName), "group 1");
    EXPECT_EQ(utf8(b->groupName), "group 1");
    EXPECT_EQ(editor->attr_group_GroupName->text(), QString("group 1"));
}

// The clipboard between two processes: controls copied here are read by
// another process, and controls another process put there are pasted here.
TEST_F(Layout, ClipboardBetweenTwoProcesses)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // Runs the peer with this process's event loop serving the clipboard
    // meanwhile; until the line "ready" when untilReady, else to its end.
    auto run = [&](QProcess& peer, const QStringList& arguments, bool untilReady) {
        peer.setProcessEnvironment(environment);
        QEventLoop loop;
        QObject::connect(&peer, &QProcess::finished, &loop, &QEventLoop::quit);
        if (untilReady)
            QObject::connect(&peer, &QProcess::readyReadStandardOutput, &loop, [&] {
                if (peer.canReadLine())
                    loop.quit();
            });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(std::chrono::milliseconds(testwait::patience));
        peer.start(VEXALO_CLIPBOARD_PEER, arguments);
        loop.exec();
        return guard.isActive();
    };

    select({a, b});
    editor->copy();
    // The peer reads again should this process answer too late for it.
    std::string read;
    ASSERT_TRUE(testwait::until([&] {
        QProcess reader;
        read = run(reader, {"read"}, false) ? reader.readAllStandardOutput().toStdString() : "";
        return !read.empty() && read != "none";
    })) << "the peer read: " << read;
    VexaloPlist array = VexaloPropertyList::fromXML(read);
    ASSERT_TRUE(array) << read;
    ASSERT_EQ(plist_array_get_size(array.get()), 2u);

    // Another process's controls, pasted here.
    c->name = PexaUniString("From elsewhere");
    TempFolder folder("vexalo-clipboard");
    const std::string file = (folder.path / "controls.xml").string();
    {
        std::ofstream out(file, std::ios::binary);
        out << VXLModuleControl::controlArrayToXML({c});
    }
    QApplication::clipboard()->clear();
    // The X server refuses a taking of the clipboard whose time is older than
    // the selection's last change (the peer's Qt then says "Cannot set X11
    // selection owner"), and on the tests' shared display a peer's taking was
    // refused now and then in full runs: a peer whose clipboard does not show
    // here is replaced by a new one, which takes it anew.
    std::unique_ptr<QProcess> writer;
    bool pasteable = false;
    for (int attempt = 0; attempt < 4 && !pasteable; ++attempt) {
        if (writer) {
            writer->closeWriteChannel();
            writer->waitForFinished(int(std::chrono::milliseconds(testwait::patience).count()));
        }
        writer = std::make_unique<QProcess>();
        ASSERT_TRUE(run(*writer, {"write", QString::fromStdString(file)}, true)) << "the peer did not get ready";
        EXPECT_EQ(writer->readLine().trimmed(), QByteArray("ready"));
        // Reading another process's clipboard waits for that process's answer
        // a few seconds at most (in Qt): a peer slow to answer on a loaded
        // machine is asked again.
        pasteable = testwait::until([&] { return editor->validateMenuItem("paste").enabled; },
                                    std::chrono::seconds(30));
    }
    EXPECT_TRUE(pasteable);
    EXPECT_TRUE(testwait::until([&] {
        editor->paste();
        return module->controls.size() >= 4u;
    }));
    writer->closeWriteChannel();
    ASSERT_TRUE(writer->waitForFinished(int(std::chrono::milliseconds(testwait::patience).count())));
    ASSERT_EQ(module->controls.size(), 4u);
    EXPECT_EQ(utf8(module->controls.back()->name), "From elsewhere");
    EXPECT_EQ(module->controls.back()->type, vxl_CtrlButton);
}

// Nothing without a selected module.
TEST_F(Layout, NothingWithoutAModule)
{
    select({a});
    editor->copy();
    VXLCtrl::deselectAll();
    editor->moduleTableView->clearSelection();
    ASSERT_EQ(editor->selectionToModule(), nullptr);
    const std::size_t count = module->controls.size();
    editor->paste();
    editor->selectAll();
    editor->clear();
    editor->showAll();
    editor->group();
    EXPECT_EQ(module->controls.size(), count);
    EXPECT_FALSE(module->dirty);
}

}  // namespace
