// A Flash file held whole in memory for the streams of one media, so that
// building a stream does not read the disk. The render thread creates and
// releases copies; the GUI thread's periodical work (processMemStreamFlash)
// loads queued copies and deletes released ones once no stream uses them.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "PexaUniString.h"

class Ky3Lock;

class Ky3PlayerFlashStreamMem {
public:
    // Files this size or larger are not held in memory.
    static constexpr long long maxBytes = 2147483648LL;

    explicit Ky3PlayerFlashStreamMem(const PexaUniString& path);
    Ky3PlayerFlashStreamMem(const Ky3PlayerFlashStreamMem&) = delete;
    Ky3PlayerFlashStreamMem& operator=(const Ky3PlayerFlashStreamMem&) = delete;

    // Gives the copy up; it is deleted once no stream uses it. The copy must
    // not be used by its creator afterwards.
    void release();
    // True once loading ended, successfully or not.
    virtual bool isReady();
    // Waits (busy wait) until ready.
    virtual void waitReady();
    // True when the file could not be held whole; streams then read the file.
    bool isFailed() const { return failed.load(); }

    // The file's bytes; valid once ready and not failed.
    const unsigned char* getData() const { return data.data(); }
    std::size_t getSize() const { return data.size(); }
    const PexaUniString& getPath() const { return path; }

    // Streams count their use of the copy.
    void addUse();
    void removeUse();

    // GUI thread: deletes released copies nothing uses, loads queued ones.
    static void processMemStreamFlash();

protected:
    // Only processMemStreamFlash deletes a copy.
    virtual ~Ky3PlayerFlashStreamMem();

private:
    void load();

    std::atomic<bool> failed{false};
    std::atomic<bool> ready{false};
    bool released = false;
    int useCount = 0;
    PexaUniString path;
    std::vector<unsigned char> data;

    static std::vector<Ky3PlayerFlashStreamMem*> flashMemToBuild;
    static std::vector<Ky3PlayerFlashStreamMem*> flashMemToDelete;
    static Ky3Lock& flashMemLock();
};
