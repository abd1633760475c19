/*
 * Answers a script's media inspection in two steps: pyInspectMedia starts it and pyGetResult is
 * polled until a dictionary comes back. The start takes one of three paths: a cached entry with a
 * preview is ready at once, a kind that needs no file work gets its dictionary on the spot, and
 * the rest go to the inspection queue as a job. The poll turns a done job into the dictionary,
 * stores it in the cache and gives it away.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerASyncMediaInfo.h"

#include "Ky3PlayerDirectInspectMedia.h"
#include "Ky3PlayerMedia.h"
#include "Ky3PlayerMediaManager.h"
#include "Ky3PlayerTools.h"

namespace {

bool inspectedByJob(int kind)
{
    return kind == ky3_MediaImage || kind == ky3_MediaMovie || kind == ky3_MediaFlash;
}

}  // namespace

Ky3PlayerASyncMediaInfo::~Ky3PlayerASyncMediaInfo()
{
    dropResult();
    dropJob();
}

void Ky3PlayerASyncMediaInfo::dropResult()
{
    Py_CLEAR(result);
}

void Ky3PlayerASyncMediaInfo::dropJob()
{
    if (job == nullptr)
        return;
    // The queue decides when to delete the job, since a pass may be running it at this moment.
    Ky3PlayerDirectInspectMediaTask::dropTask(std::move(job));
}

void Ky3PlayerASyncMediaInfo::pyInspectMedia(Ky3PureAbstractMedia* media, int previewWidth, int previewHeight,
                                             double previewTime)
{
    ready = false;
    dropResult();
    dropJob();
    if (media == nullptr)
        return;
    // Path and kind are copied because pyGetResult uses them later, when only this object is at
    // hand.
    path = media->path;
    kind = media->type;
    Ky3PlayerMediaManager* manager = Ky3PlayerMediaManager::getMediaManager();
    if (manager != nullptr) {
        if (PyObject* cached = manager->findCachedMediaInfo(path)) {
            // Only the key's presence counts, so an entry whose preview is None is used too.
            if (PyDict_GetItemString(cached, "PREVIEW") != nullptr) {
                ready = true;
                result = cached;
                return;
            }
            // An entry without a preview is inspected again.
            Py_DECREF(cached);
            manager->uncacheMediaInfo(path);
        }
    }
    if (!inspectedByJob(kind)) {
        // ready stays false, so the first pyGetResult still stores this dictionary in the cache.
        result = Ky3PlayerMedia::newInfoDictionary(kind, Ky3MediaInfoValues(), true);
        if (result != nullptr)
            PyDict_SetItemString(result, "PREVIEW", Py_None);
        return;
    }
    job = std::make_unique<Ky3PlayerDirectInspectMedia>(static_cast<ky3_MediaType>(kind), path, previewWidth,
                                                        previewHeight, previewTime);
    Ky3PlayerDirectInspectMediaTask::addTask(job.get());
}

void Ky3PlayerASyncMediaInfo::takeJobResults()
{
    dropResult();
    result = Ky3PlayerMedia::newInfoDictionary(kind, job->values(), true);
    if (result == nullptr)
        return;
    if (PexaCanvas* preview = job->getPreviewCanvas()) {
        if (PyObject* canvas = Ky3PlayerMedia::newScriptCanvas(preview)) {
            PyDict_SetItemString(result, "PREVIEW", canvas);
            Py_DECREF(canvas);
        }
    }
    if (kind == ky3_MediaMovie) {
        PyObject* codec = Ky3PlayerTools::uniToPyString(Ky3PlayerTools::convertToUniString(job->codecName.c_str()));
        if (codec != nullptr) {
            PyDict_SetItemString(result, "CODEC", codec);
            Py_DECREF(codec);
        } else {
            // A codec name that cannot be converted just leaves out "CODEC"; the Python error must
            // not stay pending.
            PyErr_Clear();
        }
    }
}

PyObject* Ky3PlayerASyncMediaInfo::pyGetResult()
{
    if (!ready) {
        // Nothing was asked yet.
        if (job == nullptr && result == nullptr)
            return nullptr;
        if (job != nullptr) {
            if (!job->done.load())
                return nullptr;
            takeJobResults();
            dropJob();
        }
        // The result was built now (with or without a job): store it once.
        ready = true;
        if (Ky3PlayerMediaManager* manager = Ky3PlayerMediaManager::getMediaManager())
            manager->cacheMediaInfo(path, result);
    }
    // The caller now owns the reference, and later calls return null until a new inspection.
    PyObject* handedOut = result;
    result = nullptr;
    return handedOut;
}
