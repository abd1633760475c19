// vexalo-modulepack: packs a module's source folder into a module file.
// "vexalo-modulepack FOLDER OUTPUT"; a fault of the folder is printed as
// "file:line: what" and the program exits with 1, leaving OUTPUT as it was.
#include <cstdio>
#include <exception>

#include "Ky3PurePythonRuntime.h"
#include "VexaloModulePacker.h"

// The interpreter keeps interned objects and caches after it stops; they are
// not ours (sanitizer builds only ask for this).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libpython3.11\n";
}
extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vexalo-modulepack FOLDER OUTPUT\n");
        return 2;
    }
    if (!Ky3PurePythonRuntime::start()) {
        std::fprintf(stderr, "vexalo-modulepack: the Python interpreter did not start\n");
        return 1;
    }
    int status = 0;
    try {
        VexaloModulePacker::packToFile(argv[1], argv[2]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 1;
    }
    Ky3PurePythonRuntime::stop();
    return status;
}
