/*
 * Represents one media object in the world: the constructor locks the media and builds the element
 * matching its type, and the destructor releases what was taken. A movie has two possible sources,
 * frames preloaded in memory or a movie stream, and a failed preload is replaced by a stream that
 * inherits the playback state kept in the fields here. On each tick update_logic polls readiness,
 * advances the in-memory position and asks the owner to refresh; willRender then picks the source
 * frame, runs it through the pixel filters and hands it to the element. Time and sound settings go
 * to the stream when there is one, and the fields serve playback from memory. Keyframes record and
 * restore position, rate, auto-reverse and loop through those same setters and getters.
 */
#include "Ky3PureWORAbstractMedia.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Ky3PlayerFlashStreamBase.h"
#include "Ky3PlayerMediaBase.h"
#include "Ky3PlayerMovieStreamBase.h"
#include "Ky3PlayerPreloadMovieBase.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureCanvasElement.h"
#include "Ky3PurePixelFilterCanvasBase.h"
#include "Ky3PurePixelFilterListBase.h"
#include "Ky3PureTimeLine.h"
#include "Ky3PureWorldObject.h"
#include "Pexa3DShapeElement.h"

namespace {

// x within [0, 1]; a value that is not a number counts as 0.
double clampUnit(double x)
{
    return x >= 0.0 ? (x <= 1.0 ? x : 1.0) : 0.0;
}

// A position within [0, length].
double clampPosition(double position, double length)
{
    // The outer max is applied last, so a negative length gives 0, and so does a position that is
    // not a number.
    return std::max(0.0, std::min(position, length));
}

// The position p outside [start, end] reflected at the bounds it crossed, as
// often as needed; reflections counts how often (its parity is what matters).
double reflect(double p, double start, double end, double& reflections)
{
    // The span must be greater than zero, as it is a divisor below; playPreload handles an empty
    // selection before it gets here. Within 2 to 6, the position 7 gives u = 5, r = 5 of a period
    // of 8, one reflection and the result 2 + (8 - 5) = 5.
    const double span = end - start;
    const double u = p - start;
    reflections = 0.0;
    if (u >= 0.0 && u <= span)
        return p;
    const double period = 2.0 * span;
    double r = std::fmod(u, period);
    // fmod keeps the sign of u, so a position before start is moved up by one period. Within 2 to
    // 6, the position 1 gives r = -1 + 8 = 7 and comes back as 3.
    if (r < 0.0)
        r += period;
    // Landing exactly on a bound does not yet count as a reflection there. Within 2 to 6, the
    // position 10 has u / span = 2 and counts one reflection, at the end; it rests on start and
    // has yet to turn.
    reflections = u > 0.0 ? std::ceil(u / span) - 1.0 : std::ceil(-u / span);
    return start + (r <= span ? r : period - r);
}

// The position p brought back into [start, end] by whole spans (looping).
double wrap(double p, double start, double end)
{
    const double span = end - start;
    // A remainder of 0 stays on the bound just reached instead of jumping to the opposite one.
    // Within 2 to 6, the position 7 becomes 3 and 10 becomes 6. The span must not be zero here
    // either.
    if (p > end) {
        const double m = std::fmod(p - end, span);
        return m == 0.0 ? end : start + m;
    }
    // The mirror case for playing backwards: within 2 to 6, the position 1 becomes 5 and -2
    // becomes 2.
    if (p < start) {
        const double m = std::fmod(start - p, span);
        return m == 0.0 ? start : end - m;
    }
    return p;
}

// The tracks after the surface tracks.
enum KeyTrack {
    // These values index both the array in trackNames and the values array in recordKeyframes, so
    // the three must keep the same order.
    trackTimePosition,
    trackTimeRate,
    trackAutoReverse,
    trackLoop,
    trackCount,
};

const std::array<PexaUniString, trackCount>& trackNames()
{
    // Built on the first call, so no string object has to exist during static initialisation. The
    // names are the keys of the tracks and are written out with a timeline, so a renamed track
    // would no longer match those already stored.
    static const std::array<PexaUniString, trackCount> names = {
        PexaUniString("timePosition"),
        PexaUniString("timeRate"),
        PexaUniString("timeRateAutoReverse"),
        PexaUniString("timeLoop"),
    };
    return names;
}

}  // namespace

// A null media is accepted and leaves the object without an element. Otherwise the media is locked
// before the init methods ask it for streams, and the destructor undoes that lock. Types without a
// case below, sound among them, get no element here.
Ky3PureWORAbstractMedia::Ky3PureWORAbstractMedia(Ky3PlayerMediaBase* shown, const PexaUniString& nameOfMedia,
                                                 const PexaUniString& nameOfSet)
    : Ky3PureWORCanvasSurface(ky3_RepresentationMedia), media(shown), mediaName(nameOfMedia),
      mediaSetName(nameOfSet)
{
    Ky3PurePeriodicalManager::registerPeriodical(this);
    if (media == nullptr)
        return;
    media->lock();
    switch (media->type) {
    case ky3_MediaImage: initAsCanvasElement(); break;
    case ky3_MediaMovie: initAsMovieElement(); break;
    case ky3_MediaShape: initAsShapeElement(); break;
    case ky3_MediaFlash: initAsFlashElement(); break;
    default: break;
    }
}

// The element and the filter canvas go first, because they were handed frames that came from the
// media and its streams. The streams are given back through the media, so the media is unlocked
// last.
Ky3PureWORAbstractMedia::~Ky3PureWORAbstractMedia()
{
    delete element;
    element = nullptr;
    delete pixelFilterCanvas;
    pixelFilterCanvas = nullptr;
    if (media == nullptr)
        return;
    if (movieStream != nullptr)
        media->releaseNewMovieStream(movieStream);
    if (flashStream != nullptr)
        media->releaseNewFlashStream(flashStream);
    movieStream = nullptr;
    flashStream = nullptr;
    media->unlock(false);
}

void Ky3PureWORAbstractMedia::initAsCanvasElement()
{
    element = new Ky3PureCanvasElement();
}

void Ky3PureWORAbstractMedia::initAsShapeElement()
{
    element = new Pexa3DShapeElement();
}

void Ky3PureWORAbstractMedia::initAsFlashElement()
{
    // The stream is fetched before the element is made; isFlash depends on it, so without a stream
    // the flash time methods do nothing or give zero.
    flashStream = media->getNewFlashStream();
    initAsCanvasElement();
}

void Ky3PureWORAbstractMedia::initAsMovieElement()
{
    auto* canvasElement = new Ky3PureCanvasElement();
    element = canvasElement;
    // The size is set by this class, here and again at each render, for which the element carries
    // the explicit size flag.
    canvasElement->canvas_flags |= pxcanvf_ExplicitSize;
    Ky3PlayerPreloadMovieBase* memory = preload();
    // Only in this case does the movie start without a stream. With another storage mode a stream
    // is opened even though a preload exists; both are then kept up to date, and the stream
    // supplies the picture.
    if (memory != nullptr && media->storageMode == 0 && !memory->hasFailed()) {
        canvasElement->width = static_cast<float>(memory->getPixelWidth());
        canvasElement->height = static_cast<float>(memory->getPixelHeight());
        return;
    }
    movieStream = media->getNewMovieStream();
    if (movieStream != nullptr) {
        canvasElement->width = movieStream->getWidth();
        canvasElement->height = movieStream->getHeight();
    }
}

// ---------------------------------------------------------------- helpers

PexaCanvasElement* Ky3PureWORAbstractMedia::surfaceElement()
{
    return canvasElement();
}

// The cast relies on the init methods having made a canvas element for exactly these three types.
// A shape has a different element class and must give null; a new type needs matching cases here
// and in the constructor.
PexaCanvasElement* Ky3PureWORAbstractMedia::canvasElement()
{
    if (element == nullptr || media == nullptr)
        return nullptr;
    switch (media->type) {
    case ky3_MediaImage:
    case ky3_MediaMovie:
    case ky3_MediaFlash: return static_cast<PexaCanvasElement*>(element);
    default: return nullptr;
    }
}

bool Ky3PureWORAbstractMedia::isMovie() const
{
    return element != nullptr && media != nullptr && media->type == ky3_MediaMovie;
}

// Includes the stream check, so callers may use flashStream at once. isMovie promises no stream,
// and its callers must test movieStream and preload themselves.
bool Ky3PureWORAbstractMedia::isFlash() const
{
    return element != nullptr && media != nullptr && media->type == ky3_MediaFlash && flashStream != nullptr;
}

Ky3PlayerPreloadMovieBase* Ky3PureWORAbstractMedia::preload() const
{
    return media != nullptr ? media->getPreloadMovie() : nullptr;
}

// Tells only that a usable preload exists. A stream may exist beside it, so code that prefers the
// stream has to test movieStream first.
bool Ky3PureWORAbstractMedia::playingFromMemory() const
{
    Ky3PlayerPreloadMovieBase* memory = preload();
    return memory != nullptr && !memory->hasFailed();
}

uint32_t Ky3PureWORAbstractMedia::preloadFrameIndex(double position) const
{
    Ky3PlayerPreloadMovieBase* memory = preload();
    // The upper limit is the largest 32-bit value and not the real frame count, since the result
    // serves only to compare two positions. sourceFrame limits the index to the frames that exist.
    return static_cast<uint32_t>(Ky3PlayerPreloadMovieBase::frameIndexAt(
        position, memory != nullptr ? memory->getFrameDuration() : 0.0, 4294967295u));
}

// Picks the picture in a fixed order: image loader, movie stream, preloaded frames, flash stream.
// The media must not be null; both callers make sure of that beforehand.
PexaCanvas* Ky3PureWORAbstractMedia::sourceFrame()
{
    if (media->hasImageLoader())
        return media->getImageCanvas();
    // Has to come before the stream test, because it may replace a failed preload by a stream that
    // is then used in this same call.
    checkPreloadMovieFailed();
    if (movieStream != nullptr)
        return movieStream->hasFailedToOpen() ? nullptr : movieStream->getMovieCanvas();
    Ky3PlayerPreloadMovieBase* memory = preload();
    if (memory == nullptr)
        return flashStream != nullptr ? flashStream->getFlashCanvas() : nullptr;
    if (memory->hasFailed())
        return nullptr;
    const std::vector<PexaCanvas*>& frames = memory->lockFrames();
    PexaCanvas* frame = nullptr;
    // Without this test, size() - 1 on an empty list would wrap around to a huge index.
    if (!frames.empty()) {
        const std::size_t index =
            Ky3PlayerPreloadMovieBase::frameIndexAt(preloadPosition, memory->getFrameDuration(), frames.size() - 1);
        frame = frames[index];
    }
    memory->unlockFrames();
    return frame;
}

PexaCanvas* Ky3PureWORAbstractMedia::shownFor(PexaCanvas* frame, bool frameChanged)
{
    if (frame == nullptr || pixelFilterCanvas == nullptr)
        return frame;
    return pixelFilterCanvas->getCanvas(frame, frameChanged, firstFrame);
}

void Ky3PureWORAbstractMedia::feedFilters()
{
    // The returned canvas is dropped; the call is made so that the filter canvas receives a frame
    // outside of rendering. firstFrame is passed on but left as it is, as only willRender clears
    // it.
    if (pixelFilterCanvas == nullptr || canvasElement() == nullptr || movieFailed)
        return;
    if (PexaCanvas* frame = sourceFrame())
        pixelFilterCanvas->getCanvas(frame, false, firstFrame);
}

bool Ky3PureWORAbstractMedia::checkPreloadMovieFailed()
{
    Ky3PlayerPreloadMovieBase* memory = preload();
    if (memory == nullptr || !memory->hasFailed())
        return false;
    // The switch happens once: afterwards movieStream is set, and a movie marked as failed is not
    // opened again. The result is still true for as long as the media reports a failed preload.
    if (movieStream == nullptr && !movieFailed) {
        media->cancelFailedMoviePreload();
        movieStream = media->getNewMovieStream();
        if (movieStream != nullptr) {
            // The member is already assigned at this point, so the ordinary setters forward the
            // values to the new stream. The fields hold the state reached in memory, and playback
            // goes on from there.
            setTimePosition(preloadPosition);
            setTimeRate(timeRate);
            setTimeRateAutoReverse(autoReverse);
            setTimeLoop(loop);
            setTimeSelection(selectionStart, selectionEnd, false);
            setSoundVolume(soundVolume);
            setSoundBalance(soundBalance);
        }
    }
    return true;
}

// ---------------------------------------------------------------- readiness and description

bool Ky3PureWORAbstractMedia::isReady()
{
    // Just one source is asked, the first that exists; a media object without streams answers for
    // itself.
    if (movieStream != nullptr) {
        if (!movieStream->isReady(false))
            return false;
    } else if (flashStream != nullptr) {
        if (!flashStream->isReady())
            return false;
    } else if (media != nullptr) {
        if (!media->isReady())
            return false;
        // The check may have cancelled the preload and opened a stream, so the earlier answer of
        // the media is out of date and it is asked again.
        if (checkPreloadMovieFailed() && !media->isReady())
            return false;
    } else {
        return true;
    }
    // Filters hold back readiness only while the rate is zero; media that is playing counts as
    // ready without them.
    if (timeRate != 0.0 || pixelFilterCanvas == nullptr || pixelFilterCanvas->isReady())
        return true;
    // Hands the active filters a frame to work on. The answer is still false this time, and a
    // later call finds the filters ready.
    if (pixelFilterCanvas->filterList->isActive())
        feedFilters();
    return false;
}

void Ky3PureWORAbstractMedia::waitReady()
{
    if (movieStream != nullptr) {
        movieStream->waitReady();
    } else if (flashStream != nullptr) {
        flashStream->waitReady();
    } else if (media != nullptr) {
        media->waitReady();
        // A preload failure may show only once the first wait is over. The media is then waited
        // for again, in its new state.
        if (checkPreloadMovieFailed())
            media->waitReady();
    }
    if (pixelFilterCanvas == nullptr || pixelFilterCanvas->isReady())
        return;
    feedFilters();
    Ky3PlayerTools::startBusyWait();
    // The filter canvas and the rate are read again on each pass, so the wait also ends when the
    // filters are removed or playback starts meanwhile. With a rate other than zero nothing is
    // waited for.
    while (pixelFilterCanvas != nullptr && !pixelFilterCanvas->isReady() && timeRate == 0.0)
        Ky3PlayerTools::busyWait();
    Ky3PlayerTools::stopBusyWait();
}

PexaUniString Ky3PureWORAbstractMedia::getTypeDescString()
{
    // Also the answer for a media type without a case below, not just for a null media.
    const char* text = "media (null)";
    if (media != nullptr) {
        switch (media->type) {
        case ky3_MediaImage: text = "MEDIA_IMAGE"; break;
        case ky3_MediaSound: text = "MEDIA_SOUND"; break;
        case ky3_MediaMovie: text = "MEDIA_MOVIE"; break;
        case ky3_MediaShape: text = "MEDIA_SHAPE"; break;
        case ky3_MediaQuartzComposer: text = "MEDIA_QUARTZCOMPOSER"; break;
        case ky3_MediaFlash: text = "MEDIA_FLASH"; break;
        default: break;
        }
    }
    return PexaUniString(text);
}

// The size comes from the current source and is 0 while there is none, for instance for an image
// without a loader or canvas. A movie stream takes precedence over the preload, and shapes give 0.
// getHeight follows the same rules.
float Ky3PureWORAbstractMedia::getWidth()
{
    if (element == nullptr || media == nullptr)
        return 0.0f;
    switch (media->type) {
    case ky3_MediaImage: {
        PexaCanvas* image = media->hasImageLoader() ? media->getImageCanvas() : nullptr;
        return image != nullptr ? static_cast<float>(image->width) : 0.0f;
    }
    case ky3_MediaMovie:
        if (movieStream != nullptr)
            return movieStream->getWidth();
        return preload() != nullptr ? static_cast<float>(preload()->getPixelWidth()) : 0.0f;
    case ky3_MediaFlash: return flashStream != nullptr ? static_cast<float>(flashStream->getWidth()) : 0.0f;
    default: return 0.0f;
    }
}

float Ky3PureWORAbstractMedia::getHeight()
{
    if (element == nullptr || media == nullptr)
        return 0.0f;
    switch (media->type) {
    case ky3_MediaImage: {
        PexaCanvas* image = media->hasImageLoader() ? media->getImageCanvas() : nullptr;
        return image != nullptr ? static_cast<float>(image->height) : 0.0f;
    }
    case ky3_MediaMovie:
        if (movieStream != nullptr)
            return movieStream->getHeight();
        return preload() != nullptr ? static_cast<float>(preload()->getPixelHeight()) : 0.0f;
    case ky3_MediaFlash: return flashStream != nullptr ? static_cast<float>(flashStream->getHeight()) : 0.0f;
    default: return 0.0f;
    }
}

float Ky3PureWORAbstractMedia::getDepth()
{
    return 0.0f;
}

PexaElement* Ky3PureWORAbstractMedia::getElement()
{
    return element;
}

// ---------------------------------------------------------------- frames

void Ky3PureWORAbstractMedia::willRender(PexaRenderHTransform&, PexaMatrix_4x4&, PexaMatrix_4x4&)
{
    if (element == nullptr || media == nullptr || movieFailed)
        return;
    if (PexaCanvasElement* e = canvasElement()) {
        // Fetched before the failure test, because this call may be what opens the stream that is
        // tested next.
        PexaCanvas* frame = sourceFrame();
        if (movieStream != nullptr && movieStream->hasFailedToOpen()) {
            // Marked opened so that the media runtime does not try it again;
            // the movie stays failed and shows nothing.
            movieStream->setOpened(true);
            media->releaseNewMovieStream(movieStream);
            movieStream = nullptr;
            // From here on willRender, feedFilters and getRenderSurface yield nothing, and
            // checkPreloadMovieFailed opens no further stream. Clearing the pointer above also
            // keeps the destructor from releasing the stream twice.
            movieFailed = true;
            e->set_canvas(nullptr);
            firstFrame = false;
            return;
        }
        if (movieStream != nullptr) {
            e->width = movieStream->getWidth();
            e->height = movieStream->getHeight();
        } else if (playingFromMemory()) {
            e->width = static_cast<float>(preload()->getPixelWidth());
            e->height = static_cast<float>(preload()->getPixelHeight());
        }
        // The old canvas is taken off before shownFor runs the filters on the new frame.
        e->set_canvas(nullptr);
        // Frames from anything but an image loader are reported to the filters as changed at every
        // render.
        e->set_canvas(shownFor(frame, !media->hasImageLoader()));
    }
    firstFrame = false;
}

void Ky3PureWORAbstractMedia::playPreload(float elapsed)
{
    Ky3PlayerPreloadMovieBase* memory = preload();
    // A rate of zero ends here, so paused media causes no refresh from this method.
    if (memory == nullptr || memory->hasFailed() || timeRate == 0.0)
        return;
    const double length = memory->getLength();
    // A non-finite length, elapsed time or rate leaves the position.
    if (!(length >= 0.0) || !std::isfinite(length) || !std::isfinite(elapsed) || !std::isfinite(timeRate))
        return;
    // The selection is stored as fractions of the length: 0.2 to 0.6 of a 10 second movie plays
    // from second 2 to second 6.
    const double s = clampUnit(selectionStart);
    const double e = std::max(clampUnit(selectionEnd), s);
    const double start = s * length;
    const double end = e * length;
    const double old = preloadPosition;
    // An empty selection, or a movie of length zero, pins the position. It also keeps a zero span
    // away from reflect and wrap.
    if (start == end) {
        preloadPosition = start;
    } else {
        // Elapsed time is in milliseconds: 40 at a rate of 2 moves the position by 0.08 seconds. A
        // negative rate plays backwards.
        double p = preloadPosition + static_cast<double>(elapsed) * 0.001 * timeRate;
        if (!std::isfinite(p))
            return;
        // Auto-reverse takes precedence when loop is set as well.
        if (autoReverse) {
            double reflections = 0.0;
            p = reflect(p, start, end, reflections);
            // An odd number of reflections leaves playback running the other way. In a selection
            // from 2 to 6 at rate 1, a step from 5.9 to 6.1 ends at 5.9 with the rate -1, whereas
            // two reflections would cancel out.
            if (std::fmod(reflections, 2.0) != 0.0)
                timeRate = -timeRate;
        } else if (loop) {
            p = wrap(p, start, end);
        } else {
            // Playback stops at the bound but the rate is kept, so moving the position back lets
            // it run on.
            p = std::max(start, std::min(p, end));
        }
        preloadPosition = p;
    }
    const uint32_t index = preloadFrameIndex(preloadPosition);
    // A refresh is requested when another frame is due, and also on each step that ends on frame 0
    // or in a movie of length zero.
    if (index != preloadFrameIndex(old) || length == 0.0 || index == 0)
        modified = true;
}

void Ky3PureWORAbstractMedia::update_logic(float elapsed)
{
    // readyNotified latches the first time the media is ready, which causes one refresh and ends
    // the polling of isReady from here.
    if (!readyNotified && !movieFailed && isReady()) {
        modified = true;
        readyNotified = true;
    }
    if (pixelFilterCanvas != nullptr && pixelFilterCanvas->checkRefreshRequired())
        modified = true;
    if (movieStream != nullptr && movieStream->checkPanelRefresh(true))
        modified = true;
    if (flashStream != nullptr && flashStream->checkPanelRefresh(true))
        modified = true;
    playPreload(elapsed);
    // Without an owner the flag stays set, so the refresh is made up for once there is one.
    if (modified && owner != nullptr) {
        modified = false;
        owner->panelRefresh();
    }
    // Plain images and shapes have nothing left to poll once they are ready and leave the
    // periodical list. Streams, preloads and filters keep the object registered.
    if (pixelFilterCanvas == nullptr && (readyNotified || movieFailed) && media != nullptr &&
        preload() == nullptr && movieStream == nullptr && flashStream == nullptr)
        Ky3PurePeriodicalManager::unregisterPeriodical(this);
}

PexaCanvas* Ky3PureWORAbstractMedia::getRenderSurface(bool filtered)
{
    return movieFailed ? nullptr : Ky3PureWORCanvasSurface::getRenderSurface(filtered);
}

void Ky3PureWORAbstractMedia::setSurfacePixelFilters(PyObject* description)
{
    if (element != nullptr && media != nullptr)
        buildFilters(description);
}

void Ky3PureWORAbstractMedia::removeSurfacePixelFilters()
{
    if (element != nullptr && media != nullptr)
        emptyFilters();
}

// ---------------------------------------------------------------- sound and time

void Ky3PureWORAbstractMedia::setSoundVolume(double volume)
{
    // Without a source the value is dropped instead of being kept for later.
    if (!isMovie() || (movieStream == nullptr && preload() == nullptr))
        return;
    // Kept here even when a stream has it too, as a stream that replaces a failed preload is given
    // this value.
    soundVolume = volume;
    if (movieStream != nullptr)
        movieStream->setSoundVolume(volume);
}

double Ky3PureWORAbstractMedia::getSoundVolume()
{
    if (!isMovie())
        return 0.0;
    if (movieStream != nullptr)
        return movieStream->getSoundVolume();
    return preload() != nullptr ? soundVolume : 0.0;
}

void Ky3PureWORAbstractMedia::setSoundBalance(double balance)
{
    if (!isMovie() || (movieStream == nullptr && preload() == nullptr))
        return;
    // fmin and fmax ignore an operand that is not a number, so such a balance ends up as 1. A
    // balance of 1.5 becomes 1 too.
    soundBalance = std::fmax(-1.0, std::fmin(1.0, balance));
    if (movieStream != nullptr)
        movieStream->setSoundBalance(soundBalance);
}

double Ky3PureWORAbstractMedia::getSoundBalance()
{
    if (!isMovie())
        return 0.0;
    if (movieStream != nullptr)
        return movieStream->getSoundBalance();
    return preload() != nullptr ? soundBalance : 0.0;
}

double Ky3PureWORAbstractMedia::getTimeLength()
{
    if (isFlash())
        return flashStream->getTimeLength();
    if (!isMovie())
        return 0.0;
    // Here the preload is asked before the stream, unlike in the position and rate getters.
    if (playingFromMemory())
        return preload()->getLength();
    return movieStream != nullptr ? movieStream->getLength() : 0.0;
}

void Ky3PureWORAbstractMedia::setTimePosition(double seconds)
{
    if (isFlash()) {
        flashStream->setTimePosition(seconds);
        return;
    }
    if (!isMovie())
        return;
    if (movieStream != nullptr)
        movieStream->setTimePosition(seconds);
    // Limited to the movie and not to the selection: in a 10 second movie 12 becomes 10. The next
    // step of playPreload brings it into the selection. A value that is not a number leaves the
    // position alone.
    if (Ky3PlayerPreloadMovieBase* memory = preload(); memory != nullptr && !std::isnan(seconds))
        preloadPosition = clampPosition(seconds, memory->getLength());
}

double Ky3PureWORAbstractMedia::getTimePosition()
{
    if (!isMovie())
        return 0.0;
    if (movieStream != nullptr)
        return movieStream->getTimePosition();
    return preload() != nullptr ? preloadPosition : 0.0;
}

void Ky3PureWORAbstractMedia::setTimeRate(double rate)
{
    if (isFlash()) {
        // Stored for flash as well, because isReady and waitReady test this field and not the
        // stream.
        timeRate = rate;
        flashStream->setTimeRate(rate);
        return;
    }
    if (!isMovie() || (movieStream == nullptr && preload() == nullptr))
        return;
    timeRate = rate;
    if (movieStream != nullptr)
        movieStream->setTimeRate(rate);
}

double Ky3PureWORAbstractMedia::getTimeRate()
{
    if (isFlash())
        return flashStream->getTimeRate();
    if (!isMovie())
        return 0.0;
    if (movieStream != nullptr)
        return movieStream->getTimeRate();
    // While auto-reverse plays from memory this may have the opposite sign of the rate last set,
    // as playPreload turns it around.
    return preload() != nullptr ? timeRate : 0.0;
}

void Ky3PureWORAbstractMedia::setTimeRateAutoReverse(bool on)
{
    if (!isMovie())
        return;
    if (movieStream != nullptr)
        movieStream->setAutoReverse(on);
    // With a stream alone the field is not updated and the stream holds the setting. setTimeLoop
    // works the same way.
    if (preload() != nullptr)
        autoReverse = on;
}

bool Ky3PureWORAbstractMedia::getTimeRateAutoReverse()
{
    if (!isMovie())
        return false;
    if (movieStream != nullptr)
        return movieStream->getAutoReverse();
    return preload() != nullptr && autoReverse;
}

void Ky3PureWORAbstractMedia::setTimeLoop(bool on)
{
    if (!isMovie())
        return;
    if (movieStream != nullptr)
        movieStream->setLoopMode(on);
    if (preload() != nullptr)
        loop = on;
}

bool Ky3PureWORAbstractMedia::getTimeLoop()
{
    if (!isMovie())
        return false;
    if (movieStream != nullptr)
        return movieStream->getLoopMode();
    return preload() != nullptr && loop;
}

void Ky3PureWORAbstractMedia::setTimeSelection(double start, double end, bool keepPosition)
{
    if (!isMovie())
        return;
    const double e = clampUnit(end);
    // The start gives way to the end: a request for 0.8 to 0.5 is stored as 0.5 to 0.5.
    const double s = std::min(clampUnit(start), e);
    if (Ky3PlayerPreloadMovieBase* memory = preload(); memory != nullptr && !keepPosition) {
        const double length = memory->getLength();
        // Compares with the old selection, so it must run before the fields are overwritten. A
        // changed start wins over a changed end. With a length of 10, going from 0 to 1 to 0.2 to
        // 0.6 moves the position to 2; changing only the end to 0.6 moves it to 6.
        if (s != selectionStart)
            preloadPosition = s * length;
        else if (e != selectionEnd)
            preloadPosition = e * length;
        preloadPosition = clampPosition(preloadPosition, length);
    }
    selectionStart = s;
    selectionEnd = e;
    if (movieStream != nullptr)
        movieStream->setMovieSelection(s, e, keepPosition);
}

void Ky3PureWORAbstractMedia::getTimeSelection(double& start, double& end)
{
    // The whole length is the answer when there is no movie or no source.
    start = 0.0;
    end = 1.0;
    if (!isMovie())
        return;
    if (preload() != nullptr) {
        start = selectionStart;
        end = selectionEnd;
    } else if (movieStream != nullptr) {
        movieStream->getMovieSelection(start, end);
    }
}

// ---------------------------------------------------------------- keyframes

void Ky3PureWORAbstractMedia::recordKeyframes(Ky3PureTimeLine* timeLine, double time, bool skipUnchanged)
{
    Ky3PureWORCanvasSurface::recordKeyframes(timeLine, time, skipUnchanged);
    const auto& names = trackNames();
    // Listed in the order of KeyTrack. The two switches are stored as 1 or 0, since keyframes hold
    // numbers.
    const double values[trackCount] = {
        getTimePosition(),
        getTimeRate(),
        getTimeRateAutoReverse() ? 1.0 : 0.0,
        getTimeLoop() ? 1.0 : 0.0,
    };
    // The returned index is not needed; disabled tracks and, with skipUnchanged, values already in
    // effect add no keyframe.
    for (int track = 0; track < trackCount; ++track)
        timeLine->addKeyFrame(names[track], time, values[track], skipUnchanged);
}

void Ky3PureWORAbstractMedia::applyKeyframes(Ky3PureTimeLine* timeLine, double time)
{
    Ky3PureWORCanvasSurface::applyKeyframes(timeLine, time);
    const auto& names = trackNames();
    double keyTime = 0.0;
    double keyValue = 0.0;
    // The value of a track at time, starting at current (kept by a disabled
    // or empty track); enabled tells whether the track is enabled.
    auto valueAt = [&](int track, double current, bool& enabled) {
        // current is a copy that getInfoAtTime may overwrite. A missing track is created empty and
        // enabled by the query, so the current value comes back and is treated as the track's
        // value.
        enabled = timeLine->getInfoAtTime(names[track], time, current, keyTime, keyValue);
        return current;
    };

    bool enabled = false;
    // The position is set whenever its track is enabled, even if it is unchanged. The other three
    // are set only on a difference, so a stepped value that stays in effect does not reach the
    // source again and again.
    const double position = valueAt(trackTimePosition, getTimePosition(), enabled);
    if (enabled)
        setTimePosition(position);
    const double currentRate = getTimeRate();
    const double rate = valueAt(trackTimeRate, currentRate, enabled);
    if (enabled && rate != currentRate)
        setTimeRate(rate);
    const bool reversing = getTimeRateAutoReverse();
    // Anything other than zero counts as on, so a keyframe edited to 0.5 switches auto-reverse on.
    const bool reverse = valueAt(trackAutoReverse, reversing ? 1.0 : 0.0, enabled) != 0.0;
    if (enabled && reverse != reversing)
        setTimeRateAutoReverse(reverse);
    const bool looping = getTimeLoop();
    const bool loops = valueAt(trackLoop, looping ? 1.0 : 0.0, enabled) != 0.0;
    if (enabled && loops != looping)
        setTimeLoop(loops);
}
