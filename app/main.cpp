// Vexalo: the program's entry point. "--version" reports the version; anything
// else starts the player, with the arguments as files to open.
#include <cstdio>
#include <cstring>

#include "PexaImporters.h"
#include "VexaloPlayerMain.h"
#include "VexaloVersion.h"

// The interpreter keeps interned objects and caches after it stops; they are
// not leaks of ours (sanitizer builds only ask for this).
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11\n"; }

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: vexalo [--version] [file ...]\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Vexalo %s\n", vexalo::versionString());
      return 0;
    }
  }
  // The readers below the importers reach them through what this call installs.
  pxf_install_importers();
  return vexaloPlayerMain(argc, argv);
}
