// The keyword browser window: the tree in its columns, the buttons by the
// editor's pages (a recording editor here), descriptions from a file, and a
// keyword picked on another thread taken over by the periodical.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "VXLScriptKeywordBrowserController.h"

namespace {

// Stands in for the editor: it answers whatever pages the test has put in `shown`, and keeps both
// kinds of call in one list with a prefix, so that their kind and order can be checked together.
class RecordingEditor : public VXLKeywordEditorTarget {
public:
    VXLEditorPages pages() override { return shown; }
    void insertIntoScript(const std::string& keyword) override { inserted.push_back("insert " + keyword); }
    void connectKeyword(const std::string& keyword) override { inserted.push_back("connect " + keyword); }
    VXLEditorPages shown;
    std::vector<std::string> inserted;
};

class KeywordBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto file = std::filesystem::temp_directory_path() / "vexalo-keywords-test.strings";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before it is loaded. B_W is left out on purpose, to have a keyword without a
        // description.
        std::ofstream(file) << "\"B_X\" = \"Moves along x.\";\n\"A_Z\" = \"Zooms.\";\n";
        browser.loadDescriptions(file.string());
        // Removed before any test looks at a description, so the browser has to answer from what
        // it read, not go back to the file.
        std::filesystem::remove(file);
        // Given out of order: the tests expect A before B and W before X, so the browser must sort
        // them.
        browser.setupKeywords({"B_X", "B_W", "A_Z"});
    }
    // Declared before the browser and so destroyed after it: the browser is given this object's
    // address through setTarget().
    RecordingEditor editor;
    VXLScriptKeywordBrowserController browser;
};

TEST_F(KeywordBrowser, ColumnsButtonsAndDescriptions)
{
    // Keywords are split at the underscore, one column for each part, and equal first parts share
    // a row: B_X and B_W make one row "B" with two children.
    QStandardItemModel* model = browser.model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->item(0)->text(), "A");
    EXPECT_EQ(model->item(1)->text(), "B");
    ASSERT_EQ(model->item(1)->rowCount(), 2);
    EXPECT_EQ(model->item(1)->child(0)->text(), "W");
    EXPECT_EQ(model->item(1)->child(1)->text(), "X");
    EXPECT_FALSE(model->item(1)->child(1)->hasChildren());

    // No editor: "Insert", off.
    browser.selectPath({"B", "X"});
    EXPECT_EQ(browser.pathKeyword(), "B_X");
    EXPECT_EQ(browser.insertButton()->text(), "Insert");
    EXPECT_EQ(browser.insertAndCloseButton()->text(), "Insert And Close");
    EXPECT_FALSE(browser.insertButton()->isEnabled());
    EXPECT_EQ(browser.descriptionField()->text(), "Moves along x.");
    EXPECT_EQ(browser.keywordField()->text(), "B_X");

    // The editor on its script page: a whole keyword inserts, a part does not.
    browser.setTarget(&editor);
    editor.shown = {true, "1", "2", "", ""};
    // A changed page is not announced to the browser, so the buttons are refreshed by hand here.
    // Further down selectPath() does it as part of the selection.
    browser.updateButtons();
    EXPECT_TRUE(browser.insertButton()->isEnabled());
    browser.insert();
    browser.selectPath({"B"});
    EXPECT_FALSE(browser.insertButton()->isEnabled());
    EXPECT_EQ(browser.descriptionField()->text(), "None");
    // "B" alone is no keyword, so this call must do nothing even though it bypasses the disabled
    // button. The final list, with just two entries, proves it.
    browser.insert();
    // On the connection page: connect.
    editor.shown = {true, "1", "1", "2", "2"};
    browser.selectPath({"B", "W"});
    EXPECT_EQ(browser.insertButton()->text(), "Keyword Connect");
    EXPECT_EQ(browser.insertAndCloseButton()->text(), "Keyword Connect And Close");
    EXPECT_EQ(browser.descriptionField()->text(), "None");  // no entry for B_W
    browser.insert();
    EXPECT_EQ(editor.inserted, (std::vector<std::string>{"insert B_X", "connect B_W"}));
}

TEST_F(KeywordBrowser, APickedKeywordArrivesOnlyInPickMode)
{
    // The thread is joined before periodical() runs, so the keyword has surely been handed over
    // and the test does not depend on timing. The fields are then checked after periodical() on
    // the test's own thread, the one that owns the widgets.
    std::thread render([&] { browser.newkeywordSelectedInUI("A_Z"); });
    render.join();
    browser.periodical();
    EXPECT_EQ(browser.keywordField()->text(), "");  // pick mode off: nothing

    browser.pickButton()->setChecked(true);
    std::thread again([&] { browser.newkeywordSelectedInUI("A_Z"); });
    again.join();
    browser.periodical();
    EXPECT_EQ(browser.keywordField()->text(), "A_Z");
    EXPECT_EQ(browser.descriptionField()->text(), "Zooms.");
    // One pick ends the mode: the button goes off by itself when the keyword is taken over.
    EXPECT_FALSE(browser.pickButton()->isChecked());
}

TEST_F(KeywordBrowser, WithoutADescriptionsFileEveryDescriptionIsNone)
{
    // SetUp has already loaded a description for A_Z, so "None" shows that a failed load also
    // drops the earlier entries.
    browser.loadDescriptions("/nonexistent/keywords.strings");
    browser.selectPath({"A", "Z"});
    EXPECT_EQ(browser.descriptionField()->text(), "None");
}

// Every keyword the script module answers has a description in the shipped
// file, and the file reads to its end.
TEST(KeywordDescriptions, EveryKeywordOfTheScriptModuleIsDescribed)
{
    // The doubled backslash leaves \n for the shell, which passes it on unchanged inside double
    // quotes; Python then reads it as a line break and prints one keyword a line.
    const std::string command = std::string("/usr/bin/python3.11 -c \"import sys; sys.path.insert(0, '") +
                                VEXALO_SCRIPT_INTERFACE_DIR +
                                "'); import vexaloscriptinterface as v; print('\\n'.join(v.getKeywords()))\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listed;
    char buffer[4096];
    // Read until nothing more comes, before pclose(): a child still writing to a closed pipe could
    // fail and spoil the exit status checked next.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        listed.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << listed;
    std::ifstream file(std::string(VEXALO_APP_BUNDLE) + "/Resources/keywords.strings", std::ios::binary);
    ASSERT_TRUE(file) << "no keywords.strings in the bundle";
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string error;
    const auto descriptions = VXLKeywordStrings::parse(bytes, &error);
    EXPECT_EQ(error, "");
    std::istringstream keywords(listed);
    int count = 0;
    for (std::string keyword; std::getline(keywords, keyword);) {
        ++count;
        // count() comes first because at() throws for a missing key; this way a missing keyword is
        // reported by name and the loop goes on.
        EXPECT_TRUE(descriptions.count(keyword) == 1 && !descriptions.at(keyword).empty()) << keyword;
    }
    // With an empty list the loop would check nothing and the test would pass, so at least one
    // keyword is required.
    EXPECT_GT(count, 0);
}

}  // namespace
