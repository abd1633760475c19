// Vexalo: the program's entry point. "--version" reports the version; while a
// player of the same user runs, the files given are handed to it (or it is
// asked to the front) and this process ends; anything else starts the player,
// with the arguments as files to open.
#include <cstdio>
#include <cstring>
#include <memory>

#include <QCoreApplication>

#include "Ky3PlayerClient.h"
#include "Ky3PlayerDMX.h"
#include "Ky3PlayerDirectEvents.h"
#include "Ky3PlayerFilterServices.h"
#include "Ky3PlayerMediaServices.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerSystemDialogs.h"
#include "Ky3PlayerThreadBalance.h"
#include "Ky3PlayerVideoCaptureDialog.h"
#include "Ky3PlayerWindowPanel.h"
#include "PexaImporters.h"
#include "VexaloEGLWindowContext.h"
#include "VexaloGLDrivers.h"
#include "VexaloMemorySettings.h"
#include "VexaloPlayerMain.h"
#include "VXLClientExt.h"
#include "VXLMEditorController.h"
#include "VXLModuleHostExtension.h"
#include "VXLModulePanelsHostExtension.h"
#include "VexaloVersion.h"
#include "VexaloX11KeyboardSource.h"

// Leaks reported by module, none of them ours (sanitizer builds only ask for
// this; our code calls neither library's allocating functions directly):
// the interpreter keeps interned objects and caches after it stops, and on
// the X platform Qt's platform theme keeps its D-Bus connection, with
// libdbus's buffers, until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11\nleak:libdbus-1.so\n"; }

// The services the player host starts, serves and stops, each from the folder
// that builds it (see Ky3PlayerServiceHooks.h).
static void installPlayerServices() {
  // The keyboard and mouse poller lives on the direct-input thread, which makes, runs and deletes it.
  static std::unique_ptr<Ky3PlayerDirectEvents> directEvents;
  Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
  // The document server on the user's local socket, script errors and output.
  Ky3PlayerClient::installDocumentServer();
  // The media runtime: movies, the media cache, recorders, live video, fonts, texts and images.
  Ky3PlayerMediaServices::install();
  // The pixel filters: the chains built from the layers' filter lists.
  Ky3PlayerFilterServices::install();
  Ky3PlayerVideoCaptureDialog::install();
  services.dmxInit = [] { Ky3PlayerDMX::init(); };
  services.dmxCleanup = [] { Ky3PlayerDMX::cleanup(); };
  // Output panels with windows instead of headless ones.
  Ky3PlayerWindowPanel::install();
  services.directEventsCreate = [] {
    directEvents = std::make_unique<Ky3PlayerDirectEvents>(Ky3PlayerDirectEvents::outputPanels());
  };
  services.directEventsRead = [] {
    if (directEvents) directEvents->readEvents();
  };
  services.directEventsDelete = [] { directEvents.reset(); };
  // Script dialogs and the text box, the thread balance window.
  Ky3PlayerSystemDialogs::install();
  Ky3PlayerThreadBalance::install();
  // The module runtime's layer positions and key input.
  VXLModuleHostExtension::installServices();
  // The module editor serves the module runtime and keeps the module windows.
  VXLModulePanelsHostExtension::servicesFactory = [] {
    auto editor = std::make_unique<VXLMEditorController>();
    // The script output and error windows and the keyword browser come with it.
    editor->makeToolWindows();
    return editor;
  };
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: vexalo [--version] [file ...]\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Vexalo %s\n", vexalo::versionString());
      return 0;
    }
  }
  // The drawing thread's frames give their memory back to the allocator every frame: kept, not
  // faulted in again (set before any other thread runs).
  VexaloMemorySettings::apply();
  // One player per user: a second start hands over what it was given, before anything is built.
  if (const int status = vexaloSecondStart(argc, argv); status >= 0) return status;
  // The readers below the importers reach them through what this call installs.
  pxf_install_importers();
  // The engine's platform input engine reads the X keyboard and pointer; the engine's own GL
  // renderer makes EGL contexts on X windows.
  VexaloX11KeyboardSource::install();
  VexaloEGLWindowContext::install();
  installPlayerServices();
  // The OpenGL driver keeps what drawing textures made in its own globals until the process
  // ends; unloaded, that would read as leaks of no module. Qt's post routines run as the
  // application object goes, before its X connection closes and unloads the driver.
  qAddPostRoutine([] { VexaloGLDrivers::pinLoaded(); });
  // The application front end: menus, splash and quit, the menu command queue, the module runtime
  // and the module panels.
  static VXLClientExt frontEnd;
  // The preferences: read, applied and stored at launch, edited in their panel.
  frontEnd.makePreferences();
  return vexaloPlayerMain(argc, argv, &frontEnd);
}
