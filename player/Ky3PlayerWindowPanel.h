// The output panels of the player: a panel with a window on a screen, or a
// full-screen panel covering a captured display, each with its OpenGL view.
// install() makes the document runtime create these instead of headless
// panels and lets the main periodical build, destroy and upkeep them.
//
// Threads: a panel is made, drawn and deleted on the render thread, while
// its window and view belong to the main thread. Creation and destruction
// are therefore queued (Ky3PlayerPanelDeferredInitializer) and the render
// thread waits in a busy wait, which gives the render lock up, until the
// main thread's periodical has served them (processPendingInitializers).
// Everything a panel frees in OpenGL (its layers, its render target and
// their textures) is freed on the render thread before the window goes.
// Requested frames and levels reach the window through processPanels, and
// show, hide and activate are queued to the main thread as well.
#pragma once

#include <vector>

#include "Ky3DirectDisplay.h"
#include "Ky3PlayerPanel.h"

class QScreen;
class QThread;
class Ky3OpenGLView;
class Ky3PlayerWindowPanel;
class Ky3Window;

// One queued request of the render thread to the main thread.
struct Ky3PlayerPanelDeferredInitializer {
    bool create = true;  // false: destroy the window and view
    bool fullScreen = false;
    Ky3PlayerWindowPanel* panel = nullptr;
    Ky3PurePlayDocument* document = nullptr;
    PexaUniString name;
    int32_t type = 0;
    int32_t backType = 0;
    float rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
    int32_t screen = 0;
    int32_t display = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t refresh = 0;
    int32_t antiAliasing = 0;
    QThread* renderThread = nullptr;  // the thread the view's context goes to
};

class Ky3PlayerWindowPanel : public Ky3PlayerPanel
{
public:
    // Render thread; both return once the main thread built the window and
    // view (or found the display cannot be captured: creationFailed).
    Ky3PlayerWindowPanel(Ky3PurePlayDocument* document, ky3_PanelType type, ky3_PanelBackType backType,
                         const PexaFloatRect& frame, const PexaUniString& name, int screen, unsigned long windowFlags,
                         ky3_AntiAliasing antiAliasing, bool sync);
    Ky3PlayerWindowPanel(Ky3PurePlayDocument* document, const PexaUniString& name, int display, int width, int height,
                         int depth, int refreshRate, unsigned long windowFlags, ky3_AntiAliasing antiAliasing,
                         bool sync);
    // Render thread: returns once the main thread has taken the window down.
    ~Ky3PlayerWindowPanel() override;

    // Installs the panel factories and the main periodical's panel steps.
    static void install();
    // Main thread: the main document's output: its full-screen panel's
    // window when fullScreenFirst and it has one, else its first windowed
    // panel's window; null when it has none.
    static Ky3Window* outputWindow(bool fullScreenFirst);
    // Main thread: whether a panel of the main document shows full screen.
    static bool mainDocumentShowsFullScreen();
    // Main thread: the screen an alert shows on, never one a full-screen
    // panel covers while another is free: the menu window's, else the main
    // document's shown windowed output's, else the main screen, else the
    // first free screen; the menu window's (or the main screen) when every
    // screen is covered.
    static QScreen* alertScreen();
    // Main thread: builds and destroys the queued panels, in order.
    static void processPendingInitializers();
    // Main thread: applies every panel's requested frame and wanted level.
    static void processPanels();
    // Render thread: drops every engine texture of the shared context.
    static void deleteAllGLImplementations();
    // The X display is gone (any thread): from now on panels draw nothing
    // and their windows, views and contexts are abandoned instead of being
    // taken down through the dead connection.
    static void abandonWindows();
    // Whether they are abandoned: told so, or the window display's
    // connection broke (seen by whichever thread met the break first).
    static bool windowsAbandoned();

    // --- Ky3PlayerPanel ---------------------------------------------------------
    void swapContainWith(Ky3PlayerPanel* other) override;
    void getInnerFrame(PexaFloatRect& frame) override;
    void getFrame(PexaFloatRect& frame) override;
    void activate() override;
    void show() override;
    void hide() override;
    void setTitle(const PexaUniString& title) override;
    bool visible() override;
    PexaViewPort* getViewPort() override;
    bool needsRefresh() override;
    void refresh() override;
    void setAutoRefresh(bool on) override;
    bool getAutoRefresh() override;
    bool render(bool swap) override;
    void flip_buffer() override;
    bool getVBLSync() override;
    void clearBuffer(float red, float green, float blue, float alpha) override;
    void setPickRequest(PexaPickRequest* request) override;
    void captureFrame(PexaCanvas* canvas) override;
    void getRelativeMousePos(float& x, float& y) override;
    bool isMouseInsideFrame() override;
    PexaRect getScreenCoords() override;

    // --- Main thread ----------------------------------------------------------------
    void relaxedPrepare();
    void mainFrameCheckRect();
    void updateLevel();

    Ky3Window* window = nullptr;
    Ky3OpenGLView* view = nullptr;
    Ky3DirectDisplay* directDisplay = nullptr;
    Ky3DirectDisplayMode savedMode;  // full screen: the mode before capture

private:
    void deferred_InitWindowed(const Ky3PlayerPanelDeferredInitializer& request);
    void deferred_InitFullScreen(const Ky3PlayerPanelDeferredInitializer& request);
    void deferred_destructor();
    // A creation request with what both kinds of panel pass.
    Ky3PlayerPanelDeferredInitializer creationRequest(ky3_AntiAliasing antiAliasing);
    // Queues request and waits until flag is set by the main thread.
    void queueAndWait(const Ky3PlayerPanelDeferredInitializer& request, const std::atomic<bool>& flag);
    void addToPanelList();
};
