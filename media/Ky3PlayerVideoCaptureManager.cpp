/*
 * Drives the capture channels over one shared backend and decides which device input each channel
 * gets. The constructor binds and closes the channels before it publishes the manager in the
 * global pointer that the hooks read. Each idle pass first lets every channel apply its pending
 * state, then sets the running flag from their active flags, and pumps frames only while that flag
 * is set. The settings dialog keeps the pass out by the idle mutex before and after it runs, and
 * by the setup flag in between. The script setters only store values in the channel, so they take
 * no lock.
 */
#include "Ky3PlayerVideoCaptureManager.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerVideoCapture.h"
#include "VexaloUserDefaults.h"

std::atomic<Ky3PlayerVideoCaptureManager*> Ky3PlayerVideoCaptureManager::m_global{nullptr};

namespace {

// A function-local static is built at its first use, so the dialog may be set from any start-up
// code whatever the order of static initialisation.
Ky3PlayerVideoCaptureManager::SettingsDialog& dialogSlot()
{
    static Ky3PlayerVideoCaptureManager::SettingsDialog dialog;
    return dialog;
}

}  // namespace

Ky3PlayerVideoCaptureManager::Ky3PlayerVideoCaptureManager(std::unique_ptr<Ky3VideoCaptureBackend> captureBackend)
    : backend(std::move(captureBackend))
{
    // A manager without a backend is published all the same: global() is then not null, and
    // getVideoCapture answers null for every index.
    if (backend == nullptr) {
        std::fprintf(stderr, "Ky3PlayerVideoCaptureManager: no capture backend; live video is off\n");
        m_global.store(this, std::memory_order_release);
        return;
    }
    // The free device inputs, smallest device then input first.
    std::set<std::pair<int16_t, int16_t>> freeInputs;
    const std::vector<Ky3VideoCaptureDevice> list = backend->devices();
    // The bound keeps both indexes within int16_t (the largest is 32766), so a cast index never
    // turns into -1, the mark of an unbound channel.
    for (std::size_t device = 0; device < list.size() && device < 0x7FFF; ++device)
        for (std::size_t input = 0; input < list[device].inputs.size() && input < 0x7FFF; ++input)
            freeInputs.insert({static_cast<int16_t>(device), static_cast<int16_t>(input)});

    for (int number = 0; number < channelCount; ++number)
        channels.push_back(new Ky3PlayerVideoCapture(this, number));

    if (VexaloUserDefaults::standardUserDefaults().objectForKey(noAutoConfigureKey) == nullptr) {
        // Stored bindings are taken out of the free set before any input is handed out; in a
        // single loop channel 0 could get an input that channel 3 has stored. With inputs (0,0),
        // (0,1), (1,0) and channel 1 stored on (0,0), channel 0 gets (0,1), channel 2 gets (1,0)
        // and channel 3 stays unbound.
        for (Ky3PlayerVideoCapture* channel : channels) {
            int16_t device = -1;
            int16_t input = -1;
            channel->getDeviceIndexes(&device, &input);
            if (device != -1 && input != -1)
                freeInputs.erase({device, input});
        }
        for (Ky3PlayerVideoCapture* channel : channels) {
            if (freeInputs.empty())
                break;
            int16_t device = -1;
            int16_t input = -1;
            channel->getDeviceIndexes(&device, &input);
            if (device == -1 && input == -1) {
                const auto [freeDevice, freeInput] = *freeInputs.begin();
                channel->configureVideoChannel(freeDevice, freeInput);
                freeInputs.erase(freeInputs.begin());
            }
        }
    }
    for (Ky3PlayerVideoCapture* channel : channels)
        channel->doStopCapture();
    // Published once whole: the render tick may read it from now on.
    m_global.store(this, std::memory_order_release);
}

Ky3PlayerVideoCaptureManager::~Ky3PlayerVideoCaptureManager()
{
    Ky3PlayerVideoCaptureManager* self = this;
    // Clears the global pointer only while it still names this manager, and before the channels
    // go, so global() no longer hands out a manager whose channels are being deleted.
    m_global.compare_exchange_strong(self, nullptr);
    for (Ky3PlayerVideoCapture* channel : channels)
        delete channel;
    channels.clear();
}

Ky3PlayerVideoCapture* Ky3PlayerVideoCaptureManager::getVideoCapture(int index) const
{
    if (index < 0 || index >= static_cast<int>(channels.size()))
        return nullptr;
    return channels[static_cast<std::size_t>(index)];
}

bool Ky3PlayerVideoCaptureManager::idle()
{
    // Held for the whole pass, so showSysSetup cannot close channels in the middle of one. The
    // setup flag is read only after the lock is taken.
    std::lock_guard<std::recursive_mutex> hold(idleMutex);
    if (inSetup.load())
        return false;
    bool anyActive = false;
    for (Ky3PlayerVideoCapture* channel : channels) {
        channel->idle();
        anyActive = anyActive || channel->active.load();
    }
    if (anyActive)
        start();
    else
        stop();
    // A second loop, after all channels have idled, because whether to pump depends on the active
    // flags of all of them.
    if (running.load())
        for (Ky3PlayerVideoCapture* channel : channels)
            channel->pumpFrames();
    return running.load();
}

int Ky3PlayerVideoCaptureManager::start()
{
    running = true;
    return 0;
}

int Ky3PlayerVideoCaptureManager::stop()
{
    running = false;
    return 0;
}

void Ky3PlayerVideoCaptureManager::glThreadProcessDeadBuffers()
{
    for (Ky3PlayerVideoCapture* channel : channels)
        channel->glThreadProcessDeadBuffers();
}

void Ky3PlayerVideoCaptureManager::setCodecQuality(int index, int quality)
{
    if (Ky3PlayerVideoCapture* channel = getVideoCapture(index))
        channel->requestedCodecQuality = quality;
}

void Ky3PlayerVideoCaptureManager::setRateQuality(int index, int quality)
{
    if (Ky3PlayerVideoCapture* channel = getVideoCapture(index))
        channel->rateQuality = quality;
}

void Ky3PlayerVideoCaptureManager::setScale(int index, float scale)
{
    // The finite test is needed besides the comparison: NaN <= 0 is false, so NaN would otherwise
    // be stored as a scale.
    if (!std::isfinite(scale) || scale <= 0.0f)
        return;
    if (Ky3PlayerVideoCapture* channel = getVideoCapture(index))
        channel->requestedScale = scale;
}

void Ky3PlayerVideoCaptureManager::showSysSetup(int index)
{
    Ky3PlayerVideoCapture* chosen = getVideoCapture(index);
    if (chosen == nullptr)
        return;
    {
        // The lock is released before the dialog opens. With inSetup left true, idle returns false
        // at once instead of blocking its thread until the user is done.
        std::lock_guard<std::recursive_mutex> hold(idleMutex);
        inSetup = true;
        stop();
        for (Ky3PlayerVideoCapture* channel : channels) {
            channel->inSetup = true;
            channel->directStopCapture();
        }
    }
    // Idling stays suspended while the dialog runs.
    const bool confirmed = chosen->showSysSetup();
    std::lock_guard<std::recursive_mutex> hold(idleMutex);
    if (confirmed) {
        chosen->configureVideoChannel(-1, -1);
        int16_t device = -1;
        int16_t input = -1;
        chosen->getDeviceIndexes(&device, &input);
        // One input serves one channel: if the chosen channel now has (0,1) and channel 0 had it
        // too, channel 0 loses its settings. This must come before the loop that binds the other
        // channels from their settings again.
        if (device != -1 && input != -1) {
            for (Ky3PlayerVideoCapture* channel : channels) {
                if (channel == chosen)
                    continue;
                int16_t otherDevice = -1;
                int16_t otherInput = -1;
                channel->getDeviceIndexes(&otherDevice, &otherInput);
                if (otherDevice == device && otherInput == input)
                    channel->resetPreferences();
            }
        }
        for (Ky3PlayerVideoCapture* channel : channels)
            if (channel != chosen)
                channel->configureVideoChannel(-1, -1);
    }
    // Runs after a cancelled dialog too, or idling would stay suspended. The manager's own flag is
    // cleared last, still under the lock.
    for (Ky3PlayerVideoCapture* channel : channels) {
        channel->directStopCapture();
        channel->inSetup = false;
    }
    inSetup = false;
}

void Ky3PlayerVideoCaptureManager::setSettingsDialog(SettingsDialog dialog)
{
    dialogSlot() = std::move(dialog);
}

const Ky3PlayerVideoCaptureManager::SettingsDialog& Ky3PlayerVideoCaptureManager::settingsDialog()
{
    return dialogSlot();
}

void Ky3PlayerVideoCaptureManager::install()
{
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    services.videoCaptureCreate = [] {
        // The old manager goes first, so two never exist at once. The new one's pointer is not
        // lost: its constructor stores it in the global pointer, through which videoCaptureDelete
        // later frees it.
        delete global();
        new Ky3PlayerVideoCaptureManager(std::make_unique<Ky3V4L2CaptureBackend>());
    };
    services.videoCaptureIdle = [] {
        Ky3PlayerVideoCaptureManager* manager = global();
        return manager != nullptr && manager->idle();
    };
    services.videoCaptureProcessDeadBuffers = [] {
        if (Ky3PlayerVideoCaptureManager* manager = global())
            manager->glThreadProcessDeadBuffers();
    };
    services.videoCaptureDelete = [] { delete global(); };
}
