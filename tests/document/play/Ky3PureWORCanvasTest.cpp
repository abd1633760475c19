// The canvas, caption and camera representations: own and script canvases,
// deferred releases behind the pixel filters, the caption's text pipeline
// with a text renderer completed from another thread, text attributes, and
// the camera's bond with its panel.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "CanvasTestSupport.h"
#include "Ky3PlayerPanel.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureCanvasElement.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureTimeLine.h"
#include "Ky3PureWORCamera.h"
#include "Ky3PureWORCanvas.h"
#include "Ky3PureWORCaption.h"
#include "Ky3PureWorldObject.h"
#include "PexaViewPort.h"
#include "PexaWorld.h"

using namespace cvtest;
using namespace wotest;

namespace {

// What the element draws, as opposed to r.canvas, which the representation holds. After a resize
// the two agree again once render() has run.
PexaCanvas* shown(Ky3PureWORCanvas& r)
{
    return r.element->canvas;
}

std::string text(const PexaUniString& s)
{
    return Ky3PlayerTools::convertUniString(s);
}

// PyDict_GetItemString returns a borrowed reference, so nothing is released here. A missing key or
// a value that is not a string gives "", which makes the comparison fail instead of crashing. The
// characters are copied into the result, so it stays valid after the dictionary is gone.
std::string keyword(PyObject* dict, const char* key)
{
    PyObject* value = PyDict_GetItemString(dict, key);
    const char* utf8 = value != nullptr && PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
    return utf8 != nullptr ? utf8 : "";
}

// The caller owns the panel; the tests below put it in a unique_ptr so that they choose when it
// dies.
Ky3PlayerPanel* newPanel()
{
    return new Ky3PlayerPanel(nullptr, ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect{}, PexaUniString("P"), 0,
                              0, ky3_AntiAliasingNone, false);
}

}  // namespace

// ---------------------------------------------------------------- canvas

TEST(Ky3PureWORCanvas, OwnCanvasesFollowTheSize)
{
    // The representation is made with new and not deleted by the test, because attaching it leaves
    // it to the owner. The same pattern returns in later tests that count refreshes.
    CountingObject owner;
    auto* r = new Ky3PureWORCanvas();
    owner.attachRepresentation(r);
    EXPECT_TRUE(r->registered) << "in the periodical pass for good";
    EXPECT_EQ(r->type, ky3_RepresentationCanvas);
    EXPECT_EQ(text(r->getTypeDescString()), "CANVAS");
    ASSERT_NE(r->element, nullptr);
    EXPECT_EQ(r->getElement(), r->element);
    EXPECT_EQ(owner.getWidth(), 0.0f);

    struct Case {
        int w, h;
        bool shows;
    };
    // The order matters: an empty size follows each of the first two visible ones, so 8 x 4 and 16
    // x 2 must be dropped again, and every visible size starts without a canvas. With 1 << 20 on
    // both sides each number fits an int, but the product is 2^40 pixels, more than 32 bits can
    // count, so no canvas may come of it.
    const Case cases[] = {{8, 4, true}, {0, 10, false}, {16, 2, true}, {10, 0, false}, {-3, 5, false},
                          {1 << 20, 1 << 20, false}, {3, 3, true}};
    for (const Case& c : cases) {
        // Cleared so that the check below proves this call set it. Going from one empty size to
        // another, as from 10 x 0 to -3 x 5, counts as a change too.
        r->modified = false;
        r->setSize(c.w, c.h);
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        EXPECT_TRUE(r->modified);
        EXPECT_TRUE(r->canvasChanged);
        if (!c.shows) {
            EXPECT_EQ(r->canvas, nullptr);
            EXPECT_EQ(r->getWidth(), 0.0f);
            EXPECT_EQ(r->getHeight(), 0.0f);
            // The size getters report 0 right after setSize, but the element is compared after a
            // render, which brings it up to date with the missing canvas.
            render(*r);
            EXPECT_EQ(shown(*r), nullptr) << "nothing drawn";
            continue;
        }
        ASSERT_NE(r->canvas, nullptr);
        EXPECT_EQ(r->canvas->flags, 6u);
        EXPECT_EQ(r->canvas->filtering_mag, pxt_Filter_Linear);
        EXPECT_EQ(r->canvas->filtering_min, pxt_Filter_Linear);
        EXPECT_EQ(r->getWidth(), static_cast<float>(c.w));
        EXPECT_EQ(r->getHeight(), static_cast<float>(c.h));
        render(*r);
        EXPECT_EQ(shown(*r), r->canvas);
        EXPECT_FALSE(r->canvasChanged);
    }
    PexaCanvas* before = r->canvas;
    // The last case left a 3 x 3 canvas, so asking for 3 x 3 again must change neither the pointer
    // nor the flag.
    r->modified = false;
    r->setSize(3, 3);
    EXPECT_EQ(r->canvas, before) << "the same size keeps the canvas";
    EXPECT_FALSE(r->modified);

    owner.refreshes = 0;
    r->update_logic(16.0f);
    EXPECT_EQ(owner.refreshes, 0);
    // Marks the canvas as changed although the canvas itself was not replaced.
    r->representationModified();
    EXPECT_TRUE(r->canvasChanged);
    r->setSize(5, 5);
    // Reset after the changes, so that the count covers what update_logic itself passes on.
    owner.refreshes = 0;
    r->update_logic(16.0f);
    EXPECT_EQ(owner.refreshes, 1) << "a change reaches the panel once";
    EXPECT_FALSE(r->modified);
}

TEST(Ky3PureWORCanvas, FilteringGoesToTheOwnCanvasOnly)
{
    // The lock is declared before the representation and so outlives it: r still holds a script
    // object at the end, and its destructor gives that reference back.
    Ky3PurePythonLock hold;
    ensureCanvasClasses();
    Ky3PureWORCanvas r;
    // No canvas exists yet, so the representation has to remember both values until setSize makes
    // one.
    r.setSurfaceFiltering(pxt_Filter_Nearest, pxt_Filter_Linear);
    EXPECT_EQ(r.getSurfaceFilteringMag(), pxt_Filter_Nearest);
    EXPECT_EQ(r.getSurfaceFilteringMin(), pxt_Filter_Linear);
    r.setSize(4, 4);
    EXPECT_EQ(r.canvas->filtering_mag, pxt_Filter_Nearest) << "a new canvas takes the representation's filtering";
    r.setSurfaceFiltering(pxt_Filter_Linear, pxt_Filter_Nearest);
    EXPECT_EQ(r.canvas->filtering_mag, pxt_Filter_Linear);
    EXPECT_EQ(r.canvas->filtering_min, pxt_Filter_Nearest);

    PexaCanvas* external = nullptr;
    PyObject* object = newInstance(external);
    ASSERT_NE(external, nullptr);
    // Set to the opposite of what is requested below, so that a call leaking through to the script
    // canvas would show.
    external->filtering_mag = pxt_Filter_Nearest;
    r.setExternalCanvas(object);
    r.setSurfaceFiltering(pxt_Filter_Linear, pxt_Filter_Linear);
    EXPECT_EQ(external->filtering_mag, pxt_Filter_Nearest) << "a script canvas keeps its own filtering";
    EXPECT_EQ(r.getSurfaceFilteringMag(), pxt_Filter_Linear);
    // Drops the test's own reference; the representation keeps the object alive with its own until
    // it is destroyed.
    Py_DECREF(object);
}

TEST(Ky3PureWORCanvas, SurfaceOperationsAndTheirNineTracks)
{
    Ky3PureWORCanvas r;
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    r.setSurfaceColorModulate(4, tint);
    float c[4] = {};
    EXPECT_EQ(r.getSurfaceColorModulate(c), 4);
    EXPECT_EQ(c[2], 0.75f);
    EXPECT_EQ(r.element->diffuse.blue, 0.75f);
    // With three components there is no alpha to take, and the additive alpha stays 0.
    const float add[3] = {0.1f, 0.2f, 0.3f};
    r.setSurfaceColorAdditive(3, add);
    EXPECT_EQ(r.element->additive.alpha, 0.0f);
    r.setSurfaceTransparency(true);
    EXPECT_TRUE(r.getSurfaceTransparency());
    // The alpha factors are made pxt_One first, so that finding pxt_Zero after transparency is
    // switched off shows they were really overwritten.
    r.setSurfaceBlendFuncSeparate(pxt_Src_Alpha, pxt_Inv_Src_Alpha, pxt_One, pxt_One);
    EXPECT_EQ(r.getSurfaceBlendFuncDestAlpha(), pxt_One);
    r.setSurfaceTransparency(false);
    EXPECT_FALSE(r.getSurfaceTransparency());
    EXPECT_EQ(r.getSurfaceBlendFuncSrcAlpha(), pxt_Zero) << "transparency sets both alpha factors to 0";

    Ky3PureTimeLine timeLine;
    // Records the state as it stands now: the 0.25, 0.5, 0.75, 1 tint and the blend factors left
    // by switching transparency off.
    r.recordKeyframes(&timeLine, 0.0, false);
    EXPECT_EQ(timeLine.tracks.size(), 9u);
    const float white[4] = {1, 1, 1, 1};
    // Tint and blend factors are moved away from the recorded values, otherwise the checks after
    // applyKeyframes would pass without any track doing its work.
    r.setSurfaceColorModulate(4, white);
    r.setSurfaceBlendFunc(pxt_Src_Alpha, pxt_One);
    // Time 1.0 lies after the recording at 0.0, so the recorded values hold on.
    r.applyKeyframes(&timeLine, 1.0);
    r.getSurfaceColorModulate(c);
    EXPECT_EQ(c[0], 0.25f);
    // pxt_Src_Alpha goes back to pxt_One and the destination from pxt_One to pxt_Zero, so both
    // factors prove that they came from the tracks.
    EXPECT_EQ(r.getSurfaceBlendFuncSrc(), pxt_One);
    EXPECT_EQ(r.getSurfaceBlendFuncDest(), pxt_Zero);
}

TEST(Ky3PureWORCanvas, ScriptCanvasesAreShownAndAnythingElseShowsNothing)
{
    Ky3PurePythonLock hold;
    ensureCanvasClasses();
    Ky3PureWORCanvas r;
    r.setSize(4, 4);
    PexaCanvas* external = nullptr;
    PyObject* object = newInstance(external);
    sizeCanvas(*external, 6, 2);
    // The counts are compared with this baseline, taken before the representation sees the object,
    // so the test does not depend on how many references newInstance leaves.
    const Py_ssize_t references = Py_REFCNT(object);
    r.setExternalCanvas(object);
    EXPECT_EQ(r.canvas, external);
    EXPECT_EQ(r.externalCanvasObject, object);
    EXPECT_EQ(Py_REFCNT(object), references + 1);
    EXPECT_EQ(r.getWidth(), 6.0f);
    render(r);
    EXPECT_EQ(shown(r), external);
    r.setSize(9, 9);
    EXPECT_EQ(r.canvas, external) << "no resize while a script canvas is shown";

    struct Case {
        const char* what;
        PyObject* given;
    };
    FakeFont* font = nullptr;
    PyObject* fontObject = newInstance(font);
    PyObject* number = PyLong_FromLong(3);
    const Case wrong[] = {{"a font", fontObject}, {"a number", number}, {"None", Py_None}, {"null", nullptr}};
    for (const Case& c : wrong) {
        SCOPED_TRACE(c.what);
        // The script canvas is put back first, so that each wrong argument has a held reference to
        // give up.
        r.setExternalCanvas(object);
        r.setExternalCanvas(c.given);
        EXPECT_EQ(r.canvas, nullptr);
        EXPECT_EQ(r.externalCanvasObject, nullptr);
        // Checked before any render: the reference is released in the next update_logic, so the
        // element must not keep a pointer to the canvas until it is drawn again.
        EXPECT_EQ(shown(r), nullptr) << "the element let go of the old canvas";
        r.update_logic(16.0f);  // no filters: released on the next pass
        EXPECT_EQ(Py_REFCNT(object), references);
        render(r);
        EXPECT_EQ(shown(r), nullptr);
        EXPECT_EQ(r.getWidth(), 0.0f);
    }
    Py_DECREF(number);
    Py_DECREF(fontObject);
    Py_DECREF(object);
}

TEST(Ky3PureWORCanvas, AReplacedScriptCanvasLivesUntilTheFiltersMovedOn)
{
    Ky3PurePythonLock hold;
    ensureCanvasClasses();
    FilterCanvasScope filters;
    PexaCanvas* first = nullptr;
    PexaCanvas* second = nullptr;
    PyObject* firstObject = newInstance(first);
    PyObject* secondObject = newInstance(second);
    sizeCanvas(*first, 4, 4);
    sizeCanvas(*second, 8, 8);
    // The representation lives in an inner block while the test keeps its own references outside,
    // so the counts can still be read after the destructor has run.
    const Py_ssize_t references = Py_REFCNT(firstObject);
    {
        Ky3PureWORCanvas r;
        r.setExternalCanvas(firstObject);
        // Even None creates a filter canvas, and that is what makes the releases below wait.
        r.setSurfacePixelFilters(Py_None);
        FakeFilterCanvas* filter = filters.last;
        ASSERT_NE(filter, nullptr);
        render(r);
        EXPECT_EQ(filter->source, first);
        EXPECT_EQ(filter->frameCounter, 1u);

        r.setExternalCanvas(secondObject);
        EXPECT_EQ(r.pixelFilterCanvas, filter) << "the filters stay";
        EXPECT_EQ(filter->source, nullptr) << "the filter dropped its source";
        // The mark is the filter's frame counter at the moment of the replacement. While the
        // counter still reads 1, passes of update_logic keep the old object. The next render moves
        // it to 2, and the pass after that releases the object and moves the mark along.
        EXPECT_EQ(r.filterFrameMark, 1);
        r.update_logic(16.0f);
        r.update_logic(16.0f);
        EXPECT_EQ(Py_REFCNT(firstObject), references + 1) << "the filter thread may still read it";
        render(r);  // the filter processes a newer frame
        r.update_logic(16.0f);
        EXPECT_EQ(Py_REFCNT(firstObject), references);
        EXPECT_TRUE(r.pendingReleases.empty());
        EXPECT_EQ(r.filterFrameMark, 2);

        // Leaves the first object shown and the second one pending when the block ends, so the
        // destructor has to release both kinds.
        r.setExternalCanvas(firstObject);
        EXPECT_EQ(r.pendingReleases.size(), 1u);
    }
    EXPECT_EQ(Py_REFCNT(firstObject), references) << "the destructor releases the shown and pending objects";
    EXPECT_EQ(Py_REFCNT(secondObject), references);
    Py_DECREF(firstObject);
    Py_DECREF(secondObject);
}

TEST(Ky3PureWORCanvas, ReadinessRefreshesAndRenderSurfacesWithFilters)
{
    FilterCanvasScope filters;
    CountingObject owner;
    auto* r = new Ky3PureWORCanvas();
    owner.attachRepresentation(r);
    r->setSize(8, 8);
    EXPECT_TRUE(r->isReady());
    EXPECT_EQ(r->getRenderSurface(false), nullptr) << "nothing shown before the first render";
    render(*r);
    EXPECT_EQ(r->getRenderSurface(false), r->canvas);
    EXPECT_EQ(r->getRenderSurface(true), r->canvas) << "no reduced result yet";
    // No pixel filters have been set so far, yet a filter canvas already exists, since the reduced
    // surface comes from it as well.
    FakeFilterCanvas* filter = filters.last;
    ASSERT_NE(filter, nullptr);
    PexaCanvas reduced;
    // Once a reduced result exists, getRenderSurface(true) returns it; until then it falls back to
    // the shown canvas.
    filter->reduced = &reduced;
    EXPECT_EQ(r->getRenderSurface(true), &reduced);

    r->setSurfacePixelFilters(Py_None);
    EXPECT_FALSE(r->isReady());
    EXPECT_EQ(filter->source, r->canvas) << "the canvas is handed to the filters";
    // With modified cleared, the one refresh counted below can only come from the filter's refresh
    // flag.
    r->modified = false;
    owner.refreshes = 0;
    filter->refresh = true;
    r->update_logic(16.0f);
    EXPECT_EQ(owner.refreshes, 1) << "a new filtered result refreshes the panel";

    r->removeSurfacePixelFilters();
    EXPECT_TRUE(r->isReady());
    // Without filters there is nothing to wait for, so this has to return at once; no other thread
    // would end the wait.
    r->waitReady();

    FakePlayerCanvas player;
    sizeCanvas(player, 4, 4);
    r->replaceCanvasBuffer(&player);
    render(*r);
    EXPECT_EQ(r->getRenderSurface(true), &player) << "a player canvas is returned unchanged";
    // The player canvas is on the stack and dies before the owner and its representation. Both
    // pointers to it must be cleared here, or their destructors would work on a canvas that is
    // gone and was not made with new.
    r->element->set_canvas(nullptr);
    r->canvas = nullptr;  // the test's canvas
}

// ---------------------------------------------------------------- caption

TEST(Ky3PureWORCaption, ConstructionTakesAFontASlotAndTransparency)
{
    Ky3PurePythonLock hold;
    ensureCanvasClasses();
    // The renderer is declared outside the block so that it outlives the caption and can record
    // the slot being given back. Comparing the whole list also catches a slot given back twice.
    FakeTextRenderer renderer;
    {
        Ky3PureWORCaption caption;
        EXPECT_EQ(caption.type, ky3_RepresentationCaption);
        EXPECT_EQ(text(caption.getTypeDescString()), "CAPTION");
        ASSERT_NE(caption.fontObject, nullptr);
        EXPECT_NE(FontClass::thisClass->native(caption.fontObject), nullptr);
        EXPECT_EQ(caption.imageFontObject, nullptr);
        EXPECT_EQ(caption.alignment, ky3_TextAlignNatural);
        EXPECT_TRUE(caption.antialiasing);
        EXPECT_EQ(caption.textClient, renderer.lastClient);
        EXPECT_TRUE(caption.getSurfaceTransparency());
        EXPECT_TRUE(caption.isReady()) << "no text, nothing to wait for";
        EXPECT_EQ(caption.getWidth(), 0.0f);
    }
    EXPECT_EQ(renderer.deleted, std::vector<int>{renderer.lastClient}) << "the slot is given back";
}

TEST(Ky3PureWORCaption, TextCanvasesAreRequestedOnceAndTakenOverOnArrival)
{
    Ky3PurePythonLock hold;
    ensureCanvasClasses();
    FakeTextRenderer renderer;
    CountingObject owner;
    auto* caption = new Ky3PureWORCaption();
    owner.attachRepresentation(caption);
    auto* font = FontClass::thisClass->native(caption->fontObject);
    // The width counts per character, so "abc" measures 3 * 7 = 21, while the height is that of
    // the font, 12.
    font->width = 7.0f;
    font->height = 12.0f;

    caption->setText(PexaUniString("abc"));
    caption->setText(PexaUniString("abc"));
    // setText alone makes the caption not ready; the request itself is found after the next
    // update_logic.
    EXPECT_FALSE(caption->isReady());
    caption->update_logic(16.0f);
    ASSERT_EQ(renderer.requestCount(), 1u) << "the same text twice requests one canvas";
    // A reference into the renderer's list, so it is read only here, before further requests are
    // added.
    const auto& request = renderer.requests[0];
    EXPECT_EQ(request.text, "abc");
    EXPECT_EQ(request.font, caption->fontObject);
    EXPECT_FALSE(request.imageFont);
    EXPECT_TRUE(request.antialias);
    EXPECT_EQ(request.alignment, ky3_TextAlignNatural);
    EXPECT_EQ(owner.getWidth(), 21.0f) << "measured by the font before the canvas arrives";
    EXPECT_EQ(owner.getHeight(), 12.0f);

    // The size 30 x 14 differs from the measured 21 x 12, so the later checks can tell which one
    // is reported. Joining first makes the arrival certain before the next pass, which then takes
    // the canvas over on this thread.
    std::thread textThread([&] { renderer.complete(caption->textClient, 30, 14); });
    textThread.join();
    owner.refreshes = 0;
    caption->update_logic(16.0f);
    EXPECT_TRUE(caption->isReady());
    EXPECT_FALSE(caption->textPending);
    EXPECT_EQ(renderer.unlocks, 1);
    ASSERT_NE(caption->canvas, nullptr);
    EXPECT_EQ(caption->canvas->flags, 6u) << "taken over as the caption's own canvas";
    EXPECT_EQ(owner.getWidth(), 30.0f) << "the canvas size once it arrived";
    EXPECT_EQ(owner.getHeight(), 14.0f);
    // A second pass shows that the arrival is passed on once over both passes and that no new
    // request follows.
    caption->update_logic(16.0f);
    EXPECT_EQ(owner.refreshes, 1);
    EXPECT_EQ(renderer.requestCount(), 1u);

    caption->setText(PexaUniString(""));
    caption->update_logic(16.0f);
    EXPECT_EQ(renderer.requestCount(), 2u) << "an empty text is rendered too";
}

TEST(Ky3PureWORCaption, SizesWithoutCanvasComeFromTheFontInUse)
{
    Ky3PurePythonLock hold;
    ensureCanvasClasses();
    FakeTextRenderer renderer;
    Ky3PureWORCaption caption;
    FontClass::thisClass->native(caption.fontObject)->width = 5.0f;
    EXPECT_EQ(caption.getWidth(), 0.0f) << "empty text";
    caption.setText(PexaUniString("ab"));
    EXPECT_EQ(caption.getWidth(), 10.0f);

    FakeFontImage* bitmap = nullptr;
    PyObject* bitmapObject = newInstance(bitmap);
    bitmap->width = 9.0f;
    bitmap->height = 3.0f;
    const Py_ssize_t references = Py_REFCNT(bitmapObject);
    // A bitmap font is held by reference, unlike an ordinary font, and from now on it does the
    // measuring: 2 * 9 = 18.
    caption.setFont(bitmapObject);
    EXPECT_EQ(caption.imageFontObject, bitmapObject);
    EXPECT_EQ(Py_REFCNT(bitmapObject), references + 1);
    EXPECT_EQ(caption.getWidth(), 18.0f) << "a bitmap font is used instead";
    EXPECT_EQ(caption.getHeight(), 3.0f);
    caption.update_logic(16.0f);
    // Text and font both changed before this pass, yet one request goes out, carrying the latest
    // font.
    ASSERT_EQ(renderer.requestCount(), 1u);
    EXPECT_EQ(renderer.requests[0].font, bitmapObject);
    EXPECT_TRUE(renderer.requests[0].imageFont);

    FakeFont* given = nullptr;
    PyObject* givenObject = newInstance(given);
    given->face = "Mono";
    given->width = 2.0f;
    caption.setFont(givenObject);
    EXPECT_EQ(caption.imageFontObject, nullptr);
    EXPECT_EQ(Py_REFCNT(bitmapObject), references) << "the bitmap font is let go of";
    // The face and the width were copied into the caption's own font object, so the size is now 2
    // * 2 = 4 and the given font may be released.
    auto* own = FontClass::thisClass->native(caption.fontObject);
    EXPECT_NE(own, given) << "a font is copied, not held";
    EXPECT_EQ(own->face, "Mono");
    EXPECT_EQ(caption.getWidth(), 4.0f);
    caption.update_logic(16.0f);
    // The first request was never completed, and the font change still sends a new one.
    EXPECT_EQ(renderer.requestCount(), 2u);
    Py_DECREF(givenObject);
    Py_DECREF(bitmapObject);
}

TEST(Ky3PureWORCaption, TextAttributesReadAndWrite)
{
    Ky3PurePythonLock hold;
    ensureCanvasClasses();
    FakeTextRenderer renderer;
    Ky3PureWORCaption caption;
    FontClass::thisClass->native(caption.fontObject)->face = "Serif";

    // Each entry gives the state expected after it has been applied.
    struct Case {
        const char* attributes;
        int alignment;
        bool antialiasing;
    };
    // The caption is not reset between entries, so each starts from the state the one before left,
    // and the order matters. In the fifth, 5 counts as true, while the unknown key and the key
    // that is not a string are skipped, so alignment stays 0. 'yes' then switches antialiasing off
    // rather than leaving it alone. In the last one True is accepted because a Python bool is an
    // int.
    const Case cases[] = {
        {"{'ALIGNMENT': 'JUSTIFIED'}", 4, true},
        {"{'ALIGNMENT': 'MIDDLE'}", 4, true},  // unknown keyword: unchanged
        {"{'ALIGNMENT': 2}", 4, true},         // not a string: unchanged
        {"{'ALIGNMENT': 'LEFT', 'ANTIALIASING': 0}", 0, false},
        {"{'ANTIALIASING': 5, 'OTHER': 1, 3: 'RIGHT'}", 0, true},
        {"{'ANTIALIASING': 'yes'}", 0, false},  // not an integer
        {"['ALIGNMENT', 'RIGHT']", 0, false},   // not a dictionary: nothing
        {"{'ALIGNMENT': 'CENTER', 'ANTIALIASING': True}", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        PyObject* attributes = evaluate(c.attributes);
        ASSERT_NE(attributes, nullptr);
        caption.setTextAttributes(attributes);
        Py_DECREF(attributes);
        // Wrong types must leave no Python exception set, or it would turn up in some later,
        // unrelated call.
        EXPECT_EQ(PyErr_Occurred(), nullptr);
        EXPECT_EQ(caption.alignment, c.alignment);
        EXPECT_EQ(caption.antialiasing, c.antialiasing);
    }

    PyObject* read = caption.getTextAttributes();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(keyword(read, "ALIGNMENT"), "CENTER");
    EXPECT_EQ(PyLong_AsLong(PyDict_GetItemString(read, "ANTIALIASING")), 1);
    // Borrowed from the dictionary, so font and copy are valid only until read is released below.
    PyObject* font = PyDict_GetItemString(read, "FONT");
    auto* copy = FontClass::thisClass->native(font);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(font, caption.fontObject) << "a new font object";
    EXPECT_EQ(copy->face, "Serif");
    Py_DECREF(read);

    // A value outside the known alignments is written directly, because setTextAttributes ignores
    // unknown keywords. Reading it falls back to NATURAL.
    caption.alignment = static_cast<ky3_TextAlignement>(7);
    read = caption.getTextAttributes();
    EXPECT_EQ(keyword(read, "ALIGNMENT"), "NATURAL");
    Py_DECREF(read);

    FakeFontImage* bitmap = nullptr;
    PyObject* bitmapObject = newInstance(bitmap);
    PyObject* set = PyDict_New();
    // The dictionary takes its own reference, so releasing it afterwards leaves the bitmap font
    // alive with the test and the caption.
    PyDict_SetItemString(set, "FONT", bitmapObject);
    caption.setTextAttributes(set);
    Py_DECREF(set);
    read = caption.getTextAttributes();
    EXPECT_EQ(PyDict_GetItemString(read, "FONT"), bitmapObject) << "the held bitmap font itself";
    Py_DECREF(read);
    Py_DECREF(bitmapObject);
}

TEST(Ky3PureWORCaption, WaitReadyWaitsForTheTextThread)
{
    Ky3PurePythonLock hold;
    ensureCanvasClasses();
    FakeTextRenderer renderer;
    Ky3PureWORCaption caption;
    caption.setText(PexaUniString("hello"));
    std::thread textThread([&] {
        // The answer may only come after the request. No update_logic runs in this test, so
        // waitReady has to send the request itself; otherwise both threads would wait for each
        // other forever.
        while (renderer.requestCount() == 0)
            std::this_thread::yield();
        renderer.complete(caption.textClient, 40, 10);
    });
    caption.waitReady();
    textThread.join();
    EXPECT_TRUE(caption.isReady());
    EXPECT_EQ(caption.getWidth(), 40.0f);
}

TEST(Ky3PureWORCaption, WithNothingToRenderWithItIsReadyAtOnce)
{
    Ky3PurePythonLock hold;
    ensureCanvasClasses();
    {
        // No font object could be made.
        FakeTextRenderer renderer;
        // The flag is static and applies to every font made while it is set, so it is cleared
        // right after the constructor, before the next caption is built.
        FontClass::failing = true;
        Ky3PureWORCaption caption;
        FontClass::failing = false;
        EXPECT_EQ(caption.fontObject, nullptr);
        caption.setText(PexaUniString("x"));
        // Without a font no request goes out, so nothing would ever end the wait. The caption must
        // count as ready despite its text, or waitReady would hang.
        EXPECT_TRUE(caption.isReady());
        caption.waitReady();
        EXPECT_EQ(renderer.requestCount(), 0u);
        EXPECT_EQ(caption.getWidth(), 0.0f);
        PyObject* read = caption.getTextAttributes();
        // The key is still present, with None as its value, so a script can look it up without a
        // missing key.
        EXPECT_EQ(PyDict_GetItemString(read, "FONT"), Py_None);
        Py_DECREF(read);
    }
    {
        // No text renderer installed.
        Ky3PureWORCaption caption;
        // The renderer of the block above is already gone; -1 stands for having no slot.
        EXPECT_EQ(caption.textClient, -1);
        caption.setText(PexaUniString("x"));
        caption.waitReady();
        EXPECT_TRUE(caption.isReady());
    }
}

// ---------------------------------------------------------------- camera

TEST(Ky3PureWORCamera, ACameraAndItsPanelKnowEachOtherUntilEitherGoes)
{
    std::unique_ptr<Ky3PlayerPanel> panel(newPanel());
    Ky3PureWorldObject object;
    // Not attached to the object, so the test owns this camera and can delete it halfway through.
    auto* first = new Ky3PureWORCamera(panel.get(), &object);
    EXPECT_EQ(panel->camera, first);
    EXPECT_EQ(first->panel, panel.get());
    EXPECT_EQ(text(first->getTypeDescString()), "CAMERA");
    EXPECT_EQ(first->getElement(), nullptr);
    EXPECT_EQ(first->getWidth(), 0.0f);

    Ky3PureWORCamera second(panel.get(), &object);
    EXPECT_EQ(panel->camera, &second);
    EXPECT_EQ(first->panel, nullptr) << "the previous camera loses its panel";
    // The first camera's panel is already null, so its destructor must not clear the panel's link,
    // which now belongs to the second one.
    delete first;
    EXPECT_EQ(panel->camera, &second) << "a camera without panel leaves the panel alone";

    // Rendering clears the need for a refresh, so the check after the camera's call shows that the
    // call raised it.
    panel->render(false);
    EXPECT_FALSE(panel->needsRefresh());
    second.informFromWOBJ_PanelRefresh();
    EXPECT_TRUE(panel->needsRefresh());

    // Here the panel dies before its camera. Had the camera kept the pointer, the refresh call
    // below would use a destroyed panel.
    panel.reset();
    EXPECT_EQ(second.panel, nullptr) << "a destroyed panel clears its camera's panel";
    second.informFromWOBJ_PanelRefresh();  // nothing to refresh
    {
        std::unique_ptr<Ky3PlayerPanel> other(newPanel());
        {
            // The opposite order: the camera dies first while the panel lives on.
            Ky3PureWORCamera third(other.get(), &object);
        }
        EXPECT_EQ(other->camera, nullptr) << "a destroyed camera clears its panel's camera";
    }
}

TEST(Ky3PureWORCamera, TheViewportTakesTheLocalTransformInsideTheWorldObject)
{
    PexaWorld world;
    auto* object = new Ky3PureWorldObject();
    world.container_link_element(object);
    // Different numbers are used so that mixed-up axes or a position taken for an angle or scale
    // would show: index 1 is y and index 2 is z.
    object->localPosition[0] = 1.0f;
    object->localPosition[1] = 2.0f;
    object->localPosition[2] = 3.0f;
    object->localAngle[1] = 0.5f;
    object->localScale[2] = 2.0f;
    Ky3PureWORCamera camera(nullptr, object);
    PexaViewPort viewport;
    // The viewport starts directly in the world, so linking it for the render has to move it from
    // there to below the object.
    world.container_link_element(&viewport);
    camera.linkViewPortForRender(&viewport);
    EXPECT_EQ(viewport.parent, object);
    EXPECT_EQ(viewport.world, &world);
    EXPECT_EQ(viewport.PexaWorldPosition::x, 1.0f);
    EXPECT_EQ(viewport.PexaWorldPosition::z, 3.0f);
    EXPECT_EQ(viewport.PexaWorldAngle::y, 0.5f);
    EXPECT_EQ(viewport.scale.z, 2.0f);
    world.container_link_element(&viewport);  // as the view does after the render
    EXPECT_EQ(viewport.parent, nullptr);
    // Takes the stack viewport out of the world, so the last check starts with a viewport that has
    // no parent.
    viewport.unlink();

    Ky3PureWORCamera detached(nullptr, nullptr);
    detached.linkViewPortForRender(&viewport);
    EXPECT_EQ(viewport.parent, nullptr) << "without a world object nothing happens";
}
