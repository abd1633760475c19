// Starts the embedded interpreter once for the whole binary, as the player
// host does; tests take its lock with Ky3PurePythonLock.
#include <gtest/gtest.h>

#include "Ky3PurePythonRuntime.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpython3.11\n";
}

namespace {

class PythonEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(Ky3PurePythonRuntime::start()); }
    void TearDown() override { Ky3PurePythonRuntime::stop(); }
};

const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

}  // namespace
