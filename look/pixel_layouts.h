// The 8-bit four-byte pixel layouts the faces meet, converted to and from
// the effect's own ARGB: the tool's raw streams (rgba, bgra) and the frei0r
// filter's frames (RGBA).
//
// A pixel read as a little-endian word is R | G << 8 | B << 16 | A << 24 in
// RGBA and A | R << 8 | G << 16 | B << 24 in ARGB: one is the other rotated
// by a byte, which is quicker than moving the four bytes one by one. BGRA
// is ARGB with its bytes reversed, but there moving the bytes is the
// quicker (the compiler makes vector code of it, not of a word's byte
// swap). Both measured in bench/pixel_layouts_bench.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace look {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the layouts are converted as little-endian words");

inline uint32_t RgbaWordToArgb(uint32_t v) { return (v << 8) | (v >> 24); }
inline uint32_t ArgbWordToRgba(uint32_t v) { return (v >> 8) | (v << 24); }

// `pixels` pixels at `p` converted in place by `convert`, a word at a time.
template <uint32_t (*convert)(uint32_t)>
inline void ConvertWords(uint8_t* p, size_t pixels) {
    for (uint8_t* const end = p + 4 * pixels; p != end; p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        v = convert(v);
        std::memcpy(p, &v, 4);
    }
}

inline void RgbaToArgb(uint8_t* p, size_t pixels) { ConvertWords<RgbaWordToArgb>(p, pixels); }
inline void ArgbToRgba(uint8_t* p, size_t pixels) { ConvertWords<ArgbWordToRgba>(p, pixels); }

inline void BgraToArgb(uint8_t* argb, size_t pixels) {
    for (uint8_t *p = argb, *end = argb + 4 * pixels; p != end; p += 4) {
        const uint8_t b = p[0], g = p[1], r = p[2], a = p[3];
        p[0] = a, p[1] = r, p[2] = g, p[3] = b;
    }
}
inline void ArgbToBgra(uint8_t* argb, size_t pixels) {
    for (uint8_t *p = argb, *end = argb + 4 * pixels; p != end; p += 4) {
        const uint8_t a = p[0], r = p[1], g = p[2], b = p[3];
        p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    }
}

}  // namespace look
