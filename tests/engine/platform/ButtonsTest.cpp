// Standard buttons and captions: their sizes from the font, and the pixels they paint.
#include <gtest/gtest.h>

#include "PexaButtons.h"
#include "WidgetTestSupport.h"

namespace
{

// One number gives all three colour channels, so the tables below can name a shade by its value;
// alpha is opaque unless a case says otherwise.
Pixel grey(int n, int a = 255) { return {n, n, n, a}; }
Pixel const red{255, 0, 0, 255};

} // namespace

TEST(StdButton, SizesComeFromTheLabelAndTheFont)
{
    struct Case
    {
        uint32_t kind;
        long font_height; // 0: no font
        int32_t fixed_width, fixed_height;
        float width, height;
    };
    // The label "Go" is 12 pixels long, a blank 6.
    Case const cases[] = {
        {pxbut_Push, 10, 0, 0, 36, 17},     {pxbut_Push, 10, 80, 0, 80, 17},
        {pxbut_Push, 10, 0, 30, 36, 30},    {pxbut_CheckBox, 10, 80, 0, 32, 14},
        {pxbut_CheckBox, 12, 0, 0, 32, 14}, {pxbut_CheckBox, 13, 0, 0, 32, 15},
        {pxbut_Radio, 10, 0, 0, 31, 13},    {pxbut_Radio, 11, 0, 0, 31, 13},
        {pxbut_Radio, 12, 0, 0, 31, 14},    {pxbut_Push, 0, 80, 0, 0, 0},
        {7, 10, 0, 0, -1, -1},
    };
    // The table pins these rules: a push button is the label plus 24 wide and the font plus 7
    // high, 12 + 24 = 36 by 10 + 7 = 17, unless a fixed size replaces either one. A check box is
    // 12 + 20 = 32 wide and a radio button 12 + 19 = 31, and both ignore the fixed width of 80 or
    // have none. Their height is the font plus 2 but at least 14 or 13, so font 12 still gives a
    // box of 14 and font 13 gives 15.
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " font " << c.font_height << " fixed "
                                        << c.fixed_width << "x" << c.fixed_height);
        CellFont font(c.font_height);
        PexaStdButton button;
        button.label = "Go";
        button.kind = c.kind;
        button.fixed_width = c.fixed_width;
        button.fixed_height = c.fixed_height;
        button.font = c.font_height ? &font : nullptr;
        // Starting at -1 tells an output that was never written from one set to zero: the unknown
        // kind 7 must leave both at -1, while a missing font must write 0 and 0.
        float w = -1, h = -1;
        button.get_canv_wordsize(w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // Once painted, the canvas gives the size.
        button.rebuild_surface();
        // Kind 7 lies above pxbut_Radio, so it joins the buttons without a font in the branch that
        // expects an empty canvas.
        if (c.font_height && c.kind <= pxbut_Radio)
        {
            EXPECT_EQ(button.surface->width, int32_t(c.width));
            EXPECT_EQ(button.surface->height, int32_t(c.height));
        }
        else
        {
            EXPECT_EQ(button.surface->width, 0) << "nothing is drawn";
        }
    }
}

TEST(StdButton, APushButtonPaintsRaisedAndPressedSunken)
{
    WidgetWorld w;
    CellFont font(10);
    auto* button = w.add(new PexaStdButton());
    button->label = "Go";
    button->font = &font;
    // A real message number is needed here, or the empty log at the end would not show that the
    // click was withheld.
    button->click_message = 5;
    button->rebuild_surface();
    // The reference is kept through every redraw below, which relies on the button emptying and
    // refilling one canvas object instead of replacing it.
    PexaCanvas& c = *button->surface;
    ASSERT_EQ(c.width, 36);
    ASSERT_EQ(c.height, 17);
    EXPECT_EQ(button->drawn_state, 2u);
    EXPECT_EQ(button->blend_src, pxt_One);
    struct Case
    {
        char const* name;
        int x, y;
        Pixel up, pressed;
    };
    // The label is centred: x = 18 - 6, y = 8 - 5; highlight 238, outline 68, face 204, pressed 170.
    Case const cases[] = {
        {"outer frame", 0, 0, grey(0), grey(0)},
        {"outer frame bottom right", 35, 16, grey(0), grey(0)},
        {"top left edge", 1, 1, grey(238), grey(68)},
        {"bottom edge", 18, 15, grey(68), grey(238)},
        {"right edge", 34, 8, grey(68), grey(238)},
        {"face", 4, 8, grey(204), grey(170)},
        {"label", 12, 3, red, red},
        {"label end", 23, 12, red, red},
        {"after the label", 24, 8, grey(204), grey(170)},
    };
    // Raised and pressed swap the two edge colours: 238 is at the top left when up and at the
    // bottom right when pressed. The edges checked lie one pixel inside the frame, so x = 34 and y
    // = 15 in a canvas of 36 x 17. The label fills x 12 to 23 and y 3 to 12, which makes x = 24
    // the first face pixel after it.
    for (Case const& k : cases)
        EXPECT_EQ(pixel_at(c, k.x, k.y), k.up) << k.name;
    PexaPickResult pick = pick_at(5, 5, 36, 17);
    // The press only empties the canvas; the sunken look, drawn state 1 instead of 2, appears when
    // rebuild_surface runs again.
    button->clicked(&pick, true);
    EXPECT_EQ(c.width, 0) << "pressing redraws";
    button->rebuild_surface();
    EXPECT_EQ(button->drawn_state, 1u);
    for (Case const& k : cases)
        EXPECT_EQ(pixel_at(c, k.x, k.y), k.pressed) << k.name;
    // Dragging off redraws it raised without a click.
    MessageLog log;
    // The log joins after the press, so it covers just the two tracking broadcasts that follow.
    button->addlistener(&log);
    PexaMouseTrackPick off = track_over(nullptr, true);
    w.world.broadcaster.broadcast_message(pxmsg_MouseTrackHit, &off);
    EXPECT_EQ(c.width, 0);
    button->rebuild_surface();
    EXPECT_EQ(pixel_at(c, 1, 1), grey(238));
    // The button is already drawn raised when this second broadcast arrives, so the canvas must
    // survive it with its width of 36.
    PexaMouseTrackPick up = track_over(nullptr, false);
    w.world.broadcaster.broadcast_message(pxmsg_MouseTrackHit, &up);
    EXPECT_TRUE(log.received.empty());
    EXPECT_EQ(c.width, 36) << "the state drawn is the state: no redraw";
}

TEST(StdButton, CheckBoxesAndRadioButtonsBlitTheirImages)
{
    struct Case
    {
        uint32_t kind;
        bool selected;
        int x, y; // in the canvas of a 20 pixel high button
        Pixel expected;
    };
    // Both kinds 20 pixels high (font 18): the image starts at y = 10 - 7 (box) or 10 - 6 (radio).
    Case const cases[] = {
        {pxbut_CheckBox, false, 0, 3, grey(41)},     {pxbut_CheckBox, false, 7, 10, grey(206)},
        {pxbut_CheckBox, true, 7, 10, grey(0)},      {pxbut_CheckBox, true, 6, 8, grey(155)},
        {pxbut_CheckBox, false, 0, 2, {0, 0, 0, 0}}, {pxbut_CheckBox, false, 16, 1, red},
        {pxbut_CheckBox, false, 15, 1, {0, 0, 0, 0}},
        {pxbut_Radio, false, 0, 4, {0, 0, 0, 0}},    {pxbut_Radio, false, 6, 4, grey(0)},
        {pxbut_Radio, false, 6, 10, grey(206)},      {pxbut_Radio, true, 6, 10, grey(0)},
        {pxbut_Radio, false, 15, 1, red},            {pxbut_Radio, false, 14, 1, {0, 0, 0, 0}},
    };
    // Font 18 gives a height of 18 + 2 = 20, above the minimum of either kind, so the image is
    // centred and leaves rows free above it. The label starts at row 10 - 9 = 1, in column 16 for
    // a box and 15 for a radio button; the pixel just left of it must stay transparent.
    CellFont font(18);
    for (Case const& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " selected " << k.selected << " at " << k.x << ","
                                        << k.y);
        PexaStdButton button;
        button.kind = k.kind;
        button.toggle = true;
        button.label = "On";
        button.font = &font;
        // Selecting comes before the first painting, so the canvas is drawn once, with the
        // selected image. The centre pixel shows the difference: 206 when clear and 0 when
        // selected.
        if (k.selected)
            button.select();
        button.rebuild_surface();
        ASSERT_EQ(button.surface->height, 20);
        // The area around the image and the label has alpha 0, so these kinds need alpha blending,
        // unlike the push button with its pxt_One.
        EXPECT_EQ(button.blend_src, pxt_Src_Alpha);
        EXPECT_EQ(button.blend_dst, pxt_Inv_Src_Alpha);
        EXPECT_EQ(pixel_at(*button.surface, k.x, k.y), k.expected);
    }
}

TEST(Caption, ACaptionIsItsTextInItsFont)
{
    CellFont font(9);
    PexaCaption caption;
    EXPECT_EQ(caption.blend_src, pxt_Src_Alpha);
    // As in the button test, -1 shows that the call really wrote the zeros expected without a
    // font.
    float w = -1, h = -1;
    caption.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 0.0f) << "no font: 0 x 0";
    EXPECT_EQ(h, 0.0f);
    caption.rebuild_surface();
    EXPECT_EQ(caption.surface->width, 0);

    caption.text = "a b";
    caption.font = &font;
    caption.get_canv_wordsize(w, h);
    // Three characters of 6 pixels make 18, the blank included, and the height is that of the font
    // with nothing added.
    EXPECT_EQ(w, 18.0f);
    EXPECT_EQ(h, 9.0f);
    caption.rebuild_surface();
    ASSERT_EQ(caption.surface->width, 18);
    EXPECT_EQ(pixel_at(*caption.surface, 0, 0), red);
    // The second character covers x 6 to 11, so x = 8 falls inside the blank.
    EXPECT_EQ(pixel_at(*caption.surface, 8, 4), (Pixel{0, 0, 0, 0})) << "the blank stays transparent";
    EXPECT_EQ(pixel_at(*caption.surface, 17, 8), red);
    caption.update_logic(0.0f);
    EXPECT_EQ(caption.surface->width, 18) << "unchanged: kept";
    // update_logic looks at this flag to decide whether the canvas may stay. It drops the canvas
    // and resets the flag, but leaves the painting to the next rebuild_surface, hence the width of
    // 0 below.
    caption.changed = true;
    caption.update_logic(0.0f);
    EXPECT_FALSE(caption.changed);
    EXPECT_EQ(caption.surface->width, 0) << "changed: redrawn at the next drawing";
}
