/*
 * Decodes a movie's sound on demand and keeps a short lead of it queued in the shared sound
 * output. open() sets up decoder, converter and source; later calls do nothing while the source is
 * missing. serve() compares the clock with what is being heard, lets restart() reposition when
 * they disagree, then resamples by interpolation from the decoded buffer, which decodeMore()
 * extends at its end. The buffer, its start time and the read position are shared by these methods
 * and are all in movie time, so a change to one must keep the others consistent.
 */
#include "Ky3AVSoundTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "VexaloSoundOutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr double outRate = VexaloSoundOutput::outputRate;
// Frames written to the output at a time.
constexpr int block = 256;
// Packets read at most in one call to decode more.
constexpr int packetBudget = 64;

// A mono track plays at full strength on both sides (the converter's own
// mix would lower it by 3 dB).
bool fullMono(SwrContext* resampler, int channels)
{
    if (channels != 1)
        return true;
    // The matrix holds one weight per output side for the single input channel, hence the stride
    // of 1. It has to be set before swr_init, which builds the mix from it.
    const double matrix[2] = {1.0, 1.0};
    return swr_set_matrix(resampler, matrix, 1) >= 0;
}

}  // namespace

Ky3AVSoundTrack::Ky3AVSoundTrack() = default;

Ky3AVSoundTrack::~Ky3AVSoundTrack()
{
    // The source leaves the output first. The free functions accept null, so an open() that failed
    // halfway is cleaned up here too.
    if (output != nullptr)
        VexaloSoundOutput::shared().removeSource(output);
    swr_free(&resampler);
    avcodec_free_context(&codec);
    av_packet_free(&packet);
    av_frame_free(&frame);
}

bool Ky3AVSoundTrack::open(std::unique_ptr<Ky3AVInput> in, double origin, const std::string& name)
{
    input = std::move(in);
    originSeconds = origin;
    std::string reason;
    const AVCodec* decoder = nullptr;
    if (input == nullptr || !input->isOpen()) {
        reason = "the movie cannot be read again";
    } else {
        // This also picks the decoder, so a stream without a usable one counts as having no sound.
        const int index = av_find_best_stream(input->context(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (index < 0 || decoder == nullptr)
            reason = "no decoder for the sound";
        else
            stream = input->context()->streams[index];
    }
    if (reason.empty()) {
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (codec == nullptr || packet == nullptr || frame == nullptr ||
            avcodec_parameters_to_context(codec, stream->codecpar) < 0 || avcodec_open2(codec, decoder, nullptr) < 0 ||
            codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0 || stream->time_base.num <= 0 ||
            stream->time_base.den <= 0)
            reason = "the sound does not decode";
    }
    if (reason.empty()) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, VexaloSoundOutput::outputRate,
                                &codec->ch_layout, codec->sample_fmt, codec->sample_rate, 0, nullptr) < 0 ||
            !fullMono(resampler, codec->ch_layout.nb_channels) || swr_init(resampler) < 0)
            reason = "the sound cannot be converted";
    }
    if (!reason.empty()) {
        std::fprintf(stderr, "Movie %s plays without sound: %s\n", name.c_str(), reason.c_str());
        broken = true;
        return false;
    }
    // The demuxer can drop the packets of the other streams. This suits only an input that nobody
    // else reads from.
    for (unsigned i = 0; i < input->context()->nb_streams; ++i)
        if (input->context()->streams[i] != stream)
            input->context()->streams[i]->discard = AVDISCARD_ALL;
    // The source is created last, so a non-null output tells the other methods that stream, codec
    // and resampler are all usable.
    output = std::make_shared<VexaloSoundSource>();
    VexaloSoundOutput::shared().addSource(output);
    return true;
}

void Ky3AVSoundTrack::setLevels(int volume, float balance)
{
    if (output == nullptr)
        return;
    const float level = static_cast<float>(std::max(volume, 0)) / 256.0f;
    const float b = std::clamp(balance, -1.0f, 1.0f);
    // Balance only lowers the opposite side, never raises one. Volume 128 with balance 0.5 gives
    // level 0.5, so left 0.25 and right 0.5.
    output->setGains(level * std::min(1.0f, 1.0f - b), level * std::min(1.0f, 1.0f + b));
}

void Ky3AVSoundTrack::fade()
{
    if (output != nullptr)
        output->fadeOutIn();
}

void Ky3AVSoundTrack::seek(double time)
{
    // Movie time becomes container time by adding the origin, then ticks of the stream's time
    // base.
    const int64_t target =
        static_cast<int64_t>((time + originSeconds) * stream->time_base.den / stream->time_base.num);
    av_seek_frame(input->context(), stream->index, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec);
    // Initialising again discards samples the converter still holds from before the seek. The
    // buffer is emptied with it, since its frames would not join up with the new ones.
    swr_init(resampler);
    pcm.clear();
    pcmStart = -1.0;
    ended = false;
}

bool Ky3AVSoundTrack::decodeMore()
{
    // False means either the end of the sound or a used-up budget; only `ended` tells them apart.
    for (int budget = packetBudget; budget > 0 && !ended; --budget) {
        int result = avcodec_receive_frame(codec, frame);
        if (result == 0) {
            double start = -1.0;
            const int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            // Ticks become movie seconds: stamp 90000 at 1/45000 is 2.0 s, and with an origin of
            // 0.5 the frame starts at 1.5.
            if (stamp != AV_NOPTS_VALUE)
                start = static_cast<double>(stamp) * av_q2d(stream->time_base) - originSeconds;
            // This is an upper bound, so the buffer grows by it first and is cut back to the
            // frames really made.
            const int room = swr_get_out_samples(resampler, frame->nb_samples);
            if (room <= 0) {
                av_frame_unref(frame);
                continue;
            }
            const std::size_t at = pcm.size();
            pcm.resize(at + std::size_t(room) * 2);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data() + at)};
            const int made = swr_convert(resampler, out, room, const_cast<const uint8_t**>(frame->extended_data),
                                         frame->nb_samples);
            pcm.resize(at + std::size_t(std::max(made, 0)) * 2);
            av_frame_unref(frame);
            // Only the first frame after a seek sets the start time; later ones are appended as if
            // they followed without a gap. Without a usable stamp the sound is taken to begin at
            // the read position.
            if (pcmStart < 0.0)
                pcmStart = start >= 0.0 ? start : readPosition;
            return true;
        }
        if (result == AVERROR_EOF) {
            ended = true;
            return false;
        }
        result = av_read_frame(input->context(), packet);
        if (result < 0) {
            // A null packet makes the decoder give out its remaining frames and then report the
            // end, which sets `ended`. A read error is handled like the end of the file.
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index == stream->index)
            avcodec_send_packet(codec, packet);  // a packet that does not decode is skipped
        av_packet_unref(packet);
    }
    return false;
}

void Ky3AVSoundTrack::restart(double clock)
{
    output->clear(true);
    // Set before any decoding, because decodeMore() falls back on it for frames without a stamp.
    readPosition = clock;
    const double pcmEnd = pcmStart + static_cast<double>(pcm.size() / 2) / outRate;
    if (ended && pcmStart >= 0.0 && clock >= pcmEnd)
        return;  // past the end of the sound: nothing to read again
    // Reading on is preferred to seeking for short jumps ahead. With sound buffered from 10.0 to
    // 11.0, a clock of 11.3 just decodes further, while 11.6 or 9.9 seeks.
    if (pcmStart < 0.0 || clock < pcmStart || clock > pcmEnd + 0.5)
        seek(clock);
}

void Ky3AVSoundTrack::serve(double clock, double rate, bool jumped)
{
    if (output == nullptr)
        return;
    // Written as a negation so that a NaN rate also counts as stopped.
    if (!(rate > 0.0) || !std::isfinite(clock)) {
        // Stopped or going backwards: silence.
        if (feeding)
            output->clear(true);
        feeding = false;
        lastRate = rate;
        return;
    }
    const int queued = output->queuedFrames();
    // Queued frames were made at the last rate, so each covers that much more movie time. With 0.1
    // s queued at rate 2 and the read position at 10.2, 10.0 is being heard.
    const double heard = readPosition - static_cast<double>(queued) / outRate * lastRate;
    if (!feeding || jumped || std::fabs(heard - clock) > maxDrift)
        restart(clock);
    feeding = true;
    lastRate = rate;

    // The queue is asked again because restart() may have changed it.
    int wanted = static_cast<int>(leadSeconds * outRate) - output->queuedFrames();
    float chunk[2 * block];
    while (wanted > 0) {
        int made = 0;
        for (; made < std::min(block, wanted); ++made) {
            // The frame at readPosition, between two decoded frames.
            if (pcmStart >= 0.0 && readPosition < pcmStart) {
                chunk[2 * made] = chunk[2 * made + 1] = 0.0f;  // before the sound's first frame
            } else {
                double at = (readPosition - pcmStart) * outRate;
                // Interpolation needs the frame after the position as well, so decoding goes on
                // until both exist. After a seek this also decodes forward from the earlier point
                // where reading resumed.
                while (pcmStart < 0.0 || at + 1.0 >= static_cast<double>(pcm.size() / 2)) {
                    if (!decodeMore())
                        break;
                    at = (readPosition - pcmStart) * outRate;
                }
                const std::size_t frames = pcm.size() / 2;
                if (pcmStart < 0.0 || at + 1.0 >= static_cast<double>(frames))
                    break;  // the end of the sound, or no more to read this pass
                const std::size_t i = static_cast<std::size_t>(at);
                const float t = static_cast<float>(at - static_cast<double>(i));
                // At position 10.25 the result is three quarters of frame 10 and one quarter of
                // frame 11.
                chunk[2 * made] = pcm[2 * i] + (pcm[2 * i + 2] - pcm[2 * i]) * t;
                chunk[2 * made + 1] = pcm[2 * i + 1] + (pcm[2 * i + 3] - pcm[2 * i + 1]) * t;
            }
            // The step is the rate in output frames, which is what changes speed and pitch
            // together.
            readPosition += rate / outRate;
        }
        output->write(chunk, made);
        if (made == 0)
            break;
        wanted -= made;
        // Decoded frames behind the read position are no longer needed.
        if (pcmStart >= 0.0) {
            const double behind = std::floor((readPosition - pcmStart) * outRate) - 1.0;
            // Waiting for a few thousand frames avoids shifting the whole buffer after each block.
            if (behind > 4096.0) {
                const std::size_t drop = static_cast<std::size_t>(behind);
                pcm.erase(pcm.begin(), pcm.begin() + std::ptrdiff_t(drop) * 2);
                // The start moves by what was dropped, so the read position still points at the
                // same sample.
                pcmStart += static_cast<double>(drop) / outRate;
            }
        }
    }
}
