// Whole-frame reads for raw streams, straight from the stream's file
// descriptor into the frame buffer where the platform allows it: no stdio
// buffer in between, and as few system calls as the pipe or file takes
// (frames go out through OutputFile, which writes the same way; a frame's
// memory comes from look_memory.h). One source file per platform
// implements it.
//
// The stream must not have been read through stdio before (its stdio
// buffer is bypassed, not drained).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "minihost.h"

namespace ashgrade {

struct FrameRead {
    size_t bytes = 0;
    int error = 0;  // errno of a failed read, 0 at a clean end
};

// Reads up to n bytes, stopping early only at the end of the stream or on error.
FrameRead ReadFrame(std::FILE* stream, uint8_t* data, size_t n);

}  // namespace ashgrade
