// A media loaded by the media cache, as the media representations see it: its
// kind and storage mode, the loaded image of an image, the preloaded frames
// of a movie, and the movie and Flash streams it hands out per user. The
// media runtime implements it; the media manager's createWorldRepresentation
// makes the representations that show one. Called on the render thread;
// implementations guard what their own loading threads share.
//
// A representation keeps its media locked (lock, then unlock(false) when it
// lets go) for as long as it shows it, so that the cache does not free it.
// The script classes reach the rest: the lasting script lock, the cache
// priority, still images and the media-information dictionary.
#pragma once

#include <cstdint>

#include "Ky3PureAbstractMedia.h"

typedef struct _object PyObject;

class PexaCanvas;
class Ky3PlayerFlashStreamBase;
class Ky3PlayerMovieStreamBase;
class Ky3PlayerPreloadMovieBase;

class Ky3PlayerMediaBase {
public:
    Ky3PlayerMediaBase(ky3_MediaType mediaType, int32_t mediaStorage) : type(mediaType), storageMode(mediaStorage) {}
    virtual ~Ky3PlayerMediaBase() = default;
    Ky3PlayerMediaBase(const Ky3PlayerMediaBase&) = delete;
    Ky3PlayerMediaBase& operator=(const Ky3PlayerMediaBase&) = delete;

    // One more lock, and one given back, through the media manager. The
    // flag (for the short locks of script queries) leaves the media's idle
    // time running from its last real use.
    virtual void lock() = 0;
    virtual void unlock(bool noTimeStamp) = 0;
    // Whether the content is loaded; waitReady blocks until it is (a busy
    // wait).
    virtual bool isReady() = 0;
    virtual void waitReady() = 0;

    // An image has an image loader, which holds the loaded canvas (null
    // until it is loaded, and when the file could not be read).
    virtual bool hasImageLoader() = 0;
    virtual PexaCanvas* getImageCanvas() = 0;
    // The preloaded movie, or null when none was made.
    virtual Ky3PlayerPreloadMovieBase* getPreloadMovie() = 0;
    // Gives up a preloaded movie whose preload failed.
    virtual void cancelFailedMoviePreload() = 0;

    // A stream of its own for one user, or null; given back once with the
    // release call, after which the user must not touch it.
    virtual Ky3PlayerMovieStreamBase* getNewMovieStream() = 0;
    virtual void releaseNewMovieStream(Ky3PlayerMovieStreamBase* stream) = 0;
    virtual Ky3PlayerFlashStreamBase* getNewFlashStream() = 0;
    virtual void releaseNewFlashStream(Ky3PlayerFlashStreamBase* stream) = 0;

    // --- What the script classes use (interpreter lock held) ------------------
    // The lasting lock of scripts: taken once however often userLock is
    // called, given back by userUnlock.
    virtual void userLock() {}
    virtual void userUnlock() {}
    virtual bool isUserLocked() { return false; }
    // Locks held now (the cache's count).
    virtual int getLockCount() { return 0; }
    // Order of automatic release, 0 (first) to 4 (never automatically).
    virtual int getCachePriority() { return 0; }
    virtual void setCachePriority(int priority) { (void)priority; }
    // Whether it plays from memory: a movie memory copy that has not failed,
    // or a Flash memory copy.
    virtual bool hasMemoryCopy() { return false; }
    // A new "Ky3Canvas" holding a still image of the media at seconds (a new
    // reference), or null.
    virtual PyObject* createCanvasAtTime(double seconds)
    {
        (void)seconds;
        return nullptr;
    }
    // The media-information dictionary (a new reference), or null.
    virtual PyObject* inspectContent() { return nullptr; }

    // The media kind, and the storage mode of its stored media (0 full
    // preload, 1 stream, 2 stream with preload).
    const ky3_MediaType type;
    const int32_t storageMode;
};
