/*
 * Joins a scene object to the representation it shows, which is its own or the one at the end of a
 * chain of mirrored objects. dynamicRepresentation() works this out afresh on every call, and
 * drawing, sizes, readiness and surface settings go through it, so no pointer to another object's
 * representation is kept. render() lends the shared element this object's local placement, flags
 * and owner for one draw. Changes travel the other way: panelRefresh() tells the mirrors first and
 * then the representation. The keyframe methods copy the object's values to and from a timeline
 * that is created on demand.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PureWorldObject.h"

#include <array>

#include "Ky3PureTimeLine.h"
#include "Ky3PureWorldObjectTransformer.h"
#include "Ky3PyAbstractClass.h"
#include "Ky3PyInit.h"

namespace {

// The script class whose instances hold a world object's timeline (a
// Ky3PureTimeLine).
const char* const timeLineClassName = "Ky3TimeLine";

// Six groups of three values: position, angle and scale, first in the world and then local.
// "visible" is left out because it comes from hide_count and not from a float, so it sits at index
// 18 of the names.
constexpr int valueTrackCount = 18;

// The object's own keyframe tracks in recording order; the last one is
// "visible".
const std::array<PexaUniString, valueTrackCount + 1>& trackNames()
{
    // Built on the first call and shared by all world objects afterwards. The order is a contract
    // with trackValues() and isAngleTrack(), which know a track only by its index; inserting or
    // moving a name means changing all three together.
    static const std::array<PexaUniString, valueTrackCount + 1> names = {
        PexaUniString("x"),           PexaUniString("y"),           PexaUniString("z"),
        PexaUniString("angleX"),      PexaUniString("angleY"),      PexaUniString("angleZ"),
        PexaUniString("scaleX"),      PexaUniString("scaleY"),      PexaUniString("scaleZ"),
        PexaUniString("localX"),      PexaUniString("localY"),      PexaUniString("localZ"),
        PexaUniString("localAngleX"), PexaUniString("localAngleY"), PexaUniString("localAngleZ"),
        PexaUniString("localScaleX"), PexaUniString("localScaleY"), PexaUniString("localScaleZ"),
        PexaUniString("visible"),
    };
    return names;
}

// The values of the tracks before "visible", in the same order.
std::array<float*, valueTrackCount> trackValues(Ky3PureWorldObject& o)
{
    // The qualified names choose between the position and angle bases, which both have x, y and z.
    // The array holds pointers into o, so writing through them changes the object directly, and
    // they must not outlive it.
    return {&o.PexaWorldPosition::x, &o.PexaWorldPosition::y, &o.PexaWorldPosition::z,
            &o.PexaWorldAngle::x,    &o.PexaWorldAngle::y,    &o.PexaWorldAngle::z,
            &o.scale.x,              &o.scale.y,              &o.scale.z,
            &o.localPosition[0],     &o.localPosition[1],     &o.localPosition[2],
            &o.localAngle[0],        &o.localAngle[1],        &o.localAngle[2],
            &o.localScale[0],        &o.localScale[1],        &o.localScale[2]};
}

// Angles are kept in radians and keyed in degrees.
bool isAngleTrack(int track)
{
    // Tracks 3 to 5 are angleX to angleZ and 12 to 14 are localAngleX to localAngleZ. So track 4
    // (angleY) is converted, while 6 (scaleX) and 15 (localScaleX) are not.
    return (track >= 3 && track < 6) || (track >= 12 && track < 15);
}

}  // namespace

Ky3PureWorldObject::~Ky3PureWorldObject()
{
    // Must come first: each mirror answers by calling setMirroringMode(nullptr), which takes it
    // off this object's mirrorListeners while the broadcast is still running. Only after that can
    // the representation go, since the mirrors have been finding it through this object.
    mirrorListeners.broadcast_message(ky3msg_WorldObjectDeleted, static_cast<void*>(this));
    detachRepresentation();
    detachTransformer();
    // Accepts null, the case where no timeline was ever asked for. Otherwise the interpreter lock
    // must be held here, as this may drop the last reference.
    Py_XDECREF(timeLineObject);
    timeLineObject = nullptr;
}

void Ky3PureWorldObject::update_logic(float) {}

// ---------------------------------------------------------------- mirroring

void Ky3PureWorldObject::setMirroringMode(Ky3PureWorldObject* source)
{
    // An object either owns a representation or mirrors, never both, so its own goes even when
    // source is null or this object.
    detachRepresentation();
    // The old source is left before the new one is joined, so the object listens to one source at
    // most and gets one message for each refresh.
    if (mirrorSource != nullptr) {
        mirrorSource->mirrorListeners.removelistener(this);
        mirrorSource = nullptr;
    }
    if (source != nullptr && source != this) {
        mirrorSource = source;
        source->mirrorListeners.addlistener(this);
    }
    panelRefresh();
}

Ky3PureWorldObjectRepresentation* Ky3PureWorldObject::mirrorFindDynamicRepresentation(Ky3PureWorldObject* requester)
{
    // The walk visits every object of the chain in order (ahead); a second
    // pointer going at half its speed (behind) meets it only in a loop that
    // does not pass the requester, which has no end.
    Ky3PureWorldObject* ahead = this;
    // Example with A mirroring B, B mirroring C and C mirroring B, walked from A: after the first
    // round ahead is at C and behind at B; after the second both are at C, so the answer is none.
    Ky3PureWorldObject* behind = this;
    for (;;) {
        for (int step = 0; step < 2; ++step) {
            // Tested before the end of the chain, so that coming back to the requester gives none
            // whatever that object holds.
            if (ahead == requester)
                return nullptr;
            if (ahead->mirrorSource == nullptr)
                return ahead->representation;
            ahead = ahead->mirrorSource;
        }
        // Needs no null test: behind only follows links that ahead has already found to be set.
        behind = behind->mirrorSource;
        if (behind == ahead)
            return nullptr;
    }
}

Ky3PureWorldObjectRepresentation* Ky3PureWorldObject::dynamicRepresentation()
{
    if (mirrorSource == nullptr)
        return representation;
    if (mirrorSource == this)
        return nullptr;
    // With two links or more the search starts at the second object, with this one as requester.
    // If A mirrors B and B mirrors A, a call on A starts the walk at A, which is the requester,
    // and ends at once with none.
    if (mirrorSource->mirrorSource != nullptr)
        return mirrorSource->mirrorSource->mirrorFindDynamicRepresentation(this);
    return mirrorSource->representation;
}

void Ky3PureWorldObject::listen_to_message(long msg, void* param)
{
    if (msg == ky3msg_WorldObjectRefreshed) {
        // A message carrying this object itself is dropped, so it cannot start its own refresh
        // again.
        if (param != static_cast<void*>(this))
            panelRefresh();
        return;
    }
    if (msg == ky3msg_WorldObjectDeleted) {
        // The pointer is only compared, never followed. A notice about an object other than the
        // current source changes nothing here.
        if (param != static_cast<void*>(this) && param == static_cast<void*>(mirrorSource))
            setMirroringMode(nullptr);
        return;
    }
    PexaMetaElement::listen_to_message(msg, param);
}

void Ky3PureWorldObject::panelRefresh()
{
    if (refreshing)
        return;
    // Set before the broadcast, because in a cycle the message comes back during it. If A and B
    // mirror each other, A refreshes B, B's broadcast reaches A again, and A returns at the test
    // above.
    refreshing = true;
    mirrorListeners.broadcast_message(ky3msg_WorldObjectRefreshed, static_cast<void*>(this));
    if (Ky3PureWorldObjectRepresentation* r = dynamicRepresentation())
        r->informFromWOBJ_PanelRefresh();
    refreshing = false;
}

// ---------------------------------------------------------------- drawing

void Ky3PureWorldObject::render(PexaRendererInterface* renderer, PexaRenderHTransform& h, PexaMatrix_4x4& camera,
                                PexaMatrix_4x4& projection, std::list<PexaLight*>* lights,
                                std::list<PexaRenderPreSortedElement>* presort, unsigned short pass)
{
    Ky3PureWorldObjectRepresentation* r = mirrorSource == this ? nullptr : dynamicRepresentation();
    if (r == nullptr) {
        PexaMetaElement::render(renderer, h, camera, projection, lights, presort, pass);
        return;
    }
    // Called before any colour or blend change and before the element is fetched, so the
    // representation still has its own settings at this point.
    r->willRender(h, camera, projection);

    // A mirror draws the shared representation with its own colour or blend
    // factors, put back once it is drawn.
    const bool ownColour = redirected(ky3mirrorf_DisconnectColorModulate);
    const bool ownBlending = redirected(ky3mirrorf_DisconnectBlending);
    float keptColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    pxt_BlendFunc kept[4] = {pxt_One, pxt_Zero, pxt_Zero, pxt_Zero};
    if (ownColour) {
        r->getSurfaceColorModulate(keptColour);
        r->setSurfaceColorModulate(4, mirrorColorModulate);
    }
    if (ownBlending) {
        // Read from the representation and not through this object's getters, which would answer
        // with the mirror fields while the flag is set.
        kept[0] = r->getSurfaceBlendFuncSrc();
        kept[1] = r->getSurfaceBlendFuncDest();
        kept[2] = r->getSurfaceBlendFuncSrcAlpha();
        kept[3] = r->getSurfaceBlendFuncDestAlpha();
        r->setSurfaceBlendFunc(mirrorBlendSrc, mirrorBlendDest);
    }
    // Runs on both ways out below. A return that skipped it would leave the mirror's colour or
    // blending on the source and on the other mirrors that share r.
    auto restore = [&] {
        if (ownColour)
            r->setSurfaceColorModulate(4, keptColour);
        if (!ownBlending)
            return;
        // Two pxt_Zero alpha factors are taken to mean that no separate alpha pair was set. One,
        // Zero, Zero, Zero is therefore put back with the two-factor call, while any other alpha
        // pair needs the separate one.
        if (kept[2] != pxt_Zero || kept[3] != pxt_Zero)
            r->setSurfaceBlendFuncSeparate(kept[0], kept[1], kept[2], kept[3]);
        else
            r->setSurfaceBlendFunc(kept[0], kept[1]);
    };

    // Asked for after the mirror's settings are in place, so an element prepared in this call can
    // already take them up.
    PexaElement* e = transformer != nullptr ? transformer->getElement(r) : r->getElement();
    if (e == nullptr) {
        set_element(nullptr);
        PexaMetaElement::render(renderer, h, camera, projection, lights, presort, pass);
        restore();
        return;
    }
    // The element may be shared by several world objects, so its placement is written anew before
    // each draw and is not put back afterwards. Code must not rely on values left here by an
    // earlier render.
    e->PexaWorldPosition::x = localPosition[0];
    e->PexaWorldPosition::y = localPosition[1];
    e->PexaWorldPosition::z = localPosition[2];
    e->PexaWorldAngle::x = localAngle[0];
    e->PexaWorldAngle::y = localAngle[1];
    e->PexaWorldAngle::z = localAngle[2];
    e->scale.x = localScale[0];
    e->scale.y = localScale[1];
    e->scale.z = localScale[2];
    // Unlike the placement, the flags are put back, because localFlags is ORed in: without that,
    // one object's bits would stay on the element for the next object that draws it.
    const uint32_t keptFlags = e->flags;
    e->flags = keptFlags | localFlags;
    set_element(e);
    e->meta_owner = this;
    PexaMetaElement::render(renderer, h, camera, projection, lights, presort, pass);
    restore();
    e->flags = keptFlags;
    // The element belongs to the representation or transformer, which can be deleted between
    // frames, so no link to it is kept after the draw.
    set_element(nullptr);
    e->meta_owner = nullptr;
}

// ---------------------------------------------------------------- state

void Ky3PureWorldObject::waitReady()
{
    if (Ky3PureWorldObjectRepresentation* r = dynamicRepresentation())
        r->waitReady();
}

bool Ky3PureWorldObject::isReady()
{
    Ky3PureWorldObjectRepresentation* r = dynamicRepresentation();
    return r == nullptr || r->isReady();
}

PexaUniString Ky3PureWorldObject::getTypeDescString()
{
    // Tested first because a mirror owns no representation and would otherwise be described as
    // "null".
    if (mirrorSource != nullptr)
        return PexaUniString("MIRROR");
    if (representation != nullptr)
        return representation->getTypeDescString();
    return PexaUniString("null");
}

void Ky3PureWorldObject::attachRepresentation(Ky3PureWorldObjectRepresentation* r)
{
    // Without this test, attaching the current representation again would delete it in the next
    // call and then store the dead pointer.
    if (r == representation)
        return;
    setMirroringMode(nullptr);
    representation = r;
    if (r != nullptr)
        r->owner = this;
}

void Ky3PureWorldObject::detachRepresentation()
{
    // The member is cleared before the delete, so anything that reaches this object from the
    // representation's destructor finds none instead of one half destroyed.
    Ky3PureWorldObjectRepresentation* old = representation;
    representation = nullptr;
    delete old;
}

void Ky3PureWorldObject::attachTransformer(Ky3PureWorldObjectTransformer* t)
{
    // Guards against deleting t through detachTransformer() and then keeping it.
    if (t == transformer)
        return;
    detachTransformer();
    transformer = t;
    if (t != nullptr)
        t->owner = this;
}

void Ky3PureWorldObject::detachTransformer()
{
    Ky3PureWorldObjectTransformer* old = transformer;
    transformer = nullptr;
    delete old;
}

// ---------------------------------------------------------------- sizes

float Ky3PureWorldObject::getPostTransformerWidth()
{
    if (transformer == nullptr)
        return getWidth();
    // The returned element is not used. The call gives the transformer the current representation
    // before it is measured, and that may be null, so every getElement() override has to accept
    // null. Height and depth work the same way.
    transformer->getElement(dynamicRepresentation());
    return transformer->getWidth();
}

float Ky3PureWorldObject::getPostTransformerHeight()
{
    if (transformer == nullptr)
        return getHeight();
    transformer->getElement(dynamicRepresentation());
    return transformer->getHeight();
}

float Ky3PureWorldObject::getPostTransformerDepth()
{
    if (transformer == nullptr)
        return getDepth();
    transformer->getElement(dynamicRepresentation());
    return transformer->getDepth();
}

float Ky3PureWorldObject::getWidth()
{
    Ky3PureWorldObjectRepresentation* r = dynamicRepresentation();
    return r != nullptr ? r->getWidth() : 0.0f;
}

float Ky3PureWorldObject::getHeight()
{
    Ky3PureWorldObjectRepresentation* r = dynamicRepresentation();
    return r != nullptr ? r->getHeight() : 0.0f;
}

float Ky3PureWorldObject::getDepth()
{
    Ky3PureWorldObjectRepresentation* r = dynamicRepresentation();
    return r != nullptr ? r->getDepth() : 0.0f;
}

// ---------------------------------------------------------------- surface

void Ky3PureWorldObject::setSurfaceColorModulate(int count, const float* rgba)
{
    // While redirected, the shared representation is left alone and render() applies the stored
    // colour during this object's own draws.
    if (redirected(ky3mirrorf_DisconnectColorModulate)) {
        setMirrorSurfaceColorModulate(count, rgba);
        return;
    }
    if (Ky3PureWorldObjectRepresentation* r = dynamicRepresentation())
        r->setSurfaceColorModulate(count, rgba);
}

int Ky3PureWorldObject::getSurfaceColorModulate(float* rgba)
{
    if (redirected(ky3mirrorf_DisconnectColorModulate)) {
        getMirrorSurfaceColorModulate(rgba);
        return 4;
    }
    Ky3PureWorldObjectRepresentation* r = dynamicRepresentation();
    return r != nullptr ? r->getSurfaceColorModulate(rgba) : 0;
}

void Ky3PureWorldObject::setSurfaceColorAdditive(int count, const float* rgb)
{
    // There is no mirror field for the additive colour, so setting it on a mirror changes the
    // source's representation and shows wherever that is drawn.
    if (Ky3PureWorldObjectRepresentation* r = dynamicRepresentation())
        r->setSurfaceColorAdditive(count, rgb);
}

int Ky3PureWorldObject::getSurfaceColorAdditive(float* rgb)
{
    Ky3PureWorldObjectRepresentation* r = dynamicRepresentation();
    return r != nullptr ? r->getSurfaceColorAdditive(rgb) : 0;
}

void Ky3PureWorldObject::setSurfaceTransparency(bool transparent)
{
    if (redirected(ky3mirrorf_DisconnectBlending)) {
        mirrorBlendSrc = transparent ? pxt_Src_Alpha : pxt_One;
        mirrorBlendDest = transparent ? pxt_Inv_Src_Alpha : pxt_Zero;
        return;
    }
    if (Ky3PureWorldObjectRepresentation* r = dynamicRepresentation())
        r->setSurfaceTransparency(transparent);
}

bool Ky3PureWorldObject::getSurfaceTransparency()
{
    // Only the exact pair that setSurfaceTransparency(true) stores counts as transparent. Source
    // alpha with a destination of pxt_One also blends, yet answers false.
    if (redirected(ky3mirrorf_DisconnectBlending))
        return mirrorBlendSrc == pxt_Src_Alpha && mirrorBlendDest == pxt_Inv_Src_Alpha;
    Ky3PureWorldObjectRepresentation* r = dynamicRepresentation();
    return r != nullptr && r->getSurfaceTransparency();
}

void Ky3PureWorldObject::setSurfaceBlendFunc(pxt_BlendFunc src, pxt_BlendFunc dest)
{
    if (redirected(ky3mirrorf_DisconnectBlending)) {
        mirrorBlendSrc = src;
        mirrorBlendDest = dest;
        return;
    }
    if (Ky3PureWorldObjectRepresentation* r = dynamicRepresentation())
        r->setSurfaceBlendFunc(src, dest);
}

void Ky3PureWorldObject::setSurfaceBlendFuncSeparate(pxt_BlendFunc src, pxt_BlendFunc dest, pxt_BlendFunc srcAlpha,
                                                     pxt_BlendFunc destAlpha)
{
    if (redirected(ky3mirrorf_DisconnectBlending)) {
        setMirrorSurfaceBlendFuncSeparate(src, dest, srcAlpha, destAlpha);
        return;
    }
    if (Ky3PureWorldObjectRepresentation* r = dynamicRepresentation())
        r->setSurfaceBlendFuncSeparate(src, dest, srcAlpha, destAlpha);
}

void Ky3PureWorldObject::setSurfaceBlendEquation(pxt_BlendEquation equation)
{
    if (redirected(ky3mirrorf_DisconnectBlending)) {
        mirrorBlendEquation = equation;
        return;
    }
    if (Ky3PureWorldObjectRepresentation* r = dynamicRepresentation())
        r->setSurfaceBlendEquation(equation);
}

pxt_BlendFunc Ky3PureWorldObject::getSurfaceBlendFuncSrc()
{
    if (redirected(ky3mirrorf_DisconnectBlending))
        return mirrorBlendSrc;
    Ky3PureWorldObjectRepresentation* r = dynamicRepresentation();
    // With no representation the blend getters together describe plain opaque drawing: One and
    // Zero, no separate alpha pair, and Add.
    return r != nullptr ? r->getSurfaceBlendFuncSrc() : pxt_One;
}

pxt_BlendFunc Ky3PureWorldObject::getSurfaceBlendFuncDest()
{
    if (redirected(ky3mirrorf_DisconnectBlending))
        return mirrorBlendDest;
    Ky3PureWorldObjectRepresentation* r = dynamicRepresentation();
    return r != nullptr ? r->getSurfaceBlendFuncDest() : pxt_Zero;
}

pxt_BlendFunc Ky3PureWorldObject::getSurfaceBlendFuncSrcAlpha()
{
    if (redirected(ky3mirrorf_DisconnectBlending))
        return mirrorBlendSrcAlpha;
    Ky3PureWorldObjectRepresentation* r = dynamicRepresentation();
    return r != nullptr ? r->getSurfaceBlendFuncSrcAlpha() : pxt_Zero;
}

pxt_BlendFunc Ky3PureWorldObject::getSurfaceBlendFuncDestAlpha()
{
    if (redirected(ky3mirrorf_DisconnectBlending))
        return mirrorBlendDestAlpha;
    Ky3PureWorldObjectRepresentation* r = dynamicRepresentation();
    return r != nullptr ? r->getSurfaceBlendFuncDestAlpha() : pxt_Zero;
}

pxt_BlendEquation Ky3PureWorldObject::getSurfaceBlendEquation()
{
    if (redirected(ky3mirrorf_DisconnectBlending))
        return mirrorBlendEquation;
    Ky3PureWorldObjectRepresentation* r = dynamicRepresentation();
    return r != nullptr ? r->getSurfaceBlendEquation() : pxbleq_Add;
}

void Ky3PureWorldObject::setMirrorSurfaceColorModulate(int, const float* rgba)
{
    // The count is not looked at: four floats are always read, so rgba must point to at least
    // four.
    std::copy(rgba, rgba + 4, mirrorColorModulate);
}

void Ky3PureWorldObject::getMirrorSurfaceColorModulate(float* rgba)
{
    std::copy(mirrorColorModulate, mirrorColorModulate + 4, rgba);
}

void Ky3PureWorldObject::setMirrorSurfaceBlendFunc(pxt_BlendFunc src, pxt_BlendFunc dest)
{
    setMirrorSurfaceBlendFuncSeparate(src, dest, pxt_Zero, pxt_Zero);
}

void Ky3PureWorldObject::setMirrorSurfaceBlendFuncSeparate(pxt_BlendFunc src, pxt_BlendFunc dest,
                                                           pxt_BlendFunc srcAlpha, pxt_BlendFunc destAlpha)
{
    mirrorBlendSrc = src;
    mirrorBlendDest = dest;
    mirrorBlendSrcAlpha = srcAlpha;
    mirrorBlendDestAlpha = destAlpha;
}

void Ky3PureWorldObject::setMirrorSurfaceBlendEquation(pxt_BlendEquation equation)
{
    mirrorBlendEquation = equation;
}

pxt_BlendFunc Ky3PureWorldObject::getMirrorSurfaceBlendFuncSrc()
{
    return mirrorBlendSrc;
}

pxt_BlendFunc Ky3PureWorldObject::getMirrorSurfaceBlendFuncDest()
{
    return mirrorBlendDest;
}

pxt_BlendFunc Ky3PureWorldObject::getMirrorSurfaceBlendFuncSrcAlpha()
{
    return mirrorBlendSrcAlpha;
}

pxt_BlendFunc Ky3PureWorldObject::getMirrorSurfaceBlendFuncDestAlpha()
{
    return mirrorBlendDestAlpha;
}

pxt_BlendEquation Ky3PureWorldObject::getMirrorSurfaceBlendEquation()
{
    return mirrorBlendEquation;
}

// ---------------------------------------------------------------- keyframes

PyObject* Ky3PureWorldObject::getTimeLineAsPy()
{
    if (timeLineObject == nullptr) {
        if (Ky3PyAbstractClass* timeLineClass = Ky3PyInit::findClass(timeLineClassName)) {
            PyObject* made = timeLineClass->newInstance();
            // An instance is kept only if it wraps a native timeline; otherwise it is released and
            // the member stays null, so the next call tries again.
            if (timeLineClass->py2cpp_object(made) != nullptr)
                timeLineObject = made;
            else
                Py_DECREF(made);
        }
    }
    return timeLineObject != nullptr ? timeLineObject : Py_None;
}

Ky3PureTimeLine* Ky3PureWorldObject::getTimeLine()
{
    PyObject* object = getTimeLineAsPy();
    Ky3PyAbstractClass* timeLineClass = Ky3PyInit::findClass(timeLineClassName);
    return timeLineClass != nullptr ? static_cast<Ky3PureTimeLine*>(timeLineClass->py2cpp_object(object)) : nullptr;
}

void Ky3PureWorldObject::recordKeyframes(double time, bool skipUnchanged)
{
    Ky3PureTimeLine* timeLine = getTimeLine();
    if (timeLine == nullptr)
        return;
    const auto& names = trackNames();
    const auto values = trackValues(*this);
    for (int track = 0; track < valueTrackCount; ++track) {
        // For example, an angleX of pi/2 is recorded as about 90, while an x of 2 is recorded
        // unchanged.
        const float factor = isAngleTrack(track) ? ky3_RadiansToDegrees : 1.0f;
        timeLine->addKeyFrame(names[track], time, static_cast<double>(*values[track] * factor), skipUnchanged);
    }
    timeLine->addKeyFrame(names[valueTrackCount], time, hide_count == 0 ? 1.0 : 0.0, skipUnchanged);
    // Uses the object's own representation, not the effective one, so a mirror does not record its
    // source's tracks in its own timeline.
    if (representation != nullptr)
        representation->recordKeyframes(timeLine, time, skipUnchanged);
}

void Ky3PureWorldObject::applyKeyframes(double time)
{
    Ky3PureTimeLine* timeLine = getTimeLine();
    if (timeLine == nullptr)
        return;
    const auto& names = trackNames();
    const auto values = trackValues(*this);
    double keyTime = 0.0;
    double keyValue = 0.0;
    for (int track = 0; track < valueTrackCount; ++track) {
        const bool angle = isAngleTrack(track);
        // The current value goes in, in the track's unit, and is written back after the call. A
        // track for which the timeline leaves it alone thus keeps its value, apart from rounding
        // in the angle conversion.
        double value = static_cast<double>(*values[track] * (angle ? ky3_RadiansToDegrees : 1.0f));
        timeLine->getInfoAtTime(names[track], time, value, keyTime, keyValue);
        *values[track] = static_cast<float>(value) * (angle ? ky3_DegreesToRadians : 1.0f);
    }
    double visible = hide_count == 0 ? 1.0 : 0.0;
    timeLine->getInfoAtTime(names[valueTrackCount], time, visible, keyTime, keyValue);
    // Acts only on a change, so applying the same hidden key many times does not add up hides.
    if (visible == 0.0 && hide_count == 0) {
        hide(true);
    } else if (visible != 0.0 && hide_count != 0) {
        // Nested hides are cut down to one, so that the single call below is enough to show the
        // object: a count of 3 becomes 1 before hide(false).
        hide_count = 1;
        hide(false);
    }
    if (representation != nullptr)
        representation->applyKeyframes(timeLine, time);
    // One refresh after all tracks are applied, so the mirrors and the representation see the
    // finished state and not each step.
    panelRefresh();
}
