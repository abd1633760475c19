// The script page's colouring: the scanner on a table of snippets, each
// with the runs it must colour, and the page typed into under X.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <string>
#include <vector>

#include "VXLScriptColoring.h"
#include "VXLScriptEditController.h"
#include "WaitFor.h"

namespace {

// The runs as text: each run's units between brackets, with one letter for
// its colour (n number, c comment, k keyword, s string).
std::string describe(const std::u16string& text, const std::vector<VXLColourRun>& runs)
{
    std::string out;
    for (const VXLColourRun& run : runs) {
        // The index is the enum's own value, so this string has to follow the order plain, number,
        // comment, keyword, string. A reordered enum would mislabel the runs and fail the snippets
        // although the scanner still worked.
        static const char letters[] = "pncks";
        out += letters[static_cast<int>(run.colour)];
        out += '[';
        for (std::size_t i = run.start; i < run.start + run.length; ++i) {
            const char16_t c = text[i];
            out += c == u'\n' ? std::string("\\n")
                   : c == u'\r' ? std::string("\\r")
                   : c < 128    ? std::string(1, static_cast<char>(c))
                                : std::string("?");
        }
        out += ']';
    }
    return out;
}

// One row of the table: `runs` is the expected output of describe(), and `name` goes into the
// failure message through SCOPED_TRACE.
struct Snippet {
    const char* name;
    std::u16string text;
    std::string runs;
};

TEST(ScriptColouring, SnippetsColourAsTheyMust)
{
    // Text that must stay plain is simply missing from the expected runs. In "x=-3" the sign
    // follows a delimiter and belongs to the number, giving n[-3], while in "3+4" it follows a
    // number and is left out. "1e-5" falls under the same rule: the minus follows the word "1e",
    // so the result is the two runs n[1e] and n[5]. In "x.print" the dot is a delimiter, so
    // "print" after it is a whole word and a keyword, whereas "printer" and "Print" match nothing.
    const std::vector<Snippet> snippets = {
        {"keywords with exact case", u"print printer Print x.print", "k[print]k[print]"},
        {"all the kinds", u"def f(x): return x * 2 # twice", "k[def]k[return]n[2]c[# twice]"},
        {"numbers", u"1.5e10 0x1F .5 x=-3", "n[1.5e10]n[0x1F]n[.5]n[-3]"},
        {"a sign after a number or a word is a delimiter", u"3+4 a-1 (-2)", "n[3]n[4]n[1]n[-2]"},
        {"an exponent's sign", u"1e-5", "n[1e]n[5]"},
        {"a number sign in a string", u"'a#b' x", "s['a#b']"},
        {"a quote in a comment", u"# it's\nx = 'y'", "c[# it's]s['y']"},
        {"escaped quote", u"\"a\\\"b\" c", "s[\"a\\\"b\"]"},
        {"an open string ends with its line", u"'abc\nif", "s['abc]k[if]"},
        {"a backslash carries the string over the line break", u"'ab\\\ncd' if", "s['ab\\\\ncd']k[if]"},
        {"a backslash before CRLF", u"'ab\\\r\ncd' if", "s['ab\\\\r\\ncd']k[if]"},
        {"triple quotes over lines", u"x = \"\"\"a\n'b'\n\"\"\" if", "s[\"\"\"a\\n'b'\\n\"\"\"]k[if]"},
        {"an open triple quote runs to the end", u"\"\"\"abc\nif", "s[\"\"\"abc\\nif]"},
        {"two double quotes at the end", u"x \"\"", "s[\"\"]"},
        {"three single quotes are three strings", u"'''word'''", "s['']s['word']s['']"},
        {"an open comment runs to the end", u"x # if", "c[# if]"},
        {"line ends: CR, U+2028, U+2029", u"# a\rif # b\u2028if # c\u2029if",
         "c[# a]k[if]c[# b]k[if]c[# c]k[if]"},
        {"vertical tab is no whitespace", u"if\vx if", "k[if]"},
        {"words run over non-ASCII and digits", u"if\u00e9 in2 in", "k[in]"},
        {"lone surrogates are word units", u"\xd800if \xdc00 if", "k[if]"},
        {"module and vexalo", u"module.setValue(vexalo)", "k[module]k[vexalo]"},
        {"an empty text", u"", ""},
    };
    for (const Snippet& s : snippets) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(describe(s.text, VXLScriptColoring::scan(s.text)), s.runs);
    }
}

TEST(ScriptColouring, TheDelimitersAndTheWhitespace)
{
    // Collected in ascending order of code, which is why the expected string is sorted that way.
    // The underscore is not among them, so a name such as a_b is not split at it; neither are $,
    // <, >, ^ and the backquote.
    std::u16string delimiters;
    for (char16_t c = 0; c < 256; ++c)
        if (VXLScriptColoring::isDelimiter(c))
            delimiters += c;
    EXPECT_EQ(delimiters, u"!\"#%&'()*+,-./:;=?@[\\]{|}~");
    std::vector<int> whitespace;
    // The counter is an int because a char16_t would wrap from 0xFFFF to 0 and the loop would
    // never end. The vertical tab, 11, must be absent from the result: the snippet "if\vx if"
    // relies on it to keep its first "if" plain.
    for (int c = 0; c < 0x10000; ++c)
        if (VXLScriptColoring::isWhitespace(static_cast<char16_t>(c)))
            whitespace.push_back(c);
    EXPECT_EQ(whitespace, (std::vector<int>{3, 9, 10, 12, 13, 25, 32, 0x2028, 0x2029}));
}

TEST(ScriptColouring, ColoursAndTheirFadedForm)
{
    // Only the full colour is listed; the faded one is computed from it below. The controller's
    // colourOf() answers a QColor and is compared exactly, the scanner's answers components from 0
    // to 1 and is compared within a tolerance.
    struct Case {
        VXLScriptColour colour;
        QColor editable;
    };
    const std::vector<Case> cases = {
        {VXLScriptColour::plain, QColor(0, 0, 0)},          {VXLScriptColour::number, QColor(0, 0, 255)},
        {VXLScriptColour::comment, QColor(35, 110, 37)},    {VXLScriptColour::keyword, QColor(118, 15, 80)},
        {VXLScriptColour::string, QColor(137, 19, 21)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.colour));
        EXPECT_EQ(VXLScriptEditController::colourOf(c.colour, true).rgb(), c.editable.rgb());
        const auto faded = VXLScriptColoring::colourOf(c.colour, false);
        // Fading takes each component halfway to 0.9, a light grey. Black goes from 0 to 0.45, and
        // the blue of a number from 1 to 0.95, so even a full component changes.
        EXPECT_NEAR(faded[0], (c.editable.redF() + 0.9) / 2, 1e-6);
        EXPECT_NEAR(faded[1], (c.editable.greenF() + 0.9) / 2, 1e-6);
        EXPECT_NEAR(faded[2], (c.editable.blueF() + 0.9) / 2, 1e-6);
    }
}

// Gives each test a fresh page in a window that is really on screen, because the colours are
// checked as extra selections, and those depend on which blocks are visible.
class ScriptPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = std::make_unique<VXLScriptEditController>();
        // The page is kept small so that a long text cannot fit on it; the test with 2000 lines
        // needs most of them to be off screen.
        page->resize(400, 200);
        page->show();
        // If the window is not exposed in time, this fatal failure leaves SetUp at once, and
        // GoogleTest then skips the test's body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get(), testwait::patienceMs));
        page->activateWindow();
        page->setFocus();
    }

    // The colour a unit is drawn in: its extra selection's, else the
    // page's text colour.
    QRgb shownAt(int position) const
    {
        // The first selection that covers the unit decides. The range is half open, as in the
        // runs: the unit at selectionEnd() is already outside.
        for (const QTextEdit::ExtraSelection& s : page->extraSelections())
            if (s.cursor.selectionStart() <= position && position < s.cursor.selectionEnd())
                return s.format.foreground().color().rgb();
        return page->palette().color(QPalette::Text).rgb();
    }

    std::unique_ptr<VXLScriptEditController> page;
};

// Colours live in extra selections, beside the document. Kept as character formats in it they
// would be edits, and undo would step through recolourings before it reached what the user typed.
TEST_F(ScriptPage, TypingColoursWithoutTouchingTheTextOrItsUndo)
{
    QTest::keyClicks(page.get(), "if x: # a");
    // Taken after the typing, so that the comparison after updateSynthaxColoring() shows whether
    // colouring alone added a step.
    const int undoSteps = page->document()->availableUndoSteps();
    EXPECT_EQ(shownAt(0), qRgb(118, 15, 80));
    EXPECT_EQ(shownAt(3), qRgb(0, 0, 0));
    // In "if x: # a" the number sign is unit 6, so unit 7 is the blank inside the comment: the
    // whole run is coloured, blanks too.
    EXPECT_EQ(shownAt(7), qRgb(35, 110, 37));
    // The document keeps no colour of its own.
    const QTextBlock block = page->document()->firstBlock();
    for (const QTextLayout::FormatRange& range : block.textFormats())
        EXPECT_FALSE(range.format.hasProperty(QTextFormat::ForegroundBrush));
    page->updateSynthaxColoring();
    EXPECT_EQ(page->document()->availableUndoSteps(), undoSteps);

    // A quote opened on the first line colours what follows it until its
    // end; undoing the quote gives the colours back.
    page->moveCursor(QTextCursor::Start);
    // The text is now "\"if x: # a", an open string to the end of its line. The keyword and the
    // comment both give way to it, so one typed unit changes colours far behind the cursor.
    QTest::keyClicks(page.get(), "\"");
    EXPECT_EQ(shownAt(3), qRgb(137, 19, 21));
    page->undo();
    EXPECT_EQ(page->toPlainText(), "if x: # a");
    // The undo itself has to bring a new scan; with the runs of the quoted text, unit 0 would
    // still show as a string.
    EXPECT_EQ(shownAt(0), qRgb(118, 15, 80));

    // Switching to read-only recolours at once, without an edit: coloured runs and plain text both
    // take their faded form.
    page->setEditable(false);
    EXPECT_EQ(shownAt(0), VXLScriptEditController::colourOf(VXLScriptColour::keyword, false).rgb());
    EXPECT_EQ(shownAt(3), VXLScriptEditController::colourOf(VXLScriptColour::plain, false).rgb());
}

// The scan covers the whole text, but selections are made just for what is visible, which keeps
// their number small however long the script is. Scrolling therefore has to rebuild them although
// no text changed.
TEST_F(ScriptPage, OnlyTheBlocksOnScreenGetSelectionsAndScrollingFollows)
{
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QString("x%1 = %1 # line\n").arg(i);
    page->setPlainText(text);
    const QList<QTextEdit::ExtraSelection> top = page->extraSelections();
    ASSERT_FALSE(top.isEmpty());
    EXPECT_LT(top.size(), 200);
    // Two runs a line, the number and the comment, make 4000 for 2000 lines. The digits in "x7"
    // belong to a word and give no run.
    EXPECT_EQ(page->colourRuns().size(), 4000u);
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    const int last = page->document()->lastBlock().previous().position();
    EXPECT_EQ(shownAt(last + 13), qRgb(35, 110, 37));  // "x1999 = 1999 # line": the comment
    EXPECT_EQ(page->colourAt(last + 13).rgb(), qRgb(35, 110, 37));
    EXPECT_EQ(shownAt(last + 8), qRgb(0, 0, 255));
}

TEST(ScriptIndentation, TabsOfTheNewLine)
{
    // `tabs` is what Return at `at` must put on the new line: the tabs in the line's leading
    // blanks before the cursor, and one more if the code before the cursor ends with a colon.
    struct Case {
        const char* name;
        QString text;
        int at;  // -1: the end
        int tabs;
    };
    // Two cases traced: "\tif x: # c" has one leading tab, and its comment is passed over to find
    // the colon, so 1 + 1 = 2. In "x:\n# note" the colon is on the line above, and only the
    // cursor's own line counts, so 0.
    const std::vector<Case> cases = {
        {"after a colon and a trailing comment", "\tif x: # c", -1, 2},
        {"after a plain line", "\tfoo", -1, 1},
        {"at the start of a tabbed line", "x\n\t\tfoo", 2, 0},
        {"inside the leading tabs, text after", "\t\tfoo", 1, 1},
        {"spaces pass over, tabs count", " \t \tfoo", -1, 2},
        {"a colon followed by blanks", "def f():  \t", -1, 1},
        {"a colon inside the text, not at the end", "d = {1: 2}", -1, 0},
        {"a comment at the line's start", "x:\n# note", -1, 0},
        {"the second line of two", "if a:\n\tpass", -1, 1},
        {"a tail of blanks only moves nothing", "\tif y:\t ", 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VXLScriptEditController::indentationAt(c.text, c.at < 0 ? static_cast<int>(c.text.size()) : c.at),
                  c.tabs);
    }
}

// Code indented with spaces goes on with spaces: a tab among them is a
// TabError for Python 3.
TEST(ScriptIndentation, TheNewLineIsIndentedAsTheLineAbove)
{
    // `indent` is the exact text expected before the new line's code, so a mix of tabs and spaces
    // fails even if it would look right.
    struct Case {
        const char* name;
        QString text;
        int at;  // -1: the end
        QString indent;
    };
    // The cursor's line gives the base and the first indented line of the code gives the step. In
    // "if a:\n  b = 1\n  if c: # why" the base is 2 and the step 2, so the new line gets 4 spaces.
    // A line that already starts with a tab gets another tab, whatever the rest uses. A spaced
    // line in tabbed code finds no step in spaces and takes 4, so 4 + 4 = 8.
    const std::vector<Case> cases = {
        {"a colon in code of four spaces", "def f():\n    x = 1\n    if x:", -1, QString(8, ' ')},
        {"a plain line of spaces", "    foo", -1, QString(4, ' ')},
        {"a colon at the top of spaced code", "if a:\n    b = 1\nif c:", -1, QString(4, ' ')},
        {"the step of the code's first indented line", "if a:\n  b = 1\n  if c: # why", -1, QString(4, ' ')},
        {"inside the leading spaces, text after", "        foo", 4, QString(4, ' ')},
        {"a line of blanks says nothing of the step", "   \nif a:\n  b\nif c:", -1, QString(2, ' ')},
        {"a spaced line in tabbed code takes four", "if a:\n\tb\n    if c:", -1, QString(8, ' ')},
        {"a tabbed line stays tabbed", "if a:\n    b\n\tif c:", -1, "\t\t"},
        {"no indented line: tabs", "if a:", -1, "\t"},
        {"tabbed code: tabs", "if a:\n\tb\nif c:", -1, "\t"},
        {"a colon inside the text", "    d = {1: 2}", -1, QString(4, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VXLScriptEditController::newLineIndentAt(c.text, c.at < 0 ? static_cast<int>(c.text.size()) : c.at),
                  c.indent);
    }
}

TEST_F(ScriptPage, ReturnInCodeOfSpacesIndentsWithSpaces)
{
    // The last line is empty and at column 0, so the typed "if rate:" has no indentation of its
    // own. The four spaces after Return can come only from the step found in the second line.
    page->setPlainText("if param.get(\"NAME\") == \"rate\":\n    rate = 1\n");
    page->moveCursor(QTextCursor::End);
    QTest::keyClicks(page.get(), "if rate:");
    QTest::keyClick(page.get(), Qt::Key_Return);
    QTest::keyClicks(page.get(), "rate = 2");
    EXPECT_EQ(page->toPlainText(), "if param.get(\"NAME\") == \"rate\":\n    rate = 1\nif rate:\n    rate = 2");
}

TEST_F(ScriptPage, ReturnIndentsOnlyWithoutASelection)
{
    QTest::keyClicks(page.get(), "\tif x: # c");
    QTest::keyClick(page.get(), Qt::Key_Return);
    QTest::keyClicks(page.get(), "y");
    EXPECT_EQ(page->toPlainText(), "\tif x: # c\n\t\ty");
    // Return over a selection, or a line break pasted with text: no tabs.
    page->selectAll();
    QTest::keyClick(page.get(), Qt::Key_Return);
    EXPECT_EQ(page->toPlainText(), "\n");
    // Text inserted by the program goes in as it stands: the line ending in a colon does not make
    // "w" indented, which would spoil pasted code that carries its own indentation.
    page->insertPlainText("\tz:\nw");
    EXPECT_EQ(page->toPlainText(), "\n\tz:\nw");
    // Return at the very start of a line of two tabs: none added, the line
    // keeps its own.
    page->setPlainText("a\n\t\tb");
    QTextCursor at(page->document());
    at.setPosition(2);
    page->setTextCursor(at);
    QTest::keyClick(page.get(), Qt::Key_Return);
    EXPECT_EQ(page->toPlainText(), "a\n\n\t\tb");
}

TEST_F(ScriptPage, BlockCommandsTouchEveryLineOfTheSelectionAsOneStep)
{
    page->setPlainText("a\n\nb\nc\nd");
    // Lines 1 to 4 (the selection ends after "c", before its line break);
    // "d" is left out.
    QTextCursor selection(page->document());
    selection.setPosition(0);
    selection.setPosition(6, QTextCursor::KeepAnchor);
    page->setTextCursor(selection);
    page->blockComment(true);
    EXPECT_EQ(page->toPlainText(), "#a\n#\n#b\n#c\nd");
    // The selection moved with the marks: its start after the first.
    EXPECT_EQ(page->textCursor().selectionStart(), 1);
    // Four marks went in before the selection's end, so 6 becomes 10, still just behind "c".
    EXPECT_EQ(page->textCursor().selectionEnd(), 10);
    // One step of undo takes all the marks away.
    page->undo();
    EXPECT_EQ(page->toPlainText(), "a\n\nb\nc\nd");
    page->redo();
    EXPECT_EQ(page->toPlainText(), "#a\n#\n#b\n#c\nd");
    // The undo and redo have moved this cursor's ends, so both are set afresh before it is used
    // again. The lines are commented already: a second mark is added, which lets one uncommenting
    // restore them exactly.
    selection.setPosition(1);
    selection.setPosition(10, QTextCursor::KeepAnchor);
    page->setTextCursor(selection);
    page->blockComment(true);
    EXPECT_EQ(page->toPlainText(), "##a\n##\n##b\n##c\nd");
    // Uncommenting removes one mark a line; a selection that starts at a
    // line's first unit keeps its start.
    selection.setPosition(0);
    // This selection reaches "d", which has no mark; uncommenting must leave such a line as it is.
    selection.setPosition(page->toPlainText().size(), QTextCursor::KeepAnchor);
    page->setTextCursor(selection);
    page->blockComment(false);
    EXPECT_EQ(page->toPlainText(), "#a\n#\n#b\n#c\nd");
    EXPECT_EQ(page->textCursor().selectionStart(), 0);
    page->undo();
    EXPECT_EQ(page->toPlainText(), "##a\n##\n##b\n##c\nd");

    // Indenting without a selection: the cursor's line only.
    page->setPlainText("x\ny\nz");
    QTextCursor caret(page->document());
    // Position 3 is behind "y", at the end of the second line. The tab goes in at the line's start
    // and pushes the cursor to 4.
    caret.setPosition(3);
    page->setTextCursor(caret);
    page->blockIndent(true);
    EXPECT_EQ(page->toPlainText(), "x\n\ty\nz");
    EXPECT_EQ(page->textCursor().position(), 4);
    EXPECT_FALSE(page->textCursor().hasSelection());
    page->blockIndent(false);
    page->blockIndent(false);  // nothing left to remove
    EXPECT_EQ(page->toPlainText(), "x\ny\nz");
    // A page that cannot be edited is left alone.
    page->setEditable(false);
    // A read-only QTextEdit still takes edits made through a QTextCursor, so the command cannot
    // count on the widget to refuse them.
    page->blockComment(true);
    EXPECT_EQ(page->toPlainText(), "x\ny\nz");
}

TEST(ScriptLines, LineRangesByEveryKindOfBreak)
{
    // Units by position: a 0, LF 1, b 2, CR LF 3 and 4, c 5, CR 6, d 7, U+2028 8, e 9, U+2029 10,
    // f 11.
    const QString text = QString::fromUtf16(u"a\nb\r\nc\rd\u2028e\u2029f");
    const uint32_t none = 0xFFFFFFFFu;
    // Each range is a start and a length that includes the break, so "b" with its CR LF is {2, 3},
    // one break and not two lines. Lines count from 1, and smaller numbers answer the first line.
    // Past the last line both values are `none`.
    const std::vector<std::pair<int, std::pair<uint32_t, uint32_t>>> lines = {
        {-5, {0, 2}}, {0, {0, 2}}, {1, {0, 2}}, {2, {2, 3}}, {3, {5, 2}},
        {4, {7, 2}},  {5, {9, 2}}, {6, {11, 1}}, {7, {none, none}},
    };
    for (const auto& [line, range] : lines)
        EXPECT_EQ(VXLScriptEditController::lineToRange(text, line), range) << line;
    // The empty line after a final break, and an empty text: no such line.
    EXPECT_EQ(VXLScriptEditController::lineToRange("a\n", 2), std::make_pair(none, none));
    EXPECT_EQ(VXLScriptEditController::lineToRange("", 1), std::make_pair(none, none));
}

TEST_F(ScriptPage, ScrollingToALineSelectsIt)
{
    QString text;
    for (int i = 1; i <= 300; ++i)
        text += QString("line %1\n").arg(i);
    page->setPlainText(text);
    page->scrollToLine(250, true);
    // selectedText() gives a block's end as U+2029, so the expected text shows that the line's
    // break is selected with it.
    EXPECT_EQ(page->textCursor().selectedText(), QString("line 250") + QChar(0x2029));
    EXPECT_GT(page->cursorForPosition(QPoint(4, 4)).blockNumber(), 200);  // the top of the page
    page->scrollToLine(301, true);  // the empty line after the last break: nothing
    EXPECT_EQ(page->textCursor().selectedText(), QString("line 250") + QChar(0x2029));
}

}  // namespace
