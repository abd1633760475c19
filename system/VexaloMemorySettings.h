// How the program has the C allocator (glibc's) keep and give back memory,
// for the whole process.
//
// apply keeps the memory a drawn frame gives back. Mesa's software renderer
// records each frame's drawing in blocks of 64 KB taken from the C allocator
// and frees them once the frame is drawn (a megabyte or more a frame at 16
// full-window layers). With glibc's defaults the heap is then handed back to
// the kernel whenever more than 128 KB is free at its top, and the next frame
// faults every page in again: milliseconds a frame on the drawing thread, and
// much more on a virtual machine. It also has all threads share a few heaps
// instead of one heap a thread, so that the threads of the movie decoders a
// swapped-out clip let go leave no heaps full of freed memory behind. Call it
// at start, before other threads run; it applies to the whole process.
// Returns whether the allocator took the settings (a sanitizer's allocator
// does not).
//
// giveFreedMemoryBack hands the free pages of every heap back to the system,
// except the free memory at a heap's top: the main heap keeps there what the
// threshold keeps for the next frames (the pad), the other heaps all of it
// (glibc trims no other heap's top there: those give theirs back as blocks
// are freed, past the threshold). A frame's freed blocks lie at the top when
// nothing live lies above them. In a heap that earlier allocations left holes
// in (one shared with other threads, after a while) they fill the holes,
// below live blocks, and the trim hands those pages back whatever the pad:
// the next frame faults them in again, up to a millisecond a megabyte
// (bench_system_memory_trim): one frame a trim, and the media runtime trims
// at most once a second. The trim takes milliseconds and holds each heap's
// lock while it looks through that heap:
// the media runtime calls it on a thread of its own (Ky3PlayerMemoryTrimmer),
// never on a thread that serves frames.
#pragma once

#include <cstddef>

struct VexaloMemorySettings {
    // Blocks up to this size come from the heaps; larger ones are mapped on
    // their own and go back to the system when freed. glibc adapts this
    // ceiling on its own once a block that large has been freed; setting it
    // (or the threshold below) stops that.
    static constexpr std::size_t heapBlockCeiling = std::size_t(32) << 20;
    // A heap gives its top back to the system only when more than this is
    // free there: twice the largest block a heap serves.
    static constexpr std::size_t trimThreshold = 2 * heapBlockCeiling;
    // The free memory giveFreedMemoryBack leaves at the top of the heap: what
    // the threshold keeps.
    static constexpr std::size_t trimPad = trimThreshold;
    // The heaps all threads share.
    static constexpr int sharedHeaps = 4;

    // glibc's own choice of heaps: one a thread, up to eight a core.
    enum class Heaps { shared, perThread };

    static bool apply(Heaps heaps = Heaps::shared);
    static void giveFreedMemoryBack();

    // What giveFreedMemoryBack runs: malloc_trim(trimPad) unless a test
    // replaced it (to count the trims and see where they run). Returns what
    // it replaces; null restores the allocator's trim.
    using Trim = void (*)();
    static Trim replaceTrim(Trim trim);
};
