// The editor services' way into the script tool windows: nothing claimed
// without the windows (the services then log as built in), the texts,
// keywords and picked keywords delivered to them when they exist.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QLineEdit>
#include <QStandardItemModel>

#include <thread>

#include "Ky3PureCompileScriptContext.h"
#include "VXLMEditorScriptTools.h"
#include "VXLScriptErrorsController.h"
#include "VXLScriptKeywordBrowserController.h"
#include "VXLScriptOutputController.h"

namespace {

// Checks the static functions that pass script output, errors and keywords to the tool windows.
// Each function returns false when its window does not exist, and true once the window has taken
// the data. The windows become the shared ones by being constructed, so the first test needs a
// process state in which none is alive. In the second test, text and keywords come from other
// threads and show only after the matching processing call on this thread.
TEST(EditorScriptTools, WithoutTheWindowsNothingIsClaimed)
{
    ASSERT_EQ(VXLScriptOutputController::sharedScriptOutputController(), nullptr);
    ASSERT_EQ(VXLScriptErrorsController::sharedScriptErrorsController(), nullptr);
    ASSERT_EQ(VXLScriptKeywordBrowserController::sharedController(), nullptr);
    Ky3PureCompileScriptContext context;
    EXPECT_FALSE(VXLMEditorScriptTools::addString("text\n"));
    EXPECT_FALSE(VXLMEditorScriptTools::addContextErrors(context));
    EXPECT_FALSE(VXLMEditorScriptTools::setupKeywords({"A_B"}));
    EXPECT_FALSE(VXLMEditorScriptTools::newkeywordSelectedInUI("A_B"));
    VXLMEditorScriptTools::keywordBrowserPeriodical();
}

TEST(EditorScriptTools, TheWindowsReceiveWhatTheServicesHandOn)
{
    VXLScriptOutputController output;
    VXLScriptErrorsController errors;
    VXLScriptKeywordBrowserController browser;

    std::thread render([] { EXPECT_TRUE(VXLMEditorScriptTools::addString("from the render thread\n")); });
    render.join();
    output.processWaitingStrings();
    EXPECT_EQ(output.currentText(), "from the render thread\n");

    Ky3PureCompileScriptContext context;
    EXPECT_TRUE(VXLMEditorScriptTools::addContextErrors(context));
    errors.periodical();
    // A context without errors is accepted, as the true above shows, but adds no entry.
    EXPECT_TRUE(errors.currentErrors().empty());

    EXPECT_TRUE(VXLMEditorScriptTools::setupKeywords({"A_B", "A_C", "D"}));
    // A_B and A_C share the group "A" and D stands alone, so three keywords give two top rows.
    ASSERT_EQ(browser.model()->rowCount(), 2);
    EXPECT_EQ(browser.model()->item(0)->text(), "A");
    EXPECT_EQ(browser.model()->item(1)->text(), "D");

    // The checked button puts the browser into the waiting state in which a picked keyword is
    // taken.
    browser.pickButton()->setChecked(true);
    std::thread pick([] { EXPECT_TRUE(VXLMEditorScriptTools::newkeywordSelectedInUI("A_C")); });
    pick.join();
    VXLMEditorScriptTools::keywordBrowserPeriodical();
    EXPECT_EQ(browser.keywordField()->text(), "A_C");
    EXPECT_FALSE(browser.pickButton()->isChecked());
}

}  // namespace
