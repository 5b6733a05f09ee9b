// Whole-frame reads for raw streams, straight from the stream's file
// descriptor into the frame buffer where the platform allows it: no stdio
// buffer in between, and as few system calls as the pipe or file takes
// (frames go out through OutputFile, which writes the same way). One source
// file per platform implements it.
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

// A frame buffer, cleared as minihost::Image makes it, its memory obtained
// from the system in one request where the platform allows: a 4K frame's
// 8,100 page faults, taken one by one while it is cleared, took 18-25 ms on
// one thread, most of a frame's read; asked for at once, 3-12 ms. Huge
// pages were measured too, and were slower (the system compacts memory to
// find them). Throws std::bad_alloc.
minihost::Image NewFrame(int32_t width, int32_t height);

// Asks the system for the pages inside [p, p + bytes) at once, where the
// platform allows, before anything is written there (the memory of a
// vector reserved, not yet resized). Threads may ask for parts at once.
void ObtainPages(uint8_t* p, size_t bytes);

}  // namespace ashgrade
