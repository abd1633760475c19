// One loaded media file, shared by every stored media with the same path and
// owned by the media manager. It holds what the file's kind and load mode
// call for:
// - an image: its image loaded asynchronously into a canvas
//   (Ky3PlayerASyncCanvas);
// - a movie: a full preload of its frames (load mode 0 and every folder of
//   images), or movie streams, one per user, which read the file from disk
//   (mode 1) or from one memory copy of the file (mode 2, and mode 0 after
//   the preload failed);
// - a Flash movie: one Flash stream per user, reading a memory copy of the
//   file unless the mode is 1.
// It answers readiness, hands streams out and takes them back (movie
// streams wait asleep for the next user with the same buffer size and
// filtering, parked: without decoder, threads or frames but their first;
// Flash streams are never reused), makes still images and builds the
// media-information dictionary.
//
// Render thread only. The loaders are served, and deleted, by their own
// threads: the media creates them, asks them, and gives them up (release,
// or markForDeletion for movie streams).
#pragma once

#include <vector>

#include "Ky3PlayerMediaBase.h"
#include "PexaCanvas.h"
#include "PexaUniString.h"

class Ky3PlayerASyncCanvas;
class Ky3PlayerFlashStream;
class Ky3PlayerFlashStreamMem;
class Ky3PlayerMediaManager;
class Ky3PlayerMovieStream;
class Ky3PlayerMovieStreamMem;
class Ky3PlayerPreloadMovie;

// What an inspection found of one file; missing values stay 0.
struct Ky3MediaInfoValues {
    int width = 0;
    int height = 0;
    int frameCount = 0;
    double duration = 0.0;
    double fps = 0.0;
    double fileSize = 0.0;
};

class Ky3PlayerMedia : public Ky3PlayerMediaBase {
public:
    // The Quartz Composer size the information dictionary reports.
    static constexpr int quartzComposerWidth = 640;
    static constexpr int quartzComposerHeight = 480;

    // A media of the stored media's kind and path, not loaded yet
    // (initWithDef loads it), with the creator's lock. manager owns it.
    Ky3PlayerMedia(Ky3PlayerMediaManager* manager, Ky3PureAbstractMedia* media);
    ~Ky3PlayerMedia() override;

    // Copies the stored media's settings and starts loading by kind; false
    // for a kind that does not load (only 1, 3 and 6 do).
    bool initWithDef(Ky3PureAbstractMedia* media);
    // Gives every loader up.
    void cleanup();

    void updateFiltering(pxt_CanvasFiltering magnification, pxt_CanvasFiltering minification);
    void updateMovieStreamSize(int width, int height);
    void updateStreamQualityForMedia(ky3_MediaStreamQuality quality);
    // Minimum idle seconds before the automatic release may free it: 60 for
    // a movie streamed from disk, 5 for other movies, 3 for the rest.
    float autoReleaseMinSecs() const;
    // Bytes held by the image and the preload.
    double getMemorySize();

    // --- Ky3PlayerMediaBase --------------------------------------------------------
    void lock() override;
    void unlock(bool noTimeStamp) override;
    bool isReady() override;
    void waitReady() override;
    bool hasImageLoader() override { return asyncCanvas != nullptr; }
    PexaCanvas* getImageCanvas() override;
    Ky3PlayerPreloadMovieBase* getPreloadMovie() override;
    void cancelFailedMoviePreload() override;
    Ky3PlayerMovieStreamBase* getNewMovieStream() override;
    void releaseNewMovieStream(Ky3PlayerMovieStreamBase* stream) override;
    Ky3PlayerFlashStreamBase* getNewFlashStream() override;
    void releaseNewFlashStream(Ky3PlayerFlashStreamBase* stream) override;
    void userLock() override;
    void userUnlock() override;
    bool isUserLocked() override { return userLocked; }
    int getLockCount() override { return lockCount; }
    int getCachePriority() override { return cachePriority; }
    void setCachePriority(int priority) override;
    bool hasMemoryCopy() override;
    // Waits until ready; a still image at seconds (a non-finite time gives
    // the first frame) of an image or a movie, as a new "Ky3Canvas", or null.
    // The first frame of a streamed movie whose free stream lies parked is
    // copied from that stream at once.
    PyObject* createCanvasAtTime(double seconds) override;
    // The information cache's entry, else the loaders' values (waiting until
    // ready), stored in the cache.
    PyObject* inspectContent() override;

    // Makes an asleep stream for the next user and keeps it free.
    Ky3PlayerMovieStream* reserveNewMovieStream();

    // The information dictionary of a file that is not loaded: the cache's
    // entry, else an inspection job's values (a busy wait), stored in the
    // cache.
    static PyObject* inspectContentDirect(Ky3PureAbstractMedia* media);
    // A new information dictionary of a kind (a new reference): "TYPE", the
    // kind's keys and the three memory estimates. asynchronous: the form of
    // a script's asynchronous inspection ("FPS" also for movies, and kinds
    // other than 1 to 4 and 6 named "UNKNOWN" without sizes).
    static PyObject* newInfoDictionary(int kind, const Ky3MediaInfoValues& values, bool asynchronous);
    // A new "Ky3Canvas" holding a copy of source (a new reference), or null
    // when the class is not registered or the copy cannot be allocated.
    static PyObject* newScriptCanvas(PexaCanvas* source);

    // The loaders and streams (tests read them).
    Ky3PlayerASyncCanvas* getASyncCanvas() const { return asyncCanvas; }
    Ky3PlayerPreloadMovie* getPreload() const { return preloadMovie; }
    Ky3PlayerMovieStreamMem* getMovieMem() const { return movieMem; }
    Ky3PlayerFlashStreamMem* getFlashMem() const { return flashMem; }
    const std::vector<Ky3PlayerMovieStream*>& getFreeMovieStreams() const { return freeMovieStreams; }
    const std::vector<Ky3PlayerMovieStream*>& getUsedMovieStreams() const { return usedMovieStreams; }
    const std::vector<Ky3PlayerFlashStream*>& getFlashStreams() const { return flashStreams; }

    // What the manager keeps of the media.
    const ky3_MediaType kind;
    const PexaUniString path;
    int lockCount = 1;
    int cachePriority = 0;
    int loadMode = 1;
    float lastUnlockSecs = 0.0f;
    pxt_CanvasFiltering magFiltering = pxt_Filter_Linear;
    pxt_CanvasFiltering minFiltering = pxt_Filter_Linear;
    int streamWidth = 0;
    int streamHeight = 0;
    ky3_MediaStreamQuality streamQuality = ky3_MediaStreamQualityNormal;

private:
    void initAsImageType();
    void initAsFlashType();
    void initAsPreloadMovie();
    // A preload that failed, with no stream yet: reserve one.
    void fallBackFromFailedPreload();
    bool preloadUsable() const;
    // A free stream parked at the start of the movie in the size and
    // filtering the media hands out, or null.
    Ky3PlayerMovieStream* parkedFreeStream();
    // Gives up the free streams whose wake failed.
    void dropFailedWakes();

    Ky3PlayerMediaManager* const manager;
    bool userLocked = false;
    Ky3PlayerASyncCanvas* asyncCanvas = nullptr;
    Ky3PlayerPreloadMovie* preloadMovie = nullptr;
    Ky3PlayerMovieStreamMem* movieMem = nullptr;
    Ky3PlayerFlashStreamMem* flashMem = nullptr;
    std::vector<Ky3PlayerMovieStream*> freeMovieStreams;
    std::vector<Ky3PlayerMovieStream*> usedMovieStreams;
    std::vector<Ky3PlayerFlashStream*> flashStreams;
};
