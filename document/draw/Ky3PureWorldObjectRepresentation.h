// The way a world object looks. A representation owns the scene element that
// gets drawn, keeps it up to date every frame (willRender, and update_logic
// in the periodical pass), answers size and readiness questions and takes the
// surface, media time, sound, text and pixel-filter settings that scripts
// give to its world object.
//
// This base fixes the interface with a harmless default for every operation,
// so each kind implements only what it supports and every call is valid on
// every kind; a plain base object draws nothing. The kinds: media
// (Ky3PureWORAbstractMedia: images, movies, Flash movies and 3D shapes of the
// media cache), canvas, caption and camera, the simple shape, and the live
// capture of the media runtime (a canvas kind). Kinds add their own
// operations after these.
//
// Conventions shared by every kind:
//  - colour arrays are floats red, green, blue, alpha (additive colours red,
//    green, blue);
//  - blend factors are pxt_BlendFunc values 0 to 10; "transparent" is the
//    pair source alpha / one minus source alpha (6, 7), "opaque" one / zero
//    (1, 0); setSurfaceBlendFunc sets both alpha factors to zero;
//  - times are seconds, rates 1 for normal speed (negative backwards), the
//    time selection fractions 0 to 1 of the length, the sound balance -1
//    (left) to 1 (right).
// Render thread only; the operations that take or make script objects need
// the interpreter lock.
#pragma once

#include <cstdint>

#include "Ky3PurePeriodical.h"
#include "PexaBlendTable.h"
#include "PexaCanvas.h"
#include "PexaClassStreamer.h"
#include "PexaRendererInterface.h"
#include "PexaUniString.h"

struct _object;
typedef struct _object PyObject;

class PexaElement;
struct PexaMatrix_4x4;
struct PexaRenderHTransform;
class Ky3PureTimeLine;
class Ky3PureWorldObject;

// The kinds: 1 media, 2 canvas (also the live capture), 3 caption, 4
// geometry, 5 light, 6 cube, 7 sphere, 8 camera, 9 simple shape. No kind of
// this system uses 4 to 7.
enum ky3_WorldObjectRepresentationType : int32_t {
    ky3_RepresentationMedia = 1,
    ky3_RepresentationCanvas = 2,
    ky3_RepresentationCaption = 3,
    ky3_RepresentationGeometry = 4,
    ky3_RepresentationLight = 5,
    ky3_RepresentationCube = 6,
    ky3_RepresentationSphere = 7,
    ky3_RepresentationCamera = 8,
    ky3_RepresentationSimpleShape = 9,
};

class Ky3PureWorldObjectRepresentation : public PexaClassStreamer, public Ky3PurePeriodical {
public:
    explicit Ky3PureWorldObjectRepresentation(int32_t representationType) : type(representationType) {}
    ~Ky3PureWorldObjectRepresentation() override = default;

    // The stored form: the type as a 32-bit integer.
    void read_class(PexaStreamOperators& stream) override;
    void write_class(PexaStreamOperators& stream) override;
    // A new plain representation of the same type (kinds keep this).
    virtual Ky3PureWorldObjectRepresentation* clone();
    // The representation's content was changed from outside. Base: nothing.
    virtual void representationModified();

    // Readiness of the content (true for a plain base); waitReady blocks
    // until it is ready.
    virtual void waitReady();
    virtual bool isReady();
    // The kind as scripts see it: 1 "MEDIA", 4 "GEOMETRY", 5 "LIGHT", 6
    // "CUBE", 7 "SPHERE", 8 "CAMERA", any other "null".
    virtual PexaUniString getTypeDescString();

    // World size of the content (0 for a plain base).
    virtual float getWidth();
    virtual float getHeight();
    virtual float getDepth();
    // The element that draws the representation (none for a plain base).
    virtual PexaElement* getElement();

    // Surface colours: set copies count values from the array (the kinds
    // read the four, resp. three, channels), get writes them into it and
    // answers how many it wrote. Base: the getters write zeros and answer 0.
    virtual void setSurfaceColorModulate(int count, const float* rgba);
    virtual int getSurfaceColorModulate(float* rgba);
    virtual void setSurfaceColorAdditive(int count, const float* rgb);
    virtual int getSurfaceColorAdditive(float* rgb);
    // Transparency and blending (getters 0 / false for a plain base).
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
    // Texture filtering of the drawn canvas (getters 0 for a plain base).
    virtual void setSurfaceFiltering(pxt_CanvasFiltering magnification, pxt_CanvasFiltering minification);
    virtual pxt_CanvasFiltering getSurfaceFilteringMag();
    virtual pxt_CanvasFiltering getSurfaceFilteringMin();

    // Before the world object draws the element in a frame (once per world
    // object that draws this representation): the kind brings its element
    // up to date.
    virtual void willRender(PexaRenderHTransform& transform, PexaMatrix_4x4& camera, PexaMatrix_4x4& projection);
    // Once per frame in the periodical pass, with the elapsed milliseconds.
    void update_logic(float elapsed) override;
    // The world object was refreshed (a camera refreshes its panel here).
    virtual void informFromWOBJ_PanelRefresh();
    // The canvas the representation shows (filtered: after its pixel
    // filters), or null.
    virtual PexaCanvas* getRenderSurface(bool filtered);

    // Sound (volume 1 and balance 0 for a plain base).
    virtual void setSoundVolume(double volume);
    virtual double getSoundVolume();
    virtual void setSoundBalance(double balance);
    virtual double getSoundBalance();
    // Media time (all 0 or false for a plain base; the selection 0 to 1).
    virtual double getTimeLength();
    virtual void setTimePosition(double seconds);
    virtual double getTimePosition();
    virtual void setTimeRate(double rate);
    virtual double getTimeRate();
    virtual void setTimeRateAutoReverse(bool autoReverse);
    virtual bool getTimeRateAutoReverse();
    virtual void setTimeLoop(bool loop);
    virtual bool getTimeLoop();
    virtual void setTimeSelection(double start, double end, bool keepPosition);
    virtual void getTimeSelection(double& start, double& end);
    // Text (empty for a plain base); getTextAttributes answers a new
    // dictionary (empty for a plain base).
    virtual void setText(const PexaUniString& text);
    virtual PexaUniString getText();
    virtual void setTextAttributes(PyObject* attributes);
    virtual PyObject* getTextAttributes();
    // Pixel filters from a script description, and their removal.
    virtual void setSurfacePixelFilters(PyObject* description);
    virtual void removeSurfacePixelFilters();
    // The kind's own keyframe tracks, after the world object's.
    virtual void recordKeyframes(Ky3PureTimeLine* timeLine, double time, bool skipUnchanged);
    virtual void applyKeyframes(Ky3PureTimeLine* timeLine, double time);

    int32_t type;
    // Changed in a way that the panel should show; the kinds that update
    // every frame turn it into a refresh of their world object.
    bool modified = false;
    // The world object it is attached to (set by attachRepresentation).
    Ky3PureWorldObject* owner = nullptr;
};
