// A made-up bundle for the file path and file stream tests: a temporary
// folder holding the bundle folder "Vexalo" with its Resources/, named by
// VEXALO_BUNDLE for the test's lifetime.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "TestFiles.h"

class BundleTest : public ::testing::Test {
protected:
  BundleTest() { std::filesystem::create_directories(bundle / "Resources"); }

  // The full path of a relative path beside the bundle, and inside its resources.
  std::string holder(const std::string& relative) const { return (root.path / relative).string(); }
  std::string resources(const std::string& relative) const { return (bundle / "Resources" / relative).string(); }

  TempFolder root{"vexalo-bundle"};
  std::filesystem::path bundle = root.path / "Vexalo";
  ScopedEnvironment variable{"VEXALO_BUNDLE", bundle.string()};
};

// A four-character code as a 32-bit number, first character in the high byte.
constexpr uint32_t fourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8 | static_cast<unsigned char>(code[3]);
}
