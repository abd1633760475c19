// The parameter keyword browser: every keyword of the main interface as a
// tree of its parts in a column view, the description of the selected one,
// and the keyword put into the handler script being edited (insert) or into
// the selected control's output map (connect). A keyword can also be picked
// by clicking a control of the main interface: the click arrives on the
// render thread (newkeywordSelectedInUI) and is taken over by the main
// thread's periodical, under the browser's lock.
#pragma once

#include <QWidget>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VXLKeywordStrings.h"

class QColumnView;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;

// What the browser asks of the module editor. Until an editor is installed
// there is none: the buttons stay off.
class VXLKeywordEditorTarget {
public:
    virtual ~VXLKeywordEditorTarget() = default;
    virtual VXLEditorPages pages() = 0;
    // At the script page's insertion point.
    virtual void insertIntoScript(const std::string& keyword) = 0;
    // Into the output map's target keyword field, then applied.
    virtual void connectKeyword(const std::string& keyword) = 0;
};

class VXLScriptKeywordBrowserController : public QWidget {
    Q_OBJECT
public:
    explicit VXLScriptKeywordBrowserController(QWidget* parent = nullptr);
    ~VXLScriptKeywordBrowserController() override;
    static VXLScriptKeywordBrowserController* sharedController();

    void setTarget(VXLKeywordEditorTarget* target) { editor = target; }
    VXLKeywordEditorTarget* target() const { return editor; }
    // The descriptions file (made with the bundle's Resources/keywords.strings);
    // a missing or faulty one logs one line and keeps the entries read before
    // the fault.
    void loadDescriptions(const std::string& path);

    // Main thread.
    void setupKeywords(const std::vector<std::string>& keywords);
    void updateButtons();
    void updateDescription(bool fromBrowser);
    void insert();
    void insertAndClose();
    void pickKeyword(bool on);
    void periodical();
    // Any thread (the render thread's click).
    void newkeywordSelectedInUI(const std::string& keyword);

    // The browser's path as parts, and the keyword it names ("" for none).
    std::vector<std::string> path() const;
    std::string pathKeyword() const;
    // Selects the path of parts in the browser.
    void selectPath(const std::vector<std::string>& parts);

    QStandardItemModel* model() const { return items; }
    QPushButton* insertButton() const { return insertOne; }
    QPushButton* insertAndCloseButton() const { return insertClose; }
    QPushButton* pickButton() const { return pick; }
    QLabel* descriptionField() const { return description; }
    QLineEdit* keywordField() const { return keyword; }

private:
    VXLKeywordInsertState insertState() const;
    std::string describe(const std::string& name) const;

    QColumnView* browser;
    QStandardItemModel* items;
    QPushButton *insertOne, *insertClose, *pick;
    QLabel* description;
    QLineEdit* keyword;
    VXLKeywordEditorTarget* editor = nullptr;

    std::vector<std::string> keywords;
    VXLKeywordNode tree;
    std::map<std::string, std::string> descriptions;
    bool haveDescriptions = false;

    std::atomic<bool> pickMode{false};  // written on the main thread, read on both
    std::mutex lock;
    bool keywordArrived = false;  // lock
    std::string picked;           // lock
};
