// A media loaded by the media cache, as the media representations see it: its
// kind and storage mode, the loaded image of an image, the preloaded frames
// of a movie, and the movie and Flash streams it hands out per user. The
// media runtime implements it; the media manager's createWorldRepresentation
// makes the representations that show one. Called on the render thread;
// implementations guard what their own loading threads share.
//
// A representation keeps its media locked (lock, then unlock(false) when it
// lets go) for as long as it shows it, so that the cache does not free it.
#pragma once

#include <cstdint>

#include "Ky3PureAbstractMedia.h"

class PexaCanvas;
class Ky3PlayerFlashStreamBase;
class Ky3PlayerMovieStreamBase;
class Ky3PlayerPreloadMovieBase;

class Ky3PlayerMedia {
public:
    Ky3PlayerMedia(ky3_MediaType mediaType, int32_t mediaStorage) : type(mediaType), storageMode(mediaStorage) {}
    virtual ~Ky3PlayerMedia() = default;
    Ky3PlayerMedia(const Ky3PlayerMedia&) = delete;
    Ky3PlayerMedia& operator=(const Ky3PlayerMedia&) = delete;

    // Use count while a representation shows the media; unlock's flag asks
    // the cache to free the media at once when the count reaches 0.
    virtual void lock() = 0;
    virtual void unlock(bool freeNow) = 0;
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

    // A stream of its own for one user, or null; given back with the
    // release call (the media deletes it).
    virtual Ky3PlayerMovieStreamBase* getNewMovieStream() = 0;
    virtual void releaseNewMovieStream(Ky3PlayerMovieStreamBase* stream) = 0;
    virtual Ky3PlayerFlashStreamBase* getNewFlashStream() = 0;
    virtual void releaseNewFlashStream(Ky3PlayerFlashStreamBase* stream) = 0;

    // The media kind, and the storage mode of its stored media (0 full
    // preload, 1 stream, 2 stream with preload).
    const ky3_MediaType type;
    const int32_t storageMode;
};
