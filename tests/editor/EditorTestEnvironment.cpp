// One X server of the binary's own and one QApplication on it for every
// widget test of the binary.
#include "PrivateXApplication.h"

namespace {

const ::testing::Environment* const editorEnvironment =
    ::testing::AddGlobalTestEnvironment(new PrivateXApplication({"640x480x24"}, "vexalo_test_editor"));

}  // namespace
