// Leak suppressions of the panel tests: the shared ones of Mesa, GLib and the
// interpreter, and the D-Bus connection Qt's platform theme keeps until the
// process ends. Matched by module, so it holds also where the reports are not
// symbolised.
#define VEXALO_MORE_LSAN_SUPPRESSIONS "leak:libdbus-1.so\n"
#include "MesaLeakSanitizerOptions.cpp"
