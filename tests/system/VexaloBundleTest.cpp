/*
 * Checks that VexaloBundle takes the bundle's path from VEXALO_BUNDLE or else from the running
 * program's folder, with Resources below it. The environment belongs to the whole process, so
 * BundleVariable restores it after each use.
 */
#include "VexaloBundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Sets VEXALO_BUNDLE for one test and puts back what was there.
class BundleVariable {
public:
    explicit BundleVariable(const char* value)
    {
        const char* old = std::getenv("VEXALO_BUNDLE");
        hadValue = old != nullptr;
        // Copied before the variable is changed, because setenv and unsetenv may invalidate the
        // pointer from getenv.
        if (hadValue)
            previous = old;
        if (value)
            setenv("VEXALO_BUNDLE", value, 1);
        else
            unsetenv("VEXALO_BUNDLE");
    }
    ~BundleVariable()
    {
        if (hadValue)
            setenv("VEXALO_BUNDLE", previous.c_str(), 1);
        else
            unsetenv("VEXALO_BUNDLE");
    }

private:
    bool hadValue = false;
    std::string previous;
};

TEST(VexaloBundle, TheEnvironmentNamesTheBundle)
{
    // The trailing slashes are dropped and the space is kept.
    BundleVariable variable("/tmp/some bundle//");
    EXPECT_EQ(VexaloBundle::bundlePath(), "/tmp/some bundle");
    EXPECT_EQ(VexaloBundle::resourcesPath(), "/tmp/some bundle/Resources");
}

TEST(VexaloBundle, WithoutTheEnvironmentTheBundleIsTheExecutablesFolder)
{
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        BundleVariable variable(value);
        // This link leads to the running test program, so the expected folder holds wherever it
        // was built.
        const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
        EXPECT_EQ(VexaloBundle::bundlePath(), executable.parent_path().string());
        EXPECT_EQ(VexaloBundle::resourcesPath(), executable.parent_path().string() + "/Resources");
    }
}

} // namespace
