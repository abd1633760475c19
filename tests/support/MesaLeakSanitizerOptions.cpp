// LeakSanitizer settings for programs that draw with Mesa's software OpenGL (the GL and
// headless-context tests, the GL benchmark under the sanitizer build).
//
// Mesa's software rasterizer keeps some allocations of its selection (pick)
// mode until the process ends; they are not ours to free. The C library keeps the
// dynamic linker's scope list and its per-thread error texts for the modules the
// driver loaded (the latter only reachable through thread-local storage, see below), and the
// dependency lists of the modules alsa-lib opens with dlopen in the same binaries.
// The interpreter's interned objects and caches, kept after it stops, are listed too, for the
// binaries that also embed it, and GLib's per-thread blocks (GLib comes with Qt Gui) and the SRT
// library's (it comes with libavformat, for binaries that link the media runtime), which are
// reachable only through thread-local storage, not scanned here (see below).
// Those are matched by function name, so the reports must be symbolised: llvm-symbolizer (Debian's
// "llvm") and the C library's debugging symbols ("libc6-dbg", which name the loader's and the C
// library's internal functions) are among the listed packages. Only loader and driver frames are named here, never a
// module our own code calls through, so a leak of ours still fails the run.
//
// A program that links more (D-Bus) adds the suppressions of those modules,
// by module name, through VEXALO_MORE_LSAN_SUPPRESSIONS, a string of lines.
#ifndef VEXALO_MORE_LSAN_SUPPRESSIONS
#define VEXALO_MORE_LSAN_SUPPRESSIONS ""
#endif
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n"
           "leak:add_to_global_resize\n"
           "leak:_dlerror_run\n"
           "leak:_dl_exception_create\n"
           "leak:_dl_map_object_deps\n"
           "leak:libpython3.11\n"
           "leak:libglib-2.0.so\n"
           "leak:libsrt-gnutls.so\n" VEXALO_MORE_LSAN_SUPPRESSIONS;
}

// The driver loads and unloads libraries with thread-local storage; LeakSanitizer's
// scan of dynamic thread-local blocks then follows a stale entry and crashes at exit.
// Not scanning thread-local storage can only report more, never hide a leak of ours.
extern "C" const char* __lsan_default_options()
{
    return "use_tls=0";
}
