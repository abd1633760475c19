// Flash files are inspected only by the Flash host's thread: the media work's
// thread leaves their jobs to it.
#include "MediaCacheTestSupport.h"

#include <dlfcn.h>

#include "FlashTestSupport.h"
#include "Ky3PlayerASyncMediaInfo.h"

using namespace cachetest;

// Queues the inspection of a small Flash file, watches it stay pending while the media work's
// thread runs, then serves it from the test thread, which initialised the Flash tools. The inner
// block ends the inspection, the interpreter lock and the work thread before the Flash tools are
// cleaned up and the plugin's handle is closed.
TEST_F(MediaCacheTest, FlashJobsWaitForTheFlashHostsThread)
{
    void* handle = dlopen(FLASH_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    ASSERT_TRUE(Ky3FlashTools::init(FLASH_TEST_PLUGIN));  // this thread is the host's
    const fs::path file = folder.path / "movie.swf";
    writeBytes(file, makeSwf(SwfSpec()));
    auto stored = storedMedia(ky3_MediaFlash, file);
    Ky3PlayerMediaManager manager;
    {
        MediaWorkThread work;
        Ky3PurePythonLock python;
        Ky3PlayerASyncMediaInfo inspection;
        inspection.pyInspectMedia(stored.get(), 0, 0, 0.0);
        ASSERT_TRUE(inspection.isPending());
        // The media work's thread passes it by.
        for (int i = 0; i < 20; ++i) {
            // Twenty rounds of at least 2 ms with the interpreter lock given up leave the work
            // thread time to take the job, if it were going to.
            Py_BEGIN_ALLOW_THREADS std::this_thread::sleep_for(std::chrono::milliseconds(2));
            Py_END_ALLOW_THREADS
            EXPECT_EQ(inspection.pyGetResult(), nullptr);
        }
        // The job runs inside this call, so the result is there right after it without polling.
        Ky3PlayerDirectInspectMediaTask::processFlash();
        PyObject* result = inspection.pyGetResult();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(number(result, "WIDTH"), 400.0) << repr(result);
        EXPECT_EQ(number(result, "FPS"), 24.0);
        const double fileSize = static_cast<double>(fs::file_size(file));
        // 16 x 400 x 300 is 1,920,000 bytes, to which streaming adds the file's size once and a
        // full preload twice.
        EXPECT_EQ(number(result, "MEMORY_USAGE_STREAM"), 16.0 * 400 * 300 + fileSize);
        EXPECT_EQ(number(result, "MEMORY_USAGE_FULL_PRELOAD"), 16.0 * 400 * 300 + 2 * fileSize);
        Py_DECREF(result);
    }
    Ky3FlashTools::cleanup();
    dlclose(handle);
}
