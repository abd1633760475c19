#include "VexaloMemorySettings.h"

#include <malloc.h>

bool VexaloMemorySettings::apply(Heaps heaps)
{
    const bool mapped = mallopt(M_MMAP_THRESHOLD, int(heapBlockCeiling)) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, int(trimThreshold)) == 1;
    // Every thread would otherwise get a heap of its own (up to eight a core), and each decoder
    // thread's heap keeps what it held at its top (up to the ceiling above) once the thread has
    // ended: with a few heaps shared by all threads, a clip swapped out leaves megabytes, not tens
    // of them. Decoding and drawing were measured as fast with four.
    const bool shared = heaps != Heaps::shared || mallopt(M_ARENA_MAX, sharedHeaps) == 1;
    return mapped && trimmed && shared;
}

void VexaloMemorySettings::giveFreedMemoryBack()
{
    malloc_trim(trimPad);
}
