/*
 * Reads files into memory on behalf of other threads, using two static lists that one lock guards
 * together with the use counts. Construction queues a copy; processMemStreamFlash later loads it
 * and, once it is released with a use count of 0, deletes it. A stream must therefore call addUse
 * before the creator calls release.
 */
#include "Ky3PlayerFlashStreamMem.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include "Ky3FlashTools.h"
#include "Ky3Lock.h"
#include "Ky3PlayerTools.h"

std::vector<Ky3PlayerFlashStreamMem*> Ky3PlayerFlashStreamMem::flashMemToBuild;
std::vector<Ky3PlayerFlashStreamMem*> Ky3PlayerFlashStreamMem::flashMemToDelete;

Ky3Lock& Ky3PlayerFlashStreamMem::flashMemLock()
{
    static Ky3Lock lock(true);
    return lock;
}

Ky3PlayerFlashStreamMem::Ky3PlayerFlashStreamMem(const PexaUniString& filePath) : path(filePath)
{
    std::lock_guard<Ky3Lock> hold(flashMemLock());
    flashMemToBuild.push_back(this);
}

Ky3PlayerFlashStreamMem::~Ky3PlayerFlashStreamMem() = default;

void Ky3PlayerFlashStreamMem::release()
{
    std::lock_guard<Ky3Lock> hold(flashMemLock());
    // A second entry in the delete list would free the copy twice.
    if (released)
        return;
    released = true;
    flashMemToDelete.push_back(this);
}

bool Ky3PlayerFlashStreamMem::isReady()
{
    return ready.load();
}

void Ky3PlayerFlashStreamMem::waitReady()
{
    Ky3PlayerTools::busyWaitUntil(ready);
}

void Ky3PlayerFlashStreamMem::addUse()
{
    std::lock_guard<Ky3Lock> hold(flashMemLock());
    ++useCount;
}

void Ky3PlayerFlashStreamMem::removeUse()
{
    std::lock_guard<Ky3Lock> hold(flashMemLock());
    if (useCount > 0)
        --useCount;
}

void Ky3PlayerFlashStreamMem::processMemStreamFlash()
{
    std::lock_guard<Ky3Lock> hold(flashMemLock());

    // A released copy that is not loaded yet is still in the build list,
    // whose pass deletes it.
    for (auto it = flashMemToDelete.begin(); it != flashMemToDelete.end();) {
        Ky3PlayerFlashStreamMem* copy = *it;
        if (copy->released && copy->useCount == 0) {
            it = flashMemToDelete.erase(it);
            if (copy->ready.load())
                delete copy;
        } else {
            ++it;
        }
    }

    for (Ky3PlayerFlashStreamMem* copy : flashMemToBuild) {
        // A copy released while in use is still loaded, as a stream may be waiting for it; a later
        // pass deletes it through flashMemToDelete.
        if (copy->released && copy->useCount == 0)
            delete copy;
        else if (!copy->ready.load())
            copy->load();
    }
    flashMemToBuild.clear();
}

void Ky3PlayerFlashStreamMem::load()
{
    const std::string file = Ky3PlayerTools::convertUniString(path);
    struct stat status;
    // Empty files, directories and files of maxBytes or more end as failed.
    bool loaded = stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
                  status.st_size < maxBytes;
    if (loaded) {
        std::unique_ptr<std::FILE, decltype(&std::fclose)> input(std::fopen(file.c_str(), "rb"), &std::fclose);
        try {
            data.resize(static_cast<std::size_t>(status.st_size));
            // A short read counts as a failure, for instance when the file shrank after stat.
            loaded = input && std::fread(data.data(), 1, data.size(), input.get()) == data.size();
        } catch (const std::bad_alloc&) {
            loaded = false;
        }
    }
    if (!loaded) {
        data.clear();
        data.shrink_to_fit();
    }
    failed.store(!loaded);
    // Stored last, so that a thread seeing ready also sees the final data and failed.
    ready.store(true);
}
