// World objects: ownership of representations and transformers, mirroring
// with its messages and chain walk, the surface operations redirected under
// the mirror flags, sizes, the render steps and the keyframe tracks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../engine/scene/RecordingRenderer.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureTimeLine.h"
#include "Ky3PureWORAbstractMedia.h"
#include "Ky3PureWorldObject.h"
#include "Ky3PureWorldObjectTransformer.h"
#include "PexaCanvasElement.h"
#include "PexaViewPort.h"
#include "WorldObjectTestSupport.h"

using namespace wotest;

namespace {

// A representation that draws (or not) a canvas element which records the
// flags and meta owner it is drawn with; it counts the live instances.
class ProbeElement : public PexaCanvasElement {
public:
    // Copies the flags and the meta owner before the base class draws, so the two vectors hold
    // what the world object had set for the length of the draw. Reading the element afterwards
    // shows the restored values instead.
    void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                         PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass) override
    {
        drawnFlags.push_back(flags);
        drawnOwners.push_back(meta_owner);
        PexaCanvasElement::render_geometry(renderer, model, camera, projection, lights, pass);
    }
    std::vector<uint32_t> drawnFlags;
    std::vector<PexaElement*> drawnOwners;
};

class ProbeRepresentation : public Ky3PureWorldObjectRepresentation {
public:
    // With withElement false, getElement answers null, which gives the tests a representation that
    // has nothing to draw but still takes colours and render notices.
    explicit ProbeRepresentation(bool withElement = true) : Ky3PureWorldObjectRepresentation(ky3_RepresentationCanvas)
    {
        ++live;
        if (withElement) {
            probe = new ProbeElement();
            // The element gets the address of the canvas member. The destructor body deletes the
            // element before the members are destroyed, so the canvas outlasts it.
            probe->set_canvas(&canvas);
        }
        sizeCanvas(canvas, 8, 8);
    }
    ~ProbeRepresentation() override
    {
        --live;
        delete probe;
    }
    PexaElement* getElement() override { return probe; }
    float getWidth() override { return 11.0f; }
    void willRender(PexaRenderHTransform&, PexaMatrix_4x4&, PexaMatrix_4x4&) override { ++willRenders; }
    // The component count is ignored and four floats are copied, so a caller has to pass an array
    // of at least four.
    void setSurfaceColorModulate(int, const float* c) override { std::copy(c, c + 4, colour); }
    int getSurfaceColorModulate(float* c) override
    {
        std::copy(colour, colour + 4, c);
        return 4;
    }
    // Goes through the separate setter with zero alpha factors. Code that puts a saved blend back
    // through this two-factor call would therefore lose the alpha factors, which the tinted mirror
    // test relies on to notice an incomplete restore.
    void setSurfaceBlendFunc(pxt_BlendFunc s, pxt_BlendFunc d) override { setSurfaceBlendFuncSeparate(s, d, pxt_Zero, pxt_Zero); }
    void setSurfaceBlendFuncSeparate(pxt_BlendFunc s, pxt_BlendFunc d, pxt_BlendFunc sa, pxt_BlendFunc da) override
    {
        blend[0] = s;
        blend[1] = d;
        blend[2] = sa;
        blend[3] = da;
        // The element receives the source and destination factors; the alpha factors stay in the
        // blend array of the representation.
        if (probe != nullptr) {
            probe->blend_src = s;
            probe->blend_dst = d;
        }
    }
    pxt_BlendFunc getSurfaceBlendFuncSrc() override { return blend[0]; }
    pxt_BlendFunc getSurfaceBlendFuncDest() override { return blend[1]; }
    pxt_BlendFunc getSurfaceBlendFuncSrcAlpha() override { return blend[2]; }
    pxt_BlendFunc getSurfaceBlendFuncDestAlpha() override { return blend[3]; }
    void informFromWOBJ_PanelRefresh() override { ++refreshes; }

    // Constructions minus destructions over the whole test program. The tests compare it with
    // absolute numbers, so each of them has to end with it back at 0.
    static int live;
    PexaCanvas canvas;
    ProbeElement* probe = nullptr;
    float colour[4] = {1, 1, 1, 1};
    // The same four factors a world object answers when it has no representation: one, zero, zero,
    // zero.
    pxt_BlendFunc blend[4] = {pxt_One, pxt_Zero, pxt_Zero, pxt_Zero};
    int willRenders = 0;
    int refreshes = 0;
};
int ProbeRepresentation::live = 0;

// Takes the place of a real transformer: it counts its live instances and remembers the
// representations it was asked about, while the base class still supplies the element.
class CountingTransformer : public Ky3PureWorldObjectTransformer {
public:
    CountingTransformer() { ++live; }
    ~CountingTransformer() override { --live; }
    PexaElement* getElement(Ky3PureWorldObjectRepresentation* r) override
    {
        asked.push_back(r);
        return Ky3PureWorldObjectTransformer::getElement(r);
    }
    // 7, 8 and 9 differ from each other and from the 40 x 20 image, so a size in a test tells who
    // answered it.
    float getWidth() override { return 7.0f; }
    float getHeight() override { return 8.0f; }
    float getDepth() override { return 9.0f; }
    static int live;
    std::vector<Ky3PureWorldObjectRepresentation*> asked;
};
int CountingTransformer::live = 0;

// An image for a test has three parts: a canvas, a fake media pointing at it and a representation
// made from the media. The fixture owns the first two, the world object that the representation is
// attached to owns the third.
class WorldObjectTest : public ::testing::Test {
protected:
    // A representation of a loaded image of w x h pixels.
    Ky3PureWORAbstractMedia* imageRepresentation(long w = 40, long h = 20)
    {
        // The references from emplace_back are used before the vectors can grow again. The canvas
        // and the media themselves are on the heap, so the plain pointers to them stay valid when
        // a later call enlarges the vectors.
        auto& canvas = canvases.emplace_back(std::make_unique<PexaCanvas>());
        sizeCanvas(*canvas, w, h);
        auto& media = medias.emplace_back(std::make_unique<FakeMedia>(ky3_MediaImage));
        media->image = canvas.get();
        // Returned unowned: the caller has to attach it to a world object, which then deletes it.
        return new Ky3PureWORAbstractMedia(media.get(), PexaUniString("m"), PexaUniString("s"));
    }

    // Each call starts from new transforms, so a difference between two draws comes from the
    // object or its representation and not from a matrix left by the first.
    static void draw(Ky3PureWorldObject& object, RecordingRenderer& renderer)
    {
        PexaRenderHTransform h;
        PexaMatrix_4x4 camera;
        PexaMatrix_4x4 projection;
        object.render(&renderer, h, camera, projection, nullptr, nullptr, 0);
    }

    // Starts at -1 in all four places, so a component the representation does not write shows up
    // in the comparison.
    static std::vector<float> modulate(Ky3PureWorldObjectRepresentation* r)
    {
        float c[4] = {-1, -1, -1, -1};
        r->getSurfaceColorModulate(c);
        return {c[0], c[1], c[2], c[3]};
    }

    // Outlive the world objects of a test.
    std::vector<std::unique_ptr<PexaCanvas>> canvases;
    // Members are destroyed in reverse order, the medias before the canvases, so a media does not
    // outlive the image it points at.
    std::vector<std::unique_ptr<FakeMedia>> medias;
};

}  // namespace

TEST_F(WorldObjectTest, RepresentationsAndTransformersAreOwnedAndReplaced)
{
    {
        // The inner scope ends the object's life before the last two checks, which count what its
        // destructor deleted.
        Ky3PureWorldObject object;
        auto* first = new ProbeRepresentation();
        object.attachRepresentation(first);
        EXPECT_EQ(first->owner, &object);
        // Attaching has to compare the pointers first: deleting the old representation before
        // storing the new one would leave the object with a freed pointer here.
        object.attachRepresentation(first);  // the same one: nothing happens
        EXPECT_EQ(ProbeRepresentation::live, 1);
        // The new probe is built before the call, so the count goes from 1 to 2 and back to 1 when
        // the old one is deleted.
        object.attachRepresentation(new ProbeRepresentation());
        EXPECT_EQ(ProbeRepresentation::live, 1) << "the old representation is deleted";
        object.detachRepresentation();
        EXPECT_EQ(object.representation, nullptr);
        EXPECT_EQ(ProbeRepresentation::live, 0);

        auto* kept = new ProbeRepresentation();
        object.attachRepresentation(kept);
        auto* first_t = new CountingTransformer();
        object.attachTransformer(first_t);
        EXPECT_EQ(first_t->owner, &object);
        object.attachTransformer(new CountingTransformer());
        EXPECT_EQ(CountingTransformer::live, 1);
        EXPECT_EQ(object.representation, kept) << "transformers leave the representation alone";
        object.detachTransformer();
        EXPECT_EQ(CountingTransformer::live, 0);
        // Left attached together with the kept representation, so that the end of the scope tests
        // both deletions.
        object.attachTransformer(new CountingTransformer());
    }
    EXPECT_EQ(ProbeRepresentation::live, 0) << "the world object deletes its representation";
    EXPECT_EQ(CountingTransformer::live, 0) << "and its transformer";
}

TEST_F(WorldObjectTest, MirroringItselfLeavesNoRepresentationAndNoSource)
{
    Ky3PureWorldObject object;
    object.attachRepresentation(new ProbeRepresentation());
    // Switching to mirroring deletes the object's own representation. The object itself is then
    // refused as a source, as that would be a loop of one link, so it ends with neither.
    object.setMirroringMode(&object);
    EXPECT_EQ(object.representation, nullptr);
    EXPECT_EQ(object.mirrorSource, nullptr);
    EXPECT_EQ(object.dynamicRepresentation(), nullptr);
    EXPECT_EQ(ProbeRepresentation::live, 0);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(object.getTypeDescString()), "null");
}

TEST_F(WorldObjectTest, AMirrorChainFollowsItsEndAndTheDeletionOfASource)
{
    Ky3PureWorldObject a;
    Ky3PureWorldObject b;
    // On the heap, unlike the other two, so that the end of the chain can be destroyed while its
    // mirrors live on.
    auto c = std::make_unique<Ky3PureWorldObject>();
    auto* image = imageRepresentation();
    c->attachRepresentation(image);
    // The links are set from the far end here, but the order is no condition: the chain is walked
    // when the representation is asked for, as the later attachment to B shows.
    b.setMirroringMode(c.get());
    a.setMirroringMode(&b);
    EXPECT_EQ(a.dynamicRepresentation(), image) << "A mirrors B mirrors C: A shows C's representation";
    EXPECT_EQ(Ky3PlayerTools::convertUniString(a.getTypeDescString()), "MIRROR");
    EXPECT_EQ(Ky3PlayerTools::convertUniString(c->getTypeDescString()), "MEDIA_IMAGE");
    EXPECT_FLOAT_EQ(a.getWidth(), 40.0f);
    RecordingRenderer drawn;
    draw(a, drawn);
    EXPECT_EQ(drawn.named("draw_surface").size(), 1u);

    c.reset();  // message 101: B stops mirroring, A still mirrors B
    EXPECT_EQ(b.mirrorSource, nullptr);
    EXPECT_EQ(a.mirrorSource, &b);
    // The walk still goes from A to B, but B now has neither a source nor a representation, so A
    // has nothing to draw and its width falls from 40 to 0.
    EXPECT_EQ(a.dynamicRepresentation(), nullptr);
    RecordingRenderer nothing;
    draw(a, nothing);
    EXPECT_TRUE(nothing.named("draw_surface").empty());
    EXPECT_FLOAT_EQ(a.getWidth(), 0.0f);

    // A is not touched: it finds the new image on its next walk. The size of 16 x 16 sets the
    // image apart from the deleted one of 40 x 20, and the recorded rectangle repeats it.
    auto* later = imageRepresentation(16, 16);
    b.attachRepresentation(later);
    EXPECT_EQ(a.dynamicRepresentation(), later);
    RecordingRenderer again;
    draw(a, again);
    EXPECT_EQ(again.named("draw_surface"), std::vector<std::string>{"draw_surface(0,0,0,16,16)"});
}

TEST_F(WorldObjectTest, MirrorLoopsEndTheWalkWithNoRepresentation)
{
    // A shows B, B shows C, C shows B, D shows A: a loop the requester is not on.
    Ky3PureWorldObject a, b, c, d;
    a.setMirroringMode(&b);
    b.setMirroringMode(&c);
    c.setMirroringMode(&b);
    d.setMirroringMode(&a);
    // The walk runs D, A, B, C and comes to B again. A check that looks just for the requester
    // would never stop, because D is not part of the loop.
    EXPECT_EQ(d.dynamicRepresentation(), nullptr);
    EXPECT_EQ(a.dynamicRepresentation(), nullptr);
    // Starts at B in the name of D. D does not turn up between B and C, so meeting the requester
    // again cannot be what ends this walk.
    EXPECT_EQ(b.mirrorFindDynamicRepresentation(&d), nullptr);
    RecordingRenderer drawn;
    draw(d, drawn);
    EXPECT_TRUE(drawn.named("draw_surface").empty());
    d.panelRefresh();  // travels round the loop once and stops
    // An object that finds no representation counts as ready, so a loop does not keep anyone
    // waiting for it.
    EXPECT_TRUE(d.isReady());
}

TEST_F(WorldObjectTest, SurfaceCallsWithoutRepresentationAnswerTheDefaults)
{
    Ky3PureWorldObject object;
    float colour[4] = {5, 5, 5, 5};
    // The result is the number of components written. With 0 the array keeps its fives, so a
    // caller has to look at the result before using the colour.
    EXPECT_EQ(object.getSurfaceColorModulate(colour), 0);
    EXPECT_EQ(colour[0], 5.0f) << "left unchanged";
    EXPECT_EQ(object.getSurfaceColorAdditive(colour), 0);
    // Not transparent agrees with the factors below: source times one plus destination times zero
    // simply replaces what was there.
    EXPECT_FALSE(object.getSurfaceTransparency());
    EXPECT_EQ(object.getSurfaceBlendFuncSrc(), pxt_One);
    EXPECT_EQ(object.getSurfaceBlendFuncDest(), pxt_Zero);
    EXPECT_EQ(object.getSurfaceBlendFuncSrcAlpha(), pxt_Zero);
    EXPECT_EQ(object.getSurfaceBlendFuncDestAlpha(), pxt_Zero);
    EXPECT_EQ(object.getSurfaceBlendEquation(), pxbleq_Add);
    // With no representation to pass them to, the setters must return without doing anything;
    // reaching the next line is the check.
    object.setSurfaceTransparency(true);
    object.setSurfaceColorModulate(4, colour);
    EXPECT_TRUE(object.isReady());
    EXPECT_EQ(object.getWidth() + object.getHeight() + object.getDepth(), 0.0f);
}

TEST_F(WorldObjectTest, MirrorFlagsRedirectSurfaceCallsToTheMirrorFields)
{
    Ky3PureWorldObject source;
    auto* image = imageRepresentation();
    source.attachRepresentation(image);
    Ky3PureWorldObject mirror;
    mirror.setMirroringMode(&source);

    // Without flags every call reaches the source's representation.
    const float green[4] = {0, 1, 0, 1};
    // The mirror has no flags yet, so this changes the shared image, and the source is drawn green
    // as well.
    mirror.setSurfaceColorModulate(4, green);
    EXPECT_EQ(modulate(image), (std::vector<float>{0, 1, 0, 1}));
    mirror.setSurfaceTransparency(true);
    EXPECT_TRUE(source.getSurfaceTransparency());
    // Put back so that the later check of the source proves the redirection and does not just see
    // the value set here.
    source.setSurfaceTransparency(false);

    // From here the modulate colour and the blending of the mirror are kept in its own fields. The
    // image stays green while the mirror answers red.
    mirror.mirrorFlags = ky3mirrorf_DisconnectColorModulate | ky3mirrorf_DisconnectBlending;
    const float red[4] = {1, 0, 0, 1};
    mirror.setSurfaceColorModulate(4, red);
    float got[4] = {};
    EXPECT_EQ(mirror.getSurfaceColorModulate(got), 4);
    EXPECT_EQ(std::vector<float>(got, got + 4), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(modulate(image), (std::vector<float>{0, 1, 0, 1})) << "the source keeps its colour";

    mirror.setSurfaceTransparency(true);
    EXPECT_TRUE(mirror.getSurfaceTransparency());
    EXPECT_FALSE(source.getSurfaceTransparency());
    // Turning transparency off shows in the mirror's factors, which go to one and zero, the same
    // pair that an opaque object answers.
    mirror.setSurfaceTransparency(false);
    EXPECT_EQ(mirror.mirrorBlendSrc, pxt_One);
    EXPECT_EQ(mirror.mirrorBlendDest, pxt_Zero);
    EXPECT_FALSE(mirror.getSurfaceTransparency());

    // Sets the alpha factors to one first; otherwise the two-factor call that follows could clear
    // them without the check noticing.
    mirror.setSurfaceBlendFuncSeparate(pxt_Dst_Color, pxt_Src_Color, pxt_One, pxt_One);
    mirror.setSurfaceBlendFunc(pxt_Src_Alpha, pxt_One);
    EXPECT_EQ(mirror.getSurfaceBlendFuncSrc(), pxt_Src_Alpha);
    EXPECT_EQ(mirror.getSurfaceBlendFuncDest(), pxt_One);
    EXPECT_EQ(mirror.getSurfaceBlendFuncSrcAlpha(), pxt_One) << "the alpha factors are untouched";
    // The equation follows the blending flag too: the mirror gets the maximum while the source
    // goes on adding.
    mirror.setSurfaceBlendEquation(pxbleq_Max);
    EXPECT_EQ(mirror.getSurfaceBlendEquation(), pxbleq_Max);
    EXPECT_EQ(source.getSurfaceBlendEquation(), pxbleq_Add);
    // Differs from setSurfaceBlendFunc, which kept the alpha factors above: through this setter
    // the source alpha factor drops from one to zero.
    mirror.setMirrorSurfaceBlendFunc(pxt_One, pxt_One);
    EXPECT_EQ(mirror.getMirrorSurfaceBlendFuncSrcAlpha(), pxt_Zero) << "the mirror setter clears the alpha factors";

    // The additive colour is never redirected.
    const float blue[3] = {0, 0, 1};
    // Both disconnect flags are still set, and yet the blue arrives at the source's
    // representation.
    mirror.setSurfaceColorAdditive(3, blue);
    float additive[3] = {};
    source.getSurfaceColorAdditive(additive);
    EXPECT_EQ(additive[2], 1.0f);
}

TEST_F(WorldObjectTest, SizesAfterTheTransformerAskItForTheCurrentSource)
{
    Ky3PureWorldObject source;
    auto* image = imageRepresentation(40, 20);
    source.attachRepresentation(image);
    Ky3PureWorldObject mirror;
    mirror.setMirroringMode(&source);
    // Without a transformer these sizes are the plain ones of the mirrored image, 40 by 20 with no
    // depth.
    EXPECT_FLOAT_EQ(mirror.getPostTransformerWidth(), 40.0f);
    EXPECT_FLOAT_EQ(mirror.getPostTransformerHeight(), 20.0f);
    EXPECT_FLOAT_EQ(mirror.getPostTransformerDepth(), 0.0f);
    auto* transformer = new CountingTransformer();
    mirror.attachTransformer(transformer);
    EXPECT_FLOAT_EQ(mirror.getPostTransformerWidth(), 7.0f);
    EXPECT_FLOAT_EQ(mirror.getPostTransformerHeight(), 8.0f);
    EXPECT_FLOAT_EQ(mirror.getPostTransformerDepth(), 9.0f);
    // Each of the three size calls first has the transformer fetch the element of the current
    // source and then reads the size. A transformer that works out its size in getElement would
    // otherwise answer an outdated one.
    EXPECT_EQ(transformer->asked, (std::vector<Ky3PureWorldObjectRepresentation*>{image, image, image}));
    // The plain width passes the transformer by and remains that of the image.
    EXPECT_FLOAT_EQ(mirror.getWidth(), 40.0f);
}

TEST_F(WorldObjectTest, RenderPlacesTheElementLocallyAndPutsItsStateBack)
{
    Ky3PureWorldObject object;
    auto* probe = new ProbeRepresentation();
    object.attachRepresentation(probe);
    // The element has a flag of its own, so the test can tell a merge with the local flags from a
    // replacement.
    probe->probe->flags = pxelemf_PixelAlign;
    // Sets a different component of position, angle and scale each, so mixed-up axes would be
    // noticed.
    object.localPosition[0] = 3.0f;
    object.localAngle[2] = 0.5f;
    object.localScale[1] = 2.0f;
    object.localFlags = pxelemf_DisablePicking;

    RecordingRenderer drawn;
    draw(object, drawn);
    EXPECT_EQ(probe->willRenders, 1);
    ASSERT_EQ(probe->probe->drawnFlags.size(), 1u);
    EXPECT_EQ(probe->probe->drawnFlags[0], uint32_t(pxelemf_PixelAlign | pxelemf_DisablePicking));
    EXPECT_EQ(probe->probe->drawnOwners[0], &object);
    EXPECT_EQ(probe->probe->flags, uint32_t(pxelemf_PixelAlign)) << "flags are put back";
    // Several mirrors can draw the same element. An owner left on it would name the wrong world
    // object in the next draw.
    EXPECT_EQ(probe->probe->meta_owner, nullptr);
    EXPECT_EQ(object.element, nullptr);
    EXPECT_EQ(probe->probe->parent, nullptr) << "the element is drawn as a sub-element only while drawn";
    // Unlike the flags, the owner and the parent, the local placement is still on the element
    // after the draw.
    EXPECT_FLOAT_EQ(probe->probe->PexaWorldPosition::x, 3.0f);
    EXPECT_FLOAT_EQ(probe->probe->PexaWorldAngle::z, 0.5f);
    EXPECT_FLOAT_EQ(probe->probe->scale.y, 2.0f);
}

TEST_F(WorldObjectTest, APickOnTheDrawnElementReportsTheWorldObject)
{
    Ky3PureWorldObject object;
    object.attachRepresentation(imageRepresentation());
    RecordingRenderer picking;
    PexaPickRequest request;
    // The request and the prepared hit have to be in the renderer before the draw, as the result
    // is gathered while drawing. It names the world object and not the canvas element that was
    // hit.
    picking.pick = &request;
    picking.hits.push_back(PexaPickHit{1, 0.5f, 0.5f});
    draw(object, picking);
    ASSERT_EQ(request.results.size(), 1u);
    EXPECT_EQ(request.results.front().element, &object);
}

TEST_F(WorldObjectTest, ATintedMirrorDrawsInTheSameFrameAsItsUntintedSource)
{
    Ky3PureWorldObject source;
    auto* image = imageRepresentation();
    source.attachRepresentation(image);
    Ky3PureWorldObject mirror;
    mirror.setMirroringMode(&source);
    mirror.mirrorFlags = ky3mirrorf_DisconnectColorModulate | ky3mirrorf_DisconnectBlending;
    const float red[4] = {1, 0, 0, 1};
    mirror.setMirrorSurfaceColorModulate(4, red);
    mirror.setMirrorSurfaceBlendFunc(pxt_Src_Alpha, pxt_Inv_Src_Alpha);
    // The alpha factors one and zero belong to the image itself. They show whether the draw of the
    // mirror puts back four factors or just two.
    image->setSurfaceBlendFuncSeparate(pxt_One, pxt_One, pxt_One, pxt_Zero);

    RecordingRenderer frame;
    // Source, mirror, source: the third draw is the one that would come out red if the mirror left
    // its tint on the shared representation.
    draw(source, frame);
    draw(mirror, frame);
    draw(source, frame);
    ASSERT_EQ(frame.surface_colors.size(), 3u);
    // Green tells the two colours apart: it is 1 in the white of the source and 0 in the red tint,
    // while red is 1 in both.
    EXPECT_EQ(frame.surface_colors[0].green, 1.0f);
    EXPECT_EQ(frame.surface_colors[1].green, 0.0f) << "the mirror draws tinted";
    EXPECT_EQ(frame.surface_colors[1].red, 1.0f);
    EXPECT_EQ(frame.surface_colors[2].green, 1.0f) << "the source draws untinted again";
    EXPECT_TRUE(frame.has("set_blend_func(6,7)"));
    EXPECT_EQ(modulate(image), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(image->getSurfaceBlendFuncSrcAlpha(), pxt_One) << "all four factors come back";
    EXPECT_EQ(image->getSurfaceBlendFuncDest(), pxt_One);

    // Also when the representation has no element to draw.
    Ky3PureWorldObject bare;
    // With no element the render ends early, after the tint has gone to the representation. That
    // way out has to restore the colour as well, and willRender is still called once.
    auto* probe = new ProbeRepresentation(false);
    bare.attachRepresentation(probe);
    Ky3PureWorldObject tinted;
    tinted.setMirroringMode(&bare);
    tinted.mirrorFlags = ky3mirrorf_DisconnectColorModulate;
    tinted.setMirrorSurfaceColorModulate(4, red);
    RecordingRenderer empty;
    draw(tinted, empty);
    EXPECT_EQ(probe->willRenders, 1);
    EXPECT_EQ(std::vector<float>(probe->colour, probe->colour + 4), (std::vector<float>{1, 1, 1, 1}));
}

TEST_F(WorldObjectTest, RefreshesTravelDownMirrorChains)
{
    Ky3PureWorldObject source;
    auto* probe = new ProbeRepresentation();
    source.attachRepresentation(probe);
    Ky3PureWorldObject first, second;
    first.setMirroringMode(&source);
    second.setMirroringMode(&first);
    // Linking the mirrors may already have told the representation something, so the count starts
    // again just before the refresh under test.
    probe->refreshes = 0;
    source.panelRefresh();
    EXPECT_EQ(probe->refreshes, 3) << "the source and both mirrors told the shared representation";
}

TEST_F(WorldObjectTest, KeyframesRecordAndApplyTheObjectsTracks)
{
    ensureScriptClasses();
    // Taken before the object is made and therefore released after it is destroyed, so the time
    // line is also torn down under the lock.
    Ky3PurePythonLock python;
    Ky3PureWorldObject object;
    object.attachRepresentation(imageRepresentation());
    object.PexaWorldPosition::x = 10.0f;
    // The object keeps radians and the tracks hold degrees: 1.5707964 is recorded as 90 and the
    // 3.1415927 below as 180. Applying converts back.
    object.PexaWorldAngle::x = 1.5707964f;
    object.localAngle[1] = 3.1415927f;
    Ky3PureTimeLine* timeLine = object.getTimeLine();
    ASSERT_NE(timeLine, nullptr);
    EXPECT_EQ(object.getTimeLine(), timeLine) << "made once";

    object.recordKeyframes(0.0, true);
    object.recordKeyframes(1.0, true);  // nothing changed: no new keyframes
    EXPECT_EQ(timeLine->getNKeyframes(PexaUniString("x")), 1);
    EXPECT_EQ(timeLine->getNKeyframes(PexaUniString("visible")), 1);
    EXPECT_EQ(timeLine->getNKeyframes(PexaUniString("timeLoop")), 1) << "the representation's tracks follow";
    // 19 tracks of the world object and 13 of its representation, 32 in all. A track added to
    // either has to be counted here.
    EXPECT_EQ(timeLine->tracks.size(), 19u + 13u);
    double keyTime = 0, value = 0;
    timeLine->getInfoAtPos(PexaUniString("angleX"), 0, keyTime, value);
    EXPECT_NEAR(value, 90.0, 1e-4);
    timeLine->getInfoAtPos(PexaUniString("localAngleY"), 0, keyTime, value);
    EXPECT_NEAR(value, 180.0, 1e-4);

    // Moves the object away from the recorded state, so the values checked below can come from the
    // tracks alone.
    object.PexaWorldPosition::x = -4.0f;
    object.PexaWorldAngle::x = 0.0f;
    // Hidden twice, so a "visible" of 1 has to bring the count to 0 and not just take one off.
    object.hide(true);
    object.hide(true);
    // Lies after the last keyframe, which is at 0, so the tracks hold their last value.
    object.applyKeyframes(2.0);
    EXPECT_FLOAT_EQ(object.PexaWorldPosition::x, 10.0f);
    EXPECT_NEAR(object.PexaWorldAngle::x, 1.5707964f, 1e-6);
    EXPECT_EQ(object.hide_count, 0) << "\"visible\" 1 shows a hidden object";

    timeLine->clearAllTracks();
    // With the other tracks cleared, applying touches the visibility alone: a value of 0 takes the
    // hide count from 0 to 1.
    timeLine->addKeyFrame(PexaUniString("visible"), 0.0, 0.0, false);
    object.applyKeyframes(0.5);
    EXPECT_EQ(object.hide_count, 1);
}
