// What the document runtime needs of the layers above it: the player host
// (threads, screens, sound input, output views, the managers the director
// owns, the pbuffer pool), the application front end, the module runtime and
// the module editor. The document folder may not depend on those folders, so
// they derive from this class and install their object with install(); the
// play runtime only calls through it.
//
// Every operation has the behaviour of a player with nothing attached (no
// screens but one, no sound input, no application, no modules), which is
// what runs until a host is installed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Ky3ScreenDesc.h"

class Ky3PureDocument;
class PexaGLRenderTarget;
class PexaUniString;
class Ky3PurePlayEvent;
class Ky3PlayerMediaManagerBase;
class Ky3PlayerMidiManager;
class Ky3PlayerDMXManager;
class Ky3SoundAnalysis;

class Ky3PlayerHost {
public:
    Ky3PlayerHost() = default;
    virtual ~Ky3PlayerHost() = default;
    Ky3PlayerHost(const Ky3PlayerHost&) = delete;
    Ky3PlayerHost& operator=(const Ky3PlayerHost&) = delete;

    // The installed host, or the built-in one with nothing attached.
    static Ky3PlayerHost* get();
    // Installs host (not owned); null goes back to the built-in one.
    static void install(Ky3PlayerHost* host);

    // Managers created by the director, in this order, and owned by it. The
    // media manager is the media runtime's when it installed its maker, else
    // the base that caches nothing.
    virtual Ky3PlayerMediaManagerBase* createMediaManager();
    using MediaManagerMaker = Ky3PlayerMediaManagerBase* (*)();
    // Installs the maker (null: the base again); only while no director
    // exists.
    static void setMediaManagerMaker(MediaManagerMaker maker);
    virtual Ky3PlayerMidiManager* createMidiManager();
    virtual Ky3PlayerDMXManager* createDMXManager();

    // Runs task on the main thread, later, from any thread (the player host
    // queues it to its event loop). Without a host: at once, on the calling
    // thread.
    virtual void performOnMainThread(std::function<void()> task) { task(); }

    // Whether the calling thread is the main thread, the one that runs the
    // host's event loop. Without a host: none is.
    virtual bool isMainThread() const { return false; }

    // Busy wait of the render thread (it gives the render lock up meanwhile).
    virtual void startBusyWait() {}
    virtual void busyWait();
    virtual void stopBusyWait() {}

    // Media relinking of a document from a folder (see Ky3PlayerTools); the
    // built-in one is Ky3Utility::findPathesForDocument.
    virtual bool findPathesForDocument(Ky3PureDocument* document, const std::string& folder,
                                       bool onlyMissing, bool& changed,
                                       const std::vector<PexaUniString>* setNames);

    // Screens: how many are attached, and for each online display the
    // accelerator type its graphics device reports (empty when unknown).
    virtual int findNScreens() { return 1; }
    // Brings every panel window to the front on the next main-thread pass.
    virtual void bringAllPanelsToFront() {}
    virtual std::vector<std::string> getDisplayAcceleratorTypes() { return {}; }
    // Clears screens and appends one description per screen, the main
    // screen first. Without a host: none.
    virtual void findScreenList(std::vector<Ky3ScreenDesc>& screens) { screens.clear(); }
    // Clears modes and appends the modes of the display at that position of
    // the active displays, in the system's order; false (modes empty) when
    // there is no such display.
    virtual bool findModeList(int index, std::vector<Ky3DisplayModeDesc>& modes)
    {
        (void)index;
        modes.clear();
        return false;
    }

    // Pointer, cursor and keys (any thread). Positions are global screen
    // points, y upwards from the bottom left of the main screen.
    virtual bool getMouseScreenCoords(int& x, int& y)
    {
        x = y = 0;
        return false;
    }
    // Moves the pointer for every application.
    virtual void setMouseScreenCoords(int, int) {}
    // Counted: one show undoes one hide.
    virtual void showMouseCursor() {}
    virtual void hideMouseCursor() {}
    virtual void setMouseCursor(Ky3MouseCursor) {}
    virtual Ky3MouseCursor getMouseCursor() { return Ky3MouseCursor::arrow; }
    // The modifier keys held now on the keyboard (ky3_ModifierShift and the
    // other bits of Ky3PurePlayEvent.h).
    virtual uint16_t getCommandKeysStatus() { return 0; }
    // Shows an existing file (selected in its folder) or folder in the
    // desktop's file manager.
    virtual void revealInFinder(const std::string& path) { (void)path; }

    // Sound input: counted start and stop of the capture, the last input
    // level (0 to 1), the octave analysis (null without one), the input
    // volume (0 without an input).
    virtual void startSoundLevelCapture() {}
    virtual void stopSoundLevelCapture() {}
    virtual float getSoundLevel() { return 0.0f; }
    virtual Ky3SoundAnalysis* getSoundAnalysis() { return nullptr; }
    virtual void setSoundInputVolume(float) {}
    virtual float getSoundInputVolume() { return 0.0f; }
    // The samples of the last captured buffer (its first channel), copied
    // under the capture lock into samples, which is resized to their number
    // (empty when nothing was captured). Any thread; reusing one vector
    // avoids an allocation per call.
    virtual void lowlevelSoundCaptureBuffer(std::vector<float>& samples) { samples.clear(); }
    // The same as a new vector.
    std::vector<float> getSoundCaptureBuffer()
    {
        std::vector<float> samples;
        lowlevelSoundCaptureBuffer(samples);
        return samples;
    }

    // Output views: the per-step logic pass run between the scripts and the
    // panel refresh, with the director's last elapsed milliseconds. The
    // built-in pass processes the periodical manager.
    virtual void applyLogicPasses(float elapsed);
    // Per-step upkeep of the pbuffer pool, at the end of every play step.
    virtual void pbufferSpendTime() {}
    // The render target of the output views' shared OpenGL context (its
    // gl_context enters that context; the canvas textures made through it
    // serve every view that shares), or null without one. Render thread.
    virtual PexaGLRenderTarget* sharedGLTarget() { return nullptr; }

    // Application front end: told once per play step after a left button
    // press reached a document.
    virtual void mouseDownInVexaloMainUI() {}
    // Module editor: false when the application consumed the event.
    virtual bool eventFilter(Ky3PurePlayEvent*) { return true; }
    // Module runtime: stack position of a layer id, -1 when unknown.
    virtual int layerIDtoLayerPos(int) { return -1; }
};
