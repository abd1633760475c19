// Output panel of a running play document, as the document runtime sees it:
// creation for a document, readiness, the refresh state, render and buffer
// flip, composition of panels that show other panels, the engine world of its
// view, its play layers and its camera.
//
// This class works headless: a panel made here has no window or view, is
// ready at once, and its render only clears its refresh mark. The player host
// derives its windowed and full-screen panels from it and installs them with
// setFactories, so the document runtime creates panels through create() and
// createFullscreen() without knowing which kind it gets.
//
// createLayer and releaseLayer construct and delete Ky3PurePlayLayer objects;
// they are defined with that class in Ky3PurePlayLayer.cpp. The world object
// operations are defined with Ky3PurePlayWorldObject.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "PexaRect.h"
#include "PexaUniString.h"

struct _object;
typedef struct _object PyObject;

class Ky3PurePlayDocument;
class Ky3PurePlayLayer;
class Ky3PurePlayWorldObject;
class Ky3PureWORCamera;
class PexaLayer;
class PexaWorld;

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

// A frame in the order of PexaRect: left, top, right, bottom.
class Ky3PlayerPanel {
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
    // Closes the panel: it stops being ready, its play layers are released and
    // the document's queued events that name it lose their panel.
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

    // True when the view is marked for a render and the panel is not closing.
    virtual bool needsRefresh();
    // Marks the view for a render, unless refreshes are locked or the panel
    // is closing.
    virtual void refresh();
    // Draws the panel; true when it drew. The headless panel clears its mark.
    virtual bool render(bool swap);
    // Marks this panel for a render when it shows (mirrors) other.
    virtual void setRefreshIfCompositeThis(Ky3PlayerPanel* other);
    // Presents the drawn frame.
    virtual void flip_buffer();
    // Whether the view swaps in step with the display refresh.
    virtual bool getVBLSync();
    // The engine world of the panel's view (null for a headless panel that
    // was given none).
    virtual PexaWorld* getWorld();
    // A new reference to the panel's script object (None when the panel has
    // no script binding).
    virtual PyObject* create_handle_instance();

    // Play layers (defined in Ky3PurePlayLayer.cpp).
    Ky3PurePlayLayer* createLayer(const PexaUniString& layerName, ky3_LayerInitType init);
    void releaseLayer(Ky3PurePlayLayer* layer);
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

    // Panels shown in this one; a render of any of them marks this panel.
    void addComposited(Ky3PlayerPanel* shown);
    void removeComposited(Ky3PlayerPanel* shown);

    // Refresh requests are ignored while set (render thread only).
    static bool lockRefresh;

    PexaUniString name;
    ky3_PanelType type = ky3_PanelDefault;
    Ky3PurePlayDocument* document = nullptr;
    std::vector<Ky3PurePlayLayer*> layers;  // owned, in drawing order
    // The live world objects the panel created (its world owns them); a
    // closing panel deletes them.
    std::vector<Ky3PurePlayWorldObject*> worldObjects;
    Ky3PureWORCamera* camera = nullptr;  // not owned; cleared when the panel closes
    PexaWorld* world = nullptr;  // the view's world, not owned
    std::vector<Ky3PlayerPanel*> composited;  // panels this one shows
    bool vblSync = false;
    bool displayLinkSync = false;
    unsigned long windowFlags = 0;
    ky3_AntiAliasing antiAliasing = ky3_AntiAliasingNone;

protected:
    std::atomic<bool> initialized{false};
    std::atomic<bool> alive{false};
    std::atomic<bool> dead{false};
    bool refreshMark = false;

private:
    void registerLive();
    void closePanel();
    void releaseAllWorldObjects();
};
