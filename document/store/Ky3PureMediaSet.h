#pragma once

#include "PexaClassStreamer.h"
#include "PexaUniString.h"

#include <vector>

class Ky3PureAbstractMedia;
class Ky3PureClassExtension;

// A named, ordered list of owned media descriptors.
class Ky3PureMediaSet : public PexaClassStreamer {
public:
    Ky3PureMediaSet() = default;
    Ky3PureMediaSet(const Ky3PureMediaSet &) = delete;
    Ky3PureMediaSet &operator=(const Ky3PureMediaSet &) = delete;
    ~Ky3PureMediaSet() override;

    void read_class(PexaStreamOperators &stream) override;
    void write_class(PexaStreamOperators &stream) override;

    // A new set with the same name and a copy of every media, in order.
    virtual Ky3PureMediaSet *clone();
    virtual Ky3PureAbstractMedia *createNewMedia();
    // Inserts at pos, clamped to the count; a negative pos inserts at the front.
    virtual Ky3PureAbstractMedia *createNewMedia(int pos);
    virtual void removeAllMedias();
    virtual void removeMedia(Ky3PureAbstractMedia *media);
    virtual Ky3PureAbstractMedia *findMediaByPosition(int pos);
    virtual int findMediaPosition(Ky3PureAbstractMedia *media);

    // Replaces (and deletes) the current extension.
    void setExtension(Ky3PureClassExtension *newExtension);

    std::vector<Ky3PureAbstractMedia *> medias;
    PexaUniString name;
    Ky3PureClassExtension *extension = nullptr; // owned, not stored

    // The fewest bytes one media set takes in a stream.
    static constexpr long minStreamSize = 4 + 4;
};
