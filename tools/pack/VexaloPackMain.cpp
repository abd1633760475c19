// vexalo-pack: packs a play document's source tree into a stored document.
// "vexalo-pack [--bundle FOLDER] TREE OUTPUT"; a fault of the tree is printed
// as "file:line: what" and the program exits with 1, leaving OUTPUT as it was.
#include <cstdio>
#include <cstring>
#include <string>

#include "Ky3PurePythonRuntime.h"
#include "VexaloDocumentPacker.h"

// The interpreter keeps interned objects and caches after it stops; they are
// not ours (sanitizer builds only ask for this).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libpython3.11\n";
}
// Nor are they worth a report in every build's output.
extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}

int main(int argc, char **argv)
{
    std::string bundle;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--bundle") == 0) {
        bundle = argv[2];
        first = 3;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: vexalo-pack [--bundle FOLDER] TREE OUTPUT\n");
        return 2;
    }
    if (!Ky3PurePythonRuntime::start()) {
        std::fprintf(stderr, "vexalo-pack: the Python interpreter did not start\n");
        return 1;
    }
    int status = 0;
    try {
        VexaloDocumentPacker::packToFile(argv[first], argv[first + 1], bundle);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 1;
    }
    Ky3PurePythonRuntime::stop();
    return status;
}
