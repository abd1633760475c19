// The AVX2 table of the pixel loops. This file alone is compiled for AVX2
// (filters/CMakeLists.txt, on x86); the table is plain data, so nothing of it
// runs before Ky3PixelKernels has checked that the processor has AVX2.
#include "Ky3PixelKernelLoops.h"

#if defined(__AVX2__)
static constexpr Ky3PixelKernelTable avx2Loops = loops::makeTable<8>("AVX2");
extern const Ky3PixelKernelTable* const ky3PixelKernelsAVX2 = &avx2Loops;
#else
extern const Ky3PixelKernelTable* const ky3PixelKernelsAVX2 = nullptr;
#endif
