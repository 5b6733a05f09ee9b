// Whole-frame reads and writes for raw streams, straight between the
// stream's file descriptor and the frame buffer where the platform allows
// it: no stdio buffer in between, and as few system calls as the pipe or
// file takes. One source file per platform implements it.
//
// The streams must not have been read or written through stdio before
// (their stdio buffers are bypassed, not drained).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace ashgrade {

struct FrameRead {
    size_t bytes = 0;
    int error = 0;   // errno of a failed read, 0 at a clean end
};

// Reads up to n bytes, stopping early only at the end of the stream or on error.
FrameRead ReadFrame(std::FILE* stream, uint8_t* data, size_t n);

// Writes n bytes; 0 when all went out, otherwise the errno of the failure.
int WriteFrame(std::FILE* stream, const uint8_t* data, size_t n);

}  // namespace ashgrade
