// A script's asynchronous inspection of one stored media (Ky3Media's
// inspectContentASync and inspectContentASyncResult): the information
// cache's entry when it holds a preview, else an inspection job queued for
// the media work's thread, polled until done. The finished dictionary, with
// "PREVIEW" (a "Ky3Canvas", or None) and for movies "CODEC", is handed out
// once and stored in the information cache.
//
// Render thread, interpreter lock held. States: idle (no job, not ready),
// pending (a job queued), ready (result built), handed out (the result was
// given away); a new inspection starts over from any state.
#pragma once

#include <memory>

#include "Ky3PlayerASyncMediaInfoBase.h"
#include "Ky3PureAbstractMedia.h"
#include "PexaUniString.h"

class Ky3PlayerDirectInspectMedia;

class Ky3PlayerASyncMediaInfo : public Ky3PlayerASyncMediaInfoBase {
public:
    Ky3PlayerASyncMediaInfo() = default;
    // Drops the result and removes and deletes a pending job.
    ~Ky3PlayerASyncMediaInfo() override;

    void pyInspectMedia(Ky3PureAbstractMedia* media, int previewWidth, int previewHeight,
                        double previewTime) override;
    PyObject* pyGetResult() override;

    bool isPending() const { return job != nullptr; }

private:
    void dropResult();
    void dropJob();
    // Puts what the done job found into the result.
    void takeJobResults();

    PyObject* result = nullptr;  // owned reference
    bool ready = false;
    std::unique_ptr<Ky3PlayerDirectInspectMedia> job;
    PexaUniString path;
    int kind = ky3_MediaUnknown;
};
