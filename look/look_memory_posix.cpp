// POSIX form of the look's memory: pages asked for in one call, and the
// table on huge pages (both where the system is Linux).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "look_memory.h"

namespace look {

void ObtainPages(uint8_t* p, size_t bytes) {
#ifdef __linux__
    // Kernels before 5.14 refuse the advice, and the pages come one fault
    // at a time as before.
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (at + page - 1) & ~(page - 1), last = (at + bytes) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, kPopulateWrite);
#else
    (void)p;
    (void)bytes;
#endif
}

minihost::Image NewFrame(int32_t width, int32_t height) {
    minihost::Image image;
    image.width = width;
    image.height = height;
    image.rowbytes = width * 4;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    image.bytes.reserve(bytes);
    // The pages asked for in one call, rather than taken one fault at a
    // time while the buffer is cleared.
    ObtainPages(image.bytes.data(), bytes);
    image.bytes.resize(bytes);
    return image;
}

// Aligned to a huge page and advised to use them: measured, the lookup of a
// 4K frame on one thread takes 14 ms on them against 18 ms without (a
// photograph), 53 against 66 ms (noise), a lookup of colours that jump
// about missing the TLB on every pixel otherwise. Where the system's memory
// is fragmented it compacts memory to find them while the table is first
// written (127 ms once in four runs here, against 7 ms), which is why a
// stream makes the table while its first frame is read.
uint8_t* NewTableBlock(size_t bytes) {
    void* p = nullptr;
    if (posix_memalign(&p, size_t(2) << 20, bytes) != 0) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<uint8_t*>(p);
}

void FreeTableBlock(uint8_t* block) { std::free(block); }

}  // namespace look
