// The interleaving of planes into ARGB pixels with SSE2, sixteen pixels at
// a time; nothing where the build has no SSE2.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "movies/movie_ffmpeg.h"

namespace ashgrade {
namespace movies {

int InterleaveBlocks(const uint8_t* g, const uint8_t* b, const uint8_t* r, const uint8_t* a, uint8_t* argb, int width) {
    int x = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: alpha with red and green with blue byte by
    // byte, then the two pairs word by word.
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(-1));
    for (; x + 16 <= width; x += 16, argb += 64) {
        const __m128i va = a != nullptr ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)) : opaque;
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i ar_lo = _mm_unpacklo_epi8(va, vr), ar_hi = _mm_unpackhi_epi8(va, vr);
        const __m128i gb_lo = _mm_unpacklo_epi8(vg, vb), gb_hi = _mm_unpackhi_epi8(vg, vb);
        auto* out = reinterpret_cast<__m128i*>(argb);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(ar_lo, gb_lo));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(ar_lo, gb_lo));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(ar_hi, gb_hi));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(ar_hi, gb_hi));
    }
#else
    static_cast<void>(g), static_cast<void>(b), static_cast<void>(r), static_cast<void>(a), static_cast<void>(argb),
        static_cast<void>(width);
#endif
    return x;
}

}  // namespace movies
}  // namespace ashgrade
