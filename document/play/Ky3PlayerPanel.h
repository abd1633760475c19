// Output panel of a running play document, as the document runtime and the
// script classes see it: creation for a document, readiness, the window and
// frame operations, levels, the refresh state, render and buffer flip, the
// panels it mirrors before and after its own world, the document functions
// run around each render, sub-clipping, picks, capture and mouse queries.
//
// This class works headless: a panel made here has no window or view, is
// ready at once, and its render only clears its refresh mark; every window
// operation answers as a panel without a window (nothing happens, frames are
// left unchanged, the inner frame and the screen are empty, the mouse is at
// 0, 0). The player host derives its windowed and full-screen panels from it
// and installs them with setFactories, so the document runtime creates panels
// through create() and createFullscreen() without knowing which kind it gets.
//
// Threads: panels are made, drawn and deleted on the render thread; the
// derived panels build and destroy their windows on the main thread, which
// also applies the requested frames and levels.
//
// createLayer and releaseLayer construct and delete Ky3PurePlayLayer objects;
// they are defined with that class in Ky3PurePlayLayer.cpp. The world object
// operations are defined with Ky3PurePlayWorldObject.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3PyHandlerSupervisor.h"
#include "PexaRect.h"
#include "PexaUniString.h"

struct _object;
typedef struct _object PyObject;

class PexaCanvas;
class PexaLayer;
class PexaPickRequest;
class PexaViewPort;
class PexaWorld;
class Ky3PurePlayDocument;
class Ky3PurePlayLayer;
class Ky3PurePlayWorldObject;
class Ky3PureWORCamera;

// Window kind: 1 borderless, 2 titled, 3 titled and resizable; 0 borderless.
enum ky3_PanelType : int32_t {
    ky3_PanelDefault = 0,
    ky3_PanelBorderless = 1,
    ky3_PanelWindowNoResize = 2,
    ky3_PanelWindow = 3,
};

// Window background: 2 textured, 0 plain.
enum ky3_PanelBackType : int32_t {
    ky3_PanelBackPlain = 0,
    ky3_PanelBackMetal = 2,
};

// Window level: 0 normal, 1 floating, 2 front (both of the latter stay on
// top of other windows).
enum ky3_PanelLevel : int32_t {
    ky3_PanelLevelNormal = 0,
    ky3_PanelLevelFloating = 1,
    ky3_PanelLevelFront = 2,
};

// 0 none, 1 smoothing, 2, 3 and 4 multisampling with 2, 4 and 6 samples.
enum ky3_AntiAliasing : int32_t {
    ky3_AntiAliasingNone = 0,
    ky3_AntiAliasingSmooth = 1,
    ky3_AntiAliasingMultisample2 = 2,
    ky3_AntiAliasingMultisample4 = 3,
    ky3_AntiAliasingMultisample6 = 4,
};

// Initial settings of a play layer: 0 a 2D layer ("2D"), 1 a 3D layer.
enum ky3_LayerInitType : int32_t {
    ky3_LayerInit2D = 0,
    ky3_LayerInit3D = 1,
};

// Bits of a panel's window flags.
enum : unsigned long {
    ky3_PanelFlagShadow = 1,
    ky3_PanelFlagFloating = 2,
    ky3_PanelFlagFront = 4,
    ky3_PanelFlagHidden = 8,  // not shown until show or activate
};

// Panel frames (PexaFloatRect: left, top, right, bottom) are points of the
// screen space: y upwards, origin at the bottom left of the main screen.
//
// Scripts see a panel as a "Ky3Panel": the panel is the supervisor of its
// wrappers, which point at its supervisor part and read dead from the moment
// the panel begins closing.
class Ky3PlayerPanel : public Ky3PyHandlerSupervisor {
public:
    // Windowed panel: (document, type, back type, frame, name, screen index,
    // window flags, anti-aliasing, display-link sync).
    Ky3PlayerPanel(Ky3PurePlayDocument* document, ky3_PanelType type, ky3_PanelBackType backType,
                   const PexaFloatRect& frame, const PexaUniString& name, int screen,
                   unsigned long windowFlags, ky3_AntiAliasing antiAliasing, bool sync);
    // Full-screen panel: (document, name, display index, width, height, bits
    // per pixel, refresh rate, window flags, anti-aliasing, display-link sync).
    Ky3PlayerPanel(Ky3PurePlayDocument* document, const PexaUniString& name, int display, int width,
                   int height, int depth, int refreshRate, unsigned long windowFlags,
                   ky3_AntiAliasing antiAliasing, bool sync);
    // Closes the panel: it stops being ready, its play layers are released,
    // the document's queued events that name it lose their panel, the
    // references of its mirror lists are dropped and its camera forgets it.
    virtual ~Ky3PlayerPanel();

    Ky3PlayerPanel(const Ky3PlayerPanel&) = delete;
    Ky3PlayerPanel& operator=(const Ky3PlayerPanel&) = delete;

    // Creation through the installed factories (headless panels without them).
    using WindowedFactory = std::function<Ky3PlayerPanel*(
        Ky3PurePlayDocument*, ky3_PanelType, ky3_PanelBackType, const PexaFloatRect&,
        const PexaUniString&, int, unsigned long, ky3_AntiAliasing, bool)>;
    using FullscreenFactory = std::function<Ky3PlayerPanel*(
        Ky3PurePlayDocument*, const PexaUniString&, int, int, int, int, int, unsigned long,
        ky3_AntiAliasing, bool)>;
    static void setFactories(WindowedFactory windowed, FullscreenFactory fullscreen);
    static Ky3PlayerPanel* create(Ky3PurePlayDocument* document, ky3_PanelType type,
                                  ky3_PanelBackType backType, const PexaFloatRect& frame,
                                  const PexaUniString& name, int screen, unsigned long windowFlags,
                                  ky3_AntiAliasing antiAliasing, bool sync);
    static Ky3PlayerPanel* createFullscreen(Ky3PurePlayDocument* document, const PexaUniString& name,
                                            int display, int width, int height, int depth,
                                            int refreshRate, unsigned long windowFlags,
                                            ky3_AntiAliasing antiAliasing, bool sync);

    // Readiness: the window was built and the panel is not being destroyed.
    // Read from any thread.
    bool isReady() const { return initialized.load() && alive.load(); }
    // Whether panel is a panel that has not begun closing: it is registered
    // at construction and leaves the register when it closes, both under the
    // event lock. A thread holding the event lock may use a live panel until
    // it lets the lock go, also while another thread deletes it; any pointer
    // may be asked about, also one to a panel deleted long ago.
    static bool isLiveEventLocked(const Ky3PlayerPanel* panel);

    // --- Window and frame -------------------------------------------------
    // Exchanges the shown content with other: the play layers, the worlds
    // and viewports; each layer then belongs to the panel that holds it, so
    // it refreshes, and is released and deleted by, that panel. Both are
    // drawn again. Nothing for this panel itself or none.
    virtual void swapContainWith(Ky3PlayerPanel* other);
    // (0, 0, content width, content height); all 0 without a window.
    virtual void getInnerFrame(PexaFloatRect& frame);
    // The frame a script last asked for while the main thread has not
    // applied it yet, else the window's frame; left unchanged without a
    // window.
    virtual void getFrame(PexaFloatRect& frame);
    // Asks the main thread to apply frame (kept until the window takes it;
    // a frame with right <= left or bottom <= top is never applied).
    virtual void setFrame(const PexaFloatRect& frame);
    // Announces frame: renders from the render thread are skipped until the
    // main thread has applied a frame, and getFrame answers frame meanwhile.
    virtual void prepareSetFrame(const PexaFloatRect& frame);
    // The window becomes the key window and comes to the front.
    virtual void activate();
    // The window comes to the front.
    virtual void show();
    virtual void hide();
    virtual bool visible();
    // The wanted window level; the main thread applies it.
    virtual void setLevel(ky3_PanelLevel wanted);
    virtual ky3_PanelLevel getLevel();
    // Visible on every workspace: nothing on this system.
    virtual void setSticky(bool sticky);
    // A new name, which a titled window shows as its title.
    virtual void setTitle(const PexaUniString& title);

    // --- Content ------------------------------------------------------------
    // Play layers (defined in Ky3PurePlayLayer.cpp). releaseLayer deletes a
    // layer of this panel; any other pointer is ignored.
    Ky3PurePlayLayer* createLayer(const PexaUniString& layerName, ky3_LayerInitType init);
    void releaseLayer(Ky3PurePlayLayer* layer);
    // Moves the layer of this panel to that place of its world's layer list
    // (the drawing order); the panel's layers follow the same order.
    void setLayerDrawPosition(Ky3PurePlayLayer* layer, long position);
    // The play layer of the panel whose engine layer is given, or null.
    Ky3PurePlayLayer* findLayer(PexaLayer* engineLayer);
    // A new world object of the panel, linked into its world as a top-level
    // element (drawn by the world's last layer; a "default" 2D layer is made
    // first when the world has none). Null when the panel has no world.
    Ky3PurePlayWorldObject* createWorldObject(const PexaUniString& objectName);
    // Deletes the world object (nothing for null).
    void releaseWorldObject(Ky3PurePlayWorldObject* object);
    // A dying world object of the panel leaves its list.
    void forgetWorldObject(Ky3PurePlayWorldObject* object);

    // Keeps camera as the panel's one camera (null: none); a previous
    // camera loses its panel first.
    void setCamera(Ky3PureWORCamera* newCamera);

    // The engine world and viewport of the panel's view (the world given to
    // a headless panel, and no viewport).
    virtual PexaWorld* getWorld();
    virtual PexaViewPort* getViewPort();

    // --- Drawing (render thread) -------------------------------------------
    // True when the view is marked for a render and the panel is not closing.
    virtual bool needsRefresh();
    // Marks the view for a render, unless refreshes are locked or the panel
    // is closing.
    virtual void refresh();
    // With auto-refresh on, the view is drawn on every tick.
    virtual void setAutoRefresh(bool on);
    virtual bool getAutoRefresh();
    // Draws the panel; true when it drew. The headless panel clears its mark.
    virtual bool render(bool swap);
    // Marks this panel for a render when it shows (mirrors) other.
    virtual void setRefreshIfCompositeThis(Ky3PlayerPanel* other);
    // Presents the drawn frame.
    virtual void flip_buffer();
    // Whether the view swaps in step with the display refresh: the VBL sync
    // flag when the panel has a window, else false.
    virtual bool getVBLSync();
    // Clears the view to a colour at once, outside a render.
    virtual void clearBuffer(float red, float green, float blue, float alpha);
    // The pick request served by the next render (none to end it); a render
    // with one draws the pick pass and never swaps.
    virtual void setPickRequest(PexaPickRequest* request);
    // Reads the view's pixels into canvas (the canvas's first row is the
    // view's top row); nothing without a view.
    virtual void captureFrame(PexaCanvas* canvas);
    // Publishing frames to other applications: not on this system.
    bool isSyphonEnabled() const { return false; }
    void enableSyphon(bool) {}

    // --- Mouse and screen ---------------------------------------------------
    // The mouse location in the window's coordinates (y upwards from the
    // bottom left of its content); 0, 0 without a window.
    virtual void getRelativeMousePos(float& x, float& y);
    // Whether the mouse lies in the window's content; false without one.
    virtual bool isMouseInsideFrame();
    // The frame of the window's screen (left, top, right, bottom in the
    // screen space); all 0 without a window.
    virtual PexaRect getScreenCoords();

    // --- Scripts ------------------------------------------------------------
    // A new reference to a new wrapper of the panel (None when no "Ky3Panel"
    // class is registered).
    virtual PyObject* create_handle_instance();
    // The panel a wrapper's supervisor pointer stands for.
    static Ky3PlayerPanel* ofSupervisor(Ky3PyHandlerSupervisor* supervisor)
    {
        return static_cast<Ky3PlayerPanel*>(supervisor);
    }
    // The script class of panels.
    static const char* const scriptClassName;

    // Mirror lists: the script objects of the panels drawn into this view
    // before its own world (pre-compositing) or after it (post). Setting
    // drops the references held and, when items is a list, takes one of each
    // item in order (any kind of object: the render uses the ones that stand
    // for live panels); anything else leaves the list empty; the panel is
    // then drawn again. The caller holds the interpreter lock.
    void setMirrorPanels(bool postCompositing, PyObject* items);
    // A new list of the stored objects, in order (interpreter lock held).
    PyObject* getMirrorPanels(bool postCompositing) const;
    // The panel a script object stands for when that panel is live (not
    // closing), else none; through the installed resolver (the panel script
    // class installs it; without one no object stands for a panel).
    static Ky3PlayerPanel* livePanelOfScriptObject(PyObject* object);
    using ScriptPanelResolver = std::function<Ky3PlayerPanel*(PyObject*)>;
    static void setScriptPanelResolver(ScriptPanelResolver resolver);

    // --- Process-wide state ---------------------------------------------------
    // Refresh requests are ignored while set (render thread only).
    static bool lockRefresh;
    // The panel whose window is the key window (written by the main thread;
    // cleared under the active-panel lock).
    static Ky3PlayerPanel* activePanel;
    static Ky3PlayerPanel* getActivePanel();
    // Every panel whose window exists (guarded by the panel-list lock).
    static std::vector<Ky3PlayerPanel*> panelList;
    // The anti-aliasing of windowed panels whose attributes name none.
    static ky3_AntiAliasing defaultAntialiasing;

    // --- Fields ---------------------------------------------------------------
    PexaUniString name;
    ky3_PanelType type = ky3_PanelDefault;
    Ky3PurePlayDocument* document = nullptr;
    int32_t capturedDisplay = -1;
    bool modeSwitched = false;
    bool vblSync = false;
    bool displayLinkSync = false;
    // Sub-clipping: only the rectangle (x, y, width, height) of the view's
    // space is drawn, scaled to the whole view.
    bool subClipping = false;
    float subClipX = 0;
    float subClipY = 0;
    float subClipWidth = 0;
    float subClipHeight = 0;
    std::vector<Ky3PurePlayLayer*> layers;  // owned, in drawing order
    // The live world objects the panel created (its world owns them); a
    // closing panel deletes them.
    std::vector<Ky3PurePlayWorldObject*> worldObjects;
    // The wanted level (scripts set it on the render thread; the main
    // thread reads it) and the level the window has (main thread).
    std::atomic<ky3_PanelLevel> level{ky3_PanelLevelNormal};
    ky3_PanelLevel appliedLevel = ky3_PanelLevelNormal;
    std::vector<PyObject*> mirrorsBefore;  // one reference each
    std::vector<PyObject*> mirrorsAfter;   // one reference each
    // Full screen: the captured display's bounds in global display
    // coordinates (y downwards from the top left of the main display).
    PexaFloatRect fullScreenFrame;
    bool creationFailed = false;
    Ky3PureWORCamera* camera = nullptr;  // not owned; cleared when the panel closes
    PexaWorld* world = nullptr;  // the view's world, not owned
    unsigned long windowFlags = 0;
    ky3_AntiAliasing antiAliasing = ky3_AntiAliasingNone;
    // Names of the document functions run before and after each render
    // (empty: none).
    PexaUniString willRenderFunction;
    PexaUniString didRenderFunction;
    // Frame set by setFrame and waiting for the main thread (all 0: none);
    // guarded by panelLock.
    PexaFloatRect requestedFrame;
    // Frame announced by prepareSetFrame.
    PexaFloatRect pendingFrame;
    std::atomic<bool> frameChangePending{false};
    Ky3Lock panelLock{true};

protected:
    // The steps of closing that need no window, once: leaves the live
    // register, drops the mirrors and the camera, deletes the play layers
    // and tells the event queue. The derived destructors run it before they
    // take their windows down; the base destructor runs it otherwise.
    void closePanel();
    // Exchanges the play layers with other, each layer going with its list.
    void swapLayersWith(Ky3PlayerPanel* other);

    std::atomic<bool> initialized{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> alive{false};
    std::atomic<bool> dead{false};
    bool refreshMark = false;
    bool autoRefresh = false;

private:
    void registerLive();
    void releaseAllWorldObjects();
    bool closed = false;
};
