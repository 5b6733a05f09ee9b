// The memory of the look's table and frames, obtained from the system the
// way each platform does it best. One source file per platform implements it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "minihost.h"

namespace look {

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

// A block for the table, not cleared, on huge pages where the system grants
// them; FreeTableBlock gives it back. Throws std::bad_alloc.
uint8_t* NewTableBlock(size_t bytes);
void FreeTableBlock(uint8_t* block);

}  // namespace look
