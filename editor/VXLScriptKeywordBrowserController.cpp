/*
 * Shows the keywords as a column view tree and hands the selected one to the module editor. A
 * selection change leads through updateButtons, which asks insertState what the buttons may do and
 * then refreshes the keyword field and description. The selected tree path, joined with
 * underscores, is the keyword name that insert sends on. Picking runs beside this: a click from
 * another thread leaves a name under the lock, and periodical later puts it into the field.
 */
#include "VXLScriptKeywordBrowserController.h"

#include <QColumnView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "PexaFilePath.h"

namespace {

std::atomic<VXLScriptKeywordBrowserController*> shared{nullptr};

// Mirrors the node tree into model items, depth first. appendRow gives each item to its parent, so
// clearing the model frees them all.
void addChildren(QStandardItem* parent, const VXLKeywordNode& node)
{
    for (const VXLKeywordNode& child : node.children) {
        auto* item = new QStandardItem(QString::fromStdString(child.name));
        item->setEditable(false);
        addChildren(item, child);
        parent->appendRow(item);
    }
}

}  // namespace

VXLScriptKeywordBrowserController::VXLScriptKeywordBrowserController(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setWindowTitle("Keywords");
    resize(560, 320);
    items = new QStandardItemModel(this);
    browser = new QColumnView;
    browser->setModel(items);
    description = new QLabel("None");
    description->setWordWrap(true);
    keyword = new QLineEdit;
    insertOne = new QPushButton("Insert");
    insertClose = new QPushButton("Insert And Close");
    pick = new QPushButton("Pick");
    pick->setCheckable(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pick);
    buttons->addWidget(keyword, 1);
    buttons->addWidget(insertOne);
    buttons->addWidget(insertClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser, 1);
    layout->addWidget(description);
    layout->addLayout(buttons);
    // The view gets its selection model from setModel, so this connection has to come after that
    // call.
    connect(browser->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateButtons(); });
    connect(browser, &QColumnView::doubleClicked, this, [this] { insert(); });
    connect(insertOne, &QPushButton::clicked, this, [this] { insert(); });
    connect(insertClose, &QPushButton::clicked, this, [this] { insertAndClose(); });
    connect(pick, &QPushButton::toggled, this, [this](bool on) { pickKeyword(on); });
    // textEdited reports only the user's typing, so the setText calls in updateDescription and
    // periodical do not come back here.
    connect(keyword, &QLineEdit::textEdited, this, [this] { updateDescription(false); });
    VXLScriptKeywordBrowserController* none = nullptr;
    shared.compare_exchange_strong(none, this);
    // The descriptions the program ships in its bundle.
    const std::string resources = PexaFilePath::bundle_resources_path();
    if (!resources.empty())
        loadDescriptions(resources + "/keywords.strings");
    updateButtons();
}

VXLScriptKeywordBrowserController::~VXLScriptKeywordBrowserController()
{
    VXLScriptKeywordBrowserController* self = this;
    shared.compare_exchange_strong(self, nullptr);
}

VXLScriptKeywordBrowserController* VXLScriptKeywordBrowserController::sharedController() { return shared.load(); }

void VXLScriptKeywordBrowserController::loadDescriptions(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "Vexalo - the keyword descriptions %s cannot be read\n", path.c_str());
        descriptions.clear();
        // Without descriptions, selecting in the browser shows "None" and empties the keyword
        // field, as updateDescription tests this flag.
        haveDescriptions = false;
        return;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string error;
    descriptions = VXLKeywordStrings::parse(bytes, &error);
    haveDescriptions = true;
    if (!error.empty())
        std::fprintf(stderr, "Vexalo - the keyword descriptions %s stop at %s\n", path.c_str(), error.c_str());
}

void VXLScriptKeywordBrowserController::setupKeywords(const std::vector<std::string>& list)
{
    // The flat list is kept beside the tree because a tree path may be only the beginning of a
    // keyword; insertState looks the full name up here.
    keywords = list;
    for (const std::string& k : list)
        tree.addKeyword(k);
    items->clear();
    addChildren(items->invisibleRootItem(), tree);
    // Resetting the model drops the current index without a currentChanged signal, so the buttons
    // are refreshed by hand.
    updateButtons();
}

std::vector<std::string> VXLScriptKeywordBrowserController::path() const
{
    std::vector<std::string> parts;
    // The walk goes from the selected item up to the root, so each part is put in front to end up
    // in root-first order.
    for (QModelIndex at = browser->currentIndex(); at.isValid(); at = at.parent())
        parts.insert(parts.begin(), at.data().toString().toStdString());
    return parts;
}

std::string VXLScriptKeywordBrowserController::pathKeyword() const
{
    std::string joined;
    // The parts "a", "b" and "c" give "a_b_c"; the first part gets no underscore because joined is
    // still empty.
    for (const std::string& part : path())
        joined += (joined.empty() ? "" : "_") + part;
    return joined;
}

void VXLScriptKeywordBrowserController::selectPath(const std::vector<std::string>& parts)
{
    QModelIndex at;
    for (const std::string& part : parts) {
        // Each search covers only the children of the item found so far and stops at the first
        // exact match. If a part is not found, the deepest item reached is selected: "a", "x" with
        // no "x" under "a" selects "a".
        const QModelIndexList found =
            items->match(items->index(0, 0, at), Qt::DisplayRole, QString::fromStdString(part), 1, Qt::MatchExactly);
        if (found.isEmpty())
            break;
        at = found.front();
    }
    browser->setCurrentIndex(at);
}

VXLKeywordInsertState VXLScriptKeywordBrowserController::insertState() const
{
    const std::string name = pathKeyword();
    const bool complete = !name.empty() && std::find(keywords.begin(), keywords.end(), name) != keywords.end();
    // Without an editor a default VXLEditorPages stands in for its pages.
    return VXLKeywordStrings::findInsertState(editor != nullptr ? editor->pages() : VXLEditorPages{}, complete);
}

void VXLScriptKeywordBrowserController::updateButtons()
{
    const VXLKeywordInsertState state = insertState();
    const auto [one, close] = VXLKeywordStrings::buttonTitles(state.insertMode);
    insertOne->setText(QString::fromStdString(one));
    insertClose->setText(QString::fromStdString(close));
    insertOne->setEnabled(state.enabled);
    insertClose->setEnabled(state.enabled);
    // This puts the browser's selection back into the keyword field, replacing what was typed
    // there.
    updateDescription(true);
}

std::string VXLScriptKeywordBrowserController::describe(const std::string& name) const
{
    const auto found = descriptions.find(name);
    return found != descriptions.end() ? found->second : std::string("None");
}

void VXLScriptKeywordBrowserController::updateDescription(bool fromBrowser)
{
    // A typed or picked name is described as it stands in the field; only a browser selection
    // rewrites the field.
    if (!fromBrowser) {
        description->setText(QString::fromStdString(describe(keyword->text().toStdString())));
        return;
    }
    const std::string name = pathKeyword();
    if (name.empty() || !haveDescriptions) {
        description->setText("None");
        keyword->clear();
        return;
    }
    keyword->setText(QString::fromStdString(name));
    description->setText(QString::fromStdString(describe(name)));
}

void VXLScriptKeywordBrowserController::insert()
{
    // The state is worked out again here, since a double click arrives without passing the enabled
    // state of the buttons and the editor's page may have changed since they were set.
    const VXLKeywordInsertState state = insertState();
    if (!state.enabled || editor == nullptr)
        return;
    if (state.insertMode)
        editor->insertIntoScript(pathKeyword());
    else
        editor->connectKeyword(pathKeyword());
}

void VXLScriptKeywordBrowserController::insertAndClose()
{
    insert();
    close();
}

void VXLScriptKeywordBrowserController::pickKeyword(bool on)
{
    pickMode = on;
    if (on) {
        // Starting a pick drops a name left from an earlier one, which periodical would otherwise
        // take as the new choice.
        std::lock_guard<std::mutex> hold(lock);
        keywordArrived = false;
    }
}

void VXLScriptKeywordBrowserController::newkeywordSelectedInUI(const std::string& name)
{
    if (!pickMode)
        return;
    std::lock_guard<std::mutex> hold(lock);
    keywordArrived = true;
    // Two clicks before the next periodical leave only the later name.
    picked = name;
}

void VXLScriptKeywordBrowserController::periodical()
{
    if (!pickMode)
        return;
    std::string name;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!keywordArrived)
            return;
        keywordArrived = false;
        // The name is copied out so that the lock is free again before any widget is touched.
        name = picked;
    }
    // One keyword ends the pick; further clicks are ignored until the button is pressed again.
    pickMode = false;
    keyword->setText(QString::fromStdString(name));
    updateDescription(false);
    // Signals are held back so that releasing the button does not call pickKeyword, as the mode
    // has already been ended above.
    pick->blockSignals(true);
    pick->setChecked(false);
    pick->blockSignals(false);
}
