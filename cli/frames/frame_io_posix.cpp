// POSIX form of the whole-frame I/O: read(2) and write(2) on the stream's
// descriptor. A pipe hands over at most its buffer per call (see
// PrepareBinaryStream, which makes it as large as the system allows), a file
// the whole request.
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

}  // namespace ashgrade
