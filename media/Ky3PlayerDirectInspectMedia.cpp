/*
 * Reads what a media file holds and runs such jobs from a shared list. A requester adds a job, a
 * pass on a serving thread claims it under the lock, inspects the file without the lock and then
 * marks it done. The list holds plain pointers: the requester owns its job, except that dropTask
 * moves one that is being inspected to a second list, from which the pass deletes it.
 */
#include "Ky3PlayerDirectInspectMedia.h"

#include <algorithm>
#include <filesystem>

#include "Ky3FlashTools.h"
#include "Ky3Lock.h"
#include "Ky3PlayerTools.h"
#include "Ky3QTTools.h"
#include "PexaARGBColor.h"

namespace {

std::vector<Ky3PlayerDirectInspectMedia*> inspectors;
// Jobs dropped while a pass ran them: that pass deletes them.
std::vector<Ky3PlayerDirectInspectMedia*> abandoned;

// The queue's lock: made at first use (init makes it early), kept for the
// life of the process, so a late job never meets a deleted lock.
Ky3Lock& listLock()
{
    static Ky3Lock* lock = new Ky3Lock(true);
    return *lock;
}

// Holds a lock for a scope, taking it through lockReleasingInterpreter because a caller may come
// with the interpreter held.
class Hold {
public:
    explicit Hold(Ky3Lock& held) : lock(held) { Ky3PlayerTools::lockReleasingInterpreter(lock); }
    ~Hold() { lock.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Ky3Lock& lock;
};

}  // namespace

Ky3PlayerDirectInspectMedia::Ky3PlayerDirectInspectMedia(ky3_MediaType kind, const PexaUniString& file,
                                                         int previewW, int previewH, double previewAt)
    : taskType(ky3player_TaskInspectMedia), mediaKind(kind), path(file), previewWidth(previewW),
      previewHeight(previewH), previewTime(previewAt)
{
    if (previewWidth >= 1 && previewHeight >= 1) {
        auto canvas = std::make_unique<PexaCanvas>();
        canvas->create(previewWidth, previewHeight, nullptr, 1);
        // A canvas of another size means that the allocation failed; it is dropped and the job
        // runs without a preview.
        if (canvas->width == previewWidth && canvas->height == previewHeight) {
            canvas->lock(3);
            previewCanvas = std::move(canvas);
        }
    }
}

Ky3PlayerDirectInspectMedia::Ky3PlayerDirectInspectMedia(ky3player_TaskType type, const PexaUniString& file)
    : taskType(type), mediaKind(ky3_MediaUnknown), path(file), previewWidth(0), previewHeight(0), previewTime(0.0)
{
}

Ky3PlayerDirectInspectMedia::~Ky3PlayerDirectInspectMedia()
{
    if (previewCanvas)
        previewCanvas->unlock();
}

bool Ky3PlayerDirectInspectMedia::runsHere() const
{
    return taskType != ky3player_TaskInspectMedia || mediaKind != ky3_MediaFlash || !Ky3FlashTools::isLoaded() ||
           Ky3FlashTools::isHostThread();
}

// Does not touch the list or claimed. A pass calls inspect instead, because it must set done under
// the lock.
void Ky3PlayerDirectInspectMedia::run()
{
    inspect();
    done.store(true);
}

void Ky3PlayerDirectInspectMedia::inspect()
{
    const std::string file = Ky3PlayerTools::convertUniString(path);
    PexaCanvas* preview = previewCanvas.get();
    if (taskType == ky3player_TaskTrackMediaTypes) {
        Ky3QTTools::findMovieInfoByPath(file, trackMediaTypes);
    } else if (mediaKind == ky3_MediaFlash) {
        // A failed inspection may have filled some of the values, so they are set back to 0.
        if (!Ky3FlashTools::inspectFlashFile(path, width, height, fileSize, fps, preview))
            width = height = 0, fileSize = fps = 0.0;
    } else if (mediaKind == ky3_MediaImage) {
        inspectImage(file);
    } else if (mediaKind == ky3_MediaMovie) {
        std::error_code error;
        const bool folder = std::filesystem::is_directory(file, error);
        const auto inspect = folder ? &Ky3QTTools::inspectFolderMovie : &Ky3QTTools::inspectMovieFile;
        inspect(file, width, height, frameCount, duration, frameDuration, fileSize, &fps, &codecName, preview,
                previewTime);
    }
}

void Ky3PlayerDirectInspectMedia::inspectImage(const std::string& file)
{
    PexaCanvas* preview = previewCanvas.get();
    if (preview == nullptr) {
        Ky3QTTools::readImageInfo(file, width, height);
        return;
    }
    std::unique_ptr<PexaCanvas> image = Ky3QTTools::readCanvas(file);
    // The size is set only once the preview is drawn, so a failure leaves width and height at 0.
    if (image != nullptr && Ky3QTTools::drawPreview(image.get(), preview)) {
        width = image->width;
        height = image->height;
        return;
    }
    // An image that cannot be read (or scaled) shows opaque black, in the
    // same pixel order as a preview drawn.
    preview->set_flags(preview->flags | pxc_CanvasARGB);
    PexaARGBColor black(0, 0, 0, 0xFFFF);
    preview->fill(black);
}

// Leaves out codecName, frameDuration and trackMediaTypes, which a requester reads from the job
// itself.
Ky3MediaInfoValues Ky3PlayerDirectInspectMedia::values() const
{
    Ky3MediaInfoValues values;
    values.width = width;
    values.height = height;
    values.frameCount = frameCount;
    values.duration = duration;
    values.fps = fps;
    values.fileSize = fileSize;
    return values;
}

void Ky3PlayerDirectInspectMediaTask::init()
{
    listLock();
}

void Ky3PlayerDirectInspectMediaTask::cleanup()
{
    std::vector<Ky3PlayerDirectInspectMedia*> gone;
    {
        Hold hold(listLock());
        // Queued jobs are only forgotten, since their requesters own them; abandoned ones are
        // taken out here and deleted after the lock.
        inspectors.clear();
        gone.swap(abandoned);
    }
    for (Ky3PlayerDirectInspectMedia* job : gone)
        delete job;
}

// The job must stay alive until it is removed or dropped, as the list keeps only its address.
void Ky3PlayerDirectInspectMediaTask::addTask(Ky3PlayerDirectInspectMedia* job)
{
    Hold hold(listLock());
    inspectors.push_back(job);
}

void Ky3PlayerDirectInspectMediaTask::removeTask(Ky3PlayerDirectInspectMedia* job)
{
    Hold hold(listLock());
    const auto found = std::find(inspectors.begin(), inspectors.end(), job);
    if (found != inspectors.end())
        inspectors.erase(found);
}

void Ky3PlayerDirectInspectMediaTask::dropTask(std::unique_ptr<Ky3PlayerDirectInspectMedia> job)
{
    if (job == nullptr)
        return;
    {
        Hold hold(listLock());
        const auto found = std::find(inspectors.begin(), inspectors.end(), job.get());
        if (found != inspectors.end())
            inspectors.erase(found);
        // Claimed and not done means a pass is working on the job right now, so the ownership goes
        // to abandoned. Both are read under the lock that the pass needs to finish, so the answer
        // cannot change in between.
        if (job->claimed && !job->done.load()) {
            abandoned.push_back(job.release());
            return;
        }
    }
    job.reset();
}

void Ky3PlayerDirectInspectMediaTask::waitTask(Ky3PlayerDirectInspectMedia* job)
{
    Ky3PlayerTools::busyWaitUntil(job->done);
}

void Ky3PlayerDirectInspectMediaTask::process()
{
    pass(false);
}

void Ky3PlayerDirectInspectMediaTask::processFlash()
{
    pass(true);
}

// Looks from the front of the list again after each job, because jobs may come and go while the
// lock is free. Returns when no job fits.
void Ky3PlayerDirectInspectMediaTask::pass(bool flashOnly)
{
    for (;;) {
        Ky3PlayerDirectInspectMedia* next = nullptr;
        {
            Hold hold(listLock());
            for (Ky3PlayerDirectInspectMedia* job : inspectors) {
                if (job->claimed || job->done.load() || !job->runsHere())
                    continue;
                if (flashOnly && !(job->taskType == ky3player_TaskInspectMedia && job->mediaKind == ky3_MediaFlash))
                    continue;
                next = job;
                break;
            }
            if (next == nullptr)
                return;
            // Claimed in the same hold as the search, so two passes cannot pick the same job.
            next->claimed = true;
        }
        next->inspect();
        // Done is set under the lock: a job dropped while it ran waits here.
        Hold hold(listLock());
        // A job found in abandoned has lost its requester, so this pass owns and deletes it; its
        // done is never set.
        const auto dropped = std::find(abandoned.begin(), abandoned.end(), next);
        if (dropped != abandoned.end()) {
            abandoned.erase(dropped);
            delete next;
        } else {
            next->done.store(true);
        }
    }
}

// Counts finished jobs too, until their requesters remove them.
std::size_t Ky3PlayerDirectInspectMediaTask::taskCount()
{
    Hold hold(listLock());
    return inspectors.size();
}
