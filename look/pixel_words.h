// A pixel read as a little-endian word, in each layout (look_workers.h): its
// colour as the look indexes it (red | green << 8 | blue << 16), and the
// word of its lookup, a rendered pixel word of the effect's ARGB with its
// colour kept and the pixel's own alpha put in place of the rendered one:
// the look table's lookup and a frame's colours route both read them here.
#pragma once

#include <cstdint>

#include "look_workers.h"

namespace look {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read as little-endian words");

template <Layout layout>
struct PixelWords;
template <>
struct PixelWords<Layout::kArgb> {
    static uint32_t Colour(uint32_t w) { return w >> 8; }
    static uint32_t Looked(uint32_t rendered, uint32_t w) { return (rendered & ~0xFFu) | (w & 0xFFu); }
};
template <>
struct PixelWords<Layout::kRgba> {
    static uint32_t Colour(uint32_t w) { return w & 0xFFFFFFu; }
    static uint32_t Looked(uint32_t rendered, uint32_t w) { return (rendered >> 8) | (w & ~0xFFFFFFu); }
};

}  // namespace look
