// Vexalo: the program's entry point. Until the player host exists it only reports its version;
// the player host grows from here.
#include <cstdio>
#include <cstring>

#include "PexaImporters.h"
#include "VexaloVersion.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: vexalo [--version]\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Vexalo %s\n", vexalo::versionString());
      return 0;
    }
  }
  // The readers below the importers reach them through what this call installs.
  pxf_install_importers();
  std::printf("Vexalo %s\n", vexalo::versionString());
  std::printf("The player is not built yet: this program plays nothing.\n");
  return 0;
}
