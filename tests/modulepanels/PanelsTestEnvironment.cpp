// One X server of the binary's own, with two screens, and one QApplication
// on it (xcb) for every widget test of the binary.
#include "PrivateXApplication.h"

namespace {

const ::testing::Environment* const panelsEnvironment = ::testing::AddGlobalTestEnvironment(
    new PrivateXApplication({"640x480x24", "320x240x24"}, "vexalo_test_modulepanels"));

}  // namespace
