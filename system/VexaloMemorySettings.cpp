#include "VexaloMemorySettings.h"

#include <malloc.h>

#include <atomic>

namespace {

void trimToPad()
{
    malloc_trim(VexaloMemorySettings::trimPad);
}

std::atomic<VexaloMemorySettings::Trim> trim{&trimToPad};

}  // namespace

bool VexaloMemorySettings::apply(Heaps heaps)
{
    const bool mapped = mallopt(M_MMAP_THRESHOLD, int(heapBlockCeiling)) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, int(trimThreshold)) == 1;
    // Every thread would otherwise get a heap of its own (up to eight a core), and each decoder
    // thread's heap keeps what it held at its top (up to the ceiling above) once the thread has
    // ended: with a few heaps shared by all threads, a clip swapped out leaves megabytes, not tens
    // of them. With four movies drawn through CPU filter chains, the drawing thread's frame time and
    // the frames decoded and shown were measured the same with four heaps as with one a thread
    // (bench_media_arenas); the movie thread's pass took about a fifth longer, with no frame fewer.
    const bool shared = heaps != Heaps::shared || mallopt(M_ARENA_MAX, sharedHeaps) == 1;
    return mapped && trimmed && shared;
}

void VexaloMemorySettings::giveFreedMemoryBack()
{
    trim.load()();
}

VexaloMemorySettings::Trim VexaloMemorySettings::replaceTrim(Trim replacement)
{
    return trim.exchange(replacement != nullptr ? replacement : &trimToPad);
}
