/*
 * Keeps an ordered list of media descriptors, which it creates, finds, removes, copies and
 * streams. The set owns them: a pointer it hands out is good until that media is removed or the
 * set is read again or destroyed. The extension is owned too, but is neither streamed nor cloned.
 */
#include "Ky3PureMediaSet.h"

#include "Ky3PureAbstractMedia.h"
#include "Ky3PureClassExtension.h"
#include "Ky3PureDocument.h"
#include "PexaStreamOperators.h"

#include <algorithm>

Ky3PureMediaSet::~Ky3PureMediaSet()
{
    removeAllMedias();
    delete extension;
}

void Ky3PureMediaSet::setExtension(Ky3PureClassExtension *newExtension)
{
    ky3_replaceExtension(extension, newExtension);
}

void Ky3PureMediaSet::read_class(PexaStreamOperators &stream)
{
    removeAllMedias();
    stream >> name;
    uint32_t count = Ky3PureDocument::readStoredCount(stream, Ky3PureAbstractMedia::minStreamSize);
    // Each media joins the list before it is read, so if reading throws, the set still owns it and
    // frees it later.
    for (uint32_t i = 0; i < count; ++i)
        stream >> *createNewMedia();
}

void Ky3PureMediaSet::write_class(PexaStreamOperators &stream)
{
    stream << name << static_cast<int32_t>(medias.size());
    for (Ky3PureAbstractMedia *media : medias)
        stream << *media;
}

// The caller owns the copy, whose extension stays null.
Ky3PureMediaSet *Ky3PureMediaSet::clone()
{
    auto *copy = new Ky3PureMediaSet;
    copy->name = name;
    copy->medias.reserve(medias.size());
    for (Ky3PureAbstractMedia *media : medias)
        copy->medias.push_back(new Ky3PureAbstractMedia(*media));
    return copy;
}

Ky3PureAbstractMedia *Ky3PureMediaSet::createNewMedia()
{
    medias.push_back(new Ky3PureAbstractMedia);
    return medias.back();
}

Ky3PureAbstractMedia *Ky3PureMediaSet::createNewMedia(int pos)
{
    int count = static_cast<int>(medias.size());
    // With three medias, -2 becomes 0 and 9 becomes 3, which appends.
    pos = std::clamp(pos, 0, count);
    auto *media = new Ky3PureAbstractMedia;
    medias.insert(medias.begin() + pos, media);
    return media;
}

void Ky3PureMediaSet::removeAllMedias()
{
    for (Ky3PureAbstractMedia *media : medias)
        delete media;
    medias.clear();
}

void Ky3PureMediaSet::removeMedia(Ky3PureAbstractMedia *media)
{
    // Matches by pointer, not content; a media from outside this set is left alone, not deleted.
    auto found = std::find(medias.begin(), medias.end(), media);
    if (found == medias.end())
        return;
    medias.erase(found);
    delete media;
}

Ky3PureAbstractMedia *Ky3PureMediaSet::findMediaByPosition(int pos)
{
    if (pos < 0 || pos >= static_cast<int>(medias.size()))
        return nullptr;
    return medias[pos];
}

int Ky3PureMediaSet::findMediaPosition(Ky3PureAbstractMedia *media)
{
    auto found = std::find(medias.begin(), medias.end(), media);
    // Gives -1 for a media not in the list, which findMediaByPosition answers with null.
    return found == medias.end() ? -1 : static_cast<int>(found - medias.begin());
}
