// Module handler errors as the error window lists them: compiled script
// names read back, titles and traceback menu items (handlers named as the
// module editor names them), errors left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QComboBox>

#include "VXLErrorDesc.h"
#include "VXLScriptEditController.h"

namespace {

// Checks how a compiled script's name and a decoded error become the entry of an error window. A
// name is first read back into module and handler type, and the title and menu texts are then
// built from these numbers and names. The last test runs the whole path: build() takes raw script
// names with their lines and yields a title, a description, source lines and a traceback. It
// refuses an error whose innermost entry is no module handler.
TEST(ErrorDescs, ScriptNamesReadBack)
{
    struct Case {
        std::u16string name;
        bool reads;
        std::u16string module;
        int type;
    };
    // A readable name needs the start marker, the separator, an exactly spelled handler name in
    // capitals and a later end marker. Text before the start marker and a further separated field
    // after the handler are ignored, so "<string>..._VXL_|INIT|_VXL_|more..." still reads as M
    // with type 0. An empty module name is accepted.
    const std::vector<Case> cases = {
        {u"_VXL_START_Strobe|_VXL_|PERIODICAL_VXL_END_", true, u"Strobe", 2},
        {u"_VXL_START_Strobe|_VXL_|MESSAGE_VXL_END_", true, u"Strobe", 1},
        {u"_VXL_START_Strobe|_VXL_|DESERIALIZE_VXL_END_", true, u"Strobe", 8},
        {u"_VXL_START_Caf\u00e9 \u00e9t\u00e9|_VXL_|EVENT_VXL_END_", true, u"Caf\u00e9 \u00e9t\u00e9", 4},
        {u"<string>_VXL_START_M|_VXL_|INIT|_VXL_|more_VXL_END_.py", true, u"M", 0},
        {u"_VXL_START_|_VXL_|CLEANUP_VXL_END_", true, u"", 3},
        {u"_VXL_START_Strobe|_VXL_|periodical_VXL_END_", false, u"", 0},
        {u"_VXL_START_Strobe|_VXL_|TICK_VXL_END_", false, u"", 0},
        {u"_VXL_START_Strobe_VXL_END_", false, u"", 0},
        {u"_VXL_START_Strobe|_VXL_|INIT", false, u"", 0},
        {u"Strobe|_VXL_|INIT_VXL_END_", false, u"", 0},
        {u"_VXL_END__VXL_START_Strobe|_VXL_|INIT", false, u"", 0},
        {u"", false, u"", 0},
    };
    for (const Case& c : cases) {
        // Each UTF-16 unit is cut to one byte here, which serves only to label a failure and is
        // not UTF-8.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        // Starting values that no row expects, so a successful read has to write both results to
        // pass.
        std::u16string module = u"unchanged";
        int type = -1;
        EXPECT_EQ(VXLErrorDesc::readScriptName(c.name, module, type), c.reads);
        if (c.reads) {
            EXPECT_EQ(module, c.module);
            EXPECT_EQ(type, c.type);
        }
    }
}

// The error's row, its traceback menu and the module editor's handler
// pop-up name a handler alike.
TEST(ErrorDescs, TitlesAndMenuItemsNameHandlersAsTheEditorDoes)
{
    EXPECT_EQ(VXLErrorDesc::title(true, u"Strobe", 2, 3), u"Compile error in \"Strobe\" (PERIODICAL) at line 3");
    EXPECT_EQ(VXLErrorDesc::title(false, u"Strobe", 1, 12), u"Runtime error in \"Strobe\" (MESSAGE) at line 12");
    EXPECT_EQ(VXLErrorDesc::menuItem({u"Strobe", 2, 7}), u"\"PERIODICAL\" line 7");
    VXLScriptEditController page;
    for (int kind = 0; kind < 9; ++kind) {
        const QString shown = page.scriptPopup()->itemText(VXLScriptEditController::popupIndexOfHandler(kind));
        SCOPED_TRACE(shown.toStdString());
        // QComboBox gives an empty text for an index it doesn't have, so this stops a bad index
        // from being compared as if it were a name.
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(VXLErrorDesc::handlerName(kind), shown.toStdU16String());
        EXPECT_EQ(VXLErrorDesc::title(false, u"S", kind, 1), u"Runtime error in \"S\" (" + shown.toStdU16String() + u") at line 1");
        EXPECT_EQ(VXLErrorDesc::menuItem({u"S", kind, 1}), u"\"" + shown.toStdU16String() + u"\" line 1");
    }
    EXPECT_EQ(VXLErrorDesc::handlerName(9), u"?");
    EXPECT_EQ(VXLErrorDesc::handlerName(-1), u"?");
}

TEST(ErrorDescs, TracebacksRunInnermostFirstAndOnlyModuleHandlersList)
{
    const std::u16string periodical = u"_VXL_START_Strob\u00e9|_VXL_|PERIODICAL_VXL_END_";
    const std::u16string message = u"_VXL_START_Strob\u00e9|_VXL_|MESSAGE_VXL_END_";
    VXLErrorDesc::Decoded runtime;
    runtime.message = u"ZeroDivisionError: division by zero \u00e9";
    runtime.line1 = u"not kept for a run-time error";
    runtime.locations = {{periodical, 4}, {u"SCENE=0 a main-document script", 9}, {message, 2}};
    VXLErrorDescC error;
    ASSERT_TRUE(VXLErrorDesc::build(runtime, error));
    EXPECT_EQ(error.title, u"Runtime error in \"Strob\u00e9\" (MESSAGE) at line 2");
    EXPECT_EQ(error.desc, runtime.message);
    EXPECT_EQ(error.line1, u"");
    EXPECT_EQ(error.line2, u"");
    EXPECT_EQ(error.traceback, (std::vector<VXLErrorDescLocationC>{{u"Strob\u00e9", 1, 2}, {u"Strob\u00e9", 2, 4}}));

    VXLErrorDesc::Decoded compile;
    compile.compile = true;
    compile.message = u"SyntaxError: '(' was never closed";
    compile.line1 = u"x = (";
    compile.line2 = u"    ^";
    compile.locations = {{periodical, 1}};
    // The same error object is filled again, so build() must replace what the run-time error left
    // in it.
    ASSERT_TRUE(VXLErrorDesc::build(compile, error));
    EXPECT_EQ(error.title, u"Compile error in \"Strob\u00e9\" (PERIODICAL) at line 1");
    EXPECT_EQ(error.line1, u"x = (");
    EXPECT_EQ(error.line2, u"    ^");

    // The innermost entry outside a module handler, or no entry: not listed.
    VXLErrorDesc::Decoded elsewhere = runtime;
    // A module handler is still among the entries, but it is no longer last, and only the last one
    // decides.
    elsewhere.locations = {{message, 2}, {u"SCENE=0 a main-document script", 9}};
    EXPECT_FALSE(VXLErrorDesc::build(elsewhere, error));
    elsewhere.locations.clear();
    EXPECT_FALSE(VXLErrorDesc::build(elsewhere, error));
}

}  // namespace
