#include "Ky3PlayerMediaServices.h"

#include "Ky3FlashTools.h"
#include "Ky3PlayerASyncCanvas.h"
#include "Ky3PlayerASyncText.h"
#include "Ky3PlayerDirectInspectMedia.h"
#include "Ky3PlayerFlashStream.h"
#include "Ky3PlayerFlashStreamMem.h"
#include "Ky3PlayerFont.h"
#include "Ky3PlayerMediaManager.h"
#include "Ky3PlayerMovieCompress.h"
#include "Ky3PlayerMovieStream.h"
#include "Ky3PlayerMovieStreamMem.h"
#include "Ky3PlayerMovieStreamWorker.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3QTTools.h"

void Ky3PlayerMediaServices::install()
{
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    services.qtToolsInit = [] { Ky3QTTools::init(); };
    services.qtToolsCleanup = [] { Ky3QTTools::cleanup(); };
    services.readCanvas = [](const std::string& path) { return Ky3QTTools::readCanvas(path).release(); };
    services.screenshotPath = [] { return Ky3QTTools::screenshotPathToWrite(); };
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
    // Their openings, wakes, parks and teardowns are made by the stream
    // worker, off the passes; once the movie thread has ended, the worker's
    // last steps are waited for, so that none runs while the program is torn
    // down.
    services.movieThreadExit = [] { Ky3PlayerMovieStreamWorker::shared().drain(); };
    services.movieStreamsMovieThread = [] {
        Ky3PlayerMovieStream::processStreams(true, &Ky3PlayerMovieStreamWorker::shared());
    };
    services.movieStreamsMain = [] {
        return Ky3PlayerMovieStream::processStreams(false, &Ky3PlayerMovieStreamWorker::shared());
    };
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
    // Fonts, caption texts drawn on the text thread, images loaded by the main thread's movie work.
    services.fontManagerInit = [] { Ky3PlayerFontManager::init(); };
    services.fontManagerCleanup = [] { Ky3PlayerFontManager::cleanup(); };
    services.asyncTextInit = [] { Ky3PlayerASyncText::init(); };
    services.asyncTextCleanup = [] { Ky3PlayerASyncText::cleanup(); };
    services.asyncTextSpendTime = [] {
        if (Ky3PlayerASyncText* text = Ky3PlayerASyncText::shared())
            text->spendTime();
    };
    services.asyncCanvases = [] { return Ky3PlayerASyncCanvas::processASyncCanvases(); };
}
