// Installs the importers once for the whole test binary, as the program does at start. Test
// binaries whose tests read foreign files through the engine's readers add this file.
#include <gtest/gtest.h>

#include "PexaImporters.h"

namespace {

class ImportersTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { pxf_install_importers(); }
};

::testing::Environment const* const importers_environment =
    ::testing::AddGlobalTestEnvironment(new ImportersTestEnvironment);

} // namespace
