// Windows form of the look's memory: the pages come as they are first
// written, and the table on ordinary pages.
#include "look_memory.h"

namespace look {

void ObtainPages(uint8_t*, size_t) {}
minihost::Image NewFrame(int32_t width, int32_t height) { return minihost::Image(width, height); }
uint8_t* NewTableBlock(size_t bytes) { return new uint8_t[bytes]; }
void FreeTableBlock(uint8_t* block) { delete[] block; }

}  // namespace look
