// Starts the embedded interpreter once for the whole test binary, the way the
// player host does: console buffers installed, interpreter lock released by
// the starting thread. Tests take the lock with Ky3PurePythonLock.

#include "Ky3PurePythonRuntime.h"

#include <gtest/gtest.h>

// The interpreter keeps interned objects and caches for the life of the
// process, also after it stops; they are not leaks of ours. (Binaries that
// also draw with Mesa take the combined list of MesaLeakSanitizerOptions.cpp.)
#ifndef VEXALO_TEST_MESA_LSAN
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libpython3.11\n";
}
#endif

namespace {

class PythonTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(Ky3PurePythonRuntime::start()); }
    void TearDown() override { Ky3PurePythonRuntime::stop(); }
};

const ::testing::Environment *const pythonEnvironment =
    ::testing::AddGlobalTestEnvironment(new PythonTestEnvironment);

} // namespace
