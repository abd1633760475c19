// What this process holds now: resident memory, threads and open files as
// /proc tells them, and the bytes its live allocations hold as the allocator
// counts them (under AddressSanitizer, whose quarantine keeps freed memory
// resident, the sanitizer's own count).
#pragma once

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count (its header does not come with every
// compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace procfigures {

// Entries of a folder, without "." and "..".
inline std::size_t entriesOf(const char* folder)
{
    DIR* listing = opendir(folder);
    if (listing == nullptr)
        return 0;
    std::size_t count = 0;
    while (const dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(listing);
    return count;
}

inline std::size_t threadCount()
{
    return entriesOf("/proc/self/task");
}

// Open file descriptors (the listing's own not counted).
inline std::size_t openFiles()
{
    const std::size_t count = entriesOf("/proc/self/fd");
    return count > 0 ? count - 1 : 0;
}

// Resident bytes (0 when /proc cannot be read).
inline double residentBytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0.0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0.0;
}

// Bytes held by live allocations of the heap.
inline double heapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
#endif
}

}  // namespace procfigures
