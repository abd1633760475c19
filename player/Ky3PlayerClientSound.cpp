// The player host's sound input: the audio input grabber, the octave analysis
// it feeds, the input level and the copy of the last captured samples.
//
// Threads: the capture thread of the grabber runs processSoundLevelCapture;
// scripts (render thread), modules and windows (main thread) start and stop
// the capture, read the level, the analysis and the copy. The copy is guarded
// by the capture lock, which is taken only for the copy itself and nothing
// else is taken while it is held.
#include "Ky3PlayerClient.h"

#include <algorithm>
#include <cmath>

#include "Ky3PlayerSoundInputGrabber.h"
#include "Ky3SoundAnalysis.h"

void Ky3PlayerClient::createSoundAnalysis()
{
    if (!soundAnalysis)
        soundAnalysis = std::make_unique<Ky3SoundAnalysis>();
}

bool Ky3PlayerClient::createSoundInputGrabber()
{
    if (!soundInputGrabber) {
        soundInputGrabber = Ky3PlayerSoundInputGrabber::create(
            [this](uint32_t frames, std::span<const float* const> buffers) {
                processSoundLevelCapture(frames, buffers);
            });
    }
    return soundInputGrabber != nullptr;
}

void Ky3PlayerClient::releaseSoundInput()
{
    {
        // Stopped first: the capture thread reads the grabber's field.
        std::lock_guard<std::mutex> sound(soundInputMutex);
        if (soundInputGrabber)
            soundInputGrabber->stop();
        soundInputGrabber.reset();
        soundInputStartCount = 0;
    }
    soundCaptureBufferLock.lock();
    soundCaptureBuffer = std::vector<float>();
    soundCaptureBufferLock.unlock();
    currentSoundLevel = 0.0f;
}

Ky3PlayerSoundInputGrabber* Ky3PlayerClient::getSoundInputGrabber()
{
    std::lock_guard<std::mutex> sound(soundInputMutex);
    return soundInputGrabber.get();
}

void Ky3PlayerClient::startSoundLevelCapture()
{
    std::lock_guard<std::mutex> sound(soundInputMutex);
    if (++soundInputStartCount != 1)
        return;
    if (!createSoundInputGrabber())
        return;
    createSoundAnalysis();
    soundAnalysis->configure(0, soundInputGrabber->numChannels(), soundInputGrabber->maxFrames(),
                             soundInputGrabber->sampleRate());
    soundInputGrabber->start();
}

void Ky3PlayerClient::stopSoundLevelCapture()
{
    std::lock_guard<std::mutex> sound(soundInputMutex);
    // A stop without its start would keep the next start from being the
    // first: the count never goes below 0.
    if (soundInputStartCount == 0)
        return;
    if (--soundInputStartCount == 0 && soundInputGrabber)
        soundInputGrabber->stop();
}

void Ky3PlayerClient::setSoundInputVolume(float volume)
{
    std::lock_guard<std::mutex> sound(soundInputMutex);
    if (soundInputGrabber)
        soundInputGrabber->setInputVolume(volume);
}

float Ky3PlayerClient::getSoundInputVolume()
{
    std::lock_guard<std::mutex> sound(soundInputMutex);
    return soundInputGrabber ? soundInputGrabber->getInputVolume() : 0.0f;
}

void Ky3PlayerClient::processSoundLevelCapture(uint32_t frames, std::span<const float* const> buffers)
{
    if (soundAnalysis)
        soundAnalysis->Process(frames, buffers);

    const float* first = buffers.empty() ? nullptr : buffers[0];
    const uint32_t count = first != nullptr ? frames : 0;
    float level = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        level = std::max(level, std::fabs(first[i]));
    level = std::min(level, 1.0f);
    // The grabber exists while it delivers: the capture thread runs only
    // between its start and its stop, and it is released only stopped.
    if (soundInputGrabber && !soundInputGrabber->isVolumeControlable())
        level *= soundInputGrabber->getInputVolume();
    currentSoundLevel.store(level, std::memory_order_relaxed);

    soundCaptureBufferLock.lock();
    soundCaptureBuffer.assign(first, first + count);
    soundCaptureBufferLock.unlock();
}

void Ky3PlayerClient::lowlevelSoundCaptureBuffer(std::vector<float>& samples)
{
    soundCaptureBufferLock.lock();
    samples.assign(soundCaptureBuffer.begin(), soundCaptureBuffer.end());
    soundCaptureBufferLock.unlock();
}
