// The logic every button shares (press, release, toggle, radio groups, rollover), the keyboard
// focus, and the widget images put into native order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PexaButtons.h"
#include "PexaWidgetBase.h"
#include "PexaWidgetImages.h"
#include "WidgetTestSupport.h"

namespace
{

// run_steps sends Press and Release straight to clicked(); the other five go out as tracking
// messages through the world's broadcaster, so the button notices them only while it is registered
// there.
enum class Step
{
    Press,
    Release,
    DragOver,  // mouse moved over the button, button down
    DragOff,   // over another element, button down
    DragAway,  // over nothing, button down
    UpOver,    // mouse button released over the button
    UpOff,     // released elsewhere
};

// One step and the complete state expected right after it. The messages are those of this step
// alone, because run_steps empties the log before each step.
struct Expect
{
    Step step;
    bool selected;
    std::vector<long> messages; // sent by this step
    bool listening;             // the button listens to the world's mouse tracking after it
};

// Runs the steps on a canvas button of a world; press message 11, click message 12.
void run_steps(bool rollover, std::vector<Expect> const& steps)
{
    // The canvases are declared before the world, so they are destroyed after it. The button gives
    // up its canvases when the world deletes it, and they must still exist then.
    PexaCanvas up, down, over;
    WidgetWorld w;
    auto* button = w.add(new PexaCanvasButton());
    // A second button in the same world, used only as the element found under the mouse in DragOff
    // and UpOff.
    auto* other = w.add(new PexaCanvasButton());
    button->press_message = 11;
    button->click_message = 12;
    button->set_canvas_up(&up);
    button->set_canvas_down(&down);
    if (rollover)
        button->set_canvas_rollover(&over);
    MessageLog log;
    button->addlistener(&log);
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        Expect const& e = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        log.received.clear();
        // The middle of a widget one pixel in size: u and v are both (0 + 0.5) / 1 = 0.5.
        PexaPickResult pick = pick_at(0, 0, 1, 1);
        PexaMouseTrackPick track;
        switch (e.step)
        {
        case Step::Press: button->clicked(&pick, true); break;
        case Step::Release: button->clicked(&pick, false); break;
        case Step::DragOver: track = track_over(button, true); break;
        case Step::DragOff: track = track_over(other, true); break;
        case Step::DragAway: track = track_over(nullptr, true); break;
        case Step::UpOver: track = track_over(button, false); break;
        case Step::UpOff: track = track_over(other, false); break;
        }
        // Tracking reaches the button by broadcast and not by a direct call, so a button that
        // failed to register on a press would miss the rest of its steps and the expectations
        // below would catch it.
        if (e.step != Step::Press && e.step != Step::Release)
            w.world.broadcaster.broadcast_message(pxmsg_MouseTrackHit, &track);
        EXPECT_EQ(button->selected, e.selected);
        std::vector<long> sent;
        for (auto const& [message, param] : log.received)
        {
            sent.push_back(message);
            // The parameter travels as a void pointer, so it equals only the address of the same
            // base that was sent. The cast to PexaElement gives that address even if the button's
            // other bases lie elsewhere in the object.
            EXPECT_EQ(param, static_cast<PexaElement*>(button)) << "messages carry the element";
        }
        EXPECT_EQ(sent, e.messages);
        // The broadcaster keeps PexaListener pointers, so the button is converted to that base
        // before the search.
        bool const listening = std::count(w.world.broadcaster.listeners.begin(), w.world.broadcaster.listeners.end(),
                                          static_cast<PexaListener*>(button)) > 0;
        EXPECT_EQ(listening, e.listening);
        // Being selected wins over being rolled over: a pressed button shows the down canvas even
        // with the mouse on it. In a run without rollover, rolled_over has to stay false, as the
        // button was never given the third canvas.
        EXPECT_EQ(button->canvas, button->selected ? &down : (button->rolled_over ? &over : &up));
    }
}

} // namespace

TEST(WidgetBase, PushButtonPressTrackAndRelease)
{
    SCOPED_TRACE("released over it");
    // Each tracking message over the pressed button repeats 11, the one with the mouse button up
    // included. The release therefore gives 11 and then 12, and it also ends the listening.
    run_steps(false, {{Step::Press, true, {11}, true},
                      {Step::DragOver, true, {11}, true},
                      {Step::Press, true, {}, true}, // already pressed
                      {Step::UpOver, false, {11, 12}, false}});
    SCOPED_TRACE("released outside");
    // Leaving the button deselects it but keeps it listening, which is what lets DragOver select
    // it again. The release over the other element ends the listening without a 12.
    run_steps(false, {{Step::Press, true, {11}, true},
                      {Step::DragOff, false, {}, true},
                      {Step::DragAway, false, {}, true},
                      {Step::DragOver, true, {11}, true}, // back over it: selected again, press again
                      {Step::DragOff, false, {}, true},
                      {Step::UpOff, false, {}, false}});
    SCOPED_TRACE("a release is seen by tracking, not by the click");
    // No press came first, so the button is not registered with the broadcaster; UpOver passes it
    // by and no 12 is sent.
    run_steps(false, {{Step::Release, false, {}, false}, {Step::UpOver, false, {}, false}});
}

TEST(WidgetBase, RolloverKeepsTrackingAndShowsTheRolloverCanvas)
{
    // The button is listening after the very first step, which is only a broadcast, so setting the
    // rollover canvas must already have registered it. Moves without a press send nothing, and the
    // release at the end leaves it registered.
    run_steps(true, {{Step::UpOver, false, {}, true},
                     {Step::UpOff, false, {}, true},
                     {Step::UpOver, false, {}, true},
                     {Step::Press, true, {11}, true},
                     {Step::DragOver, true, {11}, true},
                     {Step::UpOver, false, {11, 12}, true}}); // still listening in rollover mode
    // Without a rollover canvas there is no rollover mode.
    PexaCanvas over;
    WidgetWorld w;
    auto* button = w.add(new PexaCanvasButton());
    button->set_canvas_rollover(&over);
    EXPECT_TRUE(button->rollover);
    button->set_canvas_rollover(nullptr);
    EXPECT_FALSE(button->rollover);
    // Taking the canvas away also takes the button off the broadcaster, so none of this world's
    // widgets is left listening.
    EXPECT_EQ(w.world.broadcaster.listener_count(), 0u);
}

TEST(WidgetBase, TogglesAndRadioGroups)
{
    WidgetWorld w;
    // Declared after the world, so the group is destroyed first, while the buttons it refers to
    // still exist.
    PexaRadioGroup group;
    std::vector<PexaCanvasButton*> buttons;
    MessageLog log;
    for (int i = 0; i < 3; ++i)
    {
        auto* b = w.add(new PexaCanvasButton());
        b->toggle = true;
        // The members send 20, 21 and 22, so a message tells which of them was clicked.
        b->click_message = 20 + i;
        b->addlistener(&log);
        group.add_button(b);
        buttons.push_back(b);
    }
    auto* loose = w.add(new PexaCanvasButton());
    loose->toggle = true;
    loose->click_message = 30;
    loose->addlistener(&log);
    PexaPickResult pick = pick_at(0, 0, 1, 1);

    struct Case
    {
        PexaCanvasButton* clicked;
        std::vector<bool> selected; // the three members, then the loose toggle
        std::vector<long> messages;
    };
    // The rows run in order on the same buttons, and each starts from the selection the row before
    // it left. Row three, for example, has to clear buttons[0], which row one selected.
    std::vector<Case> const cases = {
        {buttons[0], {true, false, false, false}, {20}},
        {buttons[0], {true, false, false, false}, {}}, // the selected member: nothing
        {buttons[2], {false, false, true, false}, {22}},
        {loose, {false, false, true, true}, {30}},
        {loose, {false, false, true, false}, {30}}, // outside a group a toggle flips
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        log.received.clear();
        // Toggles act on the press itself: click_message goes out here, with no tracked release as
        // a push button needs.
        cases[i].clicked->clicked(&pick, true);
        std::vector<bool> selected;
        for (auto* b : buttons)
            selected.push_back(b->selected);
        selected.push_back(loose->selected);
        EXPECT_EQ(selected, cases[i].selected);
        std::vector<long> sent;
        for (auto const& m : log.received)
            sent.push_back(m.first);
        EXPECT_EQ(sent, cases[i].messages);
    }
    // select on a toggle outside any group selects without -400; in a group it tells the group.
    loose->select();
    EXPECT_TRUE(loose->selected);
    // buttons[2] is still selected from the third row. Selecting another member goes through the
    // group, which clears it.
    buttons[1]->select();
    EXPECT_TRUE(buttons[1]->selected);
    EXPECT_FALSE(buttons[2]->selected);
    EXPECT_EQ(buttons[1]->canvas, buttons[1]->canvas_down);
    // deselect on a push button does nothing.
    auto* push = w.add(new PexaCanvasButton());
    push->clicked(&pick, true);
    push->deselect();
    EXPECT_TRUE(push->selected);
    group.remove_button(buttons[0]);
    EXPECT_FALSE(buttons[0]->in_radio_group());
}

TEST(WidgetBase, CanvasButtonsCountTheirCanvases)
{
    // These outlive the inner block, so the counts can still be read once the world and its button
    // are gone.
    PexaCanvas up, down;
    {
        WidgetWorld w;
        auto* button = w.add(new PexaCanvasButton());
        button->set_canvas_up(&up);
        button->set_canvas_down(&down);
        EXPECT_EQ(up.ref_count, 2) << "held, and shown by the element";
        EXPECT_EQ(down.ref_count, 1);
        PexaPickResult pick = pick_at(0, 0, 1, 1);
        // Outside a world a canvas button takes no clicks.
        PexaCanvasButton alone;
        // This button was never linked to a world, so the press is ignored.
        alone.clicked(&pick, true);
        EXPECT_FALSE(alone.selected);
        // The count is forced to 0 while the button still holds the canvas, so letting go of it
        // would make the count negative if it had no floor.
        up.ref_count = 0;
        button->set_canvas_up(nullptr);
        EXPECT_EQ(up.ref_count, 0) << "never below 0";
    }
    // The world deleted its button at the end of the block, and the button gave back its one
    // reference to the down canvas.
    EXPECT_EQ(down.ref_count, 0);
}

TEST(WidgetBase, TheFocusHasOneHolder)
{
    // Records each update_focus call, so the tests see who was told of a change as well as who
    // holds the focus.
    struct Holder : PexaFocus
    {
        void update_focus(bool on) override { calls.push_back(on); }
        std::vector<bool> calls;
    };
    Holder a, b, refusing;
    // With this flag set, set_focus(true) is refused: the holder keeps the focus and neither side
    // gets an update.
    refusing.focus_flags = 1;
    a.set_focus(true);
    EXPECT_EQ(PexaFocus::focus, &a);
    a.set_focus(true);
    EXPECT_EQ(a.calls, std::vector<bool>{true}) << "no second update for the holder";
    b.set_focus(true);
    EXPECT_EQ(PexaFocus::focus, &b);
    EXPECT_EQ(a.calls, (std::vector<bool>{true, false}));
    refusing.set_focus(true);
    EXPECT_EQ(PexaFocus::focus, &b);
    EXPECT_TRUE(refusing.calls.empty());
    a.set_focus(false); // not the holder: nothing
    EXPECT_EQ(PexaFocus::focus, &b);
    {
        Holder c;
        c.set_focus(true);
        // The earlier holder is told it lost the focus at the moment another takes it. When c is
        // destroyed the focus becomes null and does not return to b.
        EXPECT_EQ(b.calls, (std::vector<bool>{true, false}));
    }
    EXPECT_EQ(PexaFocus::focus, nullptr) << "a destroyed holder leaves no focus";
}

TEST(WidgetImages, TheFirstStandardButtonOrdersTheImagesOnce)
{
    PexaStdButton first;
    // The words below are compared as native 32-bit values, which holds only once the images have
    // been put in order.
    ASSERT_TRUE(pxg_butdata_ordered);
    struct Case
    {
        char const* name;
        uint32_t const* image;
        int index;
        uint32_t word;
    };
    // An index is row * width + column, with check boxes 14 pixels wide and radio buttons 13. The
    // check box face at row 7, column 7 is word 7 * 14 + 7 = 105.
    Case const cases[] = {
        {"check box up frame", pxs_CheckboxUpData, 0, 0xFF292929},
        {"check box down frame", pxs_CheckboxDownData, 0, 0xFF292929},
        {"check box up face", pxs_CheckboxUpData, 7 * 14 + 7, 0xFFCECECE},
        {"check box up top edge", pxs_CheckboxUpData, 1 * 14 + 5, 0xFFFFFFFF},
        {"check box up bottom edge", pxs_CheckboxUpData, 12 * 14 + 5, 0xFF6B6B6B},
        {"check box down cross", pxs_CheckboxDownData, 5 * 14 + 5, 0xFF000000},
        {"check box down face", pxs_CheckboxDownData, 4 * 14 + 7, 0xFF9B9B9B},
        {"radio corner", pxs_RadioUpData, 0, 0x00000000},
        {"radio outline top", pxs_RadioUpData, 6, 0xFF000000},
        {"radio outline turning", pxs_RadioUpData, 1 * 13 + 3, 0xFD000000},
        {"radio up face", pxs_RadioUpData, 6 * 13 + 6, 0xFFCECECE},
        {"radio down dot", pxs_RadioDownData, 6 * 13 + 6, 0xFF000000},
        {"radio down face", pxs_RadioDownData, 3 * 13 + 3, 0xFF9B9B9B},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.image[c.index], c.word) << c.name;
    // All 13 * 13 = 169 words of the radio image are copied before the second button is made.
    // Reversing the bytes once more would turn 0xFF000000 into 0x000000FF, which the comparison
    // would show.
    std::vector<uint32_t> const before(pxs_RadioDownData, pxs_RadioDownData + 169);
    PexaStdButton second;
    EXPECT_EQ(std::vector<uint32_t>(pxs_RadioDownData, pxs_RadioDownData + 169), before);
    EXPECT_EQ(pxs_CheckboxUpData[0] >> 24, 255u);
}
