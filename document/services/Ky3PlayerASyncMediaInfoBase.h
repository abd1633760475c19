// A script's asynchronous inspection of one stored media: started with the
// preview wanted, polled later for the media-information dictionary. The
// media runtime implements it (its inspection jobs run on the movie thread);
// the media manager makes one (createASyncMediaInfo) and the stored media's
// runtime state owns it. Render thread, interpreter lock held.
#pragma once

typedef struct _object PyObject;

class Ky3PureAbstractMedia;

class Ky3PlayerASyncMediaInfoBase {
public:
    Ky3PlayerASyncMediaInfoBase() = default;
    virtual ~Ky3PlayerASyncMediaInfoBase() = default;
    Ky3PlayerASyncMediaInfoBase(const Ky3PlayerASyncMediaInfoBase&) = delete;
    Ky3PlayerASyncMediaInfoBase& operator=(const Ky3PlayerASyncMediaInfoBase&) = delete;

    // Starts a new inspection of the stored media, dropping any previous
    // one: a preview of previewWidth x previewHeight (none unless both are at
    // least 1), of a movie at previewTime (a fraction of its duration).
    virtual void pyInspectMedia(Ky3PureAbstractMedia* media, int previewWidth, int previewHeight,
                                double previewTime) = 0;
    // The finished dictionary once (a new reference, owned by the caller);
    // null before it is finished and after it was handed out.
    virtual PyObject* pyGetResult() = 0;
};
