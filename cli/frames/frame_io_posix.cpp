// POSIX form of the whole-frame I/O: read(2) and write(2) on the stream's
// descriptor. A pipe hands over at most its buffer per call (see
// PrepareBinaryStream, which makes it as large as the system allows), a file
// the whole request.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "frames/frame_io.h"

namespace ashgrade {

FrameRead ReadFrame(std::FILE* stream, uint8_t* data, size_t n) {
    FrameRead r;
    const int fd = fileno(stream);
    while (r.bytes < n) {
        const ssize_t got = read(fd, data + r.bytes, n - r.bytes);
        if (got > 0) {
            r.bytes += static_cast<size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            r.error = errno != 0 ? errno : EIO;
            break;
        }
    }
    return r;
}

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

}  // namespace ashgrade
