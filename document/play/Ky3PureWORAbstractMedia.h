// The media representation: shows a media of the media cache (an image, a
// movie, a Flash movie or a 3D shape) for one world object. The media manager
// makes it (createWorldRepresentation); it keeps its media locked for its
// whole life.
//
// Images, movies and Flash movies are drawn by a canvas element, shapes by a
// shape element; sound and Quartz Composer media have no element and draw
// nothing. A movie plays either from memory (the media's preloaded frames,
// which this representation plays itself with its own position, rate, loop,
// auto reverse and selection) or from a movie stream of its own; a preload
// that fails turns into a stream once, handed the state scripts had set, and
// a stream that cannot open its file leaves the movie failed for good
// (nothing drawn, no render surface). Pixel filters run through a filter
// canvas made on demand.
//
// It stays in the periodical manager while something may still change (a
// stream, a preload, pixel filters, or until the media became ready once);
// each frame it refreshes its world object when a new frame arrived or the
// media became ready. Render thread only; the streams, the preload's frames
// and the filter canvas are reached only through their own calls.
#pragma once

#include <cstdint>

#include "Ky3PureWORCanvasSurface.h"
#include "PexaUniString.h"

class PexaCanvasElement;
class Ky3PlayerFlashStreamBase;
class Ky3PlayerMediaBase;
class Ky3PlayerMovieStreamBase;
class Ky3PlayerPreloadMovieBase;

class Ky3PureWORAbstractMedia : public Ky3PureWORCanvasSurface {
public:
    // media may be null (no element; ready; "media (null)").
    Ky3PureWORAbstractMedia(Ky3PlayerMediaBase* media, const PexaUniString& mediaName,
                            const PexaUniString& mediaSetName);
    ~Ky3PureWORAbstractMedia() override;

    void waitReady() override;
    bool isReady() override;
    // "MEDIA_IMAGE", "MEDIA_SOUND", "MEDIA_MOVIE", "MEDIA_SHAPE",
    // "MEDIA_QUARTZCOMPOSER", "MEDIA_FLASH"; "media (null)" otherwise.
    PexaUniString getTypeDescString() override;
    float getWidth() override;
    float getHeight() override;
    float getDepth() override;
    PexaElement* getElement() override;

    // Puts the frame to show into the element.
    void willRender(PexaRenderHTransform& transform, PexaMatrix_4x4& camera, PexaMatrix_4x4& projection) override;
    // Readiness, new frames, preload playback and the panel refresh; leaves
    // the periodical manager once nothing can change any more.
    void update_logic(float elapsed) override;
    // As the shared surface's, and null for a failed movie.
    PexaCanvas* getRenderSurface(bool filtered) override;

    // Sound and time of movies (position, rate and length also of Flash
    // movies); see the table in the implementation.
    void setSoundVolume(double volume) override;
    double getSoundVolume() override;
    void setSoundBalance(double balance) override;
    double getSoundBalance() override;
    double getTimeLength() override;
    void setTimePosition(double seconds) override;
    double getTimePosition() override;
    void setTimeRate(double rate) override;
    double getTimeRate() override;
    void setTimeRateAutoReverse(bool autoReverse) override;
    bool getTimeRateAutoReverse() override;
    void setTimeLoop(bool loop) override;
    bool getTimeLoop() override;
    void setTimeSelection(double start, double end, bool keepPosition) override;
    void getTimeSelection(double& start, double& end) override;

    void setSurfacePixelFilters(PyObject* description) override;
    void removeSurfacePixelFilters() override;

    // Tracks: the nine surface tracks, then "timePosition", "timeRate",
    // "timeRateAutoReverse", "timeLoop".
    void recordKeyframes(Ky3PureTimeLine* timeLine, double time, bool skipUnchanged) override;
    void applyKeyframes(Ky3PureTimeLine* timeLine, double time) override;

    // A failed preload (when there is neither a stream nor a failed movie)
    // is given up for a stream of its own, handed position, rate, auto
    // reverse, loop, selection, volume and balance in that order. True
    // whenever the preload has failed.
    bool checkPreloadMovieFailed();

    Ky3PlayerMediaBase* media = nullptr;     // not owned; locked
    PexaElement* element = nullptr;      // owned
    PexaUniString mediaName;
    PexaUniString mediaSetName;
    Ky3PlayerFlashStreamBase* flashStream = nullptr;        // the media's, given back
    Ky3PlayerMovieStreamBase* movieStream = nullptr;            // the media's, given back
    double preloadPosition = 0.0;  // seconds
    double timeRate = 0.0;
    double soundVolume = 1.0;
    double soundBalance = 0.0;
    double selectionStart = 0.0;
    double selectionEnd = 1.0;
    bool autoReverse = false;
    bool loop = false;
    bool movieFailed = false;
    bool readyNotified = false;
    bool firstFrame = true;

protected:
    // The canvas element of an image, movie or Flash movie with its media.
    PexaCanvasElement* surfaceElement() override;

private:
    void initAsCanvasElement();
    void initAsMovieElement();
    void initAsShapeElement();
    void initAsFlashElement();

    // The canvas element of an image, movie or Flash movie with its media;
    // null otherwise.
    PexaCanvasElement* canvasElement();
    // A movie (or with flash, also a Flash movie) with its element and media.
    bool isMovie() const;
    bool isFlash() const;
    Ky3PlayerPreloadMovieBase* preload() const;
    // The preload plays from memory (it exists and has not failed).
    bool playingFromMemory() const;
    // The frame index of a position in the preload.
    uint32_t preloadFrameIndex(double position) const;
    // Advances the preload's position by elapsed milliseconds.
    void playPreload(float elapsed);
    // The canvas the media shows now (the loaded image, the Flash frame, the
    // preload frame of the position or the stream's frame), or null.
    PexaCanvas* sourceFrame();
    // What the element shows for a source frame (the filtered result when
    // there is a filter canvas).
    PexaCanvas* shownFor(PexaCanvas* frame, bool frameChanged);
    // Hands the current source frame to the filter canvas.
    void feedFilters();
};
