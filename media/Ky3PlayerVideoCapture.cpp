/*
 * Runs one video capture channel, from the stored device choice to a canvas the render thread can
 * show. Calls from users only change counts and requested values; idle applies them, opening or
 * closing the source, and pumpFrames then reads frames while the channel is open and in use. Each
 * kept frame is converted into a private offscreen canvas, copied to the buffer's write canvas and
 * published by swapping indices, which getCanvas picks up with a second swap. captureLock covers
 * users, subscribers and buffer replacement, bufferLock only the index swaps; where both are held,
 * captureLock is taken first. Replaced buffers wait in deadBuffers until
 * glThreadProcessDeadBuffers frees them.
 */
#include "Ky3PlayerVideoCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Ky3AVVideoDecoder.h"
#include "Ky3Lock.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3PureWORVideoCapture.h"
#include "PexaCanvas.h"
#include "PexaCanvasDrawScope.h"
#include "VexaloUserDefaults.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Sources taller than this are captured at reducedHeight lines.
constexpr int maxSourceHeight = 1080;
constexpr int reducedHeight = 480;
// Frames one pass takes from a source at most, so that a source faster than
// the passes cannot hold the capture thread.
constexpr int maxFramesPerPass = 8;
// A closed channel in use opens again once its restart timer shows more than this.
constexpr uint32_t restartDelay = 999;
// Canvas flags of the decompression canvas (rectangle texture, ARGB pixels).
constexpr unsigned long offscreenFlags = 6;

// Holds a lock for the length of a scope, so early returns release it too. Copying is ruled out
// because each copy would unlock once more; the lock is kept by reference and must outlive the
// scope.
class Locked {
public:
    explicit Locked(Ky3Lock& l) : lock(l) { lock.lock(); }
    ~Locked() { lock.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Ky3Lock& lock;
};

// A new canvas of that size, kept locked for reading and writing; null when
// it cannot be made.
std::unique_ptr<PexaCanvas> newLockedCanvas(int width, int height, unsigned long flags)
{
    auto canvas = std::make_unique<PexaCanvas>();
    canvas->create(width, height, nullptr, 1);
    // Failure of create is recognised by the size: a canvas that did not get the requested width
    // and height is dropped here, before it is locked.
    if (canvas->width != width || canvas->height != height)
        return nullptr;
    canvas->set_flags(flags);
    canvas->filtering_mag = pxt_Filter_Linear;
    canvas->filtering_min = pxt_Filter_Linear;
    canvas->lock(3);
    return canvas;
}

// Counterpart of newLockedCanvas: its canvases stay locked all their life, so they must be
// unlocked before deletion. That is why offscreen is released from its unique_ptr and passed here
// instead of being reset. Null is accepted.
void deleteLockedCanvas(PexaCanvas* canvas)
{
    if (canvas == nullptr)
        return;
    canvas->unlock();
    delete canvas;
}

// Cuts the fraction off and keeps the side within 0 to 32767, the range of int16_t: 426.5 gives
// 426, 40000 gives 32767. A result of 0 makes directStartCapture refuse the channel.
int16_t clampedSide(double side)
{
    return static_cast<int16_t>(std::clamp(std::trunc(side), 0.0, 32767.0));
}

}  // namespace

// ---------------------------------------------------------------- buffer

Ky3PlayerVideoCaptureBuffer::Ky3PlayerVideoCaptureBuffer(int width, int height)
{
    // A canvas that cannot be made leaves a null entry. The destructor, getCanvas and updateData
    // each allow for that, so construction itself does not fail.
    for (PexaCanvas*& canvas : canvases)
        canvas = newLockedCanvas(width, height, canvasFlags).release();
}

Ky3PlayerVideoCaptureBuffer::~Ky3PlayerVideoCaptureBuffer()
{
    for (PexaCanvas* canvas : canvases)
        deleteLockedCanvas(canvas);
}

// ---------------------------------------------------------------- channel

Ky3PlayerVideoCapture::Ky3PlayerVideoCapture(Ky3PlayerVideoCaptureManager* owner, int number)
    : captureLock(std::make_unique<Ky3Lock>(true)),
      bufferLock(std::make_unique<Ky3Lock>(true)),
      manager(owner),
      channelNumber(number)
{
    // The order matters: configureVideoChannel(-1, -1) checks the settings loaded here against the
    // devices present, and drops them if they do not match.
    prefToUserData();
    configureVideoChannel(-1, -1);
}

// Stopping an open channel moves its buffer to deadBuffers, so the list is emptied after that.
// Buffers are deleted here without telling the subscribers.
Ky3PlayerVideoCapture::~Ky3PlayerVideoCapture()
{
    directStopCapture();
    Locked hold(*captureLock);
    for (Ky3PlayerVideoCaptureBuffer* buffer : deadBuffers)
        delete buffer;
    deadBuffers.clear();
    delete currentBuffer.exchange(nullptr);
}

std::string Ky3PlayerVideoCapture::dataKey() const
{
    // The key takes the channel number as it is, while the message for a failed open prints it
    // plus one: channel 0 has a key ending in 0 and is logged as #1.
    return dataKeyPrefix + std::to_string(channelNumber);
}

std::string Ky3PlayerVideoCapture::nameKey() const
{
    return nameKeyPrefix + std::to_string(channelNumber);
}

// ---------------------------------------------------------------- users

void Ky3PlayerVideoCapture::startCapturing()
{
    Locked hold(*captureLock);
    ++useCount;
}

void Ky3PlayerVideoCapture::stopCapturing()
{
    Locked hold(*captureLock);
    // The count stops at zero, so a surplus stop does not cancel out a later start.
    if (useCount > 0)
        --useCount;
}

void Ky3PlayerVideoCapture::subscribe(Ky3PureWORVideoCapture* representation)
{
    Locked hold(*captureLock);
    // The pointer is not owned and must be unsubscribed before its object goes. Subscribing twice
    // means being told twice; unsubscribe removes every entry of that pointer.
    subscribers.push_back(representation);
}

void Ky3PlayerVideoCapture::unsubscribe(Ky3PureWORVideoCapture* representation)
{
    Locked hold(*captureLock);
    subscribers.erase(std::remove(subscribers.begin(), subscribers.end(), representation), subscribers.end());
}

// ---------------------------------------------------------------- render thread

PexaCanvas* Ky3PlayerVideoCapture::getCanvas()
{
    if (manager->getBackend() == nullptr || !channelOpen.load() || !hasData.load())
        return nullptr;
    // Read once: a buffer the capture thread retires meanwhile stays alive
    // until this thread frees it.
    Ky3PlayerVideoCaptureBuffer* buffer = currentBuffer.load();
    if (buffer == nullptr)
        return nullptr;
    bool fresh = false;
    PexaCanvas* shown = nullptr;
    {
        Locked hold(*bufferLock);
        // If the indices are write 0, ready 1, display 2, a published frame makes them write 1,
        // ready 0, and this swap makes them ready 2, display 0. Swapping keeps the three distinct,
        // so the capture thread does not write to the canvas on display. When two frames arrive
        // between calls, the second replaces the first and only the newest is shown.
        if (buffer->newFrame) {
            std::swap(buffer->readyIndex, buffer->displayIndex);
            buffer->newFrame = false;
            fresh = true;
        }
        shown = buffer->canvases[buffer->displayIndex];
    }
    // Done after bufferLock is released, so the capture thread can publish meanwhile, and only for
    // a new frame, since an unchanged canvas has nothing to pass on.
    if (fresh && shown != nullptr)
        shown->update_imp_slaves();
    return shown;
}

// Tells whether a frame arrived since the flag was last cleared; with clear false it only looks.
// The flag is separate from newFrame, so asking here does not take the frame away from getCanvas,
// nor the other way round.
bool Ky3PlayerVideoCapture::checkPanelRefresh(bool clear)
{
    Locked hold(*captureLock);
    Ky3PlayerVideoCaptureBuffer* buffer = currentBuffer.load();
    if (manager->getBackend() == nullptr || buffer == nullptr || !buffer->hasFrame)
        return false;
    const bool pending = buffer->refreshPending;
    if (clear)
        buffer->refreshPending = false;
    return pending;
}

void Ky3PlayerVideoCapture::glThreadProcessDeadBuffers()
{
    Locked hold(*captureLock);
    if (deadBuffers.empty())
        return;
    // Copied: a subscriber may leave while it is told.
    const std::vector<Ky3PureWORVideoCapture*> told = subscribers;
    // Subscribers are told while the old canvases still exist, so they can let go of them before
    // the deletion below. captureLock is held during the calls: a subscriber that unsubscribes
    // from within takes it again on the same thread.
    for (Ky3PureWORVideoCapture* representation : told)
        representation->videoCaptureBufferDidChange();
    for (Ky3PlayerVideoCaptureBuffer* buffer : deadBuffers)
        delete buffer;
    deadBuffers.clear();
}

// ---------------------------------------------------------------- capture thread

void Ky3PlayerVideoCapture::replaceBuffer(int width, int height)
{
    // updateData holds the same lock while it copies and publishes, so a buffer is not retired in
    // the middle of a copy. The old one is queued, not deleted, because the render thread may
    // still use a canvas it got from getCanvas. A width or height of 0 retires the buffer without
    // a successor.
    Locked hold(*captureLock);
    Ky3PlayerVideoCaptureBuffer* fresh = width > 0 && height > 0 ? new Ky3PlayerVideoCaptureBuffer(width, height)
                                                                 : nullptr;
    if (Ky3PlayerVideoCaptureBuffer* old = currentBuffer.exchange(fresh))
        deadBuffers.push_back(old);
}

void Ky3PlayerVideoCapture::closeSource()
{
    // Marked closed before the source goes, as an open channel promises that source can be read.
    channelOpen = false;
    source.reset();
}

// Opens the source and builds everything sized by it. The new canvas is made before any member
// changes hands, so a source that opens but yields no usable size ends in the same failure branch
// as one that does not open, and is closed on return. Without settings nothing happens.
void Ky3PlayerVideoCapture::directStartCapture()
{
    if (!settings)
        return;
    hasData = false;
    Ky3VideoCaptureBackend* backend = manager->getBackend();
    std::string error = "no capture backend";
    std::unique_ptr<Ky3VideoCaptureSource> opened = backend != nullptr ? backend->open(*settings, error) : nullptr;
    int width = opened != nullptr ? opened->width() : 0;
    int height = opened != nullptr ? opened->height() : 0;
    if (height > maxSourceHeight) {
        // Keeps the aspect ratio: 3840 x 2160 becomes 853 x 480, and a scale of 0.5 then gives 426
        // x 240. A 1080 line source is not reduced.
        width = static_cast<int>(static_cast<double>(width) / height * reducedHeight);
        height = reducedHeight;
    }
    const int16_t scaledW = clampedSide(width * static_cast<double>(currentScale));
    const int16_t scaledH = clampedSide(height * static_cast<double>(currentScale));
    std::unique_ptr<PexaCanvas> canvas;
    if (opened != nullptr) {
        canvas = scaledW > 0 && scaledH > 0 ? newLockedCanvas(scaledW, scaledH, offscreenFlags) : nullptr;
        if (canvas == nullptr)
            error = "no canvas of " + std::to_string(scaledW) + " x " + std::to_string(scaledH);
    }
    // Also reached when the open failed; error then holds what the backend reported, or the
    // initial text when there is no backend.
    if (canvas == nullptr) {
        std::fprintf(stderr, "Ky3PlayerVideoCapture : #%d cannot open %s input %d: %s\n", channelNumber + 1,
                     settings->devicePath.c_str(), settings->input, error.c_str());
        deviceName.clear();
        closeSource();
        deleteLockedCanvas(offscreen.release());
        return;
    }
    replaceBuffer(scaledW, scaledH);
    deleteLockedCanvas(offscreen.release());
    offscreen = std::move(canvas);
    // The next frame makes a new converter, which takes up the codec quality in force by then.
    converter.reset();
    frameSkip = 0;
    source = std::move(opened);
    sourceWidth = width;
    sourceHeight = height;
    scaledWidth = scaledW;
    scaledHeight = scaledH;
    usage = usageRecord;
    // Set only once buffer, offscreen canvas and source are in place, because pumpFrames uses the
    // source as soon as the channel counts as open. getCanvas still returns null until updateData
    // sets hasData.
    channelOpen = true;
    updateDeviceNameAndIndexes();
    active = true;
}

// Does nothing on a closed channel, so callers need not check. The settings are kept, which lets
// idle open the same device again while the channel has users.
void Ky3PlayerVideoCapture::directStopCapture()
{
    if (!channelOpen.load())
        return;
    active = false;
    converter.reset();
    usage = 0;
    closeSource();
    hasData = false;
    deleteLockedCanvas(offscreen.release());
    scaledWidth = 0;
    scaledHeight = 0;
    sourceWidth = 0;
    sourceHeight = 0;
    replaceBuffer(0, 0);
}

// An open channel only gets its usage back. This is the usual way to resume after the users
// dropped to zero, because idle then pauses reading but leaves the source open.
bool Ky3PlayerVideoCapture::doStartCapture()
{
    if (manager->getBackend() == nullptr)
        return false;
    if (!channelOpen.load())
        directStartCapture();
    if (!channelOpen.load())
        return false;
    usage = usageRecord;
    return true;
}

void Ky3PlayerVideoCapture::doStopCapture()
{
    if (manager->getBackend() != nullptr)
        directStopCapture();
}

// Applies the requests made since the last pass and reports whether the channel is open and in
// use. It leaves everything alone while the settings dialog is up.
bool Ky3PlayerVideoCapture::idle()
{
    if (inSetup.load())
        return false;
    if (manager->getBackend() == nullptr) {
        idled = true;
        return false;
    }
    int wanted = 0;
    {
        Locked hold(*captureLock);
        wanted = useCount;
    }
    // Any change to a count above zero goes through doStartCapture: from 1 to 2 users it finds the
    // channel open and reopens nothing. At zero, usage 0 stops the loop in pumpFrames.
    if (wanted != appliedUseCount) {
        appliedUseCount = wanted;
        if (appliedUseCount != 0) {
            doStartCapture();
            active = true;
        } else {
            usage = 0;
            active = false;
        }
    }
    const float scale = requestedScale.load();
    const int quality = requestedCodecQuality.load();
    // The canvases are sized by the scale and the converter keeps the quality it was made with, so
    // either change needs the channel closed. For a channel in use, the restart step below opens
    // it again with the new values.
    if (scale != currentScale || quality != appliedCodecQuality) {
        currentScale = scale;
        appliedCodecQuality = quality;
        directStopCapture();
    }
    // The first pass that finds the channel closed starts the timer, and a later pass opens it
    // once the delay is over. A failed attempt starts the wait again, so a missing device is not
    // tried on every pass.
    if (appliedUseCount != 0 && !channelOpen.load() && settings) {
        if (restartTimer.stopped) {
            restartTimer.start(0);
        } else if (restartTimer.get_time() > restartDelay) {
            std::fprintf(stderr,
                         "Ky3PlayerVideoCapture : #%d restarting video channel (this may cause jitter in rendering)\n",
                         channelNumber + 1);
            directStartCapture();
            if (channelOpen.load())
                restartTimer = PexaTimer();
            else
                restartTimer.start(0);
        }
    }
    idled = true;
    return channelOpen.load() && appliedUseCount != 0;
}

void Ky3PlayerVideoCapture::pumpFrames()
{
    // The channel is checked before each read because closing it destroys the source.
    for (int i = 0; i < maxFramesPerPass && channelOpen.load() && usage == usageRecord; ++i) {
        const AVFrame* frame = nullptr;
        const Ky3VideoCaptureSource::Read got = source->read(frame);
        if (got == Ky3VideoCaptureSource::Read::none)
            return;
        if (got == Ky3VideoCaptureSource::Read::gone) {
            // The message comes first: directStopCapture destroys the source that holds the error
            // text.
            std::fprintf(stderr, "Ky3PlayerVideoCapture : #%d video device %s went away (%s); closing the channel\n",
                         channelNumber + 1, settings ? settings->devicePath.c_str() : "", source->error().c_str());
            directStopCapture();
            return;
        }
        updateData(*frame);
    }
}

void Ky3PlayerVideoCapture::updateData(const AVFrame& frame)
{
    if (offscreen == nullptr)
        return;
    if (converter == nullptr) {
        converter = std::make_unique<Ky3AVCanvasConverter>();
        converter->setScaling(appliedCodecQuality == 0   ? Ky3AVCanvasConverter::Scaling::fastBilinear
                              : appliedCodecQuality == 2 ? Ky3AVCanvasConverter::Scaling::bicubic
                                                         : Ky3AVCanvasConverter::Scaling::bilinear);
    }
    // Rate quality 0 keeps one frame in three, 1 one in two, any other all.
    const int rate = rateQuality.load();
    const int keepEvery = rate == 0 ? 3 : rate == 1 ? 2 : 1;
    // With keepEvery 3 the counter runs 1, 2, 3; the first two frames return here and the third is
    // kept and resets it. Dropping comes before conversion, so skipped frames cost no scaling.
    if (++frameSkip < keepEvery)
        return;
    frameSkip = 0;
    // Converted outside captureLock into a canvas the render thread does not see, so the slow part
    // keeps nobody waiting, and a failed conversion leaves the published frame as it was.
    if (!converter->convert(frame, offscreen->pixels, offscreen->width, offscreen->height, offscreen->row_pixels))
        return;
    Locked hold(*captureLock);
    Ky3PlayerVideoCaptureBuffer* buffer = currentBuffer.load();
    PexaCanvas* target = buffer != nullptr ? buffer->canvases[buffer->writeIndex] : nullptr;
    // A buffer of another size (replaced on the way) is not written.
    if (target == nullptr || target->width != offscreen->width || target->height != offscreen->height ||
        target->row_pixels != offscreen->row_pixels)
        return;
    {
        // The canvas was on display until the last swap: a filter pass may still be copying it.
        PexaCanvasDrawScope drawing(*target);
        // One copy covers whole rows including any padding, which works because row_pixels was
        // found equal above. With 640 row pixels and 480 lines it is 4 x 640 x 480 = 1228800
        // bytes.
        std::memcpy(target->pixels, offscreen->pixels,
                    sizeof(uint32_t) * static_cast<std::size_t>(target->row_pixels) *
                        static_cast<std::size_t>(target->height));
    }
    {
        // Published only after the copy is complete, so getCanvas gets whole frames. The canvas
        // that was ready becomes the next one to write.
        Locked swap(*bufferLock);
        std::swap(buffer->writeIndex, buffer->readyIndex);
        buffer->newFrame = true;
        buffer->hasFrame = true;
        buffer->refreshPending = true;
    }
    ++capturedFrames;
    hasData = true;
}

// ---------------------------------------------------------------- binding

void Ky3PlayerVideoCapture::configureVideoChannel(int16_t device, int16_t input)
{
    directStopCapture();
    Ky3VideoCaptureBackend* backend = manager->getBackend();
    const std::vector<Ky3VideoCaptureDevice> list = backend != nullptr ? backend->devices()
                                                                       : std::vector<Ky3VideoCaptureDevice>();
    bool bound = false;
    // A device other than -1 with an input from 0 up is an explicit choice by list position,
    // marked as not from the preferences. Otherwise the settings already held are checked against
    // the devices.
    if (device != -1 && input >= 0) {
        settingsFromPreferences = false;
        if (device >= 0 && device < static_cast<int>(list.size()) &&
            input < static_cast<int>(list[static_cast<std::size_t>(device)].inputs.size())) {
            const Ky3VideoCaptureDevice& chosen = list[static_cast<std::size_t>(device)];
            settings = Ky3VideoCaptureSettings{chosen.path, chosen.name, input, 0, 0};
        }
        bound = settings.has_value();
    } else if (settings) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const Ky3VideoCaptureDevice& candidate) {
            return candidate.path == settings->devicePath;
        });
        // Path and name must both match, so that another device now found under the stored path is
        // not taken for the saved one. The input must still exist too. On a mismatch only the
        // settings in memory go; the stored preferences stay.
        bound = found != list.end() && settings->input < static_cast<int>(found->inputs.size()) &&
                found->name == savedDeviceName;
        if (!bound)
            settings.reset();
    }
    if (bound) {
        updateDeviceNameAndIndexes();
    } else {
        deviceName.clear();
        deviceIndex = -1;
        inputIndex = -1;
    }
}

// Looks the device up again by its path, since positions in the list can change; the first match
// counts. The third device gets index 2. A device found without the wanted input keeps its name,
// with inputIndex at -1.
void Ky3PlayerVideoCapture::updateDeviceNameAndIndexes()
{
    deviceIndex = -1;
    inputIndex = -1;
    deviceName.clear();
    Ky3VideoCaptureBackend* backend = manager->getBackend();
    if (!settings || backend == nullptr)
        return;
    const std::vector<Ky3VideoCaptureDevice> list = backend->devices();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].path != settings->devicePath)
            continue;
        deviceIndex = static_cast<int16_t>(i);
        deviceName = list[i].name;
        if (settings->input >= 0 && settings->input < static_cast<int>(list[i].inputs.size()))
            inputIndex = static_cast<int16_t>(settings->input);
        break;
    }
    // Marks a binding that was not read from or saved to the preferences. The suffix belongs to
    // the shown name only; savedDeviceName does not carry it.
    if (!settingsFromPreferences && !deviceName.empty())
        deviceName += " (auto)";
}

// Either pointer may be null if that value is not wanted. An index of -1 means that no such device
// or input is bound.
void Ky3PlayerVideoCapture::getDeviceIndexes(int16_t* deviceIndexOut, int16_t* inputIndexOut) const
{
    if (deviceIndexOut != nullptr)
        *deviceIndexOut = deviceIndex;
    if (inputIndexOut != nullptr)
        *inputIndexOut = inputIndex;
}

std::string Ky3PlayerVideoCapture::getDeviceName() const
{
    return deviceName;
}

// ---------------------------------------------------------------- settings

void Ky3PlayerVideoCapture::prefToUserData()
{
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    const VexaloPlist data = defaults.objectForKey(dataKey());
    const VexaloPlist name = defaults.objectForKey(nameKey());
    settings.reset();
    if (data != nullptr) {
        Ky3VideoCaptureSettings read;
        char* bytes = nullptr;
        uint64_t length = 0;
        // A node of another type leaves bytes null and is then reported like data that cannot be
        // parsed.
        if (plist_get_node_type(data.get()) == PLIST_DATA)
            plist_get_data_val(data.get(), &bytes, &length);
        const bool ok = bytes != nullptr && Ky3VideoCaptureSettings::fromBytes(std::string(bytes, length), read);
        // plist_get_data_val hands out an allocated copy that the caller must free; free accepts
        // the null left when nothing was read.
        free(bytes);
        if (ok)
            settings = read;
        else
            std::fprintf(stderr, "Ky3PlayerVideoCapture : #%d the settings stored under %s are no capture settings; "
                                 "ignored\n",
                         channelNumber + 1, dataKey().c_str());
    }
    savedDeviceName.clear();
    if (name != nullptr && plist_get_node_type(name.get()) == PLIST_STRING) {
        char* text = nullptr;
        plist_get_string_val(name.get(), &text);
        savedDeviceName = text != nullptr ? text : "";
        free(text);
    }
    // Set even when nothing was stored; configureVideoChannel clears it when a device is chosen
    // explicitly.
    settingsFromPreferences = true;
}

void Ky3PlayerVideoCapture::userDataToPref()
{
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    // Having no settings is stored as the absence of both keys, so an older choice does not come
    // back at the next load.
    if (!settings) {
        defaults.removeObjectForKey(dataKey());
        defaults.removeObjectForKey(nameKey());
        return;
    }
    const std::string bytes = settings->toBytes();
    const VexaloPlist data(plist_new_data(bytes.data(), bytes.size()));
    const VexaloPlist name(plist_new_string(savedDeviceName.c_str()));
    defaults.setObject(data.get(), dataKey());
    defaults.setObject(name.get(), nameKey());
    settingsFromPreferences = true;
}

void Ky3PlayerVideoCapture::resetPreferences()
{
    // An explicit binding made by configureVideoChannel is left alone, along with whatever is
    // stored.
    if (!settingsFromPreferences)
        return;
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(dataKey());
    defaults.removeObjectForKey(nameKey());
    settings.reset();
    savedDeviceName.clear();
    deviceIndex = -1;
    inputIndex = -1;
}

// ---------------------------------------------------------------- dialog

bool Ky3PlayerVideoCapture::showSysSetup()
{
    // Keeps idle from opening the channel again while the dialog is up, which it would otherwise
    // do for a channel with users.
    inSetup = true;
    hasData = false;
    directStopCapture();
    bool confirmed = false;
    Ky3VideoCaptureBackend* backend = manager->getBackend();
    const Ky3PlayerVideoCaptureManager::SettingsDialog& dialog = Ky3PlayerVideoCaptureManager::settingsDialog();
    if (backend == nullptr || !dialog) {
        std::fprintf(stderr, "Ky3PlayerVideoCapture::showSysSetup for device #%d: no settings dialog\n",
                     channelNumber);
    } else {
        const std::vector<Ky3VideoCaptureDevice> list = backend->devices();
        Ky3VideoCaptureSettings chosen;
        // The dialog gets the current settings, or null if there are none. If it is cancelled they
        // stay unchanged, and a channel in use is reopened by idle.
        if (dialog(channelNumber, list, settings ? &*settings : nullptr, chosen)) {
            const auto found = std::find_if(list.begin(), list.end(), [&](const Ky3VideoCaptureDevice& candidate) {
                return candidate.path == chosen.devicePath;
            });
            // The answer is checked against the same list the dialog was given, and nothing is
            // changed unless device, input and sizes all pass.
            if (found == list.end() || chosen.input < 0 || chosen.input >= static_cast<int>(found->inputs.size()) ||
                chosen.width < 0 || chosen.height < 0) {
                std::fprintf(stderr,
                             "Ky3PlayerVideoCapture::showSysSetup for device #%d: the chosen input is not one of "
                             "the capture devices\n",
                             channelNumber);
            } else {
                chosen.deviceName = found->name;
                settings = chosen;
                updateDeviceNameAndIndexes();
                // The name as the backend lists it, because configureVideoChannel compares it with
                // the listed name when the settings are loaded again.
                savedDeviceName = found->name;
                userDataToPref();
                confirmed = true;
            }
        }
    }
    // Cleared on every path through the function, since idle does nothing for this channel until
    // then.
    inSetup = false;
    return confirmed;
}
