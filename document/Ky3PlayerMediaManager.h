// The media cache of the player, as the director owns it. The media runtime
// supplies the real manager (Ky3PlayerHost::createMediaManager); this base
// caches nothing.
#pragma once

#include "PexaUniString.h"

class Ky3PureAbstractMedia;
class Ky3PureWORAbstractMedia;

class Ky3PlayerMediaManager {
public:
    Ky3PlayerMediaManager();
    virtual ~Ky3PlayerMediaManager();
    Ky3PlayerMediaManager(const Ky3PlayerMediaManager&) = delete;
    Ky3PlayerMediaManager& operator=(const Ky3PlayerMediaManager&) = delete;

    // The single instance (the last one created that still lives), or null.
    static Ky3PlayerMediaManager* getMediaManager();

    // Upkeep of the cache, every tenth frame tick on the render thread.
    virtual void spendTime() {}
    // Frees every loaded media (render thread; no document runs).
    virtual void freeAllMedias() {}
    // A new media representation (owned by the caller) showing the stored
    // media, loaded through the cache, for a world object; the names are the
    // set's and the media's. Render thread. The base loads nothing: null.
    virtual Ky3PureWORAbstractMedia* createWorldRepresentation(Ky3PureAbstractMedia* media,
                                                               const PexaUniString& mediaSetName,
                                                               const PexaUniString& mediaName);

private:
    static Ky3PlayerMediaManager* instance;
};
