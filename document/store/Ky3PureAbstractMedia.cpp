/*
 * Copies, loads and stores the description of one media and owns its runtime extension.
 * write_class writes the newest layout, while read_class also takes older ones by the stream's
 * version, so both must keep the same field order and a new field belongs at the end behind a
 * version check. The extension is left out of copies and of the stream.
 */
#include "Ky3PureAbstractMedia.h"

#include "Ky3PureClassExtension.h"
#include "PexaStreamOperators.h"

Ky3PureAbstractMedia::Ky3PureAbstractMedia(const Ky3PureAbstractMedia &other)
    : PexaClassStreamer()
{
    *this = other;
}

Ky3PureAbstractMedia &Ky3PureAbstractMedia::operator=(const Ky3PureAbstractMedia &other)
{
    if (this == &other)
        return *this;
    mediaStorage = other.mediaStorage;
    streamQuality = other.streamQuality;
    type = other.type;
    missing = other.missing;
    name = other.name;
    path = other.path;
    filteringMag = other.filteringMag;
    filteringMin = other.filteringMin;
    movieStreamBufferWidth = other.movieStreamBufferWidth;
    movieStreamBufferHeight = other.movieStreamBufferHeight;
    // The extension is runtime state of its owner; this media keeps its own.
    return *this;
}

Ky3PureAbstractMedia::~Ky3PureAbstractMedia()
{
    delete extension;
}

void Ky3PureAbstractMedia::setExtension(Ky3PureClassExtension *newExtension)
{
    ky3_replaceExtension(extension, newExtension);
}

void Ky3PureAbstractMedia::read_class(PexaStreamOperators &stream)
{
    short value16 = 0;
    stream >> value16;
    type = value16;
    stream >> value16;
    mediaStorage = value16;
    stream >> name >> path >> missing;
    // Fields that a version lacks keep the values they had: a version 2 stream sets the filtering
    // and the buffer sizes but leaves streamQuality alone.
    if (stream.version >= 1)
        stream >> filteringMag >> filteringMin >> movieStreamBufferWidth >> movieStreamBufferHeight;
    if (stream.version >= 3) {
        stream >> value16;
        streamQuality = value16;
    }
}

void Ky3PureAbstractMedia::write_class(PexaStreamOperators &stream)
{
    stream << static_cast<short>(type) << static_cast<short>(mediaStorage) << name << path << missing
           << filteringMag << filteringMin << movieStreamBufferWidth << movieStreamBufferHeight
           << static_cast<short>(streamQuality);
}
