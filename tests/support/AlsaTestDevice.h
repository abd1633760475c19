// Audio input devices for tests, without sound hardware: ALSA's file plugin
// over its null device, defined as the "default" PCM in an asoundrc of a
// temporary $XDG_CONFIG_HOME. Capture reads the samples of a raw file of
// native floats, interleaved, which the test writes.
//
// alsa-lib reads its configuration once and keeps it: making a device drops
// the kept configuration, so the next open reads this one. Make a device
// before any ALSA call of the test, and only while no PCM is open.
#pragma once

#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace alsatest {

// The channel count the default device offers: any (the null device takes
// every count, so capture chooses stereo), or exactly one or four.
enum class Channels { any, one, four };

class AlsaTestDevice {
public:
    // sample(channel, frame) fills `frames` frames of `fileChannels`
    // interleaved channels. With no file (frames 0) the configuration is
    // empty: there is no default device. A failing device gives an I/O error
    // after a few periods (the plugin copies what it captures into a file,
    // here /dev/full), as a device that is unplugged.
    AlsaTestDevice(Channels offered, unsigned fileChannels, unsigned frames,
                   const std::function<float(unsigned, unsigned)>& sample, bool failing = false)
    {
        makeFolder();
        std::string config;
        if (frames > 0) {
            std::vector<float> data(std::size_t(frames) * fileChannels);
            for (unsigned f = 0; f < frames; ++f) {
                for (unsigned c = 0; c < fileChannels; ++c)
                    data[std::size_t(f) * fileChannels + c] = sample(c, f);
            }
            rawFile = folder + "/input.raw";
            std::ofstream(rawFile, std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * sizeof(float)));
            std::string slave = "\"null\"";
            if (offered == Channels::one)
                slave = "{ type multi; slaves.a { pcm \"null\"; channels 1 } bindings.0 { slave a; channel 0 } }";
            else if (offered == Channels::four)
                slave = "{ type multi; slaves.a { pcm \"null\"; channels 4 } bindings.0 { slave a; channel 0 } "
                        "bindings.1 { slave a; channel 1 } bindings.2 { slave a; channel 2 } "
                        "bindings.3 { slave a; channel 3 } }";
            config = "pcm.!default { type file; slave.pcm " + slave + "; file \"" +
                     (failing ? "/dev/full" : "/dev/null") + "\"; infile \"" + rawFile + "\"; format \"raw\" }\n";
        }
        install(config);
    }

    // A configuration of the test's own.
    explicit AlsaTestDevice(const std::string& config)
    {
        makeFolder();
        install(config);
    }

    // Gives the configuration folder back; every PCM of the test must be
    // closed by then.
    ~AlsaTestDevice()
    {
        if (previousConfigHome.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", previousConfigHome.c_str(), 1);
        snd_config_update_free_global();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    AlsaTestDevice(const AlsaTestDevice&) = delete;
    AlsaTestDevice& operator=(const AlsaTestDevice&) = delete;

    std::string folder;
    std::string rawFile;

private:
    void makeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexalo-alsa-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        std::filesystem::create_directories(folder + "/alsa");
    }

    void install(const std::string& config)
    {
        std::ofstream(folder + "/alsa/asoundrc") << config;
        if (const char* previous = std::getenv("XDG_CONFIG_HOME"))
            previousConfigHome = previous;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        snd_config_update_free_global();
    }

    std::string previousConfigHome;
};

// A sine of `frequency` Hz at `rate`, its phase shifted per channel so that
// channels differ.
inline std::function<float(unsigned, unsigned)> sineSamples(double frequency, double rate, double amplitude = 0.5)
{
    return [=](unsigned channel, unsigned frame) {
        return float(amplitude *
                     std::sin(2.0 * std::numbers::pi * frequency * double(frame) / rate + 0.5 * double(channel)));
    };
}

#ifdef ALSA_TEST_PLUGIN
// The configuration of the test tree's sound card (tests/system/plugin, its
// path in ALSA_TEST_PLUGIN) followed by the devices, for example
// "pcm.!default { type vexalotest }".
inline std::string testCard(const std::string& devices)
{
    return std::string("pcm_type.vexalotest { lib \"") + ALSA_TEST_PLUGIN + "\" }\nctl_type.vexalotest { lib \"" +
           ALSA_TEST_PLUGIN + "\" }\n" + devices;
}
#endif

}  // namespace alsatest
