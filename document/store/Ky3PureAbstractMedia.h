#pragma once

#include "PexaClassStreamer.h"
#include "PexaUniString.h"

#include <cstdint>

class Ky3PureClassExtension;

// Media kinds of a stored media descriptor.
enum ky3_MediaType : int32_t {
    ky3_MediaUnknown = 0,
    ky3_MediaImage = 1,
    ky3_MediaSound = 2,
    ky3_MediaMovie = 3,
    ky3_MediaShape = 4,
    ky3_MediaQuartzComposer = 5,
    ky3_MediaFlash = 6,
};

enum ky3_MediaStreamQuality : int32_t {
    ky3_MediaStreamQualityNormal = 0,
    ky3_MediaStreamQualityHigh = 1,
};

// One media of a media set: what the media manager loads and how.
class Ky3PureAbstractMedia : public PexaClassStreamer {
public:
    Ky3PureAbstractMedia() = default;
    // Copies every stored field; the copy gets no extension (runtime state
    // stays with its owner).
    Ky3PureAbstractMedia(const Ky3PureAbstractMedia &other);
    Ky3PureAbstractMedia &operator=(const Ky3PureAbstractMedia &other);
    ~Ky3PureAbstractMedia() override;

    void read_class(PexaStreamOperators &stream) override;
    void write_class(PexaStreamOperators &stream) override;

    // Replaces (and deletes) the current extension.
    void setExtension(Ky3PureClassExtension *newExtension);

    int32_t mediaStorage = 1; // 0 full preload, 1 stream, 2 stream with preload
    int32_t streamQuality = ky3_MediaStreamQualityNormal;
    int32_t type = ky3_MediaUnknown;
    bool missing = false;
    PexaUniString name;
    PexaUniString path;
    Ky3PureClassExtension *extension = nullptr; // owned, not stored
    int32_t filteringMag = 1;                   // pxt_CanvasFiltering
    int32_t filteringMin = 1;
    int32_t movieStreamBufferWidth = 0;
    int32_t movieStreamBufferHeight = 0;

    // The fewest bytes one media takes in a stream of any version.
    static constexpr long minStreamSize = 2 + 2 + 4 + 4 + 2;
};
