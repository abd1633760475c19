// Vexalo: the program's entry point. "--version" reports the version; anything
// else starts the player, with the arguments as files to open.
#include <cstdio>
#include <cstring>
#include <memory>

#include "Ky3FlashTools.h"
#include "Ky3PlayerASyncCanvas.h"
#include "Ky3PlayerASyncText.h"
#include "Ky3PlayerClient.h"
#include "Ky3PlayerDMX.h"
#include "Ky3PlayerDirectEvents.h"
#include "Ky3PlayerDirectInspectMedia.h"
#include "Ky3PlayerFlashStream.h"
#include "Ky3PlayerFlashStreamMem.h"
#include "Ky3PlayerFont.h"
#include "Ky3PlayerMediaManager.h"
#include "Ky3PlayerMovieCompress.h"
#include "Ky3PlayerMovieStream.h"
#include "Ky3PlayerMovieStreamMem.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerSystemDialogs.h"
#include "Ky3PlayerThreadBalance.h"
#include "Ky3PlayerVideoCaptureDialog.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3QTTools.h"
#include "PexaImporters.h"
#include "VexaloEGLWindowContext.h"
#include "VexaloPlayerMain.h"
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
  services.qtToolsInit = [] { Ky3QTTools::init(); };
  services.qtToolsCleanup = [] { Ky3QTTools::cleanup(); };
  services.readCanvas = [](const std::string& path) { return Ky3QTTools::readCanvas(path).release(); };
  services.screenshotPath = [] { return Ky3QTTools::screenshotPath(); };
  services.codecList = [] { return Ky3QTTools::movieEncoderNames(); };
  services.flashToolsInit = [] { Ky3FlashTools::init(); };
  services.flashToolsCleanup = [] { Ky3FlashTools::cleanup(); };
  services.flashProcessMemStreams = [] { Ky3PlayerFlashStreamMem::processMemStreamFlash(); };
  // The Flash host's thread also inspects the Flash files that scripts ask about.
  services.flashProcessStreams = [] {
    Ky3PlayerFlashStream::processStreams();
    Ky3PlayerDirectInspectMediaTask::processFlash();
  };
  // Movie files held in memory load on the memory-stream thread; movie
  // streams are served by the movie thread of either path.
  services.memStreamMovies = [] { return Ky3PlayerMovieStreamMem::processMemStreamMovie(); };
  services.movieStreamsMovieThread = [] { Ky3PlayerMovieStream::processStreams(true); };
  services.movieStreamsMain = [] { return Ky3PlayerMovieStream::processStreams(false); };
  // The media cache the director makes, the preloads' passes and the inspection jobs.
  Ky3PlayerMediaManager::install();
  // The movie recorders: processed by the movie work, deleted on the render thread once finished.
  services.movieCompressInitProcessing = [] { Ky3PlayerMovieCompress::initProcessing(); };
  services.movieCompressProcessAll = [] { return Ky3PlayerMovieCompress::processAll(); };
  services.movieCompressRemoveDead = [] { Ky3PlayerMovieCompress::removeDeadCompressors(); };
  services.movieCompressTerminateAll = [] { Ky3PlayerMovieCompress::terminateAll(); };
  services.movieCompressCleanupProcessing = [] { Ky3PlayerMovieCompress::cleanupProcessing(); };
  // Live video from the Video4Linux2 devices, idled by the capture thread.
  Ky3PlayerVideoCaptureManager::install();
  Ky3PlayerVideoCaptureDialog::install();
  // Fonts, caption texts drawn on the text thread, images loaded by the main thread's movie work.
  services.fontManagerInit = [] { Ky3PlayerFontManager::init(); };
  services.fontManagerCleanup = [] { Ky3PlayerFontManager::cleanup(); };
  services.asyncTextInit = [] { Ky3PlayerASyncText::init(); };
  services.asyncTextCleanup = [] { Ky3PlayerASyncText::cleanup(); };
  services.asyncTextSpendTime = [] {
    if (Ky3PlayerASyncText* text = Ky3PlayerASyncText::shared()) text->spendTime();
  };
  services.asyncCanvases = [] { return Ky3PlayerASyncCanvas::processASyncCanvases(); };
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
  // The readers below the importers reach them through what this call installs.
  pxf_install_importers();
  // The engine's platform input engine reads the X keyboard and pointer; the engine's own GL
  // renderer makes EGL contexts on X windows.
  VexaloX11KeyboardSource::install();
  VexaloEGLWindowContext::install();
  installPlayerServices();
  return vexaloPlayerMain(argc, argv);
}
