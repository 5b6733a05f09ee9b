// The frame loops of the YCbCr conversions in their SSE2 form, which
// converts four pixels at once. Compiled only where vector_set.h says the
// build uses SSE2.
//
// It computes the same integers as the plain form (ycbcr_frame.cpp).
// Every intermediate of the formulas stays inside the signed 32-bit range
// for byte components, so integer sums give the same value in any
// grouping; what the vector form changes is only how a product is formed. SSE2 multiplies signed 16-bit
// numbers (pmaddwd: a0 b0 + a1 b1 into 32 bits), so a weight beyond the
// 16-bit range is split into a multiple of 65536, which is a shift, and a
// 16-bit rest:
//   38469 G  = (G << 16) - 27067 G
//   91881 Cr = (Cr << 16) + 26345 Cr
//  -46802 Cr = -(Cr << 16) + 18734 Cr
//  116130 Cb = (Cb << 17) - 14942 Cb
// and a chroma row whose weight is +32768 is formed negated, as the
// offset minus the sum with the opposite signs, since -32768 is a 16-bit
// number and +32768 is not. The shift by 16, the limit to 255 and the
// clamp to 0-255 are then the same as in the plain form.
#include "vector_set.h"

#if VELMORA_VECTOR_SSE2

#include <emmintrin.h>

#include <cstddef>

#include "ycbcr_fixed.h"
#include "ycbcr_frame.h"
#include "ycbcr_pixel.h"

namespace colour_detail {
namespace {

// Two 16-bit weights per 32-bit lane: `low` multiplies the lane's low half
// and `high` its high half.
inline __m128i Weights(int low, int high) {
    return _mm_set1_epi32(
        static_cast<int>((static_cast<unsigned>(high) << 16) | (static_cast<unsigned>(low) & 0xFFFFu)));
}

// Four pixels, one per 32-bit lane: byte 0 alpha, bytes 1-3 R, G, B (the
// lane's bits 8-31 on a little-endian machine).
inline __m128i Forward4(__m128i px) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    // (R, B) as the two 16-bit halves of each lane, and G alone.
    const __m128i rb = _mm_and_si128(_mm_srli_epi32(px, 8), _mm_set1_epi32(0x00FF00FF));
    const __m128i g = _mm_and_si128(_mm_srli_epi32(px, 16), byte);
    const __m128i g16 = _mm_slli_epi32(g, 16);

    // Y = 19595 R + (G << 16) - 27067 G + 7471 B + 32768
    __m128i luma = _mm_add_epi32(_mm_madd_epi16(rb, Weights(static_cast<int>(kYr), static_cast<int>(kYb))),
                                 _mm_madd_epi16(g, Weights(static_cast<int>(kYg) - 65536, 0)));
    luma = _mm_add_epi32(_mm_add_epi32(luma, g16), _mm_set1_epi32(static_cast<int>(kHalf)));
    // Cr = 0x808000 - (-32768 R + 27440 G + 5328 B)
    const __m128i crNeg = _mm_add_epi32(_mm_madd_epi16(rb, Weights(-static_cast<int>(kCrR), static_cast<int>(kCrB))),
                                        _mm_madd_epi16(g, Weights(static_cast<int>(kCrG), 0)));
    const __m128i cr = _mm_sub_epi32(_mm_set1_epi32(static_cast<int>(kChromaOffset)), crNeg);
    // Cb = 0x808000 - (11056 R + 21712 G - 32768 B)
    const __m128i cbNeg = _mm_add_epi32(_mm_madd_epi16(rb, Weights(static_cast<int>(kCbR), -static_cast<int>(kCbB))),
                                        _mm_madd_epi16(g, Weights(static_cast<int>(kCbG), 0)));
    const __m128i cb = _mm_sub_epi32(_mm_set1_epi32(static_cast<int>(kChromaOffset)), cbNeg);

    // Every sum is positive here, and its top 16 bits are the result: 0-255
    // for Y, 1-256 for the chroma. With the high half of each lane zero, a
    // 16-bit minimum is the limit to 255 of the 32-bit value.
    const __m128i limit = _mm_set1_epi32(255);
    const __m128i y8 = _mm_srai_epi32(luma, 16);
    const __m128i cb8 = _mm_min_epi16(_mm_srai_epi32(cb, 16), limit);
    const __m128i cr8 = _mm_min_epi16(_mm_srai_epi32(cr, 16), limit);
    __m128i out = _mm_and_si128(px, byte);
    out = _mm_or_si128(out, _mm_slli_epi32(y8, 8));
    out = _mm_or_si128(out, _mm_slli_epi32(cb8, 16));
    return _mm_or_si128(out, _mm_slli_epi32(cr8, 24));
}

// Four pixels with Y, Cb, Cr in bytes 1-3 back to R, G, B.
inline __m128i Inverse4(__m128i px) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i y16 = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(px, 8), byte), 16);
    const __m128i cb = _mm_and_si128(_mm_srli_epi32(px, 16), byte);
    const __m128i cr = _mm_srli_epi32(px, 24);
    const __m128i cr16 = _mm_slli_epi32(cr, 16);
    // (Cb, Cr) as the two 16-bit halves of each lane.
    const __m128i cbcr = _mm_or_si128(cb, cr16);

    // R = (Y << 16) + (Cr << 16) + 26345 Cr - 11728000
    __m128i r =
        _mm_add_epi32(_mm_add_epi32(y16, cr16), _mm_madd_epi16(cbcr, Weights(0, static_cast<int>(kRcr) - 65536)));
    r = _mm_sub_epi32(r, _mm_set1_epi32(static_cast<int>(kRconst)));
    // G = (Y << 16) - (Cr << 16) + 18734 Cr - 22554 Cb + 8910336
    __m128i g = _mm_add_epi32(_mm_sub_epi32(y16, cr16),
                              _mm_madd_epi16(cbcr, Weights(-static_cast<int>(kGcb), 65536 - static_cast<int>(kGcr))));
    g = _mm_add_epi32(g, _mm_set1_epi32(static_cast<int>(kGconst)));
    // B = (Y << 16) + (Cb << 17) - 14942 Cb - 14831872
    __m128i b = _mm_add_epi32(_mm_add_epi32(y16, _mm_slli_epi32(cb, 17)),
                              _mm_madd_epi16(cbcr, Weights(static_cast<int>(kBcb) - 131072, 0)));
    b = _mm_sub_epi32(b, _mm_set1_epi32(static_cast<int>(kBconst)));

    // After the arithmetic shift each lane lies in -227..480, so its two
    // 16-bit halves are either (v, 0) or (v, -1) with v negative: a 16-bit
    // maximum with 0 and minimum with 255 is the clamp of the 32-bit value.
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi32(255);
    auto clamp = [&](__m128i v) { return _mm_min_epi16(_mm_max_epi16(_mm_srai_epi32(v, 16), zero), limit); };
    __m128i out = _mm_and_si128(px, byte);
    out = _mm_or_si128(out, _mm_slli_epi32(clamp(r), 8));
    out = _mm_or_si128(out, _mm_slli_epi32(clamp(g), 16));
    return _mm_or_si128(out, _mm_slli_epi32(clamp(b), 24));
}

// Four pixels are 16 bytes and lie inside the row; the last width % 4
// pixels go one at a time. The padding after a row is never touched.
template <class Vector, class Pixel>
void EachPixelSse2(unsigned char* image, int width, int height, int pitch, Vector vector, Pixel pixel) {
    const int vectorEnd = width / 4 * 4;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = image + static_cast<std::ptrdiff_t>(y) * pitch;
        int x = 0;
        for (; x < vectorEnd; x += 4) {
            __m128i* p = reinterpret_cast<__m128i*>(row + 4 * x);
            _mm_storeu_si128(p, vector(_mm_loadu_si128(p)));
        }
        for (; x < width; ++x) pixel(row + 4 * x);
    }
}

}  // namespace

void ToYCbCrFrameSse2(unsigned char* image, int width, int height, int pitch) {
    EachPixelSse2(image, width, height, pitch, Forward4, ForwardPixel);
}

void ToRGBFrameSse2(unsigned char* image, int width, int height, int pitch) {
    EachPixelSse2(image, width, height, pitch, Inverse4, InversePixel);
}

}  // namespace colour_detail

#endif  // VELMORA_VECTOR_SSE2
