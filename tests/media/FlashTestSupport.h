// Fixtures of the Flash host tests: SWF files made by the test, a temporary
// folder per test (TestFiles.h), and the test plug-in loaded into the host.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FlashTestPlugin.h"
#include "Ky3FlashTools.h"
#include "Ky3PlayerFlashStream.h"
#include "Ky3PlayerFlashStreamMem.h"
#include "PexaCompression.h"
#include "TestFiles.h"

// Writes n-bit fields most significant bit first.
class BitWriter {
public:
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= static_cast<unsigned char>(((value >> i) & 1u) << (7 - used % 8));
            ++used;
        }
    }
    std::vector<unsigned char> bytes;

private:
    std::size_t used = 0;
};

struct SwfSpec {
    uint32_t xMin = 0, xMax = 8000, yMin = 0, yMax = 6000;  // twips
    uint16_t rate = 24 << 8;                                // 8.8 fixed point
    uint16_t frames = 240;
    bool compressed = false;
    std::size_t padding = 16;  // bytes of tags after the header
};

// A SWF file image: signature, version, length, frame rectangle, rate, frame
// count, then padding.
inline std::vector<unsigned char> makeSwf(const SwfSpec& spec)
{
    uint32_t largest = std::max({spec.xMin, spec.xMax, spec.yMin, spec.yMax, 1u});
    int bits = 0;
    while (bits < 31 && (largest >> bits) != 0)
        ++bits;
    BitWriter rect;
    rect.put(static_cast<uint32_t>(bits), 5);
    for (uint32_t v : {spec.xMin, spec.xMax, spec.yMin, spec.yMax})
        rect.put(v, bits);
    std::vector<unsigned char> body = rect.bytes;
    body.push_back(static_cast<unsigned char>(spec.rate & 0xFF));
    body.push_back(static_cast<unsigned char>(spec.rate >> 8));
    body.push_back(static_cast<unsigned char>(spec.frames & 0xFF));
    body.push_back(static_cast<unsigned char>(spec.frames >> 8));
    body.insert(body.end(), spec.padding, 0);

    const uint32_t length = static_cast<uint32_t>(8 + body.size());
    std::vector<unsigned char> file = {static_cast<unsigned char>(spec.compressed ? 'C' : 'F'), 'W', 'S', 10,
                                       static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                       static_cast<unsigned char>(length >> 16),
                                       static_cast<unsigned char>(length >> 24)};
    if (spec.compressed) {
        std::vector<unsigned char> packed(body.size() + 64);
        long size = static_cast<long>(packed.size());
        PexaCompression::compress(body.data(), static_cast<long>(body.size()), packed.data(), size, 6);
        packed.resize(static_cast<std::size_t>(size));
        body = packed;
    }
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Loads the test plug-in (the test keeps its own handle, so its state stays
// readable after the host lets it go) and leaves no stream, copy or plug-in
// behind.
class FlashHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle = dlopen(FLASH_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto stateOf = reinterpret_cast<FlashTestState* (*)()>(dlsym(handle, "flashTestState"));
        ASSERT_NE(stateOf, nullptr);
        plugin = stateOf();
        *plugin = FlashTestState{};
    }

    void TearDown() override
    {
        drain();
        Ky3FlashTools::cleanup();
        if (handle != nullptr)
            dlclose(handle);
    }

    bool load() { return Ky3FlashTools::init(FLASH_TEST_PLUGIN); }

    // Runs the GUI thread's passes until no stream waits to be built.
    static void process()
    {
        for (int i = 0; i < 10; ++i) {
            Ky3PlayerFlashStreamMem::processMemStreamFlash();
            if (!Ky3PlayerFlashStream::processStreams())
                return;
        }
    }

    // Releases every stream and copy the test made and lets the passes
    // delete them.
    void drain()
    {
        for (Ky3PlayerFlashStream* stream : streams)
            stream->release();
        streams.clear();
        for (Ky3PlayerFlashStreamMem* copy : copies)
            copy->release();
        copies.clear();
        for (int i = 0; i < 3; ++i) {
            Ky3PlayerFlashStream::processStreams();
            Ky3PlayerFlashStreamMem::processMemStreamFlash();
        }
    }

    std::filesystem::path writeMovie(const std::string& name, const SwfSpec& spec = SwfSpec())
    {
        const std::filesystem::path file = folder.path / name;
        writeBytes(file, makeSwf(spec));
        return file;
    }

    Ky3PlayerFlashStream* makeStream(const std::filesystem::path& file,
                                     ky3_MediaStreamQuality quality = ky3_MediaStreamQualityNormal,
                                     Ky3PlayerFlashStreamMem* memory = nullptr)
    {
        auto* stream = new Ky3PlayerFlashStream(PexaUniString(file.string()), pxt_Filter_Linear, pxt_Filter_Nearest,
                                                quality, memory);
        streams.push_back(stream);
        return stream;
    }

    // A stream of a movie made from spec, after the GUI thread's passes.
    Ky3PlayerFlashStream* builtStream(const SwfSpec& spec = SwfSpec())
    {
        Ky3PlayerFlashStream* stream = makeStream(writeMovie("movie.swf", spec));
        process();
        return stream;
    }

    Ky3PlayerFlashStreamMem* makeCopy(const std::filesystem::path& file)
    {
        auto* copy = new Ky3PlayerFlashStreamMem(PexaUniString(file.string()));
        copies.push_back(copy);
        return copy;
    }

    // Releases one stream early (the fixture forgets it).
    void releaseStream(Ky3PlayerFlashStream* stream)
    {
        streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
        stream->release();
    }

    // The first pixel of the frame the render thread would show, or 0.
    static uint32_t shownColour(Ky3PlayerFlashStream* stream)
    {
        PexaCanvas* canvas = stream->getFlashCanvas();
        return canvas != nullptr && canvas->pixels != nullptr ? canvas->pixels[0] : 0;
    }

    void* handle = nullptr;
    FlashTestState* plugin = nullptr;
    TempFolder folder;
    std::vector<Ky3PlayerFlashStream*> streams;
    std::vector<Ky3PlayerFlashStreamMem*> copies;
};
