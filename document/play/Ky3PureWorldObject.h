// An object that a running document places in a panel layer: a scene element
// whose look is delegated to one exchangeable representation (media, canvas,
// caption, camera, simple shape, live capture), optionally reshaped by a
// geometry transformer, or which shows the representation of another world
// object instead (mirroring).
//
// The world object draws its representation's element (or the transformer's)
// as its sub-element for the span of its own render, at the local position,
// angles and scale, with localFlags added to the element's flags, and names
// itself as the element's meta owner so that picks report the world object.
//
// Mirroring: an object with a mirrorSource owns no representation and shows
// the source's (the "effective representation"; a chain of mirrors leads to
// the first object of the chain that mirrors nothing). The mirrors of an
// object listen to its mirrorListeners: message 100 (a source was refreshed)
// refreshes them in turn, message 101 (a source is being deleted) makes them
// stop mirroring it. Under mirrorFlags a mirror keeps a colour modulate (bit
// 0x1) or blend factors (bit 0x2) of its own, applied to the shared
// representation only while the mirror draws.
//
// Render thread only; no locks. The timeline operations need the
// interpreter lock.
#pragma once

#include <cstdint>

#include "Ky3PureWorldObjectRepresentation.h"
#include "PexaBroadcaster.h"
#include "PexaMetaElement.h"
#include "PexaUniString.h"

class Ky3PureTimeLine;
class Ky3PureWorldObjectTransformer;

// Bits of mirrorFlags.
enum : uint32_t {
    ky3mirrorf_DisconnectColorModulate = 0x1,  // "DECONNECT_SURFACE_COLOR_MODULATE"
    ky3mirrorf_DisconnectBlending = 0x2,       // "DECONNECT_SURFACE_BLENDING"
};

// Messages of mirrorListeners; the parameter is the world object.
enum : long {
    ky3msg_WorldObjectRefreshed = 100,
    ky3msg_WorldObjectDeleted = 101,
};

class Ky3PureWorldObject : public PexaMetaElement {
public:
    Ky3PureWorldObject() = default;
    // Tells its mirrors (message 101), deletes the representation and the
    // transformer and releases the timeline.
    ~Ky3PureWorldObject() override;

    // Does nothing: the representations do their per-frame work in the
    // periodical pass.
    void update_logic(float elapsed) override;
    void render(PexaRendererInterface* renderer, PexaRenderHTransform& h, PexaMatrix_4x4& camera,
                PexaMatrix_4x4& projection, std::list<PexaLight*>* lights,
                std::list<PexaRenderPreSortedElement>* presort, unsigned short pass) override;
    // 100 and 101 from a mirror source; every other message goes to the element.
    void listen_to_message(long msg, void* param) override;

    // Readiness of the effective representation (ready without one).
    virtual void waitReady();
    virtual bool isReady();
    // "MIRROR" while mirroring, else the representation's ("null" without).
    virtual PexaUniString getTypeDescString();
    // The timeline of the object, made on first use: the native timeline
    // (null when none can be made), and its script object of class
    // "Ky3TimeLine" (borrowed; None when none can be made).
    virtual Ky3PureTimeLine* getTimeLine();
    virtual PyObject* getTimeLineAsPy();
    // Keyframes of the object's tracks (position, angles in degrees, scale,
    // the local ones, "visible"), then the own representation's.
    virtual void recordKeyframes(double time, bool skipUnchanged);
    virtual void applyKeyframes(double time);

    // Takes r over (null: none); a mirror stops mirroring. The old
    // representation is deleted.
    virtual void attachRepresentation(Ky3PureWorldObjectRepresentation* r);
    virtual void detachRepresentation();
    // Takes t over (null: none); the old transformer is deleted.
    virtual void attachTransformer(Ky3PureWorldObjectTransformer* t);
    virtual void detachTransformer();

    // Sizes after the transformer (the own sizes without one), and of the
    // effective representation (0 without one).
    virtual float getPostTransformerWidth();
    virtual float getPostTransformerHeight();
    virtual float getPostTransformerDepth();
    virtual float getWidth();
    virtual float getHeight();
    virtual float getDepth();

    // The surface operations of the effective representation (see
    // Ky3PureWorldObjectRepresentation); while mirroring, colour modulate
    // (flag 0x1) and transparency and blending (flag 0x2) act on the mirror
    // fields instead. Without a representation setters do nothing, getters
    // leave the array and answer 0 (the source factor getter 1).
    virtual void setSurfaceColorModulate(int count, const float* rgba);
    virtual int getSurfaceColorModulate(float* rgba);
    virtual void setSurfaceColorAdditive(int count, const float* rgb);
    virtual int getSurfaceColorAdditive(float* rgb);
    virtual void setSurfaceTransparency(bool transparent);
    virtual bool getSurfaceTransparency();
    virtual void setSurfaceBlendFunc(pxt_BlendFunc src, pxt_BlendFunc dest);
    virtual void setSurfaceBlendFuncSeparate(pxt_BlendFunc src, pxt_BlendFunc dest, pxt_BlendFunc srcAlpha,
                                             pxt_BlendFunc destAlpha);
    virtual void setSurfaceBlendEquation(pxt_BlendEquation equation);
    virtual pxt_BlendFunc getSurfaceBlendFuncSrc();
    virtual pxt_BlendFunc getSurfaceBlendFuncDest();
    virtual pxt_BlendFunc getSurfaceBlendFuncSrcAlpha();
    virtual pxt_BlendFunc getSurfaceBlendFuncDestAlpha();
    virtual pxt_BlendEquation getSurfaceBlendEquation();

    // Tells the mirrors (message 100) and the effective representation that
    // the object changed; a play world object also refreshes its panel. A
    // refresh that reaches an object whose refresh is under way (a cycle of
    // mirrors) stops there.
    virtual void panelRefresh();

    // The mirror's own surface settings (they do not refresh the panel).
    virtual void setMirrorSurfaceColorModulate(int count, const float* rgba);
    virtual void getMirrorSurfaceColorModulate(float* rgba);
    virtual void setMirrorSurfaceBlendFunc(pxt_BlendFunc src, pxt_BlendFunc dest);
    virtual void setMirrorSurfaceBlendFuncSeparate(pxt_BlendFunc src, pxt_BlendFunc dest, pxt_BlendFunc srcAlpha,
                                                   pxt_BlendFunc destAlpha);
    virtual void setMirrorSurfaceBlendEquation(pxt_BlendEquation equation);
    virtual pxt_BlendFunc getMirrorSurfaceBlendFuncSrc();
    virtual pxt_BlendFunc getMirrorSurfaceBlendFuncDest();
    virtual pxt_BlendFunc getMirrorSurfaceBlendFuncSrcAlpha();
    virtual pxt_BlendFunc getMirrorSurfaceBlendFuncDestAlpha();
    virtual pxt_BlendEquation getMirrorSurfaceBlendEquation();

    // Shows source's representation (null or this object: mirror nothing).
    // Deletes the own representation and refreshes.
    void setMirroringMode(Ky3PureWorldObject* source);
    // The representation at the end of the mirror chain from this object;
    // none when the chain comes back to requester or loops.
    Ky3PureWorldObjectRepresentation* mirrorFindDynamicRepresentation(Ky3PureWorldObject* requester);
    // The effective representation: what draws, sizes and surface calls use.
    Ky3PureWorldObjectRepresentation* dynamicRepresentation();

    PexaUniString name;
    Ky3PureWorldObjectRepresentation* representation = nullptr;  // owned
    Ky3PureWorldObjectTransformer* transformer = nullptr;        // owned
    float localPosition[3] = {0.0f, 0.0f, 0.0f};
    float localScale[3] = {1.0f, 1.0f, 1.0f};
    float localAngle[3] = {0.0f, 0.0f, 0.0f};  // radians
    // Element flags added to the drawn element's while it is drawn.
    uint32_t localFlags = 0;
    Ky3PureWorldObject* mirrorSource = nullptr;
    PexaBroadcaster mirrorListeners;
    uint32_t mirrorFlags = 0;
    float mirrorColorModulate[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    pxt_BlendFunc mirrorBlendSrc = pxt_One;
    pxt_BlendFunc mirrorBlendDest = pxt_Zero;
    pxt_BlendFunc mirrorBlendSrcAlpha = pxt_Zero;
    pxt_BlendFunc mirrorBlendDestAlpha = pxt_Zero;
    pxt_BlendEquation mirrorBlendEquation = pxbleq_Add;
    // The script object of class "Ky3TimeLine" (one reference), or null.
    PyObject* timeLineObject = nullptr;

protected:
    // True while this object's panelRefresh runs.
    bool refreshing = false;

private:
    // Whether a surface call of that mirror flag goes to the mirror fields.
    bool redirected(uint32_t flag) const { return mirrorSource != nullptr && (mirrorFlags & flag) != 0; }
};
