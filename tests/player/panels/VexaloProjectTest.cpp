// Projects and the layer stack of the bundle's main document, run by the
// player host with the program's script dialogs (answered by a test timer)
// and the application's script classes ("vxl" bound): the two layer sets and
// their group keywords, the layer and set commands, projects saved, emptied
// and opened again value for value (with modules running in their windows:
// their state and a drawing area's drawing), files that cannot be opened and
// failed writes leaving everything as it was, missing media kept,
// screenshots of both windows, and media changes reaching the modules'
// previews.
#include "MainDocumentTestSupport.h"
#include "ModalDialogs.h"
#include "OnlineLibraryTestServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <plist/plist.h>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <thread>

#include "Ky3PlayerSystemDialogs.h"
#include "Ky3PureAutomaticChange.h"
#include "Ky3QTTools.h"
#include "Ky3Utility.h"
#include "PexaFilePath.h"
#include "VXLCanvasPreviews.h"
#include "VXLHandlerWatchdog.h"
#include "VXLCtrl.h"
#include "VXLCtrlButton.h"
#include "VXLCtrlDrawView.h"
#include "VXLMEditorController.h"
#include "VXLMEditorRunning.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLModulePanelsHostExtension.h"
#include "VXLModuleInstancePool.h"
#include "VXLModuleWindow.h"
#include "VXLOnlineLibraryController.h"
#include "VXLOnlineLibraryProtocol.h"
#include "VXLUIInstance.h"
#include "Ky3PlayerThreadRates.h"

#include <X11/Xlib.h>

namespace {

// The previews' listener of the test: the media indexes it was told of.
class PreviewListener : public VXLCanvasPreviewListener {
public:
    void canvasPreviewChangedForMedia(int mediaIndex, const QImage& newImage) override
    {
        changes.emplace_back(mediaIndex, newImage);
    }
    std::vector<std::pair<int, QImage>> changes;
};

class ProjectTest : public MainDocumentTest {
protected:
    void SetUp() override
    {
        Ky3PlayerSystemDialogs::install();
        VXLModuleHostExtension::installServices();
        extension.inner = &moduleExtension();
        extension.onLaunchPython = [] { EXPECT_TRUE(VXLScriptClasses::registerAll()); };
        extension.onTerminate = [] { VXLScriptClasses::unbindBridge(); };
        VXLCanvasPreviews::init();
        VXLCanvasPreviews::addPreviewChangedListener(&previews);
        QObject::connect(&dialogTimer, &QTimer::timeout, [this] { answerDialog(); });
        dialogTimer.start(20);
        MainDocumentTest::SetUp();
        resetTables();
        // The media runtime's launch set the folder of the user's own.
        previousShots = Ky3QTTools::screenshotPath();
        Ky3QTTools::setScreenshotPath(shots.path.string());
    }
    void TearDown() override
    {
        dialogTimer.stop();
        if (main != nullptr)
            resetTables();
        MainDocumentTest::TearDown();
        VXLCanvasPreviews::removePreviewChangedListener(&previews);
        VXLCanvasPreviews::cleanup();
        PexaFilePath::set_ask_user_hook(nullptr);
        Ky3QTTools::setScreenshotPath(previousShots);
    }

    // The key and MIDI tables live in the script module, which outlives the
    // main document: each test starts and leaves them as the mixer starts.
    void resetTables()
    {
        py("[vexaloscriptinterface.getKeyDict().clear(), "
           "vexaloscriptinterface.getKeyDict().update(vexaloscriptinterface.defaultKeyDict()), "
           "vexaloscriptinterface.getMidiKeyDict().clear()]");
    }

    // The script dialog showing now gets the next answer: a path to select
    // and accept, a folder and the names of several of its files (one a
    // line) typed into the name field, or "" to cancel. The steps given in
    // whileOpen run first, one at each tick of the timer until it says it is
    // done: the dialog's nested event loop runs the test's timers only.
    void answerDialog()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || answers.empty())
            return;
        if (!whileOpen.empty()) {
            if (whileOpen.front()(*dialog))
                whileOpen.pop_front();
            return;
        }
        seenFilters = dialog->nameFilters();
        seenNative = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        seenTitle = dialog->windowTitle().toStdString();
        const std::string path = answers.front();
        answers.pop_front();
        if (path.empty()) {
            dialog->reject();
            return;
        }
        const QStringList lines = QString::fromStdString(path).split('\n');
        if (lines.size() > 1) {
            dialog->setDirectory(lines.front());
            QStringList names;
            for (qsizetype i = 1; i < lines.size(); ++i)
                names << '"' + lines[i] + '"';
            modaldialogs::typeAnswer(dialog, names.join(' '));
        } else {
            modaldialogs::typeAnswer(dialog, lines.front());
        }
    }

    // A step of whileOpen: the render thread evaluates source (a script
    // that sets result) in the main document, again at later ticks until
    // result's repr is expected; the main thread never waits for it. An
    // automatic source runs as the scripts that change the show on their
    // own (a module's periodical handler) do.
    std::function<bool(QFileDialog&)> becomes(const std::string& source, const std::string& expected,
                                              bool automatic = false)
    {
        auto pending = std::make_shared<std::future<std::string>>();
        return [this, pending, source, expected, automatic](QFileDialog&) {
            if (!pending->valid())
                *pending = extension.post([this, source, automatic] {
                    const Ky3PureAutomaticChange::Scope marked(automatic);
                    return evaluateInMainDocument(main, source, {}).repr;
                });
            if (pending->wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
            return pending->get() == expected;
        };
    }

    // Everything a project holds of the mixer, as one text.
    std::string mixerState()
    {
        return py("[[(s.layerId, s.media, s.visible, s.opacity, s.blend, s.x, s.y, sorted(s.filtersPRE.items()), "
                  "sorted(s.filtersPOST.items())) for s in vexaloscriptinterface.layerSet(n)] for n in 'AB'] + "
                  "[vexaloscriptinterface.shownSet(), vexaloscriptinterface.getFocusLayerPosition(), "
                  "vexaloscriptinterface.filterModules(), sorted(vexaloscriptinterface.getKeyDict().items()), "
                  "sorted(vexaloscriptinterface.getMidiKeyDict().items())]");
    }

    // The program's alert boxes on screen.
    static std::vector<QMessageBox*> alerts()
    {
        std::vector<QMessageBox*> boxes;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window);
                box != nullptr && box->objectName() == "alertPanel" && box->isVisible())
                boxes.push_back(box);
        return boxes;
    }
    // The texts the alert boxes show (none once clearAlert answered them),
    // each titled with the program's name.
    std::string alertText()
    {
        std::string text;
        for (QMessageBox* box : alerts())
            text += (box->windowTitle() == "Vexalo" ? "" : "<untitled> ") + box->text().toStdString() + "\n";
        return text;
    }
    void clearAlert()
    {
        for (QMessageBox* box : alerts())
            box->button(QMessageBox::Ok)->click();
        QCoreApplication::processEvents();
    }

    size_t stackSize() { return extension.run([&] { return panel->layers.size(); }); }

    // The project saved through the save dialog as name (".vxl" added) in
    // folder, without a word; its file.
    fs::path saveAs(const fs::path& folder, const std::string& name)
    {
        answers = {(folder / name).string()};
        const Answer saved = menu("menuSaveAs");
        EXPECT_EQ(lineCount(saved.printed), 0u) << saved.printed;
        return folder / (name + ".vxl");
    }
    // Code run in the main document while a file may grow to size bytes
    // alone: a larger file's write fails.
    Answer withFilesUpTo(rlim_t size, const std::string& code, const std::vector<Param>& params = {})
    {
        struct rlimit saved {};
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        const Answer answer = extension.run([&] {
            struct rlimit small = saved;
            small.rlim_cur = size;
            setrlimit(RLIMIT_FSIZE, &small);
            Answer said = evaluateInMainDocument(main, code, params);
            setrlimit(RLIMIT_FSIZE, &saved);
            return said;
        });
        std::signal(SIGXFSZ, previous);
        return answer;
    }
    // The menu's Save whose write fails (a project is larger than 256 bytes).
    Answer saveWithAFailingWrite() { return withFilesUpTo(256, "ky3.callFunction('menuSave', 'menuSave', '')\n"); }

    // A green 16 x 12 image written in folder and dropped on layer 3; its file.
    fs::path dropGreenImageOnLayer3(const fs::path& folder)
    {
        const fs::path image = folder / "plain.png";
        EXPECT_TRUE(fixtures::writeImage(image, "png", 16, 12, 0xFF20C040u));
        press("3");
        drop({image});
        return image;
    }

    // A project file of that text cannot be opened: one alert naming it,
    // one line, and the mixer as it was (before).
    void expectRefused(const fs::path& file, const std::string& text, const std::string& before)
    {
        writeText(file, text);
        clearAlert();
        const Answer answer = menu("directOpenFile", file.string());
        EXPECT_EQ(lineCount(answer.printed), 1u) << answer.printed;
        EXPECT_NE(answer.printed.find("cannot be opened"), std::string::npos) << answer.printed;
        EXPECT_TRUE(serveUntil([&] { return alertText().find(file.string()) != std::string::npos; })) << alertText();
        EXPECT_EQ(mixerState(), before);
    }

    // The modules' extension the host runs: without module windows here.
    virtual VXLModuleHostExtension& moduleExtension() { return modules; }

    TempFolder shots;
    std::string previousShots;
    QTimer dialogTimer;
    std::deque<std::string> answers;
    std::deque<std::function<bool(QFileDialog&)>> whileOpen;
    // The name filters of the last dialog answered, whether it was the
    // desktop's own, and its title.
    QStringList seenFilters;
    bool seenNative = true;
    std::string seenTitle;
    PreviewListener previews;
    VXLModuleHostExtension modules;
};

// A value of a property list by its keys, with list indexes as numbers;
// nullptr when a step is missing. The program's property lists type their
// texts and numbers: a key given without its type is a Latin-1 text.
const std::string ascii = "(ky3_ASCII)";

plist_t at(plist_t node, std::initializer_list<std::string> path)
{
    for (const std::string& step : path) {
        if (node == nullptr)
            return nullptr;
        if (plist_get_node_type(node) == PLIST_ARRAY)
            node = plist_array_get_item(node, static_cast<uint32_t>(std::stoul(step)));
        else if (plist_get_node_type(node) == PLIST_DICT)
            node = plist_dict_get_item(node, (step.rfind("(ky3_", 0) == 0 ? step : ascii + step).c_str());
        else
            return nullptr;
    }
    return node;
}

std::string textAt(plist_t node, std::initializer_list<std::string> path)
{
    plist_t found = at(node, path);
    if (found == nullptr || plist_get_node_type(found) != PLIST_STRING)
        return "<none>";
    char* value = nullptr;
    plist_get_string_val(found, &value);
    std::string text = value != nullptr ? value : "";
    std::free(value);
    return text;
}

// The project file read with libplist (nullptr when it is none).
plist_t readProject(const fs::path& file)
{
    const std::string xml = readText(file);
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    return root;
}

// A project file's XML with the body inside its dictionary.
std::string projectXml(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}

// A layer of a project file's XML.
std::string layerXml(int id, const std::string& media, const std::string& opacity = "<real>1.0</real>")
{
    return "<dict><key>ID</key><integer>" + std::to_string(id) + "</integer><key>MEDIA</key><string>" + media +
           "</string><key>OPACITY</key>" + opacity + "</dict>";
}

std::string setsXml(const std::string& a, const std::string& b)
{
    return "<key>SETS</key><dict><key>A</key><array>" + a + "</array><key>B</key><array>" + b + "</array></dict>";
}

const std::string version1 = "<key>VERSION</key><integer>1</integer>";

// The window shown above every other of its screen (the last viewable child
// of the root in stacking order, with no window manager), as a connection of
// the test's own sees it; 0 when none shows.
::Window topWindow(Display* display, ::Window of)
{
    ::Window root = 0, parent = 0, top = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, of, &root, &parent, &children, &count) != 0 && children != nullptr)
        XFree(children);
    children = nullptr;
    if (root == 0 || XQueryTree(display, root, &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = count; i > 0 && top == 0; --i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i - 1], &attributes) != 0 && attributes.map_state == IsViewable)
            top = children[i - 1];
    }
    if (children != nullptr)
        XFree(children);
    return top;
}

// A step of whileOpen done once the output's views rendered count frames
// more, and its movie changed frames that often, than when it first ran: the
// counts the Thread Balance window shows.
std::function<bool(QFileDialog&)> rendersRise(double count)
{
    auto start = std::make_shared<std::pair<double, double>>(-1.0, -1.0);
    return [start, count](QFileDialog&) {
        const double renders = ky3ThreadValue(Ky3STATS_CUMULATE_RENDER);
        const double movieFrames = ky3ThreadValue(Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE);
        if (start->first < 0.0)
            *start = {renders, movieFrames};
        return renders >= start->first + count && movieFrames >= start->second + count;
    };
}

}  // namespace

// Sets of 1 to 16 layers with ids of their own; the group keywords choose
// the set the output shows; layers are added, removed (never the last),
// duplicated and cleared, media duplicated and removed, the shown set copied
// over the other and emptied.
TEST_F(ProjectTest, LayerCommandsAndTheTwoSets)
{
    EXPECT_EQ(call("getStackLayerId", {}).repr, "{1: 0, 2: 1, 3: 2, 4: 3}");
    for (int added = 0; added < 12; ++added)
        EXPECT_EQ(lineCount(menu("menuAddLayer").printed), 0u);
    EXPECT_EQ(stackSize(), 16u);
    EXPECT_EQ(py("len(set(vexaloscriptinterface.getStackLayerId()))"), "16");
    EXPECT_EQ(value("layer_focus"), "16") << "a new layer gets the focus";
    const Answer refused = menu("menuAddLayer");
    EXPECT_EQ(lineCount(refused.printed), 1u) << refused.printed;
    EXPECT_EQ(stackSize(), 16u);
    for (int removed = 0; removed < 12; ++removed)
        EXPECT_EQ(lineCount(menu("menuRemoveLayer").printed), 0u);
    EXPECT_EQ(call("getStackLayerId", {}).repr, "{1: 0, 2: 1, 3: 2, 4: 3}");
    EXPECT_TRUE(near_rgba(barAt(*capture(), 1), barColours[1]));

    // Set B: one empty layer, a black output; its last layer stays.
    EXPECT_EQ(call("setValue", {Param::s("ctrl_layerStack_setGroupB"), Param::i(1), Param::i(0), Param::s("")}).repr, "1");
    EXPECT_EQ(value("ctrl_layerStack_setGroupA"), "0");
    EXPECT_EQ(call("getStackLayerId", {}).repr, "{5: 0}");
    EXPECT_EQ(stackSize(), 1u);
    Rgba seen{};
    EXPECT_TRUE(pixelBecomes(128 + 64, barRow, black, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_EQ(lineCount(menu("menuRemoveLayer").printed), 1u);
    EXPECT_EQ(call("getStackLayerId", {}).repr, "{5: 0}");
    call("setValue", {Param::s("ctrl_layerStack_setGroupA"), Param::i(1), Param::i(0), Param::s("")});
    EXPECT_EQ(stackSize(), 4u);
    EXPECT_TRUE(pixelBecomes(128 + 64, barRow, barColours[1], seen)) << "set A shows as it was";

    // An image (fitted: 768 x 576 from x = 128) on the movie layer, copied
    // above it with its values, the copy cleared, the media duplicated into
    // the next empty layer and removed again.
    TempFolder folder;
    const fs::path image = folder.path / "plain.png";
    ASSERT_TRUE(fixtures::writeImage(image, "png", 16, 12, 0xFF20C040u));
    const Rgba green{32, 192, 64, 255};
    press("3");
    drop({image});
    EXPECT_TRUE(pixelBecomes(200, barRow, green, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    call("setValue", {Param::s("layer_x"), Param::f(8), Param::i(0), Param::s("")});
    menu("menuDuplicateLayer");
    EXPECT_EQ(value("layer_focus"), "4");
    EXPECT_EQ(py("[vexaloscriptinterface.getStackLayerId()[i] for i in (1, 2, 3, 4)]"), "[0, 1, 2, 4]");
    EXPECT_EQ(value("layer_media"), "'" + image.string() + "'");
    EXPECT_EQ(value("layer_x"), "8.0");
    menu("menuClearLayer");
    EXPECT_EQ(value("layer_media"), "''");
    EXPECT_EQ(value("layer_x"), "0.0");
    EXPECT_EQ(stackSize(), 5u);
    press("3");
    menu("menuDuplicate");
    EXPECT_EQ(value("layer_media", 4), "'" + image.string() + "'") << "into the next empty layer";
    menu("menuDelete");
    EXPECT_EQ(value("layer_media", 3), "''");
    EXPECT_TRUE(pixelBecomes(200, barRow, green, seen)) << "the fourth layer shows it";
    press("4");
    menu("menuDelete");
    EXPECT_TRUE(pixelBecomes(200, barRow, barColours[1], seen)) << seen[0] << " " << seen[1] << " " << seen[2];

    // Set A copied over B: B shows the image of its third layer over the
    // test image of its first; emptied, B is one empty layer again.
    press("3");
    drop({image});
    EXPECT_TRUE(pixelBecomes(200, barRow, green, seen));
    menu("menuCopyLayerSet");
    EXPECT_EQ(py("[len(vexaloscriptinterface.layerSet(n)) for n in 'AB']"), "[5, 5]");
    EXPECT_EQ(py("set(s.layerId for s in vexaloscriptinterface.layerSet('A')) & "
                 "set(s.layerId for s in vexaloscriptinterface.layerSet('B'))"),
              "set()");
    call("setValue", {Param::s("ctrl_layerStack_setGroupB"), Param::i(1), Param::i(0), Param::s("")});
    EXPECT_TRUE(pixelBecomes(200, barRow, green, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_TRUE(near_rgba(pixelOf(*capture(), 64, barRow), barColours[0], 3));
    menu("menuClearLayerSet");
    EXPECT_EQ(stackSize(), 1u);
    EXPECT_TRUE(pixelBecomes(200, barRow, black, seen));
    call("setValue", {Param::s("ctrl_layerStack_setGroupA"), Param::i(1), Param::i(0), Param::s("")});
    EXPECT_TRUE(pixelBecomes(200, barRow, green, seen));
    EXPECT_TRUE(near_rgba(pixelOf(*capture(), 64, barRow), barColours[0], 3));
}

// A copy shows what its source shows, the mixer's own pictures included:
// Duplicate Layer of the caption and of the test image, Copy Layer Set of
// the set that holds both. With its source hidden, each copy shows the
// caption, or the test image with its marker running; the set copied shows
// both.
TEST_F(ProjectTest, ACopyShowsWhatItsSourceShows)
{
    const auto visible = [&](long position, long on) {
        call("setValue", {Param::s("layer_visible"), Param::i(on), Param::i(position), Param::s("")});
    };
    struct Case {
        const char* what;
        std::function<void()> copy;
        long source;  // the source's position in the set shown afterwards; 0: not shown
        const char* pictures;  // of the set shown afterwards
    };
    const Case cases[] = {
        {"Duplicate Layer, the caption focused",
         [&] {
             press("2");
             menu("menuDuplicateLayer");
         },
         2, "['TEST_IMAGE', 'CAPTION', 'CAPTION', '', '']"},
        {"Duplicate Layer, the test image focused",
         [&] {
             press("1");
             menu("menuDuplicateLayer");
         },
         1, "['TEST_IMAGE', 'TEST_IMAGE', 'CAPTION', 'CAPTION', '', '']"},
        {"Copy Layer Set",
         [&] {
             menu("menuCopyLayerSet");
             call("setValue", {Param::s("ctrl_layerStack_setGroupB"), Param::i(1), Param::i(0), Param::s("")});
         },
         0, "['TEST_IMAGE', 'TEST_IMAGE', 'CAPTION', 'CAPTION', '', '']"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.copy();
        EXPECT_EQ(py("[s.picture for s in vexaloscriptinterface.layerSet(vexaloscriptinterface.shownSet())]"),
                  c.pictures);
        if (c.source > 0)
            visible(c.source, 0);
        Rgba seen{};
        EXPECT_TRUE(pixelBecomes(128 + 64, barRow, barColours[1], seen))
            << "no test image: " << int(seen[0]) << " " << int(seen[1]) << " " << int(seen[2]);
        int first = -1;
        EXPECT_TRUE(serveUntil([&] {
            const int at = markerLeft(*capture());
            if (at < 0)
                return false;
            if (first < 0)
                first = at;
            return at != first;
        })) << "the marker stands at " << first;
        EXPECT_TRUE(serveUntil([&] { return captionPixels(*capture()) > 20; })) << "no caption";
        if (c.source > 0)
            visible(c.source, 1);
    }
}

// The question about a changed project comes before File > Open's dialog,
// and the output goes on while the dialog is open: the project the dialog
// chose opens at once when the user changed nothing meanwhile (the project
// was unchanged, or changed and the user answered the question already;
// what scripts change on their own is no change), and otherwise waits for
// the front end, which asks about the changed project first: the show is
// kept as it is until then.
TEST_F(ProjectTest, OpensAnswerAfterAChangeMeanwhileWaitsForTheQuestion)
{
    TempFolder project;
    call("setValue", {Param::s("layer_x"), Param::f(33), Param::i(1), Param::s("")});
    const fs::path file = saveAs(project.path, "chosen");
    const std::string saved = mixerState();
    const std::string change = "vexaloscriptinterface.setValue('layer_y', 12.0, 1, '')\nresult = 1\n";
    const struct {
        const char* label;
        bool changedBefore;  // as after Don't Save
        const char* meanwhile;  // while the dialog is open: "" nothing, "change" a layer's, "moved" a control
        bool automatic;         // the change is the scripts' own
        bool opened;
    } cases[] = {
        {"unchanged, nothing meanwhile", false, "", false, true},
        {"changed, nothing meanwhile", true, "", false, true},
        {"changed, a change of the scripts' own meanwhile", true, "change", true, true},
        {"unchanged, a change meanwhile", false, "change", false, false},
        {"changed, a change meanwhile", true, "change", false, false},
        {"changed, a module control moved meanwhile", true, "moved", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        menu("menuNew");
        if (c.changedBefore)
            call("setValue", {Param::s("layer_opacity"), Param::f(0.5), Param::i(1), Param::s("")});
        ASSERT_EQ(call("isProjectChanged", {}).repr, c.changedBefore ? "1" : "0");
        const std::string meanwhile = c.meanwhile;
        if (meanwhile == "change")
            whileOpen = {becomes(change, "1", c.automatic)};
        else if (meanwhile == "moved")
            whileOpen = {[](QFileDialog&) {
                VXLModuleManager::noteControlMovedByUser();
                return true;
            }};
        answers = {file.string()};
        menu("menuOpen");
        EXPECT_TRUE(whileOpen.empty());
        if (c.opened) {
            EXPECT_EQ(mixerState(), saved);
            EXPECT_EQ(call("isProjectChanged", {}).repr, "0");
            EXPECT_EQ(call("takeProjectToOpen", {}).repr, "''");
            continue;
        }
        EXPECT_EQ(value("layer_x", 1), "0.0") << "opened without a question";
        EXPECT_EQ(call("isProjectChanged", {}).repr, "1");
        EXPECT_TRUE(serveUntil([&] { return py("mixer.panel.name") == "'*Vexalo'"; })) << py("mixer.panel.name");
        EXPECT_EQ(call("takeProjectToOpen", {}).repr, "'" + file.string() + "'");
        EXPECT_EQ(call("takeProjectToOpen", {}).repr, "''") << "taken once";
    }
}

// A project saved through the save dialog (".vxl" added), emptied by
// "menuNew" and opened again holds every layer value, media path, filter
// list, the set shown, the focus and the key and MIDI tables; media below
// the project's folder are stored relative to it.
TEST_F(ProjectTest, ASavedProjectOpensAsItWasSaved)
{
    TempFolder project;
    TempFolder elsewhere;
    fs::create_directories(project.path / "media" / "frames");
    const fs::path image = project.path / "media" / "plain.png";
    ASSERT_TRUE(fixtures::writeImage(image, "png", 16, 12, 0xFF20C040u));
    fixtures::MovieSpec spec;
    const fs::path movie = project.path / "clip.mov";
    ASSERT_TRUE(fixtures::writeMovie(movie, spec));
    for (const char* name : {"a.png", "b.png"})
        ASSERT_TRUE(fixtures::writeImage(project.path / "media" / "frames" / name, "png", 8, 8, 0xFF4080C0u));
    const fs::path outside = elsewhere.path / "outside.png";
    ASSERT_TRUE(fixtures::writeImage(outside, "png", 8, 8, 0xFFC08040u));

    const fs::path files[] = {image, movie, project.path / "media" / "frames"};
    for (int position = 1; position <= 3; ++position) {
        const Answer set = call("setValue", {Param::s("layer_media"), Param::o("'" + files[position - 1].string() + "'"),
                                             Param::i(position), Param::s("")});
        EXPECT_EQ(set.printed, "") << position;
        EXPECT_EQ(value("layer_media", position), "'" + files[position - 1].string() + "'") << position;
    }
    call("setValue", {Param::s("layer_opacity"), Param::f(0.5), Param::i(2), Param::s("")});
    call("setValue", {Param::s("layer_blend"), Param::o("'ADD'"), Param::i(3), Param::s("")});
    call("setValue", {Param::s("layer_visible"), Param::i(0), Param::i(4), Param::s("")});
    call("setValue", {Param::s("layer_x"), Param::f(-12.5), Param::i(1), Param::s("")});
    call("setValue", {Param::s("layer_y"), Param::f(40), Param::i(1), Param::s("")});
    call("setPixelFiltersPRE", {Param::o("[{'FILTER': '(VX) Crop', 'PARAMETERS': {'Left': 0.25}}]"), Param::i(1),
                                Param::s("Cropper")});
    call("setPixelFiltersPOST", {Param::o("[{'FILTER': '(VX) Crop', 'PARAMETERS': {'Right': 0.5}}]"), Param::i(2),
                                 Param::s("Trimmer")});
    py("vexaloscriptinterface.getKeyDict().update({'q': 'layer_x 5'})");
    py("vexaloscriptinterface.getMidiKeyDict().update({1: {64: 'layer_opacity'}})");
    call("setValue", {Param::s("ctrl_layerStack_setGroupB"), Param::i(1), Param::i(0), Param::s("")});
    call("setValue", {Param::s("layer_media"), Param::o("'" + outside.string() + "'"), Param::i(1), Param::s("")});
    call("setValue", {Param::s("ctrl_layerStack_setGroupA"), Param::i(1), Param::i(0), Param::s("")});
    press("2");
    const std::string before = mixerState();
    const std::string loaded = "[True, True, True, False]";
    EXPECT_EQ(py("[m is not None for m in mixer.media]"), loaded);

    answers = {(project.path / "show").string()};
    const Answer saved = menu("menuSaveAs");
    EXPECT_EQ(lineCount(saved.printed), 0u) << saved.printed;
    const fs::path file = project.path / "show.vxl";
    ASSERT_TRUE(fs::is_regular_file(file));

    plist_t root = readProject(file);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(textAt(root, {"VERSION"}), "(ky3_INT)1");
    EXPECT_EQ(textAt(root, {"SETS", "A", "0", "MEDIA"}), ascii + "media/plain.png");
    EXPECT_EQ(textAt(root, {"SETS", "A", "1", "MEDIA"}), ascii + "clip.mov");
    EXPECT_EQ(textAt(root, {"SETS", "A", "2", "MEDIA"}), ascii + "media/frames");
    EXPECT_EQ(textAt(root, {"SETS", "A", "3", "MEDIA"}), ascii);
    EXPECT_EQ(textAt(root, {"SETS", "A", "1", "OPACITY"}), "(ky3_FLOAT)0.500000");
    EXPECT_EQ(textAt(root, {"SETS", "B", "0", "MEDIA"}), ascii + outside.string());
    EXPECT_EQ(textAt(root, {"SETS", "A", "0", "PRE", "0", "MODULE"}), ascii + "Cropper");
    EXPECT_EQ(textAt(root, {"SHOWN_SET"}), ascii + "A");
    EXPECT_EQ(textAt(root, {"KEY_MAP", "q"}), ascii + "layer_x 5");
    EXPECT_EQ(textAt(root, {"MIDI_MAP", "(ky3_INT)1", "(ky3_INT)64"}), ascii + "layer_opacity");
    for (const char* key : {"MODULES", "PANELS", "FOCUS"})
        EXPECT_NE(at(root, {key}), nullptr) << key;
    plist_free(root);

    menu("menuNew");
    EXPECT_EQ(py("[len(vexaloscriptinterface.layerSet(n)) for n in 'AB']"), "[1, 1]");
    EXPECT_EQ(stackSize(), 1u);
    EXPECT_NE(mixerState(), before);

    const Answer opened = menu("directOpenFile", file.string());
    EXPECT_EQ(lineCount(opened.printed), 0u) << opened.printed;
    EXPECT_EQ(mixerState(), before);
    EXPECT_EQ(stackSize(), 4u);
    EXPECT_EQ(py("[m is not None for m in mixer.media]"), loaded) << "every media is shown again";

    // Saved again to its own file: a change is kept, and the open dialog
    // finds the project.
    call("setValue", {Param::s("layer_opacity"), Param::f(0.75), Param::i(4), Param::s("")});
    const std::string changed = mixerState();
    EXPECT_EQ(lineCount(menu("menuSave").printed), 0u);
    menu("menuNew");
    answers = {file.string()};
    menu("menuOpen");
    EXPECT_EQ(mixerState(), changed);
}

// The output window's title marks a project with changes that were not
// saved: a layer's value, the tables; a change undone, the focus and the
// windows' places are none. Saving, opening and a new project take the
// mark away. The title follows the project's state without a question (the
// mixer looks every few steps).
TEST_F(ProjectTest, AChangedProjectIsMarkedInTheTitle)
{
    const auto title = [&] { return py("mixer.panel.name"); };
    const auto changed = [&] { return call("isProjectChanged", {}).repr; };
    const auto titleBecomes = [&](const std::string& wanted) {
        return serveUntil([&] { return title() == wanted; });
    };
    EXPECT_EQ(title(), "'Vexalo'");
    EXPECT_EQ(changed(), "0");
    press("2");
    py("mixer.panel.setFrame(mixer.rect(100, 120, 1024, 576))");
    EXPECT_EQ(changed(), "0") << "the focus and the window's place";

    call("setValue", {Param::s("layer_opacity"), Param::f(0.5), Param::i(1), Param::s("")});
    EXPECT_TRUE(titleBecomes("'*Vexalo'")) << title();
    EXPECT_EQ(changed(), "1");
    call("setValue", {Param::s("layer_opacity"), Param::f(1.0), Param::i(1), Param::s("")});
    EXPECT_TRUE(titleBecomes("'Vexalo'")) << "undone: " << title();
    py("vexaloscriptinterface.getMidiKeyDict().update({2: {5: 'h'}})");
    EXPECT_EQ(changed(), "1");

    TempFolder project;
    const fs::path file = saveAs(project.path, "marked");
    EXPECT_EQ(title(), "'Vexalo - marked.vxl'");
    EXPECT_EQ(changed(), "0");
    call("setValue", {Param::s("layer_media"), Param::s(""), Param::i(1), Param::s("")});
    call("setValue", {Param::s("layer_x"), Param::f(8), Param::i(3), Param::s("")});
    EXPECT_TRUE(titleBecomes("'*Vexalo - marked.vxl'")) << title();
    menu("menuNew");
    EXPECT_EQ(title(), "'Vexalo'");
    EXPECT_EQ(changed(), "0");
    menu("directOpenFile", file.string());
    EXPECT_EQ(title(), "'Vexalo - marked.vxl'");
    EXPECT_EQ(changed(), "0");
    menu("menuAddLayer");
    EXPECT_EQ(changed(), "1");
}

// A file that is no project, one of a newer version or with entries of the
// wrong kind: one alert, one line, and the sets as they were.
TEST_F(ProjectTest, AFileThatCannotBeOpenedChangesNothing)
{
    TempFolder folder;
    const std::string before = mixerState();
    std::string seventeen;
    for (int id = 1; id <= 17; ++id)
        seventeen += layerXml(id, "");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"text", "no property list at all"},
        {"array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>"},
        {"newer", projectXml("<key>VERSION</key><integer>2</integer>" + setsXml(layerXml(1, ""), layerXml(2, "")))},
        {"no sets", projectXml(version1)},
        {"opacity", projectXml(version1 + setsXml(layerXml(1, "", "<string>half</string>"), layerXml(2, "")))},
        {"seventeen", projectXml(version1 + setsXml(seventeen, layerXml(18, "")))},
        {"same id", projectXml(version1 + setsXml(layerXml(1, ""), layerXml(1, "")))},
        {"empty set", projectXml(version1 + setsXml("", layerXml(1, "")))},
        {"shown set", projectXml(version1 + setsXml(layerXml(1, ""), layerXml(2, "")) +
                                 "<key>SHOWN_SET</key><string>C</string>")},
        {"midi", projectXml(version1 + setsXml(layerXml(1, ""), layerXml(2, "")) +
                            "<key>MIDI_MAP</key><dict><key>one</key><dict/></dict>")},
        {"nul", projectXml(version1 + setsXml(layerXml(1, "/tmp/a" + std::string(1, '\0') + "b"), layerXml(2, "")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(folder.path / (std::string(c.name) + ".vxl"), c.text, before);
    }
    EXPECT_EQ(stackSize(), 4u);
    EXPECT_TRUE(near_rgba(barAt(*capture(), 1), barColours[1]));
}

// Integers past 32 bits (the value store keeps 32, and would save another
// number) are damage like any other: one alert, one line, nothing changed;
// the largest id a project keeps opens, and a layer added after it gets an
// id the project can keep, so that the project saved opens again.
TEST_F(ProjectTest, IntegersPastThirtyTwoBitsAreRefused)
{
    TempFolder folder;
    const std::string before = mixerState();
    const auto layer = [](const std::string& id) {
        return "<dict><key>ID</key>" + id + "<key>MEDIA</key><string></string></dict>";
    };
    const std::string two = setsXml(layerXml(1, ""), layerXml(2, ""));
    const auto midi = [&](const std::string& channel, const std::string& note) {
        return projectXml(version1 + two + "<key>MIDI_MAP</key><dict><key>" + channel + "</key><dict><key>" + note +
                          "</key><string>h</string></dict></dict>");
    };
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"id 2^31", projectXml(version1 + setsXml(layer("<integer>2147483648</integer>"), layerXml(2, "")))},
        {"two ids past", projectXml(version1 + setsXml(layer("<integer>2147483648</integer>"),
                                                       layer("<integer>4294967296</integer>")))},
        {"id 2^40 real", projectXml(version1 + setsXml(layerXml(1, ""), layer("<real>1099511627776.0</real>")))},
        {"focus 2^32", projectXml(version1 + two + "<key>FOCUS</key><integer>4294967296</integer>")},
        {"focus -2^31-1", projectXml(version1 + two + "<key>FOCUS</key><integer>-2147483649</integer>")},
        {"channel 2^31", midi("2147483648", "64")},
        {"note -2^31-1", midi("1", "-2147483649")},
        {"controller 2^63", midi("1", "9223372036854775807")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        expectRefused(folder.path / (std::string(c.name) + ".vxl"), c.text, before);
    }

    // A MIDI map file with a channel past 32 bits is not imported.
    const fs::path map = folder.path / "wide.plist";
    writeText(map, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>4294967297</key>"
                   "<dict><key>1</key><string>h</string></dict></dict></plist>\n");
    answers = {map.string()};
    const Answer imported = menu("menuImportMidiMap");
    EXPECT_NE(imported.printed.find("cannot be imported"), std::string::npos) << imported.printed;
    EXPECT_EQ(mixerState(), before);

    // The edges themselves open; a layer added gets an id of 32 bits.
    const fs::path edge = folder.path / "edge.vxl";
    writeText(edge, projectXml(version1 + setsXml(layer("<integer>2147483647</integer>"), layerXml(1, "")) +
                               "<key>FOCUS</key><integer>1</integer><key>MIDI_MAP</key><dict><key>-2147483648</key>"
                               "<dict><key>2147483647</key><string>h</string></dict></dict>"));
    const Answer opened = menu("directOpenFile", edge.string());
    EXPECT_EQ(lineCount(opened.printed), 0u) << opened.printed;
    EXPECT_EQ(call("getStackLayerId", {}).repr, "{2147483647: 0}");
    EXPECT_EQ(py("sorted(vexaloscriptinterface.getMidiKeyDict().items())"), "[(-2147483648, {2147483647: 'h'})]");
    for (int added = 0; added < 3; ++added)
        menu("menuAddLayer");
    EXPECT_EQ(call("getStackLayerId", {}).repr, "{2147483647: 0, 2: 1, 3: 2, 4: 3}") << "1 is set B's";
    EXPECT_EQ(lineCount(menu("menuSave").printed), 0u);
    menu("menuNew");
    const Answer again = menu("directOpenFile", edge.string());
    EXPECT_EQ(lineCount(again.printed), 0u) << again.printed;
    EXPECT_EQ(call("getStackLayerId", {}).repr, "{2147483647: 0, 2: 1, 3: 2, 4: 3}");
}

// A missing media file is looked for by name below the project's folder; one
// not found keeps its layer and path (saved again unchanged), and all of
// them are named in one alert.
TEST_F(ProjectTest, MissingMediaKeepTheirLayers)
{
    TempFolder project;
    fs::create_directories(project.path / "moved" / "deeper");
    const fs::path found = project.path / "moved" / "deeper" / "a.png";
    ASSERT_TRUE(fixtures::writeImage(found, "png", 16, 12, 0xFF20C040u));
    const fs::path file = project.path / "missing.vxl";
    writeText(file, projectXml(version1 + setsXml(layerXml(1, "a.png") + layerXml(2, "gone.png") +
                                                      layerXml(3, "/nowhere/either.mov"),
                                                  layerXml(4, ""))));
    clearAlert();
    const Answer opened = menu("directOpenFile", file.string());
    EXPECT_EQ(lineCount(opened.printed), 1u) << opened.printed;
    const std::string gone = (project.path / "gone.png").string();
    EXPECT_TRUE(serveUntil([&] {
        const std::string text = alertText();
        return text.find(gone) != std::string::npos && text.find("/nowhere/either.mov") != std::string::npos;
    })) << alertText();
    EXPECT_EQ(value("layer_media", 1), "'" + found.string() + "'");
    EXPECT_EQ(value("layer_media", 2), "'" + gone + "'");
    EXPECT_EQ(value("layer_media", 3), "'/nowhere/either.mov'");
    Rgba seen{};
    EXPECT_TRUE(pixelBecomes(200, barRow, Rgba{32, 192, 64, 255}, seen)) << seen[0] << " " << seen[1] << " " << seen[2];

    EXPECT_EQ(lineCount(menu("menuSave").printed), 0u);
    plist_t root = readProject(file);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(textAt(root, {"SETS", "A", "0", "MEDIA"}), ascii + "moved/deeper/a.png");
    EXPECT_EQ(textAt(root, {"SETS", "A", "1", "MEDIA"}), ascii + "gone.png");
    EXPECT_EQ(textAt(root, {"SETS", "A", "2", "MEDIA"}), ascii + "/nowhere/either.mov");
    plist_free(root);
}

// The missing media of a project are looked for in one walk of its folder
// for all of them, bounded as the program's other media searches are: below
// a folder larger than the bound the walk gives up, saying so in one line
// with the number of media that stay missing, and their layers keep them.
TEST_F(ProjectTest, MissingMediaInAFolderTooLargeToWalk)
{
    // On a memory file system when there is one: the files are made and removed faster there.
    TempFolder project(fs::is_directory("/dev/shm") ? "/dev/shm/vexalo-project" : "vexalo-project");
    const fs::path many = project.path / "many";
    fs::create_directory(many);
    for (std::size_t i = 0; i < Ky3SubPaths::maxEntries + 1000; ++i) {
        const int fd = ::open((many / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const fs::path file = project.path / "huge.vxl";
    writeText(file, projectXml(version1 + setsXml(layerXml(1, "gone.png") + layerXml(2, "clips/gone.mov") +
                                                      layerXml(3, "/nowhere/either.mov"),
                                                  layerXml(4, "gone.png"))));
    clearAlert();
    testsupport::StandardErrorFile errors;
    const Answer opened = menu("directOpenFile", file.string());
    const std::string said = errors.text();
    EXPECT_EQ(lineCount(opened.printed), 1u) << opened.printed;
    EXPECT_EQ(count(said, "Media search below " + project.path.string() + " gave up ("), 1u) << said;
    EXPECT_EQ(count(said, "): 3 media stay missing\n"), 1u) << said;
    EXPECT_TRUE(serveUntil([&] { return alertText().find("/nowhere/either.mov") != std::string::npos; }))
        << alertText();
    EXPECT_EQ(value("layer_media", 1), "'" + (project.path / "gone.png").string() + "'");
    EXPECT_EQ(value("layer_media", 2), "'" + (project.path / "clips/gone.mov").string() + "'");
    EXPECT_EQ(value("layer_media", 3), "'/nowhere/either.mov'");
}

// A write that fails (the file size limit below the project's size) leaves
// the old file byte for byte and says so.
TEST_F(ProjectTest, AFailedWriteKeepsTheOldFile)
{
    TempFolder project;
    const fs::path file = project.path / "kept.vxl";
    EXPECT_EQ(lineCount(menu("directOpenFile", file.string()).printed), 1u) << "not there yet";
    answers = {file.string()};
    menu("menuSaveAs");
    ASSERT_TRUE(fs::is_regular_file(file));
    const std::string old = readText(file);
    ASSERT_GT(old.size(), 512u);

    call("setValue", {Param::s("layer_x"), Param::f(99), Param::i(1), Param::s("")});
    clearAlert();
    const Answer answer = saveWithAFailingWrite();
    EXPECT_EQ(lineCount(answer.printed), 1u) << answer.printed;
    EXPECT_TRUE(serveUntil([&] { return alertText().find("could not be saved") != std::string::npos; })) << alertText();
    EXPECT_EQ(readText(file), old);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(project.path))
        left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{file}) << "no temporary file stays";
}

// Several files imported through the open dialog: the first into the
// focused layer, the next into an empty layer; every media read again from
// its file (a file changed on disk shows its new pixels); both windows put
// back where they were first.
TEST_F(ProjectTest, ImportReimportAndWindowsPutBack)
{
    TempFolder folder;
    const Rgba green{32, 192, 64, 255};
    const Rgba red{224, 32, 32, 255};
    ASSERT_TRUE(fixtures::writeImage(folder.path / "a.png", "png", 16, 12, 0xFF20C040u));
    ASSERT_TRUE(fixtures::writeImage(folder.path / "b.png", "png", 16, 12, 0xFF4080C0u));
    press("3");
    answers = {folder.path.string() + "\na.png\nb.png"};
    const Answer imported = menu("menuImportMedias");
    EXPECT_EQ(lineCount(imported.printed), 0u) << imported.printed;
    EXPECT_EQ(value("layer_media", 3), "'" + (folder.path / "a.png").string() + "'");
    const std::string second = "'" + (folder.path / "b.png").string() + "'";
    const std::string all = py("[vexaloscriptinterface.getValue('layer_media', p, '') for p in range(1, 1 + "
                               "len(vexaloscriptinterface.layerSet(vexaloscriptinterface.shownSet())))]");
    EXPECT_EQ(count(all, second), 1u) << all;
    // b.png lies above a.png here: hidden, a.png shows.
    const Rgba blue{64, 128, 192, 255};
    Rgba seen{};
    EXPECT_TRUE(pixelBecomes(200, barRow, blue, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    call("setValue", {Param::s("layer_visible"), Param::i(0), Param::i(4), Param::s("")});
    EXPECT_TRUE(pixelBecomes(200, barRow, green, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    call("setValue", {Param::s("layer_visible"), Param::i(1), Param::i(4), Param::s("")});
    EXPECT_TRUE(pixelBecomes(200, barRow, blue, seen)) << seen[0] << " " << seen[1] << " " << seen[2];

    ASSERT_TRUE(fixtures::writeImage(folder.path / "b.png", "png", 16, 12, 0xFFE02020u));
    EXPECT_EQ(lineCount(menu("menuReimportAllMedia").printed), 0u);
    EXPECT_TRUE(pixelBecomes(200, barRow, red, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_EQ(value("layer_media", 3), "'" + (folder.path / "a.png").string() + "'");
    EXPECT_EQ(value("layer_media", 4), second);

    const std::string first = py("[mixer.frameOf(mixer.panel), mixer.frameOf(mixer.preview)]");
    py("[mixer.panel.setFrame(mixer.rect(200, 150, 640, 360)), mixer.preview.setFrame(mixer.rect(10, 20, 240, 180))]");
    EXPECT_TRUE(serveUntil([&] { return py("[mixer.frameOf(mixer.panel), mixer.frameOf(mixer.preview)]") != first; }));
    EXPECT_EQ(lineCount(menu("menuResetLocations").printed), 0u);
    EXPECT_TRUE(serveUntil([&] { return py("[mixer.frameOf(mixer.panel), mixer.frameOf(mixer.preview)]") == first; }))
        << py("[mixer.frameOf(mixer.panel), mixer.frameOf(mixer.preview)]") << " " << first;
}

// The file dialogs of the File menu bear the names of their items.
TEST_F(ProjectTest, TheFileDialogsBearTheNamesOfTheirItems)
{
    const struct {
        const char* function;
        const char* title;
    } cases[] = {{"menuImportMedias", "Import Media"}, {"menuOpen", "Open"}, {"menuSaveAs", "Save As"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        seenTitle.clear();
        answers = {""};
        menu(c.function);
        EXPECT_TRUE(answers.empty()) << "no dialog was asked";
        EXPECT_EQ(seenTitle, c.title);
    }
}

// A layer that shows a picture (the test image, the caption) is no empty
// layer: four files imported from the movie layer of the starting set go
// into it, the spare layer above it and two new layers; the test image and
// the caption stay. Duplicate passes them as well: with no layer that shows
// nothing it says so and changes no layer.
TEST_F(ProjectTest, ImportedFilesPassTheLayersThatShowAPicture)
{
    TempFolder folder;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
        ASSERT_TRUE(fixtures::writeImage(folder.path / name, "png", 16, 12, 0xFF20C040u));
    const std::string layers = "[(s.media.rsplit('/', 1)[-1], s.picture) for s in "
                               "vexaloscriptinterface.layerSet(vexaloscriptinterface.shownSet())]";
    const std::string imported = "[('', 'TEST_IMAGE'), ('', 'CAPTION'), ('a.png', ''), ('b.png', ''), ('c.png', ''), "
                                 "('d.png', '')]";
    press("3");
    answers = {folder.path.string() + "\na.png\nb.png\nc.png\nd.png"};
    const Answer answer = menu("menuImportMedias");
    EXPECT_EQ(lineCount(answer.printed), 0u) << answer.printed;
    EXPECT_EQ(py(layers), imported);
    EXPECT_EQ(stackSize(), 6u);
    // The images fill the window from x = 128: the test image shows left of them.
    Rgba seen{};
    EXPECT_TRUE(pixelBecomes(200, barRow, Rgba{32, 192, 64, 255}, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_TRUE(near_rgba(pixelOf(*capture(), 64, barRow), barColours[0], 3));

    press("4");
    const Answer duplicated = menu("menuDuplicate");
    EXPECT_EQ(lineCount(duplicated.printed), 1u) << duplicated.printed;
    EXPECT_EQ(py(layers), imported);
}

// Files that find no room in a full set (16 layers) are named, every one,
// in the line that says they are left out: imported, and dropped.
TEST_F(ProjectTest, FilesLeftOutOfAFullSetAreAllNamed)
{
    TempFolder folder;
    std::string typed = folder.path.string();
    for (int n = 1; n <= 15; ++n) {
        const std::string name = (n < 10 ? "f0" : "f") + std::to_string(n) + ".png";
        ASSERT_TRUE(fixtures::writeImage(folder.path / name, "png", 16, 12, 0xFF20C040u));
        typed += "\n" + name;
    }
    const std::string full = "main document: a layer set holds at most 16 layers; ";
    const std::string in = folder.path.string() + "/";
    // Layers 3 and 4, then twelve new ones, take f01 to f14.
    press("3");
    answers = {typed};
    const Answer imported = menu("menuImportMedias");
    EXPECT_EQ(stackSize(), 16u);
    EXPECT_EQ(imported.printed, full + in + "f15.png is left out\n");
    // The focused layer takes the first file dropped.
    const std::string dropped =
        dropAndRead({folder.path / "f01.png", folder.path / "f02.png", folder.path / "f03.png"}, "left out");
    EXPECT_EQ(dropped, full + "2 files are left out: " + in + "f02.png, " + in + "f03.png\n");
}

// Files dropped together take the layers Import Media gives them: the
// focused layer, then the layers that show nothing.
TEST_F(ProjectTest, DroppedFilesTakeTheLayersAnImportGivesThem)
{
    TempFolder folder;
    std::vector<fs::path> files;
    for (const char* name : {"a.png", "b.png"}) {
        files.push_back(folder.path / name);
        ASSERT_TRUE(fixtures::writeImage(files.back(), "png", 16, 12, 0xFF20C040u));
    }
    const std::string layers = "[(s.media.rsplit('/', 1)[-1], s.picture) for s in "
                               "vexaloscriptinterface.layerSet(vexaloscriptinterface.shownSet())]";
    const std::string dropped = "[('', 'TEST_IMAGE'), ('', 'CAPTION'), ('a.png', ''), ('b.png', '')]";
    press("3");
    drop(files);
    EXPECT_TRUE(serveUntil([&] { return py(layers) == dropped; })) << py(layers);
}

// While the Import Media dialog is open the output goes on: with a movie
// playing, the output's views keep rendering and the movie keeps changing
// frames (the counts the Thread Balance window shows), and the main
// document's steps run. Import Media and Open asked again meanwhile open no
// second dialog: the open one, sent behind the other windows, comes back to
// the front. Its answer then imports the file into the focused layer.
TEST_F(ProjectTest, TheOutputGoesOnWhileTheImportDialogIsOpen)
{
    TempFolder folder;
    fixtures::MovieSpec spec;
    const fs::path movie = folder.path / "clip.mov";
    ASSERT_TRUE(fixtures::writeMovie(movie, spec));
    const fs::path image = folder.path / "plain.png";
    ASSERT_TRUE(fixtures::writeImage(image, "png", 16, 12, 0xFF20C040u));
    call("setValue", {Param::s("layer_media"), Param::o("'" + movie.string() + "'"), Param::i(3), Param::s("")});
    ASSERT_EQ(value("layer_media", 3), "'" + movie.string() + "'");
    press("4");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto isTop = [display](QFileDialog& dialog) { return topWindow(display, dialog.winId()) == dialog.winId(); };
    bool lowered = false;
    answers = {image.string()};
    whileOpen = {
        rendersRise(120),
        [&](QFileDialog& dialog) {
            if (!std::exchange(lowered, true))
                dialog.lower();
            return !isTop(dialog);
        },
        becomes("ky3.callFunction('menuImportMedias', 'menuImportMedias', '')\n"
                "ky3.callFunction('menuOpen', 'menuOpen', '')\nresult = mixer.asking()\n",
                "True"),
        isTop,
        [](QFileDialog&) {
            int shown = 0;
            for (QWidget* window : QApplication::topLevelWidgets())
                shown += qobject_cast<QFileDialog*>(window) != nullptr && window->isVisible() ? 1 : 0;
            EXPECT_EQ(shown, 1);
            EXPECT_EQ(Ky3PlayerSystemPanels::queuedCount(), 1u) << "a second request was queued";
            return true;
        },
    };
    const Answer imported = menu("menuImportMedias");
    EXPECT_TRUE(whileOpen.empty()) << whileOpen.size() << " steps did not end while the dialog was open";
    EXPECT_EQ(lineCount(imported.printed), 0u) << imported.printed;
    EXPECT_EQ(value("layer_media", 4), "'" + image.string() + "'");
    EXPECT_EQ(value("layer_media", 3), "'" + movie.string() + "'");
    EXPECT_EQ(py("mixer.asking()"), "False");
    XCloseDisplay(display);
}

// A dialog answered after the last play step does its work before a new
// request is asked, which then shows its own dialog: the answer is neither
// lost nor taken for an open dialog.
TEST_F(ProjectTest, ADialogAnsweredBeforeTheNextStepDoesItsWorkAndTheNextOneIsAsked)
{
    TempFolder folder;
    const fs::path image = folder.path / "plain.png";
    ASSERT_TRUE(fixtures::writeImage(image, "png", 16, 12, 0xFF20C040u));
    answers = {image.string()};
    takeConsole();
    const Answer asked = extension.run([&] {
        return evaluateInMainDocument(main,
                                      "class Answered:\n"
                                      "    def isDone(self): return 1\n"
                                      "    def getResult(self): return {'RESULT': 'OK', 'FILES': ['first']}\n"
                                      "    def bringToFront(self): pass\n"
                                      "taken = []\n"
                                      "mixer.dialog = (Answered(), taken.append)\n"
                                      "ky3.callFunction('menuImportMedias', 'menuImportMedias', '')\n"
                                      "result = (taken, mixer.asking())\n",
                                      {});
    });
    EXPECT_EQ(asked.repr, "([{'RESULT': 'OK', 'FILES': ['first']}], True)");
    EXPECT_TRUE(serveUntil([&] { return !dialogOpen(); })) << "the import's dialog was not answered";
    EXPECT_TRUE(serveUntil([&] { return value("layer_media", 0) == "'" + image.string() + "'"; }))
        << value("layer_media", 0);
}

// A save that asks where (File > Save of a project never saved, as the
// front end's project question calls it) is over only once its dialog was
// answered: meanwhile the main document says a dialog is open and its
// project is still changed ("*" in the title); cancelled, the project stays
// changed; answered, it is saved and no longer changed.
TEST_F(ProjectTest, ASaveThatAsksWhereIsOverOnceItsDialogWasAnswered)
{
    TempFolder project;
    const struct {
        bool answered;
        const char* changed;
        const char* title;
    } cases[] = {{false, "1", "'*Vexalo'"}, {true, "0", "'Vexalo - saved.vxl'"}};
    const fs::path file = project.path / "saved.vxl";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answered ? "answered" : "cancelled");
        call("setValue", {Param::s("layer_x"), Param::f(c.answered ? 8 : 4), Param::i(1), Param::s("")});
        ASSERT_EQ(call("isProjectChanged", {}).repr, "1");
        answers = {c.answered ? file.string() : ""};
        whileOpen = {becomes(preparedCall("isDialogOpen", 0), "1"), becomes(preparedCall("isProjectChanged", 0), "1"),
                     becomes("result = mixer.panel.name\n", "'*Vexalo'")};
        menu("menuSave");
        EXPECT_TRUE(whileOpen.empty()) << whileOpen.size() << " steps did not end while the dialog was open";
        EXPECT_EQ(call("isDialogOpen", {}).repr, "0");
        EXPECT_EQ(call("isProjectChanged", {}).repr, c.changed);
        EXPECT_EQ(fs::exists(file), c.answered);
        EXPECT_TRUE(serveUntil([&] { return py("mixer.panel.name") == c.title; })) << py("mixer.panel.name");
    }
}

// An opened project puts the preview back at its place and width, as high
// as the ratio the preferences chose makes it (here 16:9), whatever ratio it
// was saved with.
TEST_F(ProjectTest, AnOpenedProjectKeepsThePreviewsRatio)
{
    TempFolder folder;
    const std::string saved = py("mixer.frameOf(mixer.preview)");
    answers = {(folder.path / "show").string()};
    EXPECT_EQ(lineCount(menu("menuSaveAs").printed), 0u);
    EXPECT_EQ(py("mixer.setPreviewRatio(16.0 / 9.0)"), "True");
    const auto preview = [&] { return py("[int(v) for v in mixer.frameOf(mixer.preview)]"); };
    ASSERT_TRUE(serveUntil([&] { return py("int(mixer.frameOf(mixer.preview)[3])") == "270"; })) << preview();
    const std::string wide = preview();
    py("mixer.preview.setFrame(mixer.rect(10, 20, 480, 270))");
    ASSERT_TRUE(serveUntil([&] { return preview() == "[10, 20, 480, 270]"; })) << preview();
    EXPECT_EQ(lineCount(menu("directOpenFile", (folder.path / "show.vxl").string()).printed), 0u);
    // Saved at 480 x 360: the same top left corner, 480 x 270.
    EXPECT_TRUE(serveUntil([&] { return preview() == wide; })) << preview() << " saved " << saved;
}

// Screenshots of the output and of the preview: PNG files named after the
// time in the screenshot folder, with the pixels the windows show.
TEST_F(ProjectTest, ScreenshotsOfBothWindows)
{
    // "Vexalo yyyy-mm-dd hh.mm.ss.png", or "... hh.mm.ss N.png" for a later
    // one of the same second: 0 stands for a digit.
    const auto named = [](std::string name) {
        const std::string shape = "Vexalo 0000-00-00 00.00.00";
        const std::size_t number = name.find(' ', shape.size());
        if (number != std::string::npos && name.size() > number + 5)
            name.erase(number, name.size() - 4 - number);
        if (name.size() != shape.size() + 4 || name.compare(shape.size(), 4, ".png") != 0)
            return false;
        for (std::size_t i = 0; i < shape.size(); ++i)
            if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != shape[i])
                return false;
        return true;
    };
    const struct {
        const char* function;
        int width, height;
    } cases[] = {{"menuScreenshotOutput", 1024, 576}, {"menuScreenshotPreview", 480, 360}};
    std::set<fs::path> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        Ky3PlayerWindowPanel* shown = c.width == 1024 ? panel : preview;
        // The picture stands still: the marker's strip is left out below.
        std::unique_ptr<PexaCanvas> frame = capture(shown);
        const Answer answer = menu(c.function);
        EXPECT_EQ(lineCount(answer.printed), 0u) << answer.printed;
        fs::path written;
        for (const auto& entry : fs::directory_iterator(shots.path))
            if (!seen.count(entry.path()))
                written = entry.path();
        ASSERT_FALSE(written.empty());
        seen.insert(written);
        EXPECT_TRUE(named(written.filename().string())) << written;
        QImage image(QString::fromStdString(written.string()));
        ASSERT_EQ(image.width(), c.width);
        ASSERT_EQ(image.height(), c.height);
        for (int x = c.width / 16; x < c.width; x += c.width / 8) {
            const int y = c.height / 3;
            const QRgb pixel = image.pixel(x, y);
            const Rgba expected = pixelOf(*frame, x, y);
            EXPECT_TRUE(near_rgba(Rgba{static_cast<uint8_t>(qRed(pixel)), static_cast<uint8_t>(qGreen(pixel)),
                                       static_cast<uint8_t>(qBlue(pixel)), 255},
                                  expected, 3))
                << x << ", " << y;
        }
    }
    EXPECT_EQ(seen.size(), 2u);
}

// A home as a fresh one is: no desktop folder, no user directories.
class FreshHomeProjectTest : public ProjectTest {
protected:
    TempFolder home;
    ScopedEnvironment homeVariable{"HOME", home.path.string()};
    ScopedEnvironment config{"XDG_CONFIG_HOME", (home.path / "config").string()};
};

// A screenshot into the default folder that is missing makes the folder and
// writes there; one into a chosen folder that is missing writes nothing and
// says so in an alert naming the folder, and in one line.
TEST_F(FreshHomeProjectTest, AScreenshotFolderThatIsMissing)
{
    const fs::path desktop = home.path / "Desktop";
    ASSERT_EQ(Ky3QTTools::defaultScreenshotPath(), desktop.string());
    const struct {
        const char* what;
        fs::path folder;
        bool written;
    } cases[] = {{"the default folder", desktop, true}, {"a folder chosen", home.path / "shots", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(fs::exists(c.folder));
        Ky3QTTools::setScreenshotPath(c.folder.string());
        const Answer answer = menu("menuScreenshotOutput");
        ASSERT_EQ(fs::is_directory(c.folder), c.written);
        if (c.written) {
            EXPECT_EQ(lineCount(answer.printed), 0u) << answer.printed;
            EXPECT_EQ(std::distance(fs::directory_iterator(c.folder), fs::directory_iterator()), 1);
        } else {
            EXPECT_EQ(lineCount(answer.printed), 1u) << answer.printed;
            const std::string said = "The screenshot folder " + c.folder.string() + " is missing";
            EXPECT_TRUE(serveUntil([&] { return alertText().find(said) != std::string::npos; })) << alertText();
        }
    }
    clearAlert();
}

// A media shown on a layer reaches the modules' previews of its slot; a
// layer emptied tells them too.
TEST_F(ProjectTest, MediaChangesReachThePreviews)
{
    TempFolder folder;
    dropGreenImageOnLayer3(folder.path);
    // Slot 3 (the third layer) is preview 3.
    const auto told = [&](int index, bool withImage) {
        VXLCanvasPreviews::spendTime();
        for (const auto& [at, picture] : previews.changes)
            if (at == index && picture.isNull() != withImage)
                return true;
        return false;
    };
    ASSERT_TRUE(serveUntil([&] { return told(3, true); })) << py("[m is not None for m in mixer.media]");
    const QImage shown = std::find_if(previews.changes.begin(), previews.changes.end(),
                                      [](const auto& change) { return change.first == 3; })
                             ->second;
    ASSERT_GT(shown.width(), 0);
    EXPECT_NEAR(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)).green(), 192, 3);
    previews.changes.clear();
    menu("menuDelete");
    EXPECT_TRUE(serveUntil([&] { return told(3, false); }));
}

// A file dropped on a layer that cannot become its media is said on screen
// in the alert, naming the file, each time it is dropped: a movie or an
// image that cannot be read, a file that is no media, a file that is gone.
// The layer keeps what it showed.
TEST_F(ProjectTest, MediaThatCannotBeReadAreSaidInTheAlert)
{
    TempFolder folder;
    const fs::path image = dropGreenImageOnLayer3(folder.path);
    ASSERT_TRUE(serveUntil([&] { return value("layer_media", 3) == "'" + image.string() + "'"; }));
    const struct {
        const char* name;
        const char* contents;  // nullptr: no such file
        const char* said;
    } cases[] = {
        {"broken.mov", "not a movie inside", "The movie %s cannot be read"},
        {"broken.png", "not an image inside", "The image %s cannot be read"},
        {"notes.txt", "not a media", "%s is not a media"},
        {"gone.mov", nullptr, "%s not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path / c.name;
        if (c.contents != nullptr)
            writeText(file, c.contents);
        const std::string said = QString::asprintf(c.said, file.string().c_str()).toStdString();
        for (int drops = 0; drops < 2; ++drops) {
            clearAlert();
            drop({file});
            EXPECT_TRUE(serveUntil([&] { return alertText().find(said) != std::string::npos; })) << alertText();
        }
        EXPECT_EQ(value("layer_media", 3), "'" + image.string() + "'");
    }
    clearAlert();
}

// The engine's file dialog is the program's non-native file dialog, run on
// the GUI thread: asked there, and from the render thread, which waits for
// it; every file is shown whatever the type codes; a cancel changes nothing.
TEST_F(ProjectTest, TheEnginesFileDialogRunsOnTheGUIThread)
{
    TempFolder folder;
    const fs::path picture = folder.path / "picture.bin";
    writeText(picture, "any type");
    PexaFilePath path;
    PexaAskUserFilters filters;
    filters.entries = {{0x504E4766u}};
    answers = {picture.string()};
    EXPECT_TRUE(path.ask_user(nullptr, filters, false, "Open", "", ""));
    EXPECT_EQ(path.get_fullpath(), picture.string());
    EXPECT_FALSE(seenNative);
    EXPECT_TRUE(seenFilters.isEmpty() || seenFilters == QStringList{"All Files (*)"})
        << seenFilters.join(",").toStdString();

    const fs::path saved = folder.path / "new.txt";
    answers = {saved.string()};
    const bool chosen = extension.run([&] { return path.ask_user(nullptr, filters, true, "Save", "", "new.txt"); });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path.get_fullpath(), saved.string());

    answers = {""};
    EXPECT_FALSE(extension.run([&] { return path.ask_user(nullptr, filters, false, "Open", "", ""); }));
    EXPECT_EQ(path.get_fullpath(), saved.string());
}

namespace {

// The file of a module of the user's (written before the launch into a
// data folder of the test's own): playing in its window (its left edge at
// x), not bound to layers, with its controls (the dictionaries of CONTROLS,
// ids 1 to count) and its handlers (SCRIPT_ entries).
std::string userModule(const std::string& controls, int count, int x, const std::string& handlers)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CONTROLS</key>
  <array>
)" + controls + R"(  </array>
  <key>MODULE_CONTROL_ID_COUNTER</key><integer>)" +
           std::to_string(count) + R"(</integer>
  <key>MODULE_LAYER_CONTEXTUAL</key><false/>
  <key>PREFERENCES</key>
  <dict>
    <key>SCRIPT_STATE</key><string>PLAYING</string>
    <key>WINDOW_HIDDEN</key><false/>
    <key>WINDOW_X</key><real>)" +
           std::to_string(x) + R"(</real><key>WINDOW_Y</key><real>100.0</real>
  </dict>
)" + handlers + R"(  <key>WINDOW_WIDTH</key><real>160.0</real>
  <key>WINDOW_HEIGHT</key><real>90.0</real>
</dict>
</plist>
)";
}

// A slider of a module file at y ("level", id 1, 0 to 1, kept
// automatically).
std::string levelSlider(int y)
{
    return R"(    <dict>
      <key>AUTOSERIALIZE</key><integer>1</integer>
      <key>DEFAULT_FLOAT_VALUE_0</key><real>0.0</real>
      <key>MAX_FLOAT_VALUE_0</key><real>1.0</real>
      <key>MIN_FLOAT_VALUE_0</key><real>0.0</real>
      <key>NAME</key><string>level</string>
      <key>TYPE</key><string>HSLIDER</string>
      <key>UNIQUE_ID</key><integer>1</integer>
      <key>X</key><real>10.0</real><key>Y</key><real>)" +
           std::to_string(y) + R"(</real>
      <key>WIDTH</key><real>100.0</real><key>HEIGHT</key><real>16.0</real>
    </dict>
)";
}

// The handlers that keep "count" (0 at the start) through the serialize
// handlers.
const std::string countHandlers = R"(  <key>SCRIPT_INIT</key><string>count = 0
</string>
  <key>SCRIPT_SERIALIZE</key><string>outDict['count'] = count
</string>
  <key>SCRIPT_DESERIALIZE</key><string>count = inDict.get('count', -1)
</string>
)";

// A module of the user's keeping "count" through its serialize handlers,
// with a slider and a drawing area whose state is kept automatically; a
// press in the area paints a red square there and sends the drawing to the
// bottom layer.
const std::string sketchModule = userModule(levelSlider(60) + R"(    <dict>
      <key>AUTOSERIALIZE</key><integer>1</integer>
      <key>NAME</key><string>area</string>
      <key>SCRIPT_MESSAGE</key><string>stroke</string>
      <key>TYPE</key><string>DRAWVIEW</string>
      <key>UNIQUE_ID</key><integer>2</integer>
      <key>X</key><real>10.0</real><key>Y</key><real>10.0</real>
      <key>WIDTH</key><real>40.0</real><key>HEIGHT</key><real>30.0</real>
    </dict>
)",
                                            2, 600, countHandlers + R"(  <key>SCRIPT_MESSAGE</key><string>if param.get('NAME') == 'area' and param.get('ACTION') == 'MOUSEDOWN':
    module.paintRect('area', param['X'], param['Y'], 4, 4, 1, 0, 0, 1)
    module.finishDrawings('area')
    module.sendContentToLayer('area', 'stroke', 10)
</string>
)");

// A module of the user's with one panel per layer, each keeping "count" and
// its slider "level".
std::string layerBoundModule()
{
    std::string text = userModule(levelSlider(60), 1, 1000, countHandlers);
    const std::string flat = "<key>MODULE_LAYER_CONTEXTUAL</key><false/>";
    text.replace(text.find(flat), flat.size(), "<key>MODULE_LAYER_CONTEXTUAL</key><true/>");
    return text;
}

// The control MOVE_WHILE_SAVING() moves (to 5) from a thread of its own, as
// the GUI thread moves a control while the render thread saves.
VXLCtrl* movedWhileSaving = nullptr;

PyObject* moveFromAnotherThread(PyObject*, PyObject*)
{
    VXLCtrl* control = movedWhileSaving;
    Py_BEGIN_ALLOW_THREADS
    std::thread([control] { control->setFloatValue(5.0); }).join();
    Py_END_ALLOW_THREADS
    Py_RETURN_NONE;
}

PyMethodDef moveWhileSaving = {"MOVE_WHILE_SAVING", moveFromAnotherThread, METH_NOARGS, nullptr};

// Projects with modules that run in their windows: the shipped ones and the
// test's own "Sketch".
class ProjectWithModuleWindows : public ProjectTest {
protected:
    void SetUp() override
    {
        writeUserModule("Sketch", sketchModule);
        ProjectTest::SetUp();
    }
    VXLModuleHostExtension& moduleExtension() override { return windows; }

    // A module file of the user's, written before the launch.
    void writeUserModule(const std::string& name, const std::string& text)
    {
        const fs::path folder = data.path / "vexalo" / "Modules";
        fs::create_directories(folder);
        writeText(folder / (name + ".vxm"), text);
    }

    // The panel of a module's window (Sketch's unless named), when it shows
    // a running instance and plays (its controls take clicks).
    VXLUIInstance* shownPanel(const char* name = "Sketch")
    {
        VXLModule* module = extension.run([&] { return VXLModuleManager::findByName(PexaUniString(name)); });
        auto* window = dynamic_cast<VXLModuleWindow*>(VXLModuleEditorServices::get().moduleToWindow(module));
        VXLUIInstance* shown = window != nullptr ? window->currentInstance() : nullptr;
        return shown != nullptr && runs(module, shown->moduleInstance) && shown->playMode ? shown : nullptr;
    }
    // Whether instance is one of module's instances and runs (the instance
    // of a panel given back may be gone by the time the render thread
    // looks).
    bool runs(VXLModule* module, VXLModuleInstance* instance)
    {
        return instance != nullptr && extension.run([&] {
            VXLModuleManager::lock();
            const bool running = std::find(module->instances.begin(), module->instances.end(), instance) !=
                                     module->instances.end() &&
                                 instance->state == vxl_InstanceRunning;
            VXLModuleManager::unlock();
            return running;
        });
    }
    // A control view of the panel shown now; nullptr when there is none.
    template <class View>
    View* shownView(const char* name, const char* module = "Sketch")
    {
        VXLUIInstance* panel = shownPanel(module);
        if (panel == nullptr)
            return nullptr;
        for (VXLModuleControl* description : panel->module->controls)
            if (description->name == PexaUniString(name))
                return dynamic_cast<View*>(panel->controlToView(description));
        return nullptr;
    }

    // Runs code as a handler of Sketch's running instance, and answers the
    // repr of the instance's "count" after it ("<none>" without an
    // instance) (render thread).
    std::string inSketch(const std::string& code = "") { return inInstance("Sketch", -1, code); }
    // The same in the running instance of a module's panel of the layer of
    // that id (-1: of no layer).
    std::string inInstance(const char* name, int layerId, const std::string& code = "")
    {
        return extension.run([&] {
            VXLModuleManager::lock();
            std::string answer = "<none>";
            VXLModule* module = VXLModuleManager::findByName(PexaUniString(name));
            for (VXLModuleInstance* instance : module != nullptr ? module->instances : decltype(module->instances){}) {
                if (instance->state != vxl_InstanceRunning || instance->layerID != layerId)
                    continue;
                if (!code.empty()) {
                    module->scripts[vxl_EVENT] = PexaUniString(code);
                    if (module->compiledScripts[vxl_EVENT] != nullptr)
                        module->compiledScripts[vxl_EVENT]->setScript(module->scripts[vxl_EVENT]);
                    module->callScript(vxl_EVENT, nullptr, instance);
                }
                Ky3PurePythonLock python;
                PyObject* value = instance->pyDictionary != nullptr
                                      ? PyDict_GetItemString(instance->pyDictionary, "count")
                                      : nullptr;
                answer = value != nullptr ? text(value, true) : "<none>";
                break;
            }
            VXLModuleManager::unlock();
            return answer;
        });
    }
    // The drawing area's pixel at x, y (from the bottom) as the shown area
    // has it; transparent without an area or a drawing.
    QColor drawn(int x, int y)
    {
        auto* area = shownView<VXLCtrlDrawView>("area");
        const QImage picture = area != nullptr ? area->layerImage(PexaUniString("DEFAULT")) : QImage();
        return picture.isNull() ? QColor(0, 0, 0, 0) : picture.pixelColor(x, picture.height() - 1 - y);
    }
    double level()
    {
        auto* slider = shownView<VXLCtrl>("level");
        return slider != nullptr ? slider->floatValueAtIndex(0) : -1;
    }

    // Layer Fader's panel shown for the layer of that id, when it runs.
    VXLUIInstance* faderOn(int layerId)
    {
        VXLUIInstance* shown = shownPanel("Layer Fader");
        return shown != nullptr && shown->layerID == layerId ? shown : nullptr;
    }
    // A value of a control of Layer Fader's panel of the layer of that id,
    // shown or not (a check box's as 1 or 0); -1 while that panel does not
    // run.
    double faderValue(int layerId, const char* control)
    {
        VXLCtrl* view = panelControl("Layer Fader", layerId, control);
        return view != nullptr ? view->floatValueAtIndex(0) : -1;
    }
    // A control of a module's panel of the layer of that id, shown or not;
    // null while that panel does not run.
    VXLCtrl* panelControl(const char* name, int layerId, const char* control)
    {
        VXLModule* module = extension.run([&] { return VXLModuleManager::findByName(PexaUniString(name)); });
        auto* window = dynamic_cast<VXLModuleWindow*>(VXLModuleEditorServices::get().moduleToWindow(module));
        VXLUIInstance* panel = window != nullptr ? window->instancePool()->findInstanceByLayerID(layerId) : nullptr;
        if (panel == nullptr || !runs(module, panel->moduleInstance))
            return nullptr;
        for (VXLModuleControl* description : panel->module->controls)
            if (description->name == PexaUniString(control))
                return panel->controlToView(description);
        return nullptr;
    }

    // Whether each module named took back the state the project held for
    // its instance on that layer (-1: a module of no layer).
    bool stateTakenBack(std::initializer_list<std::pair<const char*, int>> instances)
    {
        return extension.run([&] {
            VXLModuleManager::lock();
            bool taken = true;
            for (const auto& [name, layer] : instances) {
                VXLModule* module = VXLModuleManager::findByName(PexaUniString(name));
                taken = taken && module != nullptr && !module->resetInstancesPending &&
                        module->pendingDeserialize.count(layer) == 0;
            }
            VXLModuleManager::unlock();
            return taken;
        });
    }

    // The main document stopped and launched again, as at the program's
    // next start, with its windows.
    void relaunchMainDocument()
    {
        extension.run([] { Ky3PurePlayDocDirector::sharedDirector->stop_all(); });
        main = nullptr;
        client->autostartEmbeddedDocuments();
        ASSERT_TRUE(serveUntil(
            [&] {
                main = extension.run([] { return Ky3PurePlayDocDirector::sharedDirector->getMainDocument(); });
                return main != nullptr;
            },
            testwait::patience));
        ASSERT_TRUE(serveUntil([&] { return (panel = panelNamed("Vexalo")) != nullptr; }));
        ASSERT_TRUE(waitExposed(panel));
        ASSERT_TRUE(serveUntil([&] { return (preview = panelNamed("Vexalo Preview")) != nullptr; }));
        resetTables();
    }

    TempFolder data;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", data.path.string()};
    VXLModulePanelsHostExtension windows;
};

// A check box of a module file, kept automatically, whose changes reach
// the MESSAGE handler.
std::string checkBox(const char* name, int id, int y)
{
    return R"(    <dict>
      <key>AUTOSERIALIZE</key><integer>1</integer>
      <key>DEFAULT_FLOAT_VALUE_0</key><real>1.0</real>
      <key>DEFAULT_FLOAT_VALUE_1</key><real>1.0</real>
      <key>DEFAULT_FLOAT_VALUE_2</key><real>0.0</real>
      <key>NAME</key><string>)" +
           std::string(name) + R"(</string>
      <key>SCRIPT_MESSAGE</key><string>changed</string>
      <key>TOGGLE_MODE</key><true/>
      <key>TYPE</key><string>CHECKBOX</string>
      <key>UNIQUE_ID</key><integer>)" +
           std::to_string(id) + R"(</integer>
      <key>X</key><real>10.0</real><key>Y</key><real>)" +
           std::to_string(y) + R"(</real>
      <key>WIDTH</key><real>70.0</real><key>HEIGHT</key><real>12.0</real>
    </dict>
)";
}

// A module of the user's whose two check boxes give the focused layer a
// blur and an inversion through its MESSAGE handler.
const std::string filterBoxesModule = userModule(checkBox("blur", 1, 40) + checkBox("invert", 2, 20), 2, 800,
                                                 R"(  <key>SCRIPT_INIT</key><string>blur = False
invert = False
</string>
  <key>SCRIPT_MESSAGE</key><string>on = param.get('value', 0.0) != 0.0
if param.get('NAME') == 'blur':
    blur = on
elif param.get('NAME') == 'invert':
    invert = on
chosen = []
if blur:
    chosen.append({'FILTER': '(VX) Gaussian Blur'})
if invert:
    chosen.append({'FILTER': '(VX) Invert'})
vexalo.setFilters(chosen, 0, 0)
</string>
)");

// Projects with the module windows and the user's "Filter Boxes" too.
class ProjectWithFilterBoxes : public ProjectWithModuleWindows {
protected:
    void SetUp() override
    {
        writeUserModule("Filter Boxes", filterBoxesModule);
        ProjectWithModuleWindows::SetUp();
    }

    // The modules' filter lists of the layer shown at that number (1 the
    // first of the set shown), as one text.
    std::string filtersOf(int layer)
    {
        return py("[sorted(s.filtersPRE.items()) + sorted(s.filtersPOST.items()) for s in "
                  "[vexaloscriptinterface.layerSet(vexaloscriptinterface.shownSet())[" +
                  std::to_string(layer - 1) + "]]][0]");
    }
};

// Projects with the module windows and the user's "Layered" too.
class ProjectWithLayeredModule : public ProjectWithModuleWindows {
protected:
    void SetUp() override
    {
        writeUserModule("Layered", layerBoundModule());
        ProjectWithModuleWindows::SetUp();
    }
};

// The module editor's running side as the Modules menu reaches it, acting
// on the module the test selects (as with the editor's window key) and on
// the windows of the module window services.
class MenuOfModules : public VXLMEditorRunningHost {
public:
    MenuOfModules() : running(*this)
    {
        running.stopTimer();
        const auto window = [](VXLModule* module) {
            return dynamic_cast<VXLModuleWindow*>(VXLModuleEditorServices::get().moduleToWindow(module));
        };
        running.setWindowSource(window, window);
    }
    bool isEditorKeyWindow() override { return true; }
    VXLModule* selectionToModule() override { return selected; }
    void flushUIToData() override {}
    void uiToObj() override {}
    int scriptPopupIndex() override { return 0; }
    void updateAll() override {}
    void takePickedKeyword(const PexaUniString&) override {}

    VXLModule* selected = nullptr;
    VXLMEditorRunning running;
};

}  // namespace

// Saved while the modules run: the handler's own state, a slider's value
// and a drawing area's drawing (a "CTRL" blob in the file); "menuNew" gives
// the modules a fresh start; opened again, each is back.
TEST_F(ProjectWithModuleWindows, TheModulesStateAndADrawingComeBackWithTheProject)
{
    ASSERT_TRUE(serveUntil([&] { return shownPanel() != nullptr; })) << "Sketch does not run in its window";
    const QColor red(255, 0, 0);
    EXPECT_EQ(inSketch("count = 42\nmodule.paintRect('area', 0, 0, 10, 10, 1, 0, 0, 1)\nmodule.finishDrawings('area')\n"),
              "42");
    shownView<VXLCtrl>("level")->setFloatValue(0.25);
    ASSERT_TRUE(serveUntil([&] { return drawn(2, 2) == red; })) << "the drawing is not shown";
    EXPECT_EQ(drawn(20, 20).alpha(), 0);

    TempFolder project;
    answers = {(project.path / "drawn").string()};
    const Answer saved = menu("menuSaveAs");
    EXPECT_EQ(lineCount(saved.printed), 0u) << saved.printed;
    const fs::path file = project.path / "drawn.vxl";
    plist_t root = readProject(file);
    ASSERT_NE(root, nullptr);
    plist_t stored = at(root, {"MODULES", "Sketch"});
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(plist_get_node_type(stored), PLIST_DICT);
    ASSERT_EQ(plist_dict_get_size(stored), 1u) << "one instance";
    plist_dict_iter entries = nullptr;
    plist_dict_new_iter(stored, &entries);
    char* key = nullptr;
    plist_t instance = nullptr;
    plist_dict_next_item(stored, entries, &key, &instance);
    std::free(entries);
    const std::string layerKey = key != nullptr ? key : "";
    std::free(key);
    EXPECT_EQ(textAt(instance, {"count"}), "(ky3_INT)42") << layerKey;
    EXPECT_EQ(textAt(instance, {"__AUTO_SERIALIZE", "1_0"}), "(ky3_FLOAT)0.250000");
    plist_t blob = at(instance, {"__AUTO_SERIALIZE", "2"});
    ASSERT_NE(blob, nullptr) << layerKey;
    ASSERT_EQ(plist_get_node_type(blob), PLIST_DATA);
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(blob, &length);
    ASSERT_GE(length, 8u);
    EXPECT_EQ(std::string(bytes, 4), "CTRL");
    plist_free(root);

    // Changed, then a new project: the instance starts again from INIT.
    inSketch("count = 7\nmodule.clearDrawings('area')\nmodule.finishDrawings('area')\n");
    shownView<VXLCtrl>("level")->setFloatValue(0.9);
    ASSERT_TRUE(serveUntil([&] { return drawn(2, 2).alpha() == 0; }));
    menu("menuNew");
    EXPECT_TRUE(serveUntil([&] { return shownPanel() != nullptr && inSketch() == "0"; })) << inSketch();
    EXPECT_NE(level(), 0.25);
    EXPECT_EQ(drawn(2, 2).alpha(), 0);

    const Answer opened = menu("directOpenFile", file.string());
    EXPECT_EQ(lineCount(opened.printed), 0u) << opened.printed;
    EXPECT_TRUE(serveUntil([&] { return shownPanel() != nullptr && inSketch() == "42"; })) << inSketch();
    EXPECT_TRUE(serveUntil([&] { return level() == 0.25; })) << level();
    EXPECT_TRUE(serveUntil([&] { return drawn(2, 2) == red; })) << "the drawing did not come back";
    EXPECT_EQ(drawn(9, 9), red);
    EXPECT_EQ(drawn(20, 20).alpha(), 0);
}

// What was on screen when a project was saved is on screen once it is
// opened in a fresh main document: the test image moved by Layer Fader's
// knob, the caption, an image at the opacity Layer Fader's slider gave it;
// Layer Fader's controls show the values the layers have, and the project
// shows no change while the modules take their values back.
TEST_F(ProjectWithModuleWindows, ASavedShowComesBackInAFreshMainDocument)
{
    ASSERT_TRUE(serveUntil([&] { return faderOn(1) != nullptr; })) << "Layer Fader does not show layer 1";
    shownView<VXLCtrl>("x", "Layer Fader")->setFloatValue(128.0);
    ASSERT_TRUE(serveUntil([&] { return value("layer_x", 1) == "128.0"; })) << value("layer_x", 1);
    press("3");
    ASSERT_TRUE(serveUntil([&] { return faderOn(3) != nullptr; })) << "Layer Fader does not show layer 3";
    // A wide image: fitted, it covers rows 192 to 383 and leaves the caption free.
    TempFolder folder;
    const fs::path image = folder.path / "wide.png";
    ASSERT_TRUE(fixtures::writeImage(image, "png", 64, 12, 0xFF20C040u));
    drop({image});
    ASSERT_TRUE(serveUntil([&] { return value("layer_media", 3) == "'" + image.string() + "'"; }));
    shownView<VXLCtrl>("opacity", "Layer Fader")->setFloatValue(0.61);
    ASSERT_TRUE(serveUntil([&] { return value("layer_opacity", 3) == "0.61"; })) << value("layer_opacity", 3);

    // The picture: left of the moved test image, its bars, the image laid
    // over them; the caption's pixels.
    const std::pair<int, int> places[] = {{64, 100}, {200, 100}, {600, 100}, {200, 300}, {600, 300}, {1000, 300}};
    Rgba seen{};
    ASSERT_TRUE(pixelBecomes(200, 100, barColours[0], seen)) << "the test image is not moved: " << int(seen[0]);
    ASSERT_TRUE(serveUntil([&] {
        std::unique_ptr<PexaCanvas> frame = capture();
        return !near_rgba(pixelOf(*frame, 200, 300), pixelOf(*frame, 200, 100), 3);
    })) << "the image is not shown";
    std::vector<Rgba> before;
    {
        std::unique_ptr<PexaCanvas> frame = capture();
        for (const auto& [x, y] : places)
            before.push_back(pixelOf(*frame, x, y));
        ASSERT_GT(captionPixels(*frame), 20);
    }

    TempFolder project;
    const fs::path file = saveAs(project.path, "show");
    plist_t root = readProject(file);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(textAt(root, {"SETS", "A", "0", "PICTURE"}), ascii + "TEST_IMAGE");
    EXPECT_EQ(textAt(root, {"SETS", "A", "1", "PICTURE"}), ascii + "CAPTION");
    plist_free(root);

    // The modules start again from their defaults, in a new main document.
    menu("menuNew");
    ASSERT_TRUE(serveUntil([&] { return faderValue(1, "x") == 0.0; })) << faderValue(1, "x");
    relaunchMainDocument();
    const Answer opened = menu("directOpenFile", file.string());
    EXPECT_EQ(lineCount(opened.printed), 0u) << opened.printed;

    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto [x, y] = places[i];
        EXPECT_TRUE(pixelBecomes(x, y, before[i], seen))
            << x << ", " << y << ": " << int(seen[0]) << " " << int(seen[1]) << " " << int(seen[2]) << " for "
            << int(before[i][0]) << " " << int(before[i][1]) << " " << int(before[i][2]);
    }
    EXPECT_GT(captionPixels(*capture()), 20) << "the caption is not shown";
    EXPECT_TRUE(serveUntil([&] { return std::abs(faderValue(3, "opacity") - 0.61) < 1e-6; }))
        << faderValue(3, "opacity");
    press("1");
    EXPECT_TRUE(serveUntil([&] { return faderValue(1, "x") == 128.0; })) << faderValue(1, "x");
    EXPECT_EQ(faderValue(1, "opacity"), 1.0);
    EXPECT_EQ(value("layer_opacity", 3), "0.61");
    EXPECT_EQ(call("isProjectChanged", {}).repr, "0");
    EXPECT_EQ(py("mixer.panel.name"), "'Vexalo - show.vxl'");
}

// A show changed with keys alone: Layer Fader's panel of each layer shows
// its layer as the keys left it (the test image's slider at 0.7, the
// caption's Visible box unticked, the movie layer's knob at 32) and sends
// nothing back: the keys' changes are the only ones the mixer made. Saved,
// the project holds the layers, and nothing of the panels, which show them;
// opened again, layers and panels come back alike, the state given back
// changes no layer (Blink's switch, off, would leave the focused layer
// visible), and the project shows no change.
TEST_F(ProjectWithModuleWindows, LayersChangedWithKeysComeBackAsSaved)
{
    ASSERT_TRUE(serveUntil([&] { return faderOn(1) != nullptr && shownPanel("Blink") != nullptr; }))
        << "Layer Fader and Blink do not run in their windows";
    py("outputs.recorder.changes.clear()");
    for (const char* key : {"1", "-", "-", "-", "2", "h", "3"})
        press(key);
    press("RIGHTARROW", true);
    press("RIGHTARROW", true);
    ASSERT_EQ(value("layer_opacity", 1), "0.7");
    ASSERT_EQ(value("layer_visible", 2), "False");
    ASSERT_EQ(value("layer_x", 3), "32.0");
    // Each panel of layers 1 to 3 (layer ids 1 to 3): opacity, x, visible.
    const std::array<double, 3> panels[] = {{0.7, 0, 1}, {1, 0, 0}, {1, 32, 1}};
    auto expectPanelsShowTheirLayers = [&] {
        for (int layer = 1; layer <= 3; ++layer) {
            SCOPED_TRACE("layer " + std::to_string(layer));
            const std::array<double, 3>& expected = panels[layer - 1];
            EXPECT_NEAR(faderValue(layer, "opacity"), expected[0], 1e-9);
            EXPECT_EQ(faderValue(layer, "x"), expected[1]);
            EXPECT_EQ(faderValue(layer, "visible"), expected[2]);
        }
    };
    expectPanelsShowTheirLayers();
    EXPECT_EQ(py("[(c[1], c[4]) for c in outputs.recorder.changes]"),
              "[('layer_focus', ''), ('layer_opacity_step', ''), ('layer_opacity_step', ''), "
              "('layer_opacity_step', ''), ('layer_focus', ''), ('layer_visible_toggle', ''), ('layer_focus', ''), "
              "('layer_move_x', ''), ('layer_move_x', '')]");
    const std::string before = mixerState();

    TempFolder project;
    const fs::path file = saveAs(project.path, "keys");
    plist_t root = readProject(file);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(textAt(root, {"SETS", "A", "0", "OPACITY"}), "(ky3_FLOAT)0.700000");
    EXPECT_EQ(textAt(root, {"SETS", "A", "1", "VISIBLE"}), "(ky3_INT)0");
    EXPECT_EQ(textAt(root, {"SETS", "A", "2", "X"}), "(ky3_FLOAT)32.000000");
    for (const char* layer : {"1", "2", "3"}) {
        plist_t panel = at(root, {"MODULES", "Layer Fader", layer, "__AUTO_SERIALIZE"});
        EXPECT_NE(panel, nullptr) << layer;
        if (panel != nullptr) {
            EXPECT_EQ(plist_dict_get_size(panel), 0u) << layer;
        }
    }
    EXPECT_EQ(textAt(root, {"MODULES", "Blink", "-1", "__AUTO_SERIALIZE", "1"}), "(ky3_INT)0");
    plist_free(root);

    menu("menuNew");
    relaunchMainDocument();
    const Answer opened = menu("directOpenFile", file.string());
    EXPECT_EQ(lineCount(opened.printed), 0u) << opened.printed;
    ASSERT_TRUE(serveUntil([&] {
        return stateTakenBack({{"Layer Fader", 1}, {"Layer Fader", 2}, {"Layer Fader", 3}, {"Blink", -1}});
    }));
    // What the state sent meanwhile has reached the main document.
    extension.run([] {});
    extension.run([] {});
    EXPECT_EQ(value("layer_visible", 2), "False");
    EXPECT_EQ(value("layer_opacity", 1), "0.7");
    EXPECT_EQ(mixerState(), before);
    expectPanelsShowTheirLayers();
    EXPECT_EQ(call("isProjectChanged", {}).repr, "0");
    EXPECT_EQ(py("mixer.panel.name"), "'Vexalo - keys.vxl'");
}

// A project whose stored Layer Fader panel differs from its layer (the
// panel's values of an older file: 1.0, 64 and unticked, for a layer at
// 0.7, 0 and visible) opens with the panel showing its layer, the layer as
// the project holds it and no change; the layer duplicated, the copy and
// its panel show the same, and Layer Fader changed nothing in the mixer.
TEST_F(ProjectWithModuleWindows, AStoredLayerFaderPanelShowsItsLayer)
{
    ASSERT_TRUE(serveUntil([&] { return faderOn(1) != nullptr; })) << "Layer Fader does not show layer 1";
    TempFolder project;
    const fs::path file = project.path / "stale.vxl";
    writeText(file, projectXml(version1 +
                               setsXml(layerXml(1, "", "<real>0.7</real>") + layerXml(2, "") + layerXml(3, "") +
                                           layerXml(4, ""),
                                       layerXml(5, "")) +
                               "<key>MODULES</key><dict><key>Layer Fader</key><dict><key>1</key><dict>"
                               "<key>__AUTO_SERIALIZE</key><dict><key>1_0</key><string>(ky3_FLOAT)1.000000</string>"
                               "<key>3_0</key><string>(ky3_FLOAT)64.000000</string><key>5</key>"
                               "<string>(ky3_INT)0</string></dict></dict></dict></dict>"));
    const Answer opened = menu("directOpenFile", file.string());
    EXPECT_EQ(lineCount(opened.printed), 0u) << opened.printed;
    ASSERT_TRUE(serveUntil([&] { return stateTakenBack({{"Layer Fader", 1}}) && faderValue(1, "opacity") >= 0; }));
    py("outputs.recorder.changes.clear()");
    const auto expectShown = [&](int layerId, long position) {
        SCOPED_TRACE("layer " + std::to_string(layerId));
        EXPECT_NEAR(faderValue(layerId, "opacity"), 0.7, 1e-9);
        EXPECT_EQ(faderValue(layerId, "x"), 0.0);
        EXPECT_EQ(faderValue(layerId, "visible"), 1.0);
        EXPECT_EQ(value("layer_opacity", position), "0.7");
        EXPECT_EQ(value("layer_x", position), "0.0");
        EXPECT_EQ(value("layer_visible", position), "True");
    };
    expectShown(1, 1);
    EXPECT_EQ(call("isProjectChanged", {}).repr, "0");

    press("1");
    menu("menuDuplicateLayer");
    const int copy = std::stoi(py("vexaloscriptinterface.layerSet('A')[1].layerId"));
    ASSERT_TRUE(serveUntil([&] { return faderValue(copy, "opacity") >= 0; })) << "no panel for the copy";
    // What the copy's panel was handed has reached the main document.
    extension.run([] {});
    extension.run([] {});
    expectShown(copy, 2);
    expectShown(1, 1);
    EXPECT_EQ(py("[c for c in outputs.recorder.changes if c[4] == 'Layer Fader']"), "[]");
}

// Modules > Restart Module builds the module's panels anew, their controls
// at their defaults, which changes the project, and the next Save writes
// them; Stop and then play keep the controls and change nothing. Blink's
// box, ticked and saved, through each, Blink playing or paused first.
TEST_F(ProjectWithModuleWindows, RestartingAModuleChangesTheProject)
{
    VXLModule* blink = extension.run([] { return VXLModuleManager::findByName(PexaUniString("Blink")); });
    ASSERT_NE(blink, nullptr);
    const auto box = [&] { return shownView<VXLCtrlButton>("blink", "Blink"); };
    ASSERT_TRUE(serveUntil([&] { return box() != nullptr; })) << "Blink does not run in its window";
    MenuOfModules modules;
    modules.selected = blink;
    const auto reach = [&](int state) {
        EXPECT_TRUE(serveUntil([&] { return blink->currentState.load() == state; })) << state;
    };
    TempFolder project;
    const fs::path file = saveAs(project.path, "restarted");
    struct Case {
        const char* what;
        int before;  // Blink's state before the command
        std::function<void()> command;
        bool ticked;  // afterwards
        const char* changed;
    };
    const Case cases[] = {
        {"Stop, then play", vxl_ModulePlaying,
         [&] {
             modules.running.stopScript();
             reach(vxl_ModuleStopped);
             blink->wantedState = vxl_ModulePlaying;
         },
         true, "0"},
        {"Restart Module", vxl_ModulePlaying, [&] { modules.running.restartScript(); }, false, "1"},
        {"Restart Module while paused", vxl_ModulePaused, [&] { modules.running.restartScript(); }, false, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(serveUntil([&] { return box() != nullptr; }));
        if (!box()->isSelected())
            QTest::mouseClick(box(), Qt::LeftButton, {}, QPoint(4, 6));
        ASSERT_TRUE(serveUntil([&] { return box() != nullptr && box()->isSelected(); }));
        EXPECT_EQ(lineCount(menu("menuSave").printed), 0u);
        ASSERT_EQ(call("isProjectChanged", {}).repr, "0");
        blink->wantedState = c.before;
        reach(c.before);

        c.command();
        reach(vxl_ModulePlaying);
        EXPECT_TRUE(serveUntil([&] { return box() != nullptr && box()->isSelected() == c.ticked; }));
        EXPECT_EQ(call("isProjectChanged", {}).repr, c.changed);
        EXPECT_EQ(lineCount(menu("menuSave").printed), 0u);
        plist_t root = readProject(file);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(textAt(root, {"MODULES", "Blink", "-1", "__AUTO_SERIALIZE", "1"}),
                  c.ticked ? "(ky3_INT)1" : "(ky3_INT)0");
        plist_free(root);
    }
}

// A copy takes its layer's module state, Copy Layer Set as Duplicate Layer:
// a layer-bound module's own value and slider of layer 1 come with the
// copy of layer 1, and a module's drawing sent to layer 4 shows on the
// copy of layer 4 (its source hidden, or in the other set).
TEST_F(ProjectWithLayeredModule, ACopyTakesItsLayersModuleStateAndDrawing)
{
    ASSERT_TRUE(serveUntil([&] { return panelControl("Layered", 1, "level") != nullptr && shownPanel() != nullptr; }))
        << "Layered and Sketch do not run in their windows";
    EXPECT_EQ(inInstance("Layered", 1, "count = 11"), "11");
    panelControl("Layered", 1, "level")->setFloatValue(0.25);
    inSketch("module.paintRect('area', 0, 0, 40, 30, 1, 0, 0, 1)\nmodule.finishDrawings('area')\n"
             "module.sendContentToLayer('area', 'sketch', 7)\n");
    const Rgba red{255, 0, 0, 255};
    Rgba seen{};
    ASSERT_TRUE(pixelBecomes(512, 288, red, seen)) << "the drawing is not on layer 4";
    const auto setShown = [&](const char* keyword) {
        call("setValue", {Param::s(keyword), Param::i(1), Param::i(0), Param::s("")});
    };
    struct Case {
        const char* what;
        std::function<void()> copy;
        long drawingSource;  // the position of layer 4 in the set shown afterwards; 0: not shown
        int copyOfLayer1;    // the position of the copy of layer 1 in the set shown afterwards
    };
    const Case cases[] = {
        {"Copy Layer Set",
         [&] {
             menu("menuCopyLayerSet");
             setShown("ctrl_layerStack_setGroupB");
         },
         0, 1},
        {"Duplicate Layer",
         [&] {
             setShown("ctrl_layerStack_setGroupA");
             press("4");
             menu("menuDuplicateLayer");
             press("1");
             menu("menuDuplicateLayer");
         },
         5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.copy();
        if (c.drawingSource > 0)
            call("setValue", {Param::s("layer_visible"), Param::i(0), Param::i(c.drawingSource), Param::s("")});
        EXPECT_TRUE(pixelBecomes(512, 288, red, seen))
            << "the copy shows no drawing: " << int(seen[0]) << " " << int(seen[1]) << " " << int(seen[2]);
        const int copy = std::stoi(py("vexaloscriptinterface.layerSet(vexaloscriptinterface.shownSet())[" +
                                      std::to_string(c.copyOfLayer1 - 1) + "].layerId"));
        EXPECT_TRUE(serveUntil([&] { return inInstance("Layered", copy) == "11"; })) << inInstance("Layered", copy);
        EXPECT_TRUE(serveUntil([&] {
            VXLCtrl* level = panelControl("Layered", copy, "level");
            return level != nullptr && level->floatValueAtIndex(0) == 0.25;
        }));
    }
}

// The filters a module's handler gave a layer come back on that layer
// alone: the boxes ticked while layer 2 had the focus, the focus then on
// layer 4 when the project was saved. The state given back ticks the boxes
// again, and their handler's vexalo.setFilters for the focused layer
// changes no layer meanwhile: layer 4 stays without filters, and the
// project shows no change.
TEST_F(ProjectWithFilterBoxes, AModulesFiltersComeBackOnTheirLayerAlone)
{
    const char* const boxes = "Filter Boxes";
    ASSERT_TRUE(serveUntil([&] { return shownView<VXLCtrl>("invert", boxes) != nullptr; }))
        << "Filter Boxes does not run in its window";
    const std::string both = "[('Filter Boxes', [{'FILTER': '(VX) Gaussian Blur'}, {'FILTER': '(VX) Invert'}])]";
    press("2");
    for (const char* box : {"blur", "invert"})
        QTest::mouseClick(shownView<VXLCtrl>(box, boxes), Qt::LeftButton, {}, QPoint(4, 6));
    ASSERT_TRUE(serveUntil([&] { return filtersOf(2) == both; })) << filtersOf(2);
    press("4");
    ASSERT_EQ(filtersOf(4), "[]");
    const std::string before = mixerState();

    TempFolder project;
    const fs::path file = saveAs(project.path, "boxes");
    plist_t root = readProject(file);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(textAt(root, {"SETS", "A", "1", "PRE", "0", "MODULE"}), ascii + "Filter Boxes");
    EXPECT_EQ(textAt(root, {"SETS", "A", "1", "PRE", "0", "FILTERS", "1", "FILTER"}), ascii + "(VX) Invert");
    EXPECT_EQ(at(root, {"SETS", "A", "3", "PRE", "0"}), nullptr);
    EXPECT_EQ(textAt(root, {"MODULES", boxes, "-1", "__AUTO_SERIALIZE", "2"}), "(ky3_INT)1");
    plist_free(root);

    menu("menuNew");
    relaunchMainDocument();
    const Answer opened = menu("directOpenFile", file.string());
    EXPECT_EQ(lineCount(opened.printed), 0u) << opened.printed;
    ASSERT_TRUE(serveUntil([&] { return stateTakenBack({{boxes, -1}}); }));
    // What the state sent meanwhile has reached the main document.
    extension.run([] {});
    extension.run([] {});
    EXPECT_EQ(filtersOf(2), both);
    EXPECT_EQ(filtersOf(4), "[]");
    EXPECT_EQ(mixerState(), before);
    EXPECT_EQ(call("isProjectChanged", {}).repr, "0");
    EXPECT_EQ(py("mixer.panel.name"), "'Vexalo - boxes.vxl'");
    // The boxes themselves show what was saved.
    for (const char* box : {"blur", "invert"}) {
        auto* view = shownView<VXLCtrlButton>(box, boxes);
        ASSERT_NE(view, nullptr) << box;
        EXPECT_TRUE(view->isSelected()) << box;
    }
}

// The title's "*" marks what the user changed, not what module handlers
// animate: Blink ticked and Auto Pan's knob turned (controls the user
// moved) mark the project; saved, and opened again in a fresh main document
// after a new project, it stays unmarked while the modules restore their
// state and the focused layer blinks and swings; a key the user presses
// marks it again, also when Blink overwrites what the key changed.
TEST_F(ProjectWithModuleWindows, WhatModulesAnimateIsNoChangeOfTheProject)
{
    const auto title = [&] { return py("mixer.panel.name"); };
    const auto changed = [&] { return call("isProjectChanged", {}).repr; };
    ASSERT_TRUE(serveUntil([&] {
        return shownView<VXLCtrl>("blink", "Blink") != nullptr && shownView<VXLCtrl>("speed", "Auto Pan") != nullptr;
    })) << "Blink and Auto Pan do not run in their windows";
    EXPECT_EQ(changed(), "0");
    QTest::mouseClick(shownView<VXLCtrl>("blink", "Blink"), Qt::LeftButton, {}, QPoint(4, 6));
    EXPECT_TRUE(serveUntil([&] { return title() == "'*Vexalo'"; })) << "a control the user moved: " << title();
    QTest::mouseClick(shownView<VXLCtrl>("speed", "Auto Pan"), Qt::LeftButton, {}, QPoint(48, 25));
    ASSERT_TRUE(serveUntil([&] { return value("layer_x") != "0.0"; })) << "Auto Pan does not move the layer";
    TempFolder project;
    const fs::path file = saveAs(project.path, "moving");

    // Both ways of the blink and of the swing seen, the project unchanged
    // at every look.
    const auto animatedWithoutAChange = [&] {
        bool hidden = false, shown = false, left = false, right = false;
        std::string marked;
        const bool animated = serveUntil([&] {
            const std::string visible = value("layer_visible");
            const double x = std::stod(value("layer_x"));
            hidden = hidden || visible == "False";
            shown = shown || visible == "True";
            left = left || x < -16;
            right = right || x > 16;
            if (marked.empty() && (changed() != "0" || title() != "'Vexalo - moving.vxl'"))
                marked = title();
            return hidden && shown && left && right;
        });
        EXPECT_TRUE(animated) << "hidden " << hidden << ", shown " << shown << ", left " << left << ", right " << right;
        EXPECT_EQ(marked, "") << "marked while the modules animate";
    };
    animatedWithoutAChange();

    menu("menuNew");
    ASSERT_TRUE(serveUntil([&] { return value("layer_x") == "0.0" && value("layer_visible") == "True"; }))
        << "the modules do not start again: " << value("layer_x") << " " << value("layer_visible");
    relaunchMainDocument();
    const Answer opened = menu("directOpenFile", file.string());
    EXPECT_EQ(lineCount(opened.printed), 0u) << opened.printed;
    animatedWithoutAChange();

    // The blinking layer hidden or shown by the user: marked, and still
    // while Blink overwrites it.
    press("h");
    EXPECT_TRUE(serveUntil([&] { return title() == "'*Vexalo - moving.vxl'"; })) << "a key: " << title();
    bool hidden = false, shown = false, unmarked = false;
    EXPECT_TRUE(serveUntil([&] {
        hidden = hidden || value("layer_visible") == "False";
        shown = shown || value("layer_visible") == "True";
        unmarked = unmarked || changed() != "1";
        return hidden && shown;
    }));
    EXPECT_FALSE(unmarked) << "the user's change was lost under the blink";
}

// A module control moved while the project is saved is in the file or
// leaves the project changed: Blink's rate, moved by another thread once
// the modules' state was taken and before the file is written, keeps the
// "*" (and so Quit asks), whether the module pass runs the move after the
// save or, Blink paused, never.
TEST_F(ProjectWithModuleWindows, AControlMovedWhileTheProjectIsSavedLeavesItChanged)
{
    ASSERT_TRUE(serveUntil([&] { return shownView<VXLCtrl>("rate", "Blink") != nullptr; }))
        << "Blink does not run in its window";
    movedWhileSaving = shownView<VXLCtrl>("rate", "Blink");
    VXLModule* blink = extension.run([] { return VXLModuleManager::findByName(PexaUniString("Blink")); });
    TempFolder project;
    const fs::path file = saveAs(project.path, "moved");
    {
        Ky3PurePythonLock python;
        PyObject* builtins = PyImport_ImportModule("builtins");
        PyObject* function = PyCFunction_New(&moveWhileSaving, nullptr);
        PyObject_SetAttrString(builtins, moveWhileSaving.ml_name, function);
        Py_XDECREF(function);
        Py_XDECREF(builtins);
    }
    for (const int state : {vxl_ModulePlaying, vxl_ModulePaused}) {
        SCOPED_TRACE(state == vxl_ModulePlaying ? "playing" : "paused");
        blink->wantedState = state;
        ASSERT_TRUE(serveUntil([&] { return blink->currentState == state; }));
        // Moved back, and run by a whole module pass before the save.
        movedWhileSaving->setFloatValue(2.0);
        extension.run([] {});
        extension.run([] {});
        EXPECT_EQ(lineCount(menu("menuSave").printed), 0u);
        ASSERT_EQ(call("isProjectChanged", {}).repr, "0");

        py("setattr(mixer, 'projectDictionary', (lambda taken: lambda folder: [taken(folder), "
           "MOVE_WHILE_SAVING()][0])(mixer.projectDictionary))");
        const Answer saved = menu("menuSave");
        EXPECT_EQ(lineCount(saved.printed), 0u) << saved.printed;
        py("delattr(mixer, 'projectDictionary')");
        plist_t root = readProject(file);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(textAt(root, {"MODULES", "Blink", "-1", "__AUTO_SERIALIZE", "2_0"}), "(ky3_FLOAT)2.000000")
            << "the move is not in the file";
        plist_free(root);
        EXPECT_EQ(movedWhileSaving->floatValueAtIndex(0), 5.0);
        EXPECT_EQ(call("isProjectChanged", {}).repr, "1");
        EXPECT_EQ(py("mixer.panel.name"), "'*Vexalo - moved.vxl'");
    }
    {
        Ky3PurePythonLock python;
        PyObject* builtins = PyImport_ImportModule("builtins");
        PyObject_DelAttrString(builtins, moveWhileSaving.ml_name);
        PyErr_Clear();
        Py_XDECREF(builtins);
    }
    blink->wantedState = vxl_ModulePlaying;
    EXPECT_TRUE(serveUntil([&] { return blink->currentState == vxl_ModulePlaying; }));
}

// A drawing sent to a layer changes the project when the user made it (a
// press in the drawing area, a key handed to the module's handler), not
// when a module's periodical sends one; the layer shows each.
TEST_F(ProjectWithModuleWindows, ADrawingTheUserSendsToALayerIsAChange)
{
    ASSERT_TRUE(serveUntil([&] { return shownPanel() != nullptr; })) << "Sketch does not run in its window";
    const std::string send = "module.paintRect('area', 0, 0, 10, 10, 0, 1, 0, 1)\n"
                             "module.finishDrawings('area')\nmodule.sendContentToLayer('area', 'sketch', 10)\n";
    const auto sends = [&] { return std::stoi(py("vexaloscriptinterface.layerSet('A')[0].canvasSends")); };
    const auto setPeriodical = [&](const std::string& code) {
        extension.run([&] {
            VXLModule* module = VXLModuleManager::findByName(PexaUniString("Sketch"));
            module->scripts[vxl_PERIODICAL] = PexaUniString(code);
            module->scriptDirty[vxl_PERIODICAL] = true;
        });
    };
    struct Case {
        const char* label;
        std::function<void()> draw;
        bool change;
    };
    const Case cases[] = {
        {"a module's periodical", [&] { setPeriodical(send); }, false},
        {"a press in the area",
         [&] { QTest::mouseClick(shownView<VXLCtrlDrawView>("area"), Qt::LeftButton, {}, QPoint(20, 15)); }, true},
        {"a key to the module's handler", [&] { inSketch(send); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new project: Sketch's instance starts again (count back to 0).
        inSketch("count = 5\n");
        menu("menuNew");
        ASSERT_TRUE(serveUntil([&] { return shownPanel() != nullptr && inSketch() == "0"; })) << inSketch();
        ASSERT_EQ(call("isProjectChanged", {}).repr, "0");
        const int before = sends();
        c.draw();
        EXPECT_TRUE(serveUntil([&] { return sends() > before; })) << "the drawing does not reach the layer";
        setPeriodical("");
        EXPECT_EQ(call("isProjectChanged", {}).repr, c.change ? "1" : "0");
        EXPECT_EQ(py("mixer.panel.name"), c.change ? "'*Vexalo'" : "'Vexalo'");
    }
}

// The modules' state of a project keeps only the project's own layers (and
// the instances bound to no layer): a project listing 10,000 layers it does
// not have builds no panel for them, says so in one line, and the state of
// its own comes back.
TEST_F(ProjectWithModuleWindows, AProjectsModuleStateBuildsPanelsOnlyForItsLayers)
{
    ASSERT_TRUE(serveUntil([&] { return shownPanel() != nullptr; })) << "Sketch does not run in its window";
    VXLModule* fader = extension.run([] { return VXLModuleManager::findByName(PexaUniString("Layer Fader")); });
    ASSERT_NE(fader, nullptr);
    auto* window = dynamic_cast<VXLModuleWindow*>(VXLModuleEditorServices::get().moduleToWindow(fader));
    ASSERT_NE(window, nullptr) << "Layer Fader has no window";
    std::string strangers;
    for (int id = 100; id < 10100; ++id)
        strangers += "<key>" + std::to_string(id) + "</key><dict/>";
    TempFolder project;
    const fs::path file = project.path / "strangers.vxl";
    writeText(file, projectXml(version1 +
                               setsXml(layerXml(1, "") + layerXml(2, "") + layerXml(3, "") + layerXml(4, ""),
                                       layerXml(5, "")) +
                               "<key>MODULES</key><dict><key>Layer Fader</key><dict><key>2</key><dict/>" + strangers +
                               "</dict><key>Sketch</key><dict><key>-1</key><dict><key>count</key>"
                               "<string>(ky3_INT)42</string></dict></dict></dict>"));
    const Answer opened = menu("directOpenFile", file.string());
    EXPECT_EQ(lineCount(opened.printed), 1u) << opened.printed;
    EXPECT_NE(opened.printed.find("10000 instances"), std::string::npos) << opened.printed;
    EXPECT_TRUE(serveUntil([&] { return shownPanel() != nullptr && inSketch() == "42"; })) << inSketch();
    ASSERT_TRUE(serveUntil([&] { return !fader->resetInstancesPending; }));
    // The window rebuilt its panels: for the layers of the stack alone (and
    // the views a pool makes ahead).
    ASSERT_TRUE(serveUntil([&] {
        return extension.run([&] {
            VXLModuleManager::lock();
            int running = 0;
            for (VXLModuleInstance* instance : fader->instances)
                running += instance->state == vxl_InstanceRunning ? 1 : 0;
            VXLModuleManager::unlock();
            return running == 4;
        });
    }));
    const std::vector<int> layers = extension.run([&] {
        VXLModuleManager::lock();
        std::vector<int> ids;
        for (VXLModuleInstance* instance : fader->instances)
            ids.push_back(instance->layerID);
        VXLModuleManager::unlock();
        return ids;
    });
    // (-1: the instance of the window's empty panel.)
    for (int id : layers)
        EXPECT_TRUE(id == -1 || (id >= 1 && id <= 5)) << id;
    EXPECT_LE(window->instancePool()->getAllInstances().size(), 20u);
}

namespace {

// Handlers keeping the variable "kept" through SERIALIZE and DESERIALIZE.
const std::string keepingHandlers = R"(  <key>SCRIPT_INIT</key><string>kept = 'fresh'
</string>
  <key>SCRIPT_SERIALIZE</key><string>outDict['kept'] = kept
</string>
  <key>SCRIPT_DESERIALIZE</key><string>kept = inDict.get('kept', 'none')
</string>
)";

// A module file with one of its settings changed.
std::string withSetting(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Projects with modules of the user's that keep a state: "Keeper", one
// instance per layer, "Resting", stopped since the start (it has no
// instance before it plays), and "Slow".
class ProjectWithKeptState : public ProjectWithModuleWindows {
protected:
    void SetUp() override
    {
        writeUserModule("Keeper", withSetting(userModule(levelSlider(40), 1, 200, keepingHandlers),
                                              "<key>MODULE_LAYER_CONTEXTUAL</key><false/>",
                                              "<key>MODULE_LAYER_CONTEXTUAL</key><true/>"));
        writeUserModule("Resting", withSetting(userModule(checkBox("box", 1, 40), 1, 1000, keepingHandlers),
                                               "<string>PLAYING</string>", "<string>STOPPED</string>"));
        // Its SERIALIZE runs as long as "slow" is set.
        writeUserModule("Slow", userModule("", 0, 1100, R"(  <key>SCRIPT_INIT</key><string>kept = 'fresh'
slow = False
</string>
  <key>SCRIPT_SERIALIZE</key><string>outDict['started'] = kept
while slow:
    pass
outDict['kept'] = kept
</string>
  <key>SCRIPT_DESERIALIZE</key><string>kept = inDict.get('kept', 'none')
</string>
)"));
        ProjectWithModuleWindows::SetUp();
    }

    VXLModule* moduleNamed(const char* name)
    {
        return extension.run([&] { return VXLModuleManager::findByName(PexaUniString(name)); });
    }
    // A module's handler of kind changed as the module editor commits it
    // (compiled again by the next pass); answers the handler it had.
    std::string editHandler(const char* name, int kind, const std::string& code)
    {
        return extension.run([&] {
            VXLModuleManager::lock();
            VXLModule* module = VXLModuleManager::findByName(PexaUniString(name));
            const std::string was = module != nullptr ? Ky3PlayerTools::convertUniString(module->scripts[kind]) : "";
            if (module != nullptr) {
                module->scripts[kind] = Ky3PlayerTools::convertToUniString(code.c_str());
                module->scriptDirty[kind] = true;
            }
            VXLModuleManager::unlock();
            return was;
        });
    }
    // The ids of the layers of both sets.
    std::set<int> setsLayerIds()
    {
        std::set<int> ids;
        std::istringstream listed(py("' '.join(str(s.layerId) for n in 'AB' for s in vexaloscriptinterface.layerSet(n))"));
        listed.ignore(1);  // the repr's quote
        for (int id = 0; listed >> id;)
            ids.insert(id);
        return ids;
    }
    // The layers of a module's instances and of the states held for them.
    std::set<int> layersOf(const char* name)
    {
        return extension.run([&] {
            VXLModuleManager::lock();
            std::set<int> layers;
            if (VXLModule* module = VXLModuleManager::findByName(PexaUniString(name))) {
                for (VXLModuleInstance* instance : module->instances)
                    layers.insert(instance->layerID);
                for (const auto& [layer, held] : module->pendingDeserialize)
                    layers.insert(layer);
            }
            VXLModuleManager::unlock();
            return layers;
        });
    }
    // The module playing (1), paused (2) or stopped (0), once its pass made it so.
    void setModuleState(const char* name, int state)
    {
        VXLModule* module = moduleNamed(name);
        ASSERT_NE(module, nullptr) << name;
        module->wantedState = state;
        ASSERT_TRUE(serveUntil([&] { return module->currentState == state; })) << name << " " << state;
    }
    // A control of the panel a module's window shows now, its module playing
    // or not; null without one.
    VXLCtrl* shownControl(const char* name, const char* control)
    {
        VXLModule* module = moduleNamed(name);
        auto* window = dynamic_cast<VXLModuleWindow*>(VXLModuleEditorServices::get().moduleToWindow(module));
        VXLUIInstance* panel = window != nullptr ? window->currentInstance() : nullptr;
        for (VXLModuleControl* description : panel != nullptr ? module->controls : decltype(module->controls){})
            if (description->name == PexaUniString(control))
                return panel->controlToView(description);
        return nullptr;
    }
    // Its value (a check box's as 1 or 0); -1 without one.
    double shownValue(const char* name, const char* control)
    {
        VXLCtrl* view = shownControl(name, control);
        if (auto* box = dynamic_cast<VXLCtrlButton*>(view))
            return box->isSelected() ? 1 : 0;
        return view != nullptr ? view->floatValueAtIndex(0) : -1;
    }
    // The repr of a variable of a module's running instance on the layer
    // of that id (-1: a module of no layer); "<none>" without one.
    std::string variableIn(const char* name, int layer, const char* variable)
    {
        return extension.run([&] {
            VXLModuleManager::lock();
            std::string answer = "<none>";
            VXLModule* module = VXLModuleManager::findByName(PexaUniString(name));
            for (VXLModuleInstance* instance : module != nullptr ? module->instances : decltype(module->instances){}) {
                if (instance->state != vxl_InstanceRunning || instance->layerID != layer)
                    continue;
                Ky3PurePythonLock python;
                PyObject* value = instance->pyDictionary != nullptr
                                      ? PyDict_GetItemString(instance->pyDictionary, variable)
                                      : nullptr;
                answer = value != nullptr ? text(value, true) : "<none>";
            }
            VXLModuleManager::unlock();
            return answer;
        });
    }
    // Runs code as an EVENT handler of a module's running instance of no
    // layer (render thread).
    void runIn(const char* name, const std::string& code)
    {
        extension.run([&] {
            VXLModuleManager::lock();
            VXLModule* module = VXLModuleManager::findByName(PexaUniString(name));
            for (VXLModuleInstance* instance : module != nullptr ? module->instances : decltype(module->instances){})
                if (instance->state == vxl_InstanceRunning) {
                    module->scripts[vxl_EVENT] = PexaUniString(code);
                    if (module->compiledScripts[vxl_EVENT] != nullptr)
                        module->compiledScripts[vxl_EVENT]->setScript(module->scripts[vxl_EVENT]);
                    module->callScript(vxl_EVENT, nullptr, instance);
                }
            VXLModuleManager::unlock();
        });
    }
    // The modules' state of the project file saved and of the one opened,
    // as the program reads them, and whether check (a Python expression
    // over saved and given) holds for them: "[True, saved, given]".
    std::string compared(const fs::path& savedFile, const fs::path& givenFile, const std::string& check)
    {
        const std::string read = "mixer.document.fileToDictionary(" + pyText(savedFile.string()) + ")['MODULES'], "
                                 "mixer.document.fileToDictionary(" + pyText(givenFile.string()) + ").get('MODULES')";
        return py("(lambda saved, given: [" + check + ", saved, given])(" + read + ")");
    }
    static std::string pyText(const std::string& text) { return "'" + text + "'"; }
};

// One instance's state in a project file: Keeper's "kept" and slider.
std::string keeperState(int layer, const std::string& kept, const std::string& level)
{
    return "<key>" + std::to_string(layer) + "</key><dict><key>kept</key><string>" + kept +
           "</string><key>__AUTO_SERIALIZE</key><dict><key>1_0</key><real>" + level + "</real></dict></dict>";
}

std::string moduleXml(const std::string& name, const std::string& instances)
{
    return "<key>" + name + "</key><dict>" + instances + "</dict>";
}

}  // namespace

// Saved again, a project keeps every module's state it was opened with,
// taken by the instances or not yet: the instances of the set not shown, a
// module paused or stopped (whose panel shows the project's values at once,
// keeps a control the user moves there, in the file and as it plays, and
// whose handlers take the state when it plays again), a module this machine
// lacks (named in the project's alert); a module the project does not name
// starts from its defaults, and the state of layers no set holds any more is
// left out.
TEST_F(ProjectWithKeptState, SavedAgainAProjectKeepsEveryModulesState)
{
    ASSERT_TRUE(serveUntil([&] { return shownPanel("Keeper") != nullptr && shownPanel("Blink") != nullptr; }))
        << "Keeper and Blink do not run in their windows";
    const std::string sets = setsXml(layerXml(1, "") + layerXml(2, ""), layerXml(3, ""));
    const std::string keeperOnAll =
        moduleXml("Keeper", keeperState(1, "one", "0.25") + keeperState(2, "two", "0.5") + keeperState(3, "three", "0.75"));
    const std::string blinkOff = moduleXml("Blink", "<key>-1</key><dict><key>__AUTO_SERIALIZE</key><dict><key>1</key>"
                                                    "<string>(ky3_INT)0</string><key>2_0</key><real>3.0</real></dict></dict>");
    const auto modules = [](const std::string& entries) { return "<key>MODULES</key><dict>" + entries + "</dict>"; };
    const auto takenBack = [&](std::vector<std::pair<const char*, int>> instances) {
        return [this, instances] {
            return std::all_of(instances.begin(), instances.end(), [&](const auto& one) { return stateTakenBack({one}); });
        };
    };
    const auto tickBlinkAndPause = [&] {
        ASSERT_TRUE(serveUntil([&] { return shownView<VXLCtrl>("blink", "Blink") != nullptr; }));
        QTest::mouseClick(shownView<VXLCtrl>("blink", "Blink"), Qt::LeftButton, {}, QPoint(4, 6));
        ASSERT_TRUE(serveUntil([&] { return shownValue("Blink", "blink") == 1; }));
        setModuleState("Blink", vxl_ModulePaused);
    };
    struct Case {
        const char* label;
        std::function<void()> before;  // the show before the project opens
        std::string project;           // after the version: sets, shown set, modules ("" the one saved before)
        std::function<bool()> opened;  // waited for once it opened
        std::function<void()> after;   // before the save
        std::string check;             // over saved and given
        std::string alert;             // what the alert of the opening says ("" none)
        std::function<void()> then;    // after the save
    };
    const std::function<void()> nothing = [] {};
    // Keeper's slider (98 points long) one arrow key on from 0.5, at the
    // next sixth point (the file keeps six decimals).
    const double steppedLevel = 54.0 / 98;
    const auto marked = [&] { return py("mixer.panel.name").rfind("'*", 0) == 0; };
    TempFolder folder;
    const fs::path file = folder.path / "project.vxl";
    const fs::path given = folder.path / "given.vxl";
    const fs::path previous = folder.path / "previous.vxl";
    const fs::path drawnFile = folder.path / "drawn.vxl";
    // Keeper's window shows the panel of the layer of that id, at value.
    const auto keeperShows = [&](int layer, double value) {
        auto* window = dynamic_cast<VXLModuleWindow*>(VXLModuleEditorServices::get().moduleToWindow(moduleNamed("Keeper")));
        VXLUIInstance* panel = window != nullptr ? window->currentInstance() : nullptr;
        return panel != nullptr && panel->layerID == layer && shownValue("Keeper", "level") == value;
    };
    const auto focusKeeperOn2AndPause = [&] {
        press("2");
        ASSERT_TRUE(serveUntil([&] {
            VXLUIInstance* panel = shownPanel("Keeper");
            return panel != nullptr && panel->layerID == 2;
        }));
        setModuleState("Keeper", vxl_ModulePaused);
    };
    // The key of the key table mapped to a control of the panel a window
    // shows, released (the control's minimum), as the module editor's key
    // filter hands it over: on the render thread under the module lock.
    const auto releaseMappedKey = [&](const char* name, const char* control) {
        VXLCtrl* view = shownControl(name, control);
        ASSERT_NE(view, nullptr);
        extension.run([&] {
            VXLModuleManager::lock();
            view->keyboardModified(false, 0);
            VXLModuleManager::unlock();
        });
    };
    // The project's focus on the layer at position 2 (layer 2 of "sets").
    const std::string focusOn2 = "<key>FOCUS</key><integer>2</integer>";
    const std::string halfOpaqueSets = setsXml(layerXml(1, "", "<real>0.5</real>") + layerXml(2, ""), layerXml(3, ""));
    // The focus on layer 2, Keeper's slider there at level, then Keeper paused.
    const auto keeperOnLayer2AtThenPaused = [&](double level) {
        press("2");
        VXLCtrl* slider = nullptr;
        ASSERT_TRUE(serveUntil([&] {
            VXLUIInstance* panel = shownPanel("Keeper");
            slider = panel != nullptr && panel->layerID == 2 ? shownView<VXLCtrl>("level", "Keeper") : nullptr;
            return slider != nullptr;
        }));
        slider->setFloatValue(level);
        setModuleState("Keeper", vxl_ModulePaused);
    };
    // Slow's DESERIALIZE as its author changed it, and a project giving Slow
    // "F42" (Slow's INIT keeps "fresh").
    std::string slowWas;
    const auto slowTakesNothing = [&](const std::string& handler) {
        return [&, handler] { slowWas = editHandler("Slow", vxl_DESERIALIZE, handler); };
    };
    const std::string slowGiven = moduleXml("Slow", "<key>-1</key><dict><key>kept</key><string>F42</string><key>started</key>"
                                                    "<string>F42</string><key>__AUTO_SERIALIZE</key><dict/></dict>");
    const int limitWas = VXLHandlerWatchdog::limitMs;
    double stepped = -1;
    std::set<int> firstCopies;
    const auto setsHoldAllOf = [&](const char* name) {
        return [&, name] {
            const std::set<int> ids = setsLayerIds();
            const std::set<int> layers = layersOf(name);
            return std::all_of(layers.begin(), layers.end(), [&](int layer) { return layer == -1 || ids.count(layer); });
        };
    };
    const Case cases[] = {
        {"a DESERIALIZE that raises", slowTakesNothing("raise ValueError(inDict['kept'])\n"), sets + modules(slowGiven),
         takenBack({{"Slow", -1}}), [&] { EXPECT_EQ(variableIn("Slow", -1, "kept"), "'fresh'"); },
         "saved['Slow'] == given['Slow']",
         "The data the project holds for module \"Slow\" was not taken: its DESERIALIZE handler stopped with an error",
         [&] { editHandler("Slow", vxl_DESERIALIZE, slowWas); }},
        {"a DESERIALIZE the time limit cuts",
         [&] {
             VXLHandlerWatchdog::limitMs = 500;
             slowTakesNothing("while True:\n    pass\n")();
         },
         sets + modules(slowGiven), [&] { return moduleNamed("Slow")->currentState == vxl_ModulePaused; },
         [&] { EXPECT_EQ(variableIn("Slow", -1, "kept"), "'fresh'"); }, "saved['Slow'] == given['Slow']",
         "The data the project holds for module \"Slow\" was not taken: its DESERIALIZE handler ran past the time limit",
         [&] {
             VXLHandlerWatchdog::limitMs = limitWas;
             editHandler("Slow", vxl_DESERIALIZE, slowWas);
             setModuleState("Slow", vxl_ModulePlaying);
         }},
        {"a paused module's slider the user stepped on a layer the project gave no state",
         [&] {
             writeText(previous, projectXml(version1 + sets));
             menu("directOpenFile", previous.string());
             keeperOnLayer2AtThenPaused(0.9);
         },
         sets + focusOn2, nullptr,
         [&] {
             // The panel shows the defaults: the project names no state.
             ASSERT_TRUE(serveUntil([&] { return shownValue("Keeper", "level") == 0; })) << shownValue("Keeper", "level");
             QTest::keyClick(shownControl("Keeper", "level"), Qt::Key_Right);
             stepped = shownValue("Keeper", "level");
             EXPECT_GT(stepped, 0);
             EXPECT_TRUE(serveUntil(marked)) << "a control the user moved";
         },
         "saved['Keeper'] == {'2': {'__AUTO_SERIALIZE': {'1_0': saved['Keeper']['2']['__AUTO_SERIALIZE']['1_0']}}} and "
         "saved['Keeper']['2']['__AUTO_SERIALIZE']['1_0'] > 0",
         "",
         [&] {
             setModuleState("Keeper", vxl_ModulePlaying);
             ASSERT_TRUE(serveUntil([&] { return stateTakenBack({{"Keeper", 2}}); }));
             EXPECT_EQ(variableIn("Keeper", 2, "kept"), "'fresh'") << "DESERIALIZE was given no state of the handler's";
             VXLCtrl* level = panelControl("Keeper", 2, "level");
             EXPECT_EQ(level != nullptr ? level->floatValueAtIndex(0) : -1, stepped) << "the panel rebuilt as it plays";
         }},
        {"copies of a paused module's layers", nothing, sets + modules(keeperOnAll), takenBack({{"Keeper", 1}, {"Keeper", 2}}),
         [&] {
             setModuleState("Keeper", vxl_ModulePaused);
             // The focus is on the bottom layer: its copy goes above it, and
             // the set shown, three layers now, over set B.
             menu("menuDuplicateLayer");
             menu("menuCopyLayerSet");
         },
         "sorted((v['kept'], v['__AUTO_SERIALIZE']['1_0']) for v in saved['Keeper'].values()) == "
         "[('one', 0.25)] * 4 + [('two', 0.5)] * 2",
         "",
         [&] {
             setModuleState("Keeper", vxl_ModulePlaying);
             const int copy = std::stoi(py("vexaloscriptinterface.layerSet('A')[1].layerId"));
             EXPECT_TRUE(serveUntil([&] { return variableIn("Keeper", copy, "kept") == "'one'"; }))
                 << variableIn("Keeper", copy, "kept");
         }},
        {"a set copied twice", nothing, sets + modules(keeperOnAll), takenBack({{"Keeper", 1}, {"Keeper", 2}}),
         [&] {
             menu("menuCopyLayerSet");
             firstCopies = setsLayerIds();
             ASSERT_TRUE(serveUntil([&] {
                 const std::set<int> layers = layersOf("Keeper");
                 return std::includes(layers.begin(), layers.end(), firstCopies.begin(), firstCopies.end());
             })) << "the copies' panels are built ahead";
             menu("menuCopyLayerSet");
         },
         "sorted((v['kept'], v['__AUTO_SERIALIZE']['1_0']) for v in saved['Keeper'].values()) == "
         "[('one', 0.25)] * 2 + [('two', 0.5)] * 2",
         "",
         [&] {
             // The first copies' panels and held states are let go of.
             EXPECT_TRUE(serveUntil(setsHoldAllOf("Keeper")));
         }},
        {"the layer of the set not shown", nothing, sets + modules(keeperOnAll), takenBack({{"Keeper", 1}, {"Keeper", 2}}),
         nothing, "saved['Keeper'] == given['Keeper']", "", nothing},
        {"the layers of the set not shown", nothing, sets + "<key>SHOWN_SET</key><string>B</string>" + modules(keeperOnAll),
         takenBack({{"Keeper", 3}}), nothing, "saved['Keeper'] == given['Keeper']", "", nothing},
        {"a paused module of each layer",
         [&] {
             writeText(previous, projectXml(version1 + setsXml(layerXml(1, "") + layerXml(2, "") + layerXml(4, ""),
                                                               layerXml(5, "")) +
                                            modules(moduleXml("Keeper", keeperState(1, "old", "0.1") +
                                                                            keeperState(4, "old", "0.4") +
                                                                            keeperState(5, "old", "0.6")))));
             menu("directOpenFile", previous.string());
             ASSERT_TRUE(serveUntil(takenBack({{"Keeper", 1}, {"Keeper", 4}})));
             keeperOnLayer2AtThenPaused(0.9);
         },
         sets + focusOn2 + modules(moduleXml("Keeper", keeperState(2, "two", "0.5"))), nullptr,
         [&] { EXPECT_TRUE(serveUntil([&] { return shownValue("Keeper", "level") == 0.5; })) << shownValue("Keeper", "level"); },
         "saved['Keeper'] == given['Keeper']", "",
         [&] {
             EXPECT_NE(variableIn("Keeper", 2, "kept"), "'two'") << "DESERIALIZE ran while paused";
             setModuleState("Keeper", vxl_ModulePlaying);
             EXPECT_TRUE(serveUntil([&] { return variableIn("Keeper", 2, "kept") == "'two'"; }))
                 << variableIn("Keeper", 2, "kept");
         }},
        {"a paused module the project gives its state", tickBlinkAndPause, sets + modules(blinkOff), nullptr,
         [&] {
             EXPECT_TRUE(serveUntil([&] { return shownValue("Blink", "blink") == 0 && shownValue("Blink", "rate") == 3; }))
                 << shownValue("Blink", "blink") << " " << shownValue("Blink", "rate");
         },
         "saved['Blink'] == given['Blink']", "", nothing},
        {"a paused module the project does not name", tickBlinkAndPause, sets, nullptr,
         [&] { EXPECT_TRUE(serveUntil([&] { return shownValue("Blink", "blink") == 0; })); }, "saved['Blink'] == {}", "",
         nothing},
        {"a module stopped since the start",
         [&] { ASSERT_EQ(shownValue("Resting", "box"), 0); },
         sets + modules(moduleXml("Resting", "<key>-1</key><dict><key>kept</key><string>resting</string>"
                                             "<key>__AUTO_SERIALIZE</key><dict><key>1</key><string>(ky3_INT)1</string>"
                                             "</dict></dict>")),
         nullptr, [&] { EXPECT_TRUE(serveUntil([&] { return shownValue("Resting", "box") == 1; })); },
         "saved['Resting'] == given['Resting']", "", nothing},
        {"a paused module's drawing",
         [&] {
             ASSERT_TRUE(serveUntil([&] { return shownPanel() != nullptr; }));
             inSketch("count = 42\nmodule.paintRect('area', 0, 0, 10, 10, 1, 0, 0, 1)\nmodule.finishDrawings('area')\n");
             ASSERT_TRUE(serveUntil([&] { return drawn(2, 2) == QColor(255, 0, 0); }));
             ASSERT_EQ(saveAs(folder.path, "drawn"), drawnFile);
             setModuleState("Sketch", vxl_ModulePaused);
         },
         "", nullptr, nothing, "list(saved['Sketch']) == ['-1'] and saved['Sketch']['-1']['count'] == 42", "",
         [&] {
             std::string drawings[2];
             for (int i = 0; i < 2; ++i) {
                 plist_t root = readProject(i == 0 ? file : given);
                 plist_t blob = at(root, {"MODULES", "Sketch", "-1", "__AUTO_SERIALIZE", "2"});
                 uint64_t length = 0;
                 const char* bytes = blob != nullptr && plist_get_node_type(blob) == PLIST_DATA
                                         ? plist_get_data_ptr(blob, &length)
                                         : nullptr;
                 EXPECT_TRUE(Ky3PlayerTools::decompressFromNSData(std::string(bytes != nullptr ? bytes : "", length),
                                                                  drawings[i], Ky3PlayerTools::blobTag("CTRL")))
                     << (i == 0 ? "saved" : "given");
                 plist_free(root);
             }
             EXPECT_FALSE(drawings[0].empty());
             EXPECT_EQ(drawings[0], drawings[1]) << "the drawing is not saved as the project gave it";
             setModuleState("Sketch", vxl_ModulePlaying);
             EXPECT_TRUE(serveUntil([&] { return drawn(2, 2) == QColor(255, 0, 0) && inSketch() == "42"; }))
                 << inSketch();
         }},
        {"a module this machine lacks", nothing,
         sets + modules(moduleXml("Elsewhere", "<key>-1</key><dict><key>x</key><string>y</string></dict>"
                                               "<key>2</key><dict><key>n</key><real>1.5</real></dict>") +
                        moduleXml("Unused", "")),
         nullptr, nothing, "saved['Elsewhere'] == given['Elsewhere'] and saved['Unused'] == {}",
         "These modules of project.vxl are not installed; the project keeps their state: Elsewhere", nothing},
        {"a layer removed", nothing, sets + modules(keeperOnAll), takenBack({{"Keeper", 1}, {"Keeper", 2}}),
         [&] {
             press("2");
             menu("menuRemoveLayer");
             ASSERT_EQ(call("getStackLayerId", {}).repr, "{1: 0}");
         },
         "saved['Keeper'] == {'1': given['Keeper']['1'], '3': given['Keeper']['3']}", "", nothing},
        {"the set cleared", nothing, sets + modules(keeperOnAll), takenBack({{"Keeper", 1}, {"Keeper", 2}}),
         [&] { menu("menuClearLayerSet"); },
         "'1' not in saved['Keeper'] and '2' not in saved['Keeper'] and saved['Keeper']['3'] == given['Keeper']['3']",
         "", nothing},
        {"a paused module's slider the user stepped",
         [&] {
             writeText(previous, projectXml(version1 + sets));
             menu("directOpenFile", previous.string());
             press("2");
             ASSERT_TRUE(serveUntil([&] {
                 VXLUIInstance* panel = shownPanel("Keeper");
                 return panel != nullptr && panel->layerID == 2;
             }));
             setModuleState("Keeper", vxl_ModulePaused);
         },
         sets + focusOn2 + modules(moduleXml("Keeper", keeperState(2, "two", "0.5"))), nullptr,
         [&] {
             ASSERT_TRUE(serveUntil([&] { return shownValue("Keeper", "level") == 0.5; })) << shownValue("Keeper", "level");
             // A paused panel takes no clicks, but its focused slider still
             // steps with the arrow keys: six of its 98 points.
             QTest::keyClick(shownControl("Keeper", "level"), Qt::Key_Right);
             EXPECT_EQ(shownValue("Keeper", "level"), steppedLevel);
             EXPECT_TRUE(serveUntil(marked)) << "a control the user moved";
         },
         "list(saved['Keeper']) == ['2'] and saved['Keeper']['2']['kept'] == 'two' and "
         "abs(saved['Keeper']['2']['__AUTO_SERIALIZE']['1_0'] - 54 / 98) < 1e-5",
         "",
         [&] {
             setModuleState("Keeper", vxl_ModulePlaying);
             EXPECT_TRUE(serveUntil([&] { return variableIn("Keeper", 2, "kept") == "'two'"; }))
                 << variableIn("Keeper", 2, "kept");
             VXLCtrl* level = panelControl("Keeper", 2, "level");
             EXPECT_EQ(level != nullptr ? level->floatValueAtIndex(0) : -1, steppedLevel) << "the panel rebuilt as it plays";
         }},
        {"a stopped module's box the user unticked through its key",
         [&] { ASSERT_EQ(shownValue("Resting", "box"), 0); },
         sets + modules(moduleXml("Resting", "<key>-1</key><dict><key>kept</key><string>resting</string>"
                                             "<key>__AUTO_SERIALIZE</key><dict><key>1</key><string>(ky3_INT)1</string>"
                                             "</dict></dict>")),
         nullptr,
         [&] {
             ASSERT_TRUE(serveUntil([&] { return shownValue("Resting", "box") == 1; }));
             // The window shows its empty panel (the module never ran); a key
             // of the key table mapped to the box reaches it as the module
             // editor's key filter hands it over, on the render thread under
             // the module lock.
             VXLCtrl* box = shownControl("Resting", "box");
             ASSERT_NE(box, nullptr);
             extension.run([&] {
                 VXLModuleManager::lock();
                 box->keyboardModified(true, 0);
                 box->keyboardModified(false, 0);
                 VXLModuleManager::unlock();
             });
             EXPECT_EQ(shownValue("Resting", "box"), 0);
             EXPECT_TRUE(serveUntil(marked)) << "a control the user moved";
         },
         "saved['Resting'] == {'-1': {'kept': 'resting', '__AUTO_SERIALIZE': {'1': 0}}}", "",
         [&] {
             setModuleState("Resting", vxl_ModulePlaying);
             EXPECT_TRUE(serveUntil([&] { return variableIn("Resting", -1, "kept") == "'resting'"; }))
                 << variableIn("Resting", -1, "kept");
             EXPECT_TRUE(serveUntil([&] { return shownPanel("Resting") != nullptr; }));
             EXPECT_EQ(shownValue("Resting", "box"), 0) << "the panel rebuilt as it plays";
             setModuleState("Resting", vxl_ModuleStopped);
         }},
        {"a paused module's window following the focus to a layer a mapped key then moves",
         nothing, sets + modules(keeperOnAll), takenBack({{"Keeper", 1}, {"Keeper", 2}}),
         [&] {
             focusKeeperOn2AndPause();
             press("1");
             EXPECT_TRUE(serveUntil([&] { return keeperShows(1, 0.25); })) << shownValue("Keeper", "level");
             releaseMappedKey("Keeper", "level");
         },
         "saved['Keeper']['1'] == {'kept': 'one', '__AUTO_SERIALIZE': {'1_0': 0.0}} and "
         "saved['Keeper']['2'] == given['Keeper']['2'] and saved['Keeper']['3'] == given['Keeper']['3']",
         "",
         [&] {
             setModuleState("Keeper", vxl_ModulePlaying);
             EXPECT_TRUE(serveUntil([&] {
                 VXLCtrl* one = panelControl("Keeper", 1, "level");
                 VXLCtrl* two = panelControl("Keeper", 2, "level");
                 return one != nullptr && two != nullptr && one->floatValueAtIndex(0) == 0 &&
                        two->floatValueAtIndex(0) == 0.5;
             }));
         }},
        {"a paused module's window after a project opened focusing another layer",
         [&] {
             writeText(previous, projectXml(version1 + sets + modules(keeperOnAll)));
             menu("directOpenFile", previous.string());
             ASSERT_TRUE(serveUntil(takenBack({{"Keeper", 1}, {"Keeper", 2}})));
             focusKeeperOn2AndPause();
         },
         sets + modules(moduleXml("Keeper", keeperState(1, "one", "0.125") + keeperState(2, "two", "0.375"))), nullptr,
         [&] {
             press("1");
             EXPECT_TRUE(serveUntil([&] { return keeperShows(1, 0.125); })) << shownValue("Keeper", "level");
             releaseMappedKey("Keeper", "level");
             EXPECT_TRUE(serveUntil(marked)) << "a control the user moved";
         },
         "saved['Keeper'] == {'1': {'kept': 'one', '__AUTO_SERIALIZE': {'1_0': 0.0}}, '2': given['Keeper']['2']}", "",
         [&] {
             setModuleState("Keeper", vxl_ModulePlaying);
             EXPECT_TRUE(serveUntil([&] { return variableIn("Keeper", 1, "kept") == "'one'"; }))
                 << variableIn("Keeper", 1, "kept");
             EXPECT_TRUE(serveUntil([&] {
                 VXLCtrl* one = panelControl("Keeper", 1, "level");
                 return one != nullptr && one->floatValueAtIndex(0) == 0;
             })) << "the panel rebuilt as it plays";
         }},
        {"a paused Layer Fader's panel after a project opened",
         [&] {
             writeText(previous, projectXml(version1 + halfOpaqueSets + modules(keeperOnAll)));
             menu("directOpenFile", previous.string());
             press("1");
             ASSERT_TRUE(serveUntil([&] { return faderOn(1) != nullptr && faderValue(1, "opacity") == 0.5; }))
                 << faderValue(1, "opacity");
             setModuleState("Layer Fader", vxl_ModulePaused);
             setModuleState("Keeper", vxl_ModulePaused);
         },
         halfOpaqueSets + modules(moduleXml("Keeper", keeperState(1, "one", "0.125"))), nullptr,
         [&] {
             // Keeper's panel shows the project's value once both windows
             // took the project's state (in one pass).
             ASSERT_TRUE(serveUntil([&] { return keeperShows(1, 0.125); })) << shownValue("Keeper", "level");
             EXPECT_EQ(shownValue("Layer Fader", "opacity"), 0.5) << "not the layer's opacity";
         },
         "saved['Keeper'] == given['Keeper']", "",
         [&] {
             setModuleState("Layer Fader", vxl_ModulePlaying);
             EXPECT_TRUE(serveUntil([&] { return faderOn(1) != nullptr && faderValue(1, "opacity") == 0.5; }))
                 << faderValue(1, "opacity");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.before();
        // Without a text of its own, the case opens the project it saved.
        const std::string text = c.project.empty() ? readText(drawnFile) : projectXml(version1 + c.project);
        writeText(file, text);
        writeText(given, text);
        clearAlert();
        menu("directOpenFile", file.string());
        if (c.opened) {
            EXPECT_TRUE(serveUntil(c.opened));
        }
        c.after();
        if (!c.alert.empty()) {
            EXPECT_TRUE(serveUntil([&] { return alertText().find(c.alert) != std::string::npos; })) << alertText();
        }
        EXPECT_EQ(lineCount(menu("menuSave").printed), 0u);
        const std::string answer = compared(file, given, c.check);
        EXPECT_EQ(answer.rfind("[True, ", 0), 0u) << c.check << "\n" << answer;
        c.then();
        if (c.alert.empty()) {
            EXPECT_EQ(alertText(), "");
        }
        // The next case starts from a new project, the modules playing.
        for (const char* name : {"Keeper", "Blink", "Sketch"})
            setModuleState(name, vxl_ModulePlaying);
        menu("menuNew");
        ASSERT_TRUE(serveUntil([&] {
            return stateTakenBack({{"Keeper", 1}, {"Blink", -1}, {"Sketch", -1}}) && shownPanel("Keeper") != nullptr &&
                   shownPanel("Blink") != nullptr && shownPanel("Sketch") != nullptr;
        }));
    }
}

namespace {

// Projects with the module editor keeping the module windows, as the
// program runs it.
class ProjectInTheModuleEditor : public ProjectWithKeptState {
protected:
    void SetUp() override
    {
        VXLModulePanelsHostExtension::servicesFactory = [] { return std::make_unique<VXLMEditorController>(); };
        ProjectWithKeptState::SetUp();
    }
    void TearDown() override
    {
        ProjectWithKeptState::TearDown();
        VXLModulePanelsHostExtension::servicesFactory = nullptr;
    }
};

// Projects with modules that keep a state in the program as it runs: the
// module editor serves the module runtime and keeps the module windows,
// which it makes on demand; its online library installs from a server of
// the test's own.
class ProjectWithKeptStateInTheEditor : public ProjectInTheModuleEditor {
protected:
    void SetUp() override
    {
        ProjectInTheModuleEditor::SetUp();
        editor = dynamic_cast<VXLMEditorController*>(&VXLModuleEditorServices::get());
        ASSERT_NE(editor, nullptr);
    }

    // The module of that name installed from the public online library:
    // the file text handed over as the library does.
    void install(const std::string& name, const std::string& file)
    {
        const auto encoded = [](const std::string& text) {
            return VXLOnlineLibraryProtocol::encodeString(QString::fromStdString(text)).toStdString();
        };
        std::string row = "_VXL_ROW_";
        for (const std::string& field : {name, std::string("someone"), std::string("1.0"), std::string("s"),
                                         std::string("d")})
            row += encoded(field) + "_VXL_CL_";
        library.set("directorycomp.php", "<html>_VXL_START_" + row + "2007-01-01 00:00:00_VXL_END_</html>");
        library.set("ky3directorycomp.php", "<html>_VXL_START__VXL_END_</html>");
        library.set("installcomp.php", "_VXL_START_" + encoded(file) + "_VXL_END_");
        VXLOnlineLibraryController* online = editor->makeOnlineLibrary();
        VXLOnlineLibrarySettings settings;
        settings.address = QString::fromStdString(library.base());
        settings.onlineName = "me";
        online->applySettings(settings);
        const auto settled = [&] {
            return serveUntil([&] {
                return !online->loading(true) && !online->loading(false) && !online->busy() &&
                       online->client().running() == 0;
            });
        };
        online->show();
        ASSERT_TRUE(settled());
        online->selectLibrary(1);
        online->onlinePublicModuleTableView->selectRow(0);
        QTest::mouseClick(online->installButton, Qt::LeftButton);
        ASSERT_TRUE(settled());
        online->hide();
    }
    // The editor's list selects the module of that name.
    void select(const char* name) { editor->selectModule(moduleNamed(name)); }

    VXLMEditorController* editor = nullptr;
    OnlineLibraryTestServer library;
};

// A drawing area on one panel per layer.
const std::string painterModule = withSetting(userModule(R"(    <dict>
      <key>AUTOSERIALIZE</key><integer>1</integer>
      <key>NAME</key><string>area</string>
      <key>TYPE</key><string>DRAWVIEW</string>
      <key>UNIQUE_ID</key><integer>1</integer>
      <key>X</key><real>10.0</real><key>Y</key><real>10.0</real>
      <key>WIDTH</key><real>40.0</real><key>HEIGHT</key><real>30.0</real>
    </dict>
)",
                                                         1, 1200, ""),
                                              "<key>MODULE_LAYER_CONTEXTUAL</key><false/>",
                                              "<key>MODULE_LAYER_CONTEXTUAL</key><true/>");

// Projects with a module of the user's that draws on each layer's panel.
class ProjectWithPaintedLayers : public ProjectWithKeptState {
protected:
    void SetUp() override
    {
        writeUserModule("Painter", painterModule);
        ProjectWithKeptState::SetUp();
    }
    // The pixel at x, y (from the bottom) of the drawing area of the panel of
    // a layer; transparent while that panel does not run.
    QColor paintedOn(int layer, int x, int y)
    {
        auto* area = dynamic_cast<VXLCtrlDrawView*>(panelControl("Painter", layer, "area"));
        const QImage picture = area != nullptr ? area->layerImage(PexaUniString("DEFAULT")) : QImage();
        return picture.isNull() ? QColor(0, 0, 0, 0) : picture.pixelColor(x, picture.height() - 1 - y);
    }
    void paint(int layer, const char* rgb)
    {
        inInstance("Painter", layer, std::string("module.paintRect('area', 0, 0, 10, 10, ") + rgb +
                                         ", 1)\nmodule.finishDrawings('area')\n");
    }
    // The drawing a project file keeps for Painter's panel of a layer (its
    // "CTRL" data opened), "<no data>" when it keeps none.
    static std::string drawingIn(const fs::path& file, int layer)
    {
        plist_t root = readProject(file);
        plist_t blob = at(root, {"MODULES", "Painter", std::to_string(layer), "__AUTO_SERIALIZE", "1"});
        uint64_t length = 0;
        const char* bytes =
            blob != nullptr && plist_get_node_type(blob) == PLIST_DATA ? plist_get_data_ptr(blob, &length) : nullptr;
        std::string drawing;
        const bool opened = bytes != nullptr && Ky3PlayerTools::decompressFromNSData(std::string(bytes, length), drawing,
                                                                                    Ky3PlayerTools::blobTag("CTRL"));
        plist_free(root);
        return opened ? drawing : "<no data>";
    }
};

}  // namespace

// The module editor's layout steps on a module with one panel per layer
// (Layout > Bring to Front, Send to Back, Hide, Show All) change how its
// controls are stacked and shown, not their values: every layer's panel
// keeps its value, and Save writes each as the project gave it.
TEST_F(ProjectInTheModuleEditor, LayoutStepsKeepEveryPanelsValues)
{
    VXLMEditorController* editor = VXLMEditorController::shareEditorController();
    ASSERT_NE(editor, nullptr);
    TempFolder folder;
    const fs::path file = folder.path / "layout.vxl";
    const fs::path given = folder.path / "given.vxl";
    const std::string text = projectXml(
        version1 + setsXml(layerXml(1, "") + layerXml(2, "") + layerXml(3, "") + layerXml(4, ""), layerXml(5, "")) +
        "<key>MODULES</key><dict>" +
        moduleXml("Keeper", keeperState(1, "one", "0.1") + keeperState(2, "two", "0.2") +
                                keeperState(3, "three", "0.3") + keeperState(4, "four", "0.4")) +
        "</dict>");
    writeText(file, text);
    writeText(given, text);
    menu("directOpenFile", file.string());
    ASSERT_TRUE(serveUntil([&] {
        return stateTakenBack({{"Keeper", 1}, {"Keeper", 2}, {"Keeper", 3}, {"Keeper", 4}});
    }));
    const auto values = [&] {
        std::string shown;
        for (int layer = 1; layer <= 4; ++layer) {
            VXLCtrl* level = panelControl("Keeper", layer, "level");
            shown += (layer > 1 ? " " : "") + (level != nullptr ? std::to_string(level->floatValueAtIndex(0)) : "none");
        }
        return shown;
    };
    const std::string kept = "0.100000 0.200000 0.300000 0.400000";
    ASSERT_TRUE(serveUntil([&] { return values() == kept; })) << values();
    VXLModule* keeper = moduleNamed("Keeper");
    editor->selectModule(keeper);
    editor->updateAll();
    ASSERT_EQ(keeper->controls.size(), 1u);
    VXLModuleControl* level = keeper->controls.front();
    const struct {
        const char* label;
        void (VXLMEditorController::*step)();
        bool hidden;
    } steps[] = {
        {"Bring to Front", &VXLMEditorController::bringToFront, false},
        {"Send to Back", &VXLMEditorController::sendToBack, false},
        {"Hide", &VXLMEditorController::hide, true},
        {"Show All", &VXLMEditorController::showAll, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        VXLCtrl* selected = editor->uibackground->controlToView(level);
        ASSERT_NE(selected, nullptr);
        selected->select(true);
        (editor->*step.step)();
        EXPECT_EQ(level->hidden, step.hidden);
        EXPECT_EQ(values(), kept);
        VXLCtrl* shown = panelControl("Keeper", 1, "level");
        EXPECT_EQ(shown != nullptr && shown->isHidden(), step.hidden);
        EXPECT_EQ(lineCount(menu("menuSave").printed), 0u);
        const std::string answer = compared(file, given, "saved['Keeper'] == given['Keeper']");
        EXPECT_EQ(answer.rfind("[True, ", 0), 0u) << answer;
    }
    // The module's file is left as it was read.
    keeper->dirty = false;
}

// A module the project names that this machine lacks takes the state the
// project keeps for it as it appears: made with the editor's "+", renamed to
// that name (its instance takes the state at once) or installed from the
// online library; a module removed in the editor leaves the state the
// project holds for it in the project, as a module not installed, named at
// the next opening.
TEST_F(ProjectWithKeptStateInTheEditor, AModuleThatAppearsTakesTheStateKeptForIt)
{
    ASSERT_TRUE(serveUntil([&] { return shownPanel("Keeper") != nullptr; })) << "Keeper does not run in its window";
    const std::string sets = setsXml(layerXml(1, "") + layerXml(2, ""), layerXml(3, ""));
    const std::string fetched = withSetting(userModule(levelSlider(40), 1, 1300, keepingHandlers),
                                            "<string>PLAYING</string>", "<string>STOPPED</string>");
    struct Case {
        const char* label;
        std::string modules;          // the project's modules' state
        std::string alert;            // what the opening's alert says ("" none)
        std::function<void()> act;    // before the save
        std::string check;            // over saved and given
        std::function<void()> then;   // after the save
    };
    const std::string notInstalled = "These modules of project.vxl are not installed; the project keeps their state: ";
    TempFolder folder;
    const fs::path file = folder.path / "project.vxl";
    const fs::path given = folder.path / "given.vxl";
    const Case cases[] = {
        {"made with +", moduleXml("Untitled", "<key>-1</key><dict><key>x</key><string>y</string></dict>"),
         notInstalled + "Untitled",
         [&] {
             QTest::mouseClick(editor->addModuleButton, Qt::LeftButton);
             QTest::keyClick(editor->moduleTableView->findChild<QLineEdit*>(), Qt::Key_Escape);
             QApplication::processEvents();
             ASSERT_NE(moduleNamed("Untitled"), nullptr);
         },
         "saved['Untitled'] == given['Untitled']", [] {}},
        {"renamed to it",
         moduleXml("Elsewhere", "<key>-1</key><dict><key>kept</key><string>away</string><key>started</key>"
                                "<string>away</string><key>__AUTO_SERIALIZE</key><dict/></dict>"),
         notInstalled + "Elsewhere",
         [&] {
             VXLModule* slow = moduleNamed("Slow");
             ASSERT_TRUE(editor->setModuleName(editor->selectModule(slow), "Elsewhere"));
             ASSERT_EQ(moduleNamed("Elsewhere"), slow);
             EXPECT_TRUE(serveUntil([&] { return variableIn("Elsewhere", -1, "kept") == "'away'"; }))
                 << variableIn("Elsewhere", -1, "kept");
         },
         "saved['Elsewhere'] == given['Elsewhere']",
         [&] { ASSERT_TRUE(editor->setModuleName(editor->selectModule(moduleNamed("Elsewhere")), "Slow")); }},
        {"installed from the online library",
         moduleXml("Fetched", "<key>-1</key><dict><key>kept</key><string>far</string><key>__AUTO_SERIALIZE</key><dict>"
                              "<key>1_0</key><real>0.5</real></dict></dict>"),
         notInstalled + "Fetched", [&] { install("Fetched", fetched); }, "saved['Fetched'] == given['Fetched']",
         [&] {
             setModuleState("Fetched", vxl_ModulePlaying);
             EXPECT_TRUE(serveUntil([&] { return variableIn("Fetched", -1, "kept") == "'far'"; }))
                 << variableIn("Fetched", -1, "kept");
             EXPECT_TRUE(serveUntil([&] { return shownValue("Fetched", "level") == 0.5; }));
         }},
        {"removed in the editor",
         moduleXml("Fetched", "<key>-1</key><dict><key>kept</key><string>near</string><key>__AUTO_SERIALIZE</key><dict>"
                              "<key>1_0</key><real>0.25</real></dict></dict>"),
         "",
         [&] {
             ASSERT_TRUE(serveUntil([&] { return variableIn("Fetched", -1, "kept") == "'near'"; }));
             select("Fetched");
             QTest::mouseClick(editor->removeModuleButton, Qt::LeftButton);
             QTest::mouseClick(editor->deleteModuleConfirmPanel->findChild<QPushButton*>("doRemoveModule"),
                               Qt::LeftButton);
             ASSERT_EQ(moduleNamed("Fetched"), nullptr);
         },
         "saved['Fetched'] == given['Fetched']",
         [&] {
             clearAlert();
             menu("directOpenFile", file.string());
             EXPECT_TRUE(serveUntil([&] { return alertText().find(notInstalled + "Fetched") != std::string::npos; }))
                 << alertText();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string text = projectXml(version1 + sets + "<key>MODULES</key><dict>" + c.modules + "</dict>");
        writeText(file, text);
        writeText(given, text);
        clearAlert();
        menu("directOpenFile", file.string());
        if (!c.alert.empty()) {
            EXPECT_TRUE(serveUntil([&] { return alertText().find(c.alert) != std::string::npos; })) << alertText();
        }
        c.act();
        EXPECT_EQ(lineCount(menu("menuSave").printed), 0u);
        const std::string answer = compared(file, given, c.check);
        EXPECT_EQ(answer.rfind("[True, ", 0), 0u) << c.check << "\n" << answer;
        c.then();
    }
}

// A copy of a set takes each layer's drawing as it is when the copy is
// made: the source drawn on afterwards, or removed, the copy keeps it, in
// the file and on its panel once its set is shown.
TEST_F(ProjectWithPaintedLayers, ACopyTakesTheDrawingWhenItIsMade)
{
    TempFolder folder;
    const fs::path file = folder.path / "painted.vxl";
    writeText(file, projectXml(version1 + setsXml(layerXml(1, "") + layerXml(2, ""), layerXml(3, ""))));
    menu("directOpenFile", file.string());
    ASSERT_TRUE(serveUntil([&] { return panelControl("Painter", 1, "area") != nullptr; }));
    const QColor red(255, 0, 0), blue(0, 0, 255);
    paint(1, "1, 0, 0");
    ASSERT_TRUE(serveUntil([&] { return paintedOn(1, 2, 2) == red; }));
    const fs::path drawnFile = saveAs(folder.path, "drawn");
    const std::string redDrawing = drawingIn(drawnFile, 1);
    ASSERT_NE(redDrawing, "<no data>");

    menu("menuCopyLayerSet");
    const int copy = std::stoi(py("vexaloscriptinterface.layerSet('B')[0].layerId"));
    paint(1, "0, 0, 1");
    ASSERT_TRUE(serveUntil([&] { return paintedOn(1, 2, 2) == blue; }));
    EXPECT_EQ(lineCount(menu("menuSave").printed), 0u);
    EXPECT_NE(drawingIn(drawnFile, 1), redDrawing);
    EXPECT_EQ(drawingIn(drawnFile, copy), redDrawing) << "the copy has the source's later drawing";

    // The source gone, the copy's drawing stays.
    press("1");
    menu("menuRemoveLayer");
    EXPECT_EQ(lineCount(menu("menuSave").printed), 0u);
    EXPECT_EQ(drawingIn(drawnFile, copy), redDrawing) << "the copy's drawing went with its source";
    call("setValue", {Param::s("ctrl_layerStack_setGroupB"), Param::i(1), Param::i(0), Param::s("")});
    EXPECT_TRUE(serveUntil([&] { return paintedOn(copy, 2, 2) == red; }));
}

// A SERIALIZE the time limit stops keeps, in the file, the handler's state
// the project last held for the instance, from its opening or its last save
// (a save whose write failed is none), not what the handler wrote before it
// was stopped ("started"); where the project held none, what the handler
// wrote stays. An alert names the module, which is paused, and says which.
TEST_F(ProjectWithKeptState, ASerializeStoppedByTheTimeLimitKeepsWhatTheProjectHeld)
{
    struct Limit {
        const int was = VXLHandlerWatchdog::limitMs;
        Limit() { VXLHandlerWatchdog::limitMs = 500; }
        ~Limit() { VXLHandlerWatchdog::limitMs = was; }
    } limit;
    TempFolder folder;
    const fs::path file = folder.path / "slow.vxl";
    const std::string sets = setsXml(layerXml(1, ""), layerXml(2, ""));
    const std::string opened = projectXml(version1 + sets + "<key>MODULES</key><dict>" +
                                          moduleXml("Slow", "<key>-1</key><dict><key>kept</key><string>opened</string></dict>") +
                                          "</dict>");
    const std::string keptHeld = "The project keeps the data it held for it when it was last opened or saved.";
    // What the file keeps of the instance's state: "kept" and "started"
    // (written by the handler before its loop).
    struct Step {
        const char* label;
        std::string open;  // the project opened first ("" none)
        const char* code;
        bool stopped, writeFails;
        std::string kept, started, alert;
    };
    const Step steps[] = {
        {"held nothing", projectXml(version1 + sets), "slow = True\nkept = 'partial'", true, false, "<none>",
         ascii + "partial", "The project held no data for it, and keeps what the handler stored before it was stopped."},
        {"held since the opening", opened, "slow = True\nkept = 'lost'", true, false, ascii + "opened", "<none>", keptHeld},
        {"saved in full", "", "slow = False\nkept = 'saved'", false, false, ascii + "saved", ascii + "saved", ""},
        {"saved with a write that failed", "", "slow = False\nkept = 'unsaved'", false, true, ascii + "saved",
         ascii + "saved", "The project could not be saved"},
        {"held since the last save", "", "slow = True\nkept = 'lost'", true, false, ascii + "saved", ascii + "saved",
         keptHeld},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        setModuleState("Slow", vxl_ModulePlaying);
        if (!step.open.empty()) {
            writeText(file, step.open);
            menu("directOpenFile", file.string());
            ASSERT_TRUE(serveUntil([&] { return stateTakenBack({{"Slow", -1}}); }));
        }
        runIn("Slow", step.code);
        clearAlert();
        if (step.writeFails)
            EXPECT_EQ(lineCount(saveWithAFailingWrite().printed), 1u);
        else
            EXPECT_EQ(lineCount(menu("menuSave").printed), 0u);
        plist_t root = readProject(file);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(textAt(root, {"MODULES", "Slow", "-1", "kept"}), step.kept);
        EXPECT_EQ(textAt(root, {"MODULES", "Slow", "-1", "started"}), step.started);
        plist_free(root);
        if (step.stopped) {
            EXPECT_TRUE(serveUntil([&] {
                return alertText().find("The data of module \"Slow\" could not be saved: its SERIALIZE handler ran past "
                                        "the time limit and the module is paused. " +
                                        step.alert) != std::string::npos;
            })) << alertText();
            EXPECT_TRUE(serveUntil([&] { return moduleNamed("Slow")->currentState == vxl_ModulePaused; }));
        } else if (!step.alert.empty()) {
            EXPECT_TRUE(serveUntil([&] { return alertText().find(step.alert) != std::string::npos; })) << alertText();
        } else {
            EXPECT_EQ(alertText(), "");
        }
    }
    runIn("Slow", "slow = False");
}

// The map commands change the script module's tables in place (the module
// editor holds them): both stored as the user's defaults, or one of them,
// and loaded back (a table never stored stays as it is), emptied, or the
// built-in key table with an empty MIDI table.
TEST_F(ProjectTest, MapCommandsChangeTheTablesInPlace)
{
    const std::string identity = "(id(vexaloscriptinterface.getKeyDict()), id(vexaloscriptinterface.getMidiKeyDict()))";
    const std::string tables = "(sorted(vexaloscriptinterface.getKeyDict().items()), "
                               "sorted((c, sorted(n.items())) for c, n in vexaloscriptinterface.getMidiKeyDict().items()))";
    const std::string objects = py(identity);
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    defaults.removeObjectForKey("VXL_DEFAULT_KEY_MAP");
    defaults.removeObjectForKey("VXL_DEFAULT_MIDI_MAP");
    const std::string factory = py("sorted(vexaloscriptinterface.defaultKeyDict().items())");
    const auto setTables = [&](const std::string& keys, const std::string& midi) {
        py("[vexaloscriptinterface.getKeyDict().clear(), vexaloscriptinterface.getKeyDict().update(" + keys +
           "), vexaloscriptinterface.getMidiKeyDict().clear(), vexaloscriptinterface.getMidiKeyDict().update(" + midi + ")]");
    };

    setTables("{'q': 'layer_x 5'}", "{1: {64: 'layer_opacity 0.5'}}");
    EXPECT_EQ(menu("menuResetMap").printed, "") << "nothing stored: the tables stay";
    EXPECT_EQ(py(tables), "([('q', 'layer_x 5')], [(1, [(64, 'layer_opacity 0.5')])])");
    struct Step {
        const char* function;
        const char* keys;  // set before the call when not null
        const char* midi;
        std::string after;
    } steps[] = {
        {"menuSaveMapAsDefaults", nullptr, nullptr, "([('q', 'layer_x 5')], [(1, [(64, 'layer_opacity 0.5')])])"},
        {"menuClearMap", nullptr, nullptr, "([], [])"},
        {"menuResetMap", nullptr, nullptr, "([('q', 'layer_x 5')], [(1, [(64, 'layer_opacity 0.5')])])"},
        {"menuClearKeyboardMap", nullptr, nullptr, "([], [(1, [(64, 'layer_opacity 0.5')])])"},
        {"menuSetInputFactorySettings", nullptr, nullptr, "(" + factory + ", [])"},
        {"menuSaveMidiMapAsDefault", "{'w': 'layer_y 1'}", "{2: {7: 'layer_blend_next'}}",
         "([('w', 'layer_y 1')], [(2, [(7, 'layer_blend_next')])])"},
        {"menuClearMap", nullptr, nullptr, "([], [])"},
        {"menuResetMap", nullptr, nullptr, "([('q', 'layer_x 5')], [(2, [(7, 'layer_blend_next')])])"},
        {"menuSaveKeyboardMapAsDefault", "{'e': 'h'}", "{}", "([('e', 'h')], [])"},
        {"menuResetMap", "{}", "{}", "([('e', 'h')], [(2, [(7, 'layer_blend_next')])])"},
    };
    for (const Step& step : steps) {
        if (step.keys != nullptr)
            setTables(step.keys, step.midi);
        const Answer answer = menu(step.function);
        EXPECT_EQ(answer.printed, "") << step.function;
        EXPECT_EQ(py(tables), step.after) << step.function;
        EXPECT_EQ(py(identity), objects) << step.function << " replaced a table instead of changing it";
    }

    // A damaged stored default is not loaded, with one line.
    VexaloPlist damaged = VexaloPropertyList::fromXML(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>x</key><dict/></dict></plist>\n");
    ASSERT_TRUE(damaged);
    defaults.setObject(damaged.get(), "VXL_DEFAULT_MIDI_MAP");
    setTables("{}", "{3: {3: 'layer_focus 1'}}");
    const Answer answer = menu("menuResetMap");
    EXPECT_EQ(lineCount(answer.printed), 1u) << answer.printed;
    EXPECT_EQ(py(tables), "([('e', 'h')], [(3, [(3, 'layer_focus 1')])])");
    defaults.removeObjectForKey("VXL_DEFAULT_KEY_MAP");
    defaults.removeObjectForKey("VXL_DEFAULT_MIDI_MAP");
}

// Each table is exported to a property-list file through the script dialogs
// and imported back in its place; a file that holds no such table, is no
// property list or is not there leaves the tables as they were, with one
// alert; a failed export says so.
TEST_F(ProjectTest, MapFilesExportAndImport)
{
    TempFolder folder;
    const std::string tables = "(sorted(vexaloscriptinterface.getKeyDict().items()), "
                               "sorted((c, sorted(n.items())) for c, n in vexaloscriptinterface.getMidiKeyDict().items()))";
    py("[vexaloscriptinterface.getKeyDict().clear(), vexaloscriptinterface.getKeyDict().update({'q': 'layer_x 5', "
       "'é': '__MODULE__|_vxl_|Blink|_vxl_|2|_vxl_|0|_vxl_|'}), vexaloscriptinterface.getMidiKeyDict().clear(), "
       "vexaloscriptinterface.getMidiKeyDict().update({1: {64: 'layer_opacity 0.5'}, 9: {0: 'h'}})]");
    const std::string before = py(tables);
    const fs::path keys = folder.path / "keys.plist", midi = folder.path / "midi.plist";
    answers = {keys.string()};
    EXPECT_EQ(menu("menuExportKeyMap").printed, "");
    answers = {midi.string()};
    EXPECT_EQ(menu("menuExportMidiMap").printed, "");
    ASSERT_TRUE(fs::exists(keys));
    ASSERT_TRUE(fs::exists(midi));
    menu("menuClearMap");
    EXPECT_EQ(py(tables), "([], [])");
    answers = {keys.string()};
    EXPECT_EQ(menu("menuImportKeyMap").printed, "");
    answers = {midi.string()};
    EXPECT_EQ(menu("menuImportMidiMap").printed, "");
    EXPECT_EQ(py(tables), before);

    writeText(folder.path / "array.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                           "<array><string>q</string></array></plist>\n");
    writeText(folder.path / "numbers.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                             "<dict><key>q</key><integer>5</integer></dict></plist>\n");
    writeText(folder.path / "broken.plist", "<?xml version=\"1.0\"?><plist><dict><key>q");
    writeText(folder.path / "nul.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                         "<dict><key>q</key><string>layer_x" + std::string(1, '\0') +
                                             " 5</string></dict></plist>\n");
    struct Bad {
        const char* function;
        fs::path file;
    } bad[] = {
        {"menuImportKeyMap", folder.path / "array.plist"},    {"menuImportKeyMap", folder.path / "numbers.plist"},
        {"menuImportMidiMap", folder.path / "numbers.plist"}, {"menuImportMidiMap", folder.path / "broken.plist"},
        {"menuImportMidiMap", keys},
        {"menuImportKeyMap", folder.path / "nul.plist"},
    };
    for (const Bad& b : bad) {
        clearAlert();
        answers = {b.file.string()};
        const Answer answer = menu(b.function);
        EXPECT_EQ(lineCount(answer.printed), 1u) << b.file << answer.printed;
        EXPECT_TRUE(serveUntil([&] { return alertText().find("cannot be imported") != std::string::npos; }))
            << b.file << alertText();
        EXPECT_EQ(py(tables), before) << b.file;
    }

    // A file gone between the dialog and the reading.
    clearAlert();
    const Answer gone = extension.run([&] {
        return evaluateInMainDocument(main, "VexaloMaps(mixer).importPath(p0, False)\n",
                                      {Param::s((folder.path / "gone.plist").string())});
    });
    EXPECT_EQ(lineCount(gone.printed), 1u) << gone.printed;
    EXPECT_TRUE(serveUntil([&] { return alertText().find("it is not there") != std::string::npos; })) << alertText();
    EXPECT_EQ(py(tables), before);

    // A write that fails (files limited to 64 bytes) leaves no file.
    clearAlert();
    const fs::path unwritten = folder.path / "unwritten.plist";
    const Answer failed =
        withFilesUpTo(64, "VexaloMaps(mixer).exportTo(p0, False)\n", {Param::s(unwritten.string())});
    EXPECT_EQ(lineCount(failed.printed), 1u) << failed.printed;
    EXPECT_TRUE(serveUntil([&] { return alertText().find("could not be exported") != std::string::npos; })) << alertText();
    EXPECT_FALSE(fs::exists(unwritten));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 6) << "no temporary file stays";
    answers = {""};
    EXPECT_EQ(menu("menuImportKeyMap").printed, "") << "a cancelled dialog changes nothing";
    EXPECT_EQ(py(tables), before);
}

// The preview window's title names the input mode; the stored default maps
// are loaded when the preferences are first applied, and only when
// "MAPPING_USE_DEFAULT_CONFIG" is 1.
TEST_F(ProjectTest, TheInputModeAndTheDefaultMapsAtStart)
{
    const std::pair<const char*, const char*> modes[] = {{"MIDI", "'Vexalo Preview - MIDI Mapping'"},
                                                         {"KEYBOARD", "'Vexalo Preview - Keyboard Mapping'"},
                                                         {"NORMAL", "'Vexalo Preview'"}};
    for (const auto& [mode, title] : modes) {
        EXPECT_EQ(menu("menuUpdateInputMode", mode).printed, "") << mode;
        EXPECT_EQ(py("mixer.preview.name"), title) << mode;
    }

    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    const auto store = [&](const char* key, const std::string& body) {
        VexaloPlist value = VexaloPropertyList::fromXML(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n");
        ASSERT_TRUE(value) << body;
        defaults.setObject(value.get(), key);
    };
    store("VXL_DEFAULT_KEY_MAP", "<dict><key>k</key><string>layer_focus 3</string></dict>");
    store("VXL_DEFAULT_MIDI_MAP", "<dict><key>4</key><dict><key>60</key><string>h</string></dict></dict>");
    const std::string keys = "sorted(vexaloscriptinterface.getKeyDict().items())";
    const std::string factory = py(keys);
    const std::string loaded = "[('k', 'layer_focus 3')]";
    struct Case {
        const char* setting;
        bool first;
        std::string keys;
    } cases[] = {
        {"<integer>0</integer>", true, factory},
        {"<integer>1</integer>", false, factory},
        {"<integer>1</integer>", true, loaded},
    };
    for (const Case& c : cases) {
        store("VXL_PREFERENCES", std::string("<dict><key>MAPPING_USE_DEFAULT_CONFIG</key>") + c.setting + "</dict>");
        if (c.first)
            extension.run([&] {
                return evaluateInMainDocument(main, "global defaultMapsChecked\ndefaultMapsChecked = False\n", {});
            });
        EXPECT_EQ(menu("applyPreferences").printed, "") << c.setting;
        EXPECT_EQ(py(keys), c.keys) << c.setting << (c.first ? " first" : " later");
    }
    EXPECT_EQ(py("sorted(vexaloscriptinterface.getMidiKeyDict().items())"), "[(4, {60: 'h'})]");
    defaults.removeObjectForKey("VXL_DEFAULT_KEY_MAP");
    defaults.removeObjectForKey("VXL_DEFAULT_MIDI_MAP");
    defaults.removeObjectForKey("VXL_PREFERENCES");
}
