// What the program does about the OpenGL drivers it draws with.
//
// pinLoaded keeps the drivers loaded until the process ends. The GLX library
// unloads its driver when the X connection that loaded it closes (Qt's, when
// the application object goes); the driver's own leftovers would then be
// reported by the leak checker of sanitizer builds under no module, where the
// suppressions of the driver cannot find them. Call it before that connection
// closes.
//
// keepFrameMemory makes the C allocator keep the memory a drawn frame gives
// back. Mesa's software renderer records each frame's drawing in blocks of
// 64 KB taken from the C allocator and frees them once the frame is drawn (a
// megabyte or more a frame at 16 full-window layers). With glibc's defaults
// the heap is then handed back to the kernel whenever more than 128 KB is free
// at its top, and the next frame faults every page in again: milliseconds a
// frame on the drawing thread, and much more on a virtual machine. It also
// has all threads share four heaps instead of one heap a thread, so that the
// threads of the movie decoders a swapped-out clip let go leave no heaps full
// of freed memory behind. Call it at start, before other threads run; it
// applies to the whole process. Returns whether the allocator took the
// settings (a sanitizer's allocator does not).
#pragma once

struct VexaloGLDrivers {
    static void pinLoaded();
    static bool keepFrameMemory();
};
