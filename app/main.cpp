// Vexalo: the program's entry point. Until the player host exists it reports its version and
// what this build can do; the player host grows from here.
#include <cstdio>
#include <cstring>

#include "VexaloVersion.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: vexalo [--version]\n");
      return 0;
    }
  }
  std::printf("Vexalo %s\n", vexalo::versionString());
  for (const auto& line : vexalo::capabilities()) std::printf("  %s\n", line.c_str());
  return 0;
}
