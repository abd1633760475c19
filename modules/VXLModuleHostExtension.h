// The player extension that runs the module runtime until the application
// front end takes its place: the module manager started at launch, the main
// document's plug callback, one module pass per frame tick, the shared
// module dictionary stored and every playing module stopped (and recorded as
// playing) at quit, the manager cleaned up at termination. It also gives
// key, MIDI and DMX input of the main document to the editor's filters
// (VXLModuleEditorServices), which hand it to every playing module with an
// EVENT handler and decide whether it goes on to the documents.
#pragma once

#include <string>

#include "Ky3PlayerExtension.h"

class VXLModuleHostExtension : public Ky3PlayerExtension {
public:
    // Fills the module entries of the player's service table (the layer
    // positions, the key filter). Before launch.
    static void installServices();
    // Installs the MIDI and DMX filters on the director's managers when
    // they have none (render thread).
    static void installInputFilters();
    // Whether the document being processed is the main document: only its
    // input passes the editor's filters.
    static bool fromMainDocument();

    void earlyInitialize() override {}
    void launchPython() override {}
    // Starts the module manager.
    void launch() override;
    void mainThreadPeriodical() override {}
    // Installs the plug callback on a new main document and the MIDI and
    // DMX filters on the director's managers, then runs the module pass.
    void documentThreadPeriodical() override;
    bool openFile(const std::string&) override { return false; }
    void applicationDidBecomeActive() override {}
    // Script output goes where it goes without an extension: to the
    // authoring application when one is connected, else standard output.
    void receiveOutputStdOut(const std::string& text) override;
    // Stores the shared dictionary, stops every playing module, then saves
    // the preferences of modules whose only change is their preferences.
    void prepareForTerminate() override;
    // Stores the shared dictionary when the render thread did not, then
    // cleans the module manager up.
    void applicationWillTerminate() override;
};
