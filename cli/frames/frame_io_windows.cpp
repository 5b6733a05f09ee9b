// Windows form of the whole-frame I/O: the C runtime's fread and fwrite,
// which pass a request this large straight to the system.
#include <cerrno>

#include "frames/frame_io.h"

namespace ashgrade {

FrameRead ReadFrame(std::FILE* stream, uint8_t* data, size_t n) {
    FrameRead r;
    while (r.bytes < n) {
        const size_t got = std::fread(data + r.bytes, 1, n - r.bytes, stream);
        r.bytes += got;
        if (got == 0) {
            if (std::ferror(stream)) r.error = errno != 0 ? errno : EIO;
            break;
        }
    }
    return r;
}

}  // namespace ashgrade
