/*
 * Reads movie files whole into memory and keeps reading their pages again so that they stay
 * resident. Constructing an object queues it, and processMemStreamMovie() then drives the rest: it
 * sweeps released copies, gives the front of the build queue one process_init_deferred() step and
 * runs preventPageOut() over the loaded ones. movieLock() guards the lists, released and useCount,
 * while ready and failed are atomics read without it. The block is filled before ready turns true
 * and not changed afterwards, so openInput() needs no lock.
 */
#include "Ky3PlayerMovieStreamMem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

#include "Ky3AVInput.h"
#include "Ky3Lock.h"
#include "Ky3PlayerMemoryTrimmer.h"
#include "Ky3PlayerTools.h"

std::vector<Ky3PlayerMovieStreamMem*> Ky3PlayerMovieStreamMem::movieToBuild;
std::vector<Ky3PlayerMovieStreamMem*> Ky3PlayerMovieStreamMem::movieToDelete;
std::set<Ky3PlayerMovieStreamMem*> Ky3PlayerMovieStreamMem::movieAll;
std::atomic<uint32_t> Ky3PlayerMovieStreamMem::dummyStore{0};

namespace {

void reportFailure(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "Movie %s is not held in memory: %s\n", path.c_str(), reason.c_str());
}

} // namespace

Ky3Lock& Ky3PlayerMovieStreamMem::movieLock()
{
    // Has to be re-entrant: a pass holds this lock while it deletes copies, and the destructor
    // takes it again.
    static Ky3Lock lock(true);
    return lock;
}

Ky3PlayerMovieStreamMem::Ky3PlayerMovieStreamMem(const PexaUniString& moviePath)
    : path(moviePath), filePath(Ky3PlayerTools::convertUniString(moviePath))
{
    std::lock_guard<Ky3Lock> hold(movieLock());
    movieToBuild.push_back(this);
    movieAll.insert(this);
}

Ky3PlayerMovieStreamMem::~Ky3PlayerMovieStreamMem()
{
    {
        std::lock_guard<Ky3Lock> hold(movieLock());
        movieAll.erase(this);
    }
    // The file is still open here only when the copy is deleted between two loading steps.
    if (file >= 0)
        ::close(file);
}

void Ky3PlayerMovieStreamMem::release()
{
    std::lock_guard<Ky3Lock> hold(movieLock());
    if (released)
        return;
    released = true;
    movieToDelete.push_back(this);
}

bool Ky3PlayerMovieStreamMem::isReady()
{
    return ready.load();
}

void Ky3PlayerMovieStreamMem::waitReady()
{
    Ky3PlayerTools::busyWaitUntil(ready);
}

bool Ky3PlayerMovieStreamMem::openInput(Ky3AVInput& input) const
{
    if (!ready.load() || failed.load())
        return false;
    return input.openMemory(data.get(), static_cast<std::size_t>(fileSize),
                            std::filesystem::path(filePath).filename().string());
}

void Ky3PlayerMovieStreamMem::addUse()
{
    // The lock keeps a pass from deleting the copy between its check of useCount and this
    // increment.
    std::lock_guard<Ky3Lock> hold(movieLock());
    ++useCount;
}

void Ky3PlayerMovieStreamMem::removeUse()
{
    std::lock_guard<Ky3Lock> hold(movieLock());
    if (useCount > 0)
        --useCount;
}

bool Ky3PlayerMovieStreamMem::processMemStreamMovie()
{
    std::lock_guard<Ky3Lock> hold(movieLock());
    bool worked = false;
    bool deleted = false;

    // A released copy that is not loaded yet is still queued for building,
    // whose pass deletes it.
    for (auto it = movieToDelete.begin(); it != movieToDelete.end();) {
        Ky3PlayerMovieStreamMem* copy = *it;
        if (copy->released && copy->useCount == 0) {
            it = movieToDelete.erase(it);
            if (copy->isReady()) {
                delete copy;
                deleted = true;
            }
        } else {
            ++it;
        }
    }

    while (!movieToBuild.empty()) {
        Ky3PlayerMovieStreamMem* copy = movieToBuild.front();
        // Both loops run under one hold of the lock, so neither flag nor count changes between
        // them: a copy deleted here has already left movieToDelete above, and no dangling pointer
        // stays there.
        if (copy->released && copy->useCount == 0) {
            movieToBuild.erase(movieToBuild.begin());
            delete copy;
            deleted = true;
            continue;
        }
        if (!copy->isReady()) {
            copy->process_init_deferred();
            worked = true;
            // One chunk per pass.
            if (!copy->isReady())
                break;
        }
        if (copy->isFailed())
            movieAll.erase(copy);
        movieToBuild.erase(movieToBuild.begin());
    }

    for (Ky3PlayerMovieStreamMem* copy : movieAll)
        copy->preventPageOut();
    // A copy below the allocator's mapping ceiling was taken from its heaps,
    // which keep its pages: they go back to the system on the trimmer's
    // thread.
    if (deleted)
        Ky3PlayerMemoryTrimmer::shared().request();
    return worked;
}

void Ky3PlayerMovieStreamMem::fail()
{
    data.reset();
    if (file >= 0) {
        ::close(file);
        file = -1;
    }
    // failed is set before ready, so a thread that sees ready also sees how loading ended.
    failed.store(true);
    ready.store(true);
}

// The block tells the steps apart: without data the file is opened, with data a chunk is due. A
// file of 5,000,000 bytes takes four passes: one to open and allocate, then chunks of 2,048,000,
// 2,048,000 and 904,000 bytes, the last of which sets ready.
void Ky3PlayerMovieStreamMem::process_init_deferred()
{
    if (isReady())
        return;

    if (!data) {
        // First step: open the file, check its size, allocate the block.
        file = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status;
        if (file < 0 || fstat(file, &status) != 0) {
            reportFailure(filePath, std::strerror(errno));
            fail();
            return;
        }
        if (!S_ISREG(status.st_mode) || status.st_size <= 0 || status.st_size >= maxBytes) {
            reportFailure(filePath, !S_ISREG(status.st_mode) ? "not a file"
                                    : status.st_size <= 0    ? "the file is empty"
                                                             : "the file is 2 GB or larger");
            fail();
            return;
        }
        fileSize = status.st_size;
        // With nothrow a failed allocation gives a null block, which ends this copy as failed
        // instead of throwing out of the pass.
        data.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(fileSize)]);
        if (!data) {
            reportFailure(filePath, "no memory for " + std::to_string(fileSize) + " bytes");
            fail();
        }
        return;
    }

    // Later steps: one chunk each.
    const int64_t done = bytesRead.load();
    const int64_t count = std::min(chunkBytes, fileSize - done);
    int64_t got = 0;
    while (got < count) {
        // pread may return fewer bytes than asked, so the loop goes on from done + got. Zero means
        // that the file now ends before the size taken at opening.
        const ssize_t n = ::pread(file, data.get() + done + got, static_cast<std::size_t>(count - got),
                                  static_cast<off_t>(done + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reportFailure(filePath, n < 0 ? std::strerror(errno) : "the file became shorter while it was read");
            fail();
            return;
        }
        got += n;
    }
    bytesRead.store(done + got);
    if (done + got == fileSize) {
        ::close(file);
        file = -1;
        ready.store(true);
    }
}

// One call covers at most 800 x 4096 = 3,276,800 bytes, and the next goes on from
// pageTouchPosition. A 10,000-byte file is touched at 0, 4096 and 8192; 12288 is past its end, so
// the position returns to 0 and the call ends early.
void Ky3PlayerMovieStreamMem::preventPageOut()
{
    if (!isReady() || isFailed() || released || !data || fileSize <= 0)
        return;
    uint32_t sum = 0;
    for (int pages = 0; pages < pagesPerPass; ++pages) {
        uint32_t word = 0;
        const volatile unsigned char* at = data.get() + pageTouchPosition;
        // Fewer than 4 bytes may be left: an 8,194-byte file has only 2 to read at position 8192.
        const int64_t bytes = std::min<int64_t>(4, fileSize - pageTouchPosition);
        for (int64_t i = 0; i < bytes; ++i)
            word = word << 8 | at[i];
        sum += word;
        pageTouchPosition += pageBytes;
        if (pageTouchPosition >= fileSize) {
            pageTouchPosition = 0;
            break;
        }
    }
    dummyStore.fetch_add(sum);
}
