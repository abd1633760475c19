// Runtime companions that the scripting API hangs on stored media and media
// sets while a document plays. Each is the supervisor of its script wrappers
// ("Ky3Media", "Ky3MediaSet", found by name): the stored media or set owns
// its companion and deletes it with itself, so removing a media or a set, or
// stopping the document (which deletes its stored document), leaves every
// wrapper dead. Render thread, with the interpreter lock held.
#pragma once

#include <memory>

#include "Ky3PlayerASyncMediaInfoBase.h"
#include "Ky3PureClassExtension.h"
#include "Ky3PyHandlerSupervisor.h"

class Ky3PureAbstractMedia;
class Ky3PureMediaSet;
class Ky3PureScene;

class Ky3PurePlayMediaSetExt : public Ky3PureClassExtension, public Ky3PyHandlerSupervisor
{
public:
    static const char* const scriptClassName;  // "Ky3MediaSet"

    Ky3PurePlayMediaSetExt(Ky3PureMediaSet* mediaSet, Ky3PureScene* scene);
    // The companion of set, made for it and scene when it has none.
    static Ky3PurePlayMediaSetExt* of(Ky3PureMediaSet* set, Ky3PureScene* scene);

    Ky3PureMediaSet* mediaSet = nullptr;  // not owned
    Ky3PureScene* scene = nullptr;        // not owned
};

class Ky3PurePlayMediaExt : public Ky3PureClassExtension, public Ky3PyHandlerSupervisor
{
public:
    static const char* const scriptClassName;  // "Ky3Media"

    Ky3PurePlayMediaExt(Ky3PureAbstractMedia* media, Ky3PurePlayMediaSetExt* setExtension);
    // The companion of media, made for it and setExtension when it has none.
    static Ky3PurePlayMediaExt* of(Ky3PureAbstractMedia* media, Ky3PurePlayMediaSetExt* setExtension);

    Ky3PureAbstractMedia* media = nullptr;                 // not owned
    Ky3PurePlayMediaSetExt* mediaSetExtension = nullptr;   // not owned
    // The scripts' asynchronous inspection of the media: null until the
    // first request (made by the media manager's createASyncMediaInfo).
    std::unique_ptr<Ky3PlayerASyncMediaInfoBase> asyncMediaInfo;
    // The cache priority (0 to 4) the media gets when it is next loaded.
    int cachePriority = 0;
};
