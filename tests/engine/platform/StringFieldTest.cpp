// The string field: typed-character filters, editing keys, clipboard commands, clicks and mouse
// selection, the caret's blink, sizes and painting.
#include <gtest/gtest.h>

#include "FakePlatformPort.h"
#include "PexaEvent.h"
#include "PexaEventManager.h"
#include "PexaStringField.h"
#include "WidgetTestSupport.h"

namespace
{

// Builds a key-down event. Character keys pass pxkey_None with their character, while editing keys
// pass their special code and leave the character 0.
PexaEvent key(int32_t special, char c = 0, uint16_t modifiers = 0)
{
    PexaEvent e;
    e.kind = pxevt_KeyDown;
    e.special_key = special;
    e.char_code = c;
    e.modifiers = modifiers;
    return e;
}

// Sends one key-down event per byte, so the filter judges each character against the text kept so
// far, not against the whole string.
void type(PexaStringField& f, std::string const& chars, uint16_t modifiers = 0)
{
    for (char c : chars)
    {
        PexaEvent e = key(pxkey_None, c, modifiers);
        f.listen_to_message(kPexaMsgSystemEvent, &e);
    }
}

// Sends an editing key with character 0. No kind takes that character, so whatever changes comes
// from the special key.
void press(PexaStringField& f, int32_t special, uint16_t modifiers = 0)
{
    PexaEvent e = key(special, 0, modifiers);
    f.listen_to_message(kPexaMsgSystemEvent, &e);
}

// One string field in a fresh world with a fake platform port, clipboard and clock. The port is
// declared first, so it is constructed before the world and the field and destroyed after them.
struct Field
{
    InstalledFakePort port;
    CellFont font{10};
    WidgetWorld w;
    PexaStringField* field;
    Field()
    {
        field = w.add(new PexaStringField());
        // This font gives cells 6 pixels wide; the pixel positions in the tests below follow from
        // that and from a left margin of 3.
        field->font = &font;
        field->height = 16;
    }
    // The focus is global and would otherwise carry over into the next test. The body runs before
    // the members are destroyed, so the pointer is cleared first.
    ~Field() { PexaFocus::focus = nullptr; }
    // A click at the field pixel (x, y) at the clock's present time.
    void click(int x, int y)
    {
        // The pick uses the field's size at the moment of the click, so a test that sets its own
        // width has to do it before clicking.
        PexaPickResult pick = pick_at(x, y, field->width, field->height);
        field->clicked(&pick, true);
    }
};

} // namespace

TEST(StringField, TypedCharactersPassTheFilterOfTheFieldsKind)
{
    struct Case
    {
        uint32_t kind;
        std::string typed, kept;
    };
    // Each accent is a single byte, so size() equals the number of characters. Accents are joined
    // with + because a hex escape swallows any hex digit that directly follows it in the same
    // literal.
    std::string const accents = "\xE0\xE2\xE4\xE3\xE7\xE9\xE8\xEA\xEC\xEE\xEF\xF2\xF4\xF6\xF5\xF9\xFB\xFC";
    // In "-12-3.4a" the first minus opens the number, the second is refused because text precedes
    // it, and the point and the letter are no integer characters, which leaves "-1234". Decimal
    // takes one point: the last one in "-1.5." is dropped. Kind 7 has no filter of its own and
    // keeps even the characters that the text kind refuses.
    Case const cases[] = {
        {pxsf_Integer, "-12-3.4a", "-1234"},
        {pxsf_Integer, "5-", "5"},
        {pxsf_Decimal, "-1.5.", "-1.5"},
        {pxsf_Decimal, "3.-1", "3.1"},
        {pxsf_Word, "Ab 9_-." + accents + "\xE5\xEB\xF1", "Ab 9" + accents},
        {pxsf_Text, "a@-.();,#\"%$*+[]{}!?/\\'_><~&=|^`:\xE5", "a@-.();,#\"%$*+[]{}!?/\\'_><~"},
        {7, "&=|\xE5", "&=|\xE5"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.kind);
        Field f;
        f.field->filter_kind = c.kind;
        f.field->set_focus(true);
        type(*f.field, c.typed);
        EXPECT_EQ(f.field->text, c.kept);
        // The caret ends behind the last kept character, so refused characters must not move it.
        EXPECT_EQ(f.field->selection_start, int32_t(c.kept.size()));
        EXPECT_EQ(f.field->selection_end, int32_t(c.kept.size()));
    }
}

// Keys without a character (Shift, Ctrl, Alt, keys outside Latin-1) come as
// character 0, which no kind takes; the number kinds keep a "-" first.
TEST(StringField, NoKindTakesCharacterZeroAndNumbersKeepTheirMinusFirst)
{
    // Equal start and end mean a bare caret, different ones a selection that an accepted character
    // replaces.
    struct Case
    {
        char const* name;
        uint32_t kind;
        std::string text;
        int32_t start, end;
        char typed;
        uint16_t modifiers;
        std::string after;
    };
    // Character 0 must not even delete a selection: "ab" with 0 to 2 selected stays whole. A digit
    // at index 0 of "-5" would push the minus off the front and is refused, but with the minus
    // itself selected (0 to 1) it is replaced, giving "75". A minus is refused in front of an
    // existing "5", although "-5" would be a number.
    Case const cases[] = {
        {"text: shift alone", pxsf_Text, "ab", 1, 1, 0, pxmod_Shift, "ab"},
        {"text: over a selection", pxsf_Text, "ab", 0, 2, 0, 0, "ab"},
        {"any kind", 7, "ab", 2, 2, 0, pxmod_Alt, "ab"},
        {"word", pxsf_Word, "ab", 2, 2, 0, 0, "ab"},
        {"integer", pxsf_Integer, "", 0, 0, 0, 0, ""},
        {"integer: a digit before the minus", pxsf_Integer, "-", 0, 0, '1', 0, "-"},
        {"decimal: a point before the minus", pxsf_Decimal, "-5", 0, 0, '.', 0, "-5"},
        {"decimal: a digit before the minus", pxsf_Decimal, "-5", 0, 0, '7', 0, "-5"},
        {"integer: a digit after the minus", pxsf_Integer, "-5", 1, 1, '3', 0, "-35"},
        {"integer: a digit over the minus", pxsf_Integer, "-5", 0, 1, '7', 0, "75"},
        {"integer: a minus into text", pxsf_Integer, "5", 0, 0, '-', 0, "5"},
        {"integer: a minus into nothing", pxsf_Integer, "", 0, 0, '-', 0, "-"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Field f;
        f.field->filter_kind = c.kind;
        f.field->set_string(c.text);
        f.field->set_focus(true);
        // The selection is written after set_string and set_focus, so the case does not depend on
        // where those calls leave the caret.
        f.field->selection_start = c.start;
        f.field->selection_end = c.end;
        PexaEvent e = key(pxkey_None, c.typed, c.modifiers);
        f.field->listen_to_message(kPexaMsgSystemEvent, &e);
        EXPECT_EQ(f.field->text, c.after);
    }
    // As typed: "-", Left, "1" in an integer field.
    Field f;
    // Reaches the caret position before the minus through the keys instead of by setting the
    // selection, so it also covers the way Left and the filter work together.
    f.field->filter_kind = pxsf_Integer;
    f.field->set_focus(true);
    type(*f.field, "-");
    press(*f.field, pxkey_LeftArrow);
    type(*f.field, "1");
    EXPECT_EQ(f.field->text, "-");
}

TEST(StringField, KeysEditOnlyTheFocusedVisibleFieldAndCommandOrControlInsertNothing)
{
    Field f;
    type(*f.field, "ab");
    EXPECT_EQ(f.field->text, "") << "without the focus";
    f.field->set_focus(true);
    // The first two calls must leave nothing behind: the text is checked once, after the Alt and
    // Shift characters, and has to be exactly "ef".
    type(*f.field, "ab", pxmod_Command);
    type(*f.field, "cd", pxmod_Control);
    type(*f.field, "ef", pxmod_Alt | pxmod_Shift);
    EXPECT_EQ(f.field->text, "ef");
    // Differs from a typed x in the event kind alone, so the unchanged text shows that the kind is
    // checked.
    PexaEvent up = key(pxkey_None, 'x');
    up.kind = pxevt_KeyUp;
    f.field->listen_to_message(kPexaMsgSystemEvent, &up);
    EXPECT_EQ(f.field->text, "ef") << "key ups edit nothing";
    f.field->hide(true);
    // The focus is checked after this key, so the test holds whether hiding or the next key gives
    // the focus up.
    type(*f.field, "g");
    EXPECT_EQ(f.field->text, "ef");
    EXPECT_EQ(PexaFocus::focus, nullptr) << "a hidden field gives the focus up";
}

TEST(StringField, EditingKeysMoveTheCaretAndTheSelection)
{
    struct Case
    {
        char const* name;
        std::string text;
        int32_t start, end;
        int32_t special;
        uint16_t modifiers;
        std::string after;
        int32_t new_start, new_end;
    };
    // No anchor is kept: Shift with Left or Top moves the start, Shift with Right or Bottom moves
    // the end. Shift and Left turns 2 to 3 into 1 to 3. Without Shift, Left and Right on a
    // selection only collapse it to the nearer edge, so 1 to 3 becomes 1 or 3 and not 0 or 4.
    Case const cases[] = {
        {"backspace at the caret", "abcd", 2, 2, pxkey_Backspace, 0, "acd", 1, 1},
        {"backspace at the start", "abcd", 0, 0, pxkey_Backspace, 0, "abcd", 0, 0},
        {"backspace removes the selection", "abcd", 1, 3, pxkey_Backspace, 0, "ad", 1, 1},
        {"delete after the caret", "abcd", 2, 2, pxkey_Delete, 0, "abd", 2, 2},
        {"delete at the end", "abcd", 4, 4, pxkey_Delete, 0, "abcd", 4, 4},
        {"delete removes the selection", "abcd", 0, 2, pxkey_Delete, 0, "cd", 0, 0},
        {"left", "abcd", 2, 2, pxkey_LeftArrow, 0, "abcd", 1, 1},
        {"left at 0", "abcd", 0, 0, pxkey_LeftArrow, 0, "abcd", 0, 0},
        {"left collapses to the start", "abcd", 1, 3, pxkey_LeftArrow, 0, "abcd", 1, 1},
        {"shift left grows the start", "abcd", 2, 3, pxkey_LeftArrow, pxmod_Shift, "abcd", 1, 3},
        {"shift left at 0", "abcd", 0, 0, pxkey_LeftArrow, pxmod_Shift, "abcd", 0, 0},
        {"right", "abcd", 2, 2, pxkey_RightArrow, 0, "abcd", 3, 3},
        {"right at the end", "abcd", 4, 4, pxkey_RightArrow, 0, "abcd", 4, 4},
        {"right collapses to the end", "abcd", 1, 3, pxkey_RightArrow, 0, "abcd", 3, 3},
        {"shift right grows the end", "abcd", 1, 3, pxkey_RightArrow, pxmod_Shift, "abcd", 1, 4},
        {"shift right at the end", "abcd", 1, 4, pxkey_RightArrow, pxmod_Shift, "abcd", 1, 4},
        {"top", "abcd", 2, 3, pxkey_TopArrow, 0, "abcd", 0, 0},
        {"shift top", "abcd", 2, 3, pxkey_TopArrow, pxmod_Shift, "abcd", 0, 3},
        {"bottom", "abcd", 1, 2, pxkey_BottomArrow, 0, "abcd", 4, 4},
        {"shift bottom", "abcd", 1, 2, pxkey_BottomArrow, pxmod_Shift, "abcd", 1, 4},
        {"a character replaces the selection", "abcd", 1, 3, pxkey_None, 0, "axd", 2, 2},
        {"escape", "abcd", 1, 3, pxkey_Escape, 0, "abcd", 1, 3},
        {"tab", "abcd", 1, 3, pxkey_Tab, 0, "abcd", 1, 3},
        {"F5", "abcd", 1, 3, pxkey_F1 + 4, 0, "abcd", 1, 3},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Field f;
        f.field->set_string(c.text);
        f.field->set_focus(true);
        f.field->selection_start = c.start;
        f.field->selection_end = c.end;
        // Hidden beforehand, so a caret that shows afterwards was shown by the key.
        f.field->caret_shown = false;
        // Every case carries the character x. Only the pxkey_None case may insert it, so the
        // others also show that a special key takes precedence over its character.
        PexaEvent e = key(c.special, 'x', c.modifiers);
        f.field->listen_to_message(kPexaMsgSystemEvent, &e);
        EXPECT_EQ(f.field->text, c.after);
        EXPECT_EQ(f.field->selection_start, c.new_start);
        EXPECT_EQ(f.field->selection_end, c.new_end);
        // Handled keys show the caret even when they change nothing, as Left at index 0 does.
        // Escape, Tab and F5 leave it hidden, and none of the keys here costs the field its focus.
        bool const edits = c.special != pxkey_Escape && c.special != pxkey_Tab && c.special != pxkey_F1 + 4;
        EXPECT_EQ(f.field->caret_shown, edits);
        EXPECT_EQ(PexaFocus::focus, f.field);
    }
}

TEST(StringField, ReturnAndEnterEndTheEditWithTheEndEditMessage)
{
    for (int32_t special : {pxkey_Return, pxkey_Enter})
    {
        Field f;
        MessageLog log;
        f.field->addlistener(&log);
        f.field->end_edit_message = 42;
        f.field->set_focus(true);
        // A scroll other than 0 makes the return to the start visible in the check below.
        f.field->scroll = 7;
        press(*f.field, special);
        EXPECT_EQ(PexaFocus::focus, nullptr);
        // Exactly one message may arrive. The log keeps the message number first and its parameter
        // second.
        ASSERT_EQ(log.received.size(), 1u);
        EXPECT_EQ(log.received[0].first, 42);
        EXPECT_EQ(log.received[0].second, static_cast<void*>(f.field)) << "the field is the parameter by default";
        EXPECT_EQ(f.field->scroll, 0) << "auto size scrolls back to the start";
        EXPECT_FALSE(f.field->caret_shown);
    }
}

TEST(StringField, ClipboardCommandsAndTheirMenuStates)
{
    Field f;
    f.field->set_string("hello world");
    f.field->set_focus(true);
    // Checks that the field answers for the command, then returns whether the command is enabled.
    // The checked flag is not examined.
    auto state = [&](long id) {
        bool enabled = false, checked = false;
        bool handled = f.field->update_message_state(id, enabled, checked);
        EXPECT_TRUE(handled) << id;
        return enabled;
    };
    // With a bare caret the commands that work on a selection (-124, -122, -121) are off, while
    // -125, which selects everything, is on because some text is still unselected.
    f.field->selection_start = f.field->selection_end = 3;
    EXPECT_TRUE(state(-125));
    EXPECT_FALSE(state(-124));
    EXPECT_FALSE(state(-122));
    EXPECT_FALSE(state(-121));
    EXPECT_FALSE(state(-123)) << "empty clipboard";
    bool enabled = false, checked = false;
    // A command the field does not know returns false, which is different from a known command
    // that is disabled.
    EXPECT_FALSE(f.field->update_message_state(-110, enabled, checked));

    f.field->selection_start = 6;
    f.field->selection_end = 11;
    f.field->listen_to_message(-122, nullptr);
    EXPECT_EQ(f.port.port.clipboard, "world");
    EXPECT_TRUE(state(-123));
    EXPECT_TRUE(state(-121));
    // The copy above already put "world" on the clipboard, so this step shows only that the
    // selected text goes.
    f.field->listen_to_message(-121, nullptr);
    EXPECT_EQ(f.field->text, "hello ");
    f.field->selection_start = f.field->selection_end = 0;
    // Pasting at index 0 puts the 5 characters of "world" in front of "hello " and leaves the
    // caret behind them, at 5. The text is then 11 characters long, the end that -125 selects to.
    f.field->listen_to_message(-123, nullptr);
    EXPECT_EQ(f.field->text, "worldhello ");
    EXPECT_EQ(f.field->selection_start, 5);
    f.field->listen_to_message(-125, nullptr);
    EXPECT_EQ(f.field->selection_start, 0);
    EXPECT_EQ(f.field->selection_end, 11);
    EXPECT_FALSE(state(-125)) << "wholly selected";
    f.field->listen_to_message(-124, nullptr);
    EXPECT_EQ(f.field->text, "");
    EXPECT_FALSE(state(-125)) << "empty";

    // An unreachable clipboard pastes nothing.
    f.port.port.clipboard_reachable = false;
    // The clipboard was filled earlier, so the text stays empty because the clipboard cannot be
    // reached, not because it has nothing to give.
    f.field->listen_to_message(-123, nullptr);
    EXPECT_EQ(f.field->text, "");
}

TEST(StringField, TheMaximumLengthLimitsPastesTypingAndNewText)
{
    struct Case
    {
        char const* name;
        std::string text;
        int32_t caret;
        std::string pasted, after;
        int32_t new_caret;
    };
    // A paste is cut to the room left. With a maximum of 4, "ab" has room for 2, so "xyz" at index
    // 1 inserts "xy" and gives "axyb" with the caret at 3. A full field has no room and its caret
    // stays put.
    Case const cases[] = {
        {"empty field", "", 0, "abcdef", "abcd", 4},
        {"in the middle", "ab", 1, "xyz", "axyb", 3},
        {"full field", "abcd", 2, "x", "abcd", 2},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Field f;
        // Set before set_string because new text is cut to the limit too, as "abcdef" under a
        // limit of 3 shows below.
        f.field->maximum_length = 4;
        f.field->set_string(c.text);
        f.field->set_focus(true);
        f.field->selection_start = f.field->selection_end = c.caret;
        f.port.port.clipboard = c.pasted;
        f.field->listen_to_message(-123, nullptr);
        EXPECT_EQ(f.field->text, c.after);
        EXPECT_EQ(f.field->selection_start, c.new_caret);
        EXPECT_EQ(f.field->selection_end, c.new_caret);
    }
    Field f;
    f.field->maximum_length = 3;
    f.field->set_string("abcdef");
    EXPECT_EQ(f.field->text, "abc");
    f.field->set_focus(true);
    f.field->selection_start = f.field->selection_end = 1;
    // The x is refused instead of pushing the c out, and the caret stays at 1, where the next
    // typing continues.
    type(*f.field, "x");
    EXPECT_EQ(f.field->text, "abc") << "a full field keeps its last character";
    // A maximum of 0 means no limit, so both characters go in at index 1 and "abc" becomes
    // "axybc".
    f.field->maximum_length = 0;
    type(*f.field, "xy");
    EXPECT_EQ(f.field->text, "axybc");
}

TEST(StringField, ClicksTakeTheFocusDoubleClicksSelectAllAndLaterClicksSelectFromThePoint)
{
    Field f;
    f.field->set_string("abcdefgh");
    f.field->auto_size = false;
    f.field->width = 100;
    // A reference to the fake clock, so adding to it moves the time the field reads at its next
    // click.
    auto& now = f.port.port.now;
    // Characters are 6 pixels wide from the margin of 3: pixel 16 is in character 2.
    f.click(16, 5);
    EXPECT_EQ(PexaFocus::focus, f.field);
    EXPECT_TRUE(f.field->selecting);
    EXPECT_EQ(f.field->selection_start, 2);
    EXPECT_EQ(f.field->selection_end, 2);
    struct Case
    {
        char const* name;
        uint32_t later;
        int x, y;
        int32_t start, end;
    };
    // The cases run on one field and build on each other, so their order matters. A second click
    // within 600 ms and near the last one selects all 8 characters. The click after a double click
    // starts afresh, at 601 ms the pair is broken, and so it is at 29 against 17, 12 pixels away,
    // where (29 - 3) / 6 gives character 4. The last case pairs with that click.
    Case const cases[] = {
        {"double click", 600, 17, 6, 0, 8},
        {"third click starts a selection", 100, 17, 6, 2, 2},
        {"too late", 601, 17, 6, 2, 2},
        {"too far", 100, 29, 6, 4, 4},
        {"double click again", 100, 28, 5, 0, 8},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        now += c.later;
        f.click(c.x, c.y);
        EXPECT_EQ(f.field->selection_start, c.start);
        EXPECT_EQ(f.field->selection_end, c.end);
        // Every click records its time, whether or not it counted as a double click.
        EXPECT_EQ(f.field->last_click_time, now);
    }
    // -608: the focused field keeps the focus.
    bool keeps = false;
    f.field->listen_to_message(kPexaMsgFocusQuery, &keeps);
    EXPECT_TRUE(keeps);
}

TEST(StringField, ClickToEditRefusedFocusAndTheFocusDelay)
{
    {
        Field f;
        MessageLog log;
        f.field->addlistener(&log);
        // With click_to_edit a single click only sends click_message, and it takes a double click
        // to ask for the focus.
        f.field->click_to_edit = true;
        f.field->click_message = 11;
        f.field->refused_click_message = 12;
        f.click(5, 5);
        EXPECT_EQ(PexaFocus::focus, nullptr);
        f.port.port.now += 300;
        f.click(5, 5);
        EXPECT_EQ(PexaFocus::focus, f.field) << "a double click edits";
        f.field->set_focus(false);
        f.field->focus_flags = 1;
        // Well past the 600 ms of a double click, so the next click counts as a single one again.
        f.port.port.now += 2000;
        f.click(5, 5);
        f.port.port.now += 300;
        f.click(5, 5);
        std::vector<long> ids;
        for (auto const& m : log.received)
            ids.push_back(m.first);
        // Single click: 11. The double click that starts the edit sends nothing. After the pause
        // another single click sends 11, and the double click refused by focus_flags sends 12.
        EXPECT_EQ(ids, (std::vector<long>{11, 11, 12}));
        EXPECT_EQ(PexaFocus::focus, nullptr);
    }
    {
        Field f;
        MessageLog log;
        f.field->addlistener(&log);
        // Without click_to_edit a single click already asks for the focus, so it meets the refusal
        // at once.
        f.field->focus_flags = 1;
        f.click(5, 5);
        ASSERT_EQ(log.received.size(), 1u);
        EXPECT_EQ(log.received[0].first, 0) << "a refusing field sends its refused-click message, even 0";
    }
    {
        Field f;
        PexaStringField* other = f.w.add(new PexaStringField());
        other->set_focus(true);
        // The old holder loses the focus at the click, but this field takes it only when 250 ms
        // have passed. Meanwhile nobody has the focus and select_waiting_field, shared by the
        // fields, points to the one waiting.
        f.field->focus_delay = 250;
        f.click(5, 5);
        EXPECT_EQ(PexaFocus::focus, nullptr) << "the holder gave the focus up";
        EXPECT_TRUE(f.field->waiting);
        EXPECT_EQ(PexaStringField::select_waiting_field, f.field);
        // The clock and the elapsed time passed to update_logic advance together, here and in the
        // blink test, so they never disagree.
        f.port.port.now += 249;
        f.field->update_logic(249);
        EXPECT_EQ(PexaFocus::focus, nullptr);
        f.port.port.now += 1;
        f.field->update_logic(1);
        EXPECT_EQ(PexaFocus::focus, f.field);
        EXPECT_FALSE(f.field->waiting);
        EXPECT_EQ(PexaStringField::select_waiting_field, nullptr);
    }
}

TEST(StringField, TheCaretBlinksEvery600Milliseconds)
{
    Field f;
    f.field->set_focus(true);
    EXPECT_TRUE(f.field->caret_shown);
    struct Step
    {
        uint32_t later;
        bool shown;
    };
    // Each step adds to the one before, so the checks fall at 0, 599, 600, 1200, 1500 and 1800 ms.
    // The caret flips at 600, 1200 and 1800; the two steps of 300 show that time adds up across
    // updates.
    Step const steps[] = {{0, true}, {599, true}, {1, false}, {600, true}, {300, true}, {300, false}};
    for (Step const& s : steps)
    {
        f.port.port.now += s.later;
        f.field->update_logic(float(s.later));
        EXPECT_EQ(f.field->caret_shown, s.shown) << "after " << s.later;
    }
    // A key shows the caret and restarts the blink.
    press(*f.field, pxkey_LeftArrow);
    // The last step left the caret hidden, so it was the key that brought it back.
    EXPECT_TRUE(f.field->caret_shown);
    f.port.port.now += 599;
    f.field->update_logic(599);
    EXPECT_TRUE(f.field->caret_shown);
}

TEST(StringField, AutoSizeAndScrollingFollowTheText)
{
    Field f;
    f.field->set_string("abc");
    f.field->recalc_size();
    // The two margins of 3, another 5 pixels, and 18 for three characters of 6.
    EXPECT_EQ(f.field->width, 3 * 2 + 5 + 18);
    f.field->maximum_width = 20;
    f.field->recalc_size();
    EXPECT_EQ(f.field->width, 20);
    float w = 0, h = 0;
    f.field->get_canv_wordsize(w, h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 16);

    // Pixels are counted from the start of the text, without the margin. An index past the end is
    // treated as the end: 9 gives 3 * 6 = 18.
    EXPECT_EQ(f.field->str2pix(0), 0);
    EXPECT_EQ(f.field->str2pix(2), 12);
    EXPECT_EQ(f.field->str2pix(9), 18);
    // Rounds down to the character under the pixel, so 5 is still in character 0 and 6 is in
    // character 1. Results are held between 0 and the length.
    EXPECT_EQ(f.field->pix2str(-1), 0);
    EXPECT_EQ(f.field->pix2str(5), 0);
    EXPECT_EQ(f.field->pix2str(6), 1);
    EXPECT_EQ(f.field->pix2str(100), 3);

    // 20 pixels wide leaves 14 for text: the end of "abcdef" (36) scrolls to 22.
    f.field->auto_size = false;
    f.field->set_string("abcdef");
    f.field->selection_start = f.field->selection_end = 6;
    f.field->scroll_to_selection(false);
    EXPECT_EQ(f.field->scroll, 22);
    f.field->selection_start = 1;
    // The start, now at pixel 6, lies left of the view, so the view moves back just far enough to
    // put it at the left edge. The end at 36 falls out of view, which shows that this call follows
    // the start.
    f.field->scroll_to_selection(false);
    EXPECT_EQ(f.field->scroll, 6);
    f.field->selection_start = 2;
    f.field->scroll_to_selection(false);
    // Index 2 is at pixel 12, inside the visible range from 6 to 20, so the scroll must not
    // change.
    EXPECT_EQ(f.field->scroll, 6) << "already in view";
}

TEST(StringField, DraggingSelectsAndScrollsAtTheEdges)
{
    Field f;
    f.field->auto_size = false;
    f.field->width = 30;
    f.field->set_string("abcdefghij");
    // The mouse position is separate from the clicked field pixel: 100 here stands for field pixel
    // 10, and the drag is measured from that pair. The button has to be down before the first
    // update, or the selection ends there.
    f.w.input.x = 100;
    f.w.input.down = true;
    f.click(10, 5); // character 1
    ASSERT_TRUE(f.field->selecting);
    ASSERT_EQ(f.field->selection_start, 1);
    // Dragging 8 pixels right ends the selection at character 2.
    f.w.input.x = 108;
    // 108 is field pixel 18, and (18 - 3) / 6 gives character 2.
    f.field->update_logic(10);
    EXPECT_EQ(f.field->selection_start, 1);
    EXPECT_EQ(f.field->selection_end, 2);
    // Past the right edge: one more character each 60 ms, the view following.
    f.w.input.x = 130;
    // Together with the 10 ms above this would pass 60, yet nothing moves: time spent inside the
    // field does not count towards the edge scroll.
    f.field->update_logic(59);
    EXPECT_EQ(f.field->scroll, 0);
    EXPECT_EQ(f.field->selection_end, 2);
    // The end first steps from 2 to 3, at pixel 18 of the 24 visible, so no scroll is needed. Then
    // it is set from the mouse: (40 - 3) / 6 gives 6.
    f.field->update_logic(1);
    EXPECT_EQ(f.field->scroll, 0) << "the end (index 3) is still in view";
    EXPECT_EQ(f.field->selection_end, 6) << "under the mouse, 40 pixels in";
    // The end steps from 6 to 7, at pixel 42, and 42 - 24 gives a scroll of 18. The mouse is then
    // over text pixel 37 + 18 = 55, which is character 9.
    f.field->update_logic(60);
    EXPECT_EQ(f.field->scroll, 18) << "index 7 at 42 pixels shows at the right edge";
    EXPECT_EQ(f.field->selection_end, 9);
    EXPECT_EQ(f.field->selection_start, 1);
    // Releasing the button ends the selection.
    f.w.input.down = false;
    f.field->update_logic(1);
    EXPECT_FALSE(f.field->selecting);
}

TEST(StringField, PaintingFramesTheFieldAndShowsTheSelectionOrTheCaret)
{
    Field f;
    f.field->auto_size = false;
    f.field->width = 40;
    f.field->set_string("ab");
    Pixel const background{238, 238, 238, 255}, dark{102, 102, 102, 255}, light{255, 255, 255, 255};
    Pixel const red{255, 0, 0, 255}, selection{170, 170, 170, 255}, black{0, 0, 0, 255}, clear{0, 0, 0, 0};
    struct Case
    {
        char const* name;
        bool focus;
        int32_t start, end;
        bool caret;
        Pixel at_glyph, before_text, between, after_text, top_left, bottom_right;
        Pixel column9_above_glyphs;
    };
    // Glyph 0 covers x 3-8, glyph 1 x 9-14; the caret of index 1 is column 9.
    Case const cases[] = {
        {"idle with text", false, 0, 0, false, red, clear, red, clear, clear, clear, clear},
        {"caret", true, 1, 1, true, red, background, red, background, dark, light, black},
        {"caret hidden", true, 1, 1, false, red, background, red, background, dark, light, background},
        {"part selected", true, 1, 2, false, red, background, red, background, dark, light, selection},
        {"all selected", true, 0, 2, false, red, selection, red, selection, dark, light, selection},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.focus)
            f.field->set_focus(true);
        f.field->selection_start = c.start;
        f.field->selection_end = c.end;
        // Set directly, with no update_logic in between, so the blink cannot change what is
        // painted.
        f.field->caret_shown = c.caret;
        f.field->rebuild_surface();
        // Fetched anew after each rebuild, so the loop does not rely on the canvas object staying
        // the same.
        PexaCanvas& canvas = *f.field->surface;
        ASSERT_EQ(canvas.width, 40);
        ASSERT_EQ(canvas.height, 16);
        EXPECT_EQ(pixel_at(canvas, 5, 5), c.at_glyph);
        EXPECT_EQ(pixel_at(canvas, 2, 5), c.before_text);
        EXPECT_EQ(pixel_at(canvas, 9, 5), c.between);
        EXPECT_EQ(pixel_at(canvas, 30, 5), c.after_text);
        EXPECT_EQ(pixel_at(canvas, 0, 0), c.top_left);
        EXPECT_EQ(pixel_at(canvas, 39, 15), c.bottom_right);
        // The caret and a partial selection show in the rows above the glyphs.
        EXPECT_EQ(pixel_at(canvas, 9, 1), c.column9_above_glyphs);
    }
    // An empty idle field is drawn in full; without a font nothing is drawn.
    f.field->set_focus(false);
    // With text the idle field left its background clear; empty, it paints the background even
    // without the focus.
    f.field->set_string("");
    f.field->rebuild_surface();
    EXPECT_EQ(pixel_at(*f.field->surface, 20, 5), background);
    f.field->font = nullptr;
    f.field->rebuild_surface();
    EXPECT_EQ(f.field->surface->width, 0);
}
