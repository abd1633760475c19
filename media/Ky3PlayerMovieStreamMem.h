// A movie file held whole in memory for the streams of one media, so that
// they play from memory instead of from disk. The render thread creates and
// releases copies; the memory-stream thread's passes (processMemStreamMovie)
// read each queued file in chunks of chunkBytes, one chunk per pass, delete
// released copies once no stream uses them, and keep touching the pages of
// the loaded copies so that the system does not page the movies out.
//
// A copy that cannot hold its file (no such file, a folder, an empty file, a
// file of maxBytes or more, a block that cannot be allocated, a file that
// shrinks while it is read) ends failed, which also counts as ready: the
// streams then read the file themselves.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PexaUniString.h"

class Ky3AVInput;
class Ky3Lock;

class Ky3PlayerMovieStreamMem {
public:
    // Files this size or larger are not held in memory.
    static constexpr int64_t maxBytes = 2147483648LL;
    // Bytes read per loading step.
    static constexpr int64_t chunkBytes = 2048000;
    // Page touching reads one word per page, at most pagesPerPass pages of
    // a copy per pass.
    static constexpr int64_t pageBytes = 4096;
    static constexpr int pagesPerPass = 800;

    explicit Ky3PlayerMovieStreamMem(const PexaUniString& path);
    Ky3PlayerMovieStreamMem(const Ky3PlayerMovieStreamMem&) = delete;
    Ky3PlayerMovieStreamMem& operator=(const Ky3PlayerMovieStreamMem&) = delete;

    // Gives the copy up; it is deleted by a pass once no stream uses it. The
    // creator must not use the copy afterwards. Later calls do nothing.
    void release();
    // True once loading ended, successfully or not.
    virtual bool isReady();
    // Waits (the player's busy wait) until ready.
    virtual void waitReady();
    // True when the file is not held; streams then open the file itself.
    bool isFailed() const { return failed.load(); }

    // Opens input over the held bytes, with the file's name as the format
    // hint. Only for a ready copy that has not failed (false otherwise); the
    // caller keeps a use of the copy while the input is open.
    bool openInput(Ky3AVInput& input) const;
    // The file's bytes and their count; valid once ready and not failed.
    const unsigned char* getData() const { return data.get(); }
    std::size_t getSize() const { return ready.load() && !failed.load() ? static_cast<std::size_t>(fileSize) : 0; }
    // The file's size in bytes (0 until the first loading step) and the
    // bytes read so far.
    int64_t getFileSize() const { return fileSize; }
    int64_t getBytesRead() const { return bytesRead.load(); }
    const PexaUniString& getPath() const { return path; }
    // Where the next page touching starts, in bytes.
    int64_t getPageTouchPosition() const { return pageTouchPosition; }

    // Streams count their use of the copy; a released copy stays while used.
    void addUse();
    void removeUse();

    // One pass of the memory-stream thread: deletes released copies nothing
    // uses, runs one loading step, touches the pages of the loaded copies.
    // True when a file was loaded or is still loading (the thread then calls
    // again after 1/60 s).
    static bool processMemStreamMovie();

    // The sum of the words the page touching read (kept so that the reads
    // are not optimised away).
    static uint32_t touchedWordsSum() { return dummyStore.load(); }

protected:
    // Only the passes delete a copy.
    virtual ~Ky3PlayerMovieStreamMem();

private:
    void process_init_deferred();
    void fail();
    void preventPageOut();

    std::atomic<bool> failed{false};
    std::atomic<bool> ready{false};
    bool released = false;
    int useCount = 0;
    PexaUniString path;
    std::string filePath;
    int64_t fileSize = 0;
    std::atomic<int64_t> bytesRead{0};
    int file = -1;
    std::unique_ptr<unsigned char[]> data;
    int64_t pageTouchPosition = 0;

    static std::vector<Ky3PlayerMovieStreamMem*> movieToBuild;
    static std::vector<Ky3PlayerMovieStreamMem*> movieToDelete;
    static std::set<Ky3PlayerMovieStreamMem*> movieAll;
    static std::atomic<uint32_t> dummyStore;
    static Ky3Lock& movieLock();
};
