// The SSE2 forms of the box smoothing kernels, byte-identical to the plain
// forms of box_kernels.cpp (see there for the order of operations that
// fixes every result). Compiled only where vector_set.h says the build uses
// SSE2.
#include "vector_set.h"

#if VELMORA_VECTOR_SSE2

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "box_steps.h"
#include "smoothing_kernels.h"

namespace colour_detail {

// The SSE2 form of the 32-bit kernel. Integer sums are exact in any order,
// and the output steps are the same IEEE single-precision operations as the
// plain form (convert, multiply, multiply, add, truncate), lane by lane, so
// every byte comes out the same.
//
// Four pixels are 16 bytes. A load starting at a pixel's channel byte holds
// the channel byte of each of the four pixels in the low byte of a 32-bit
// lane. Such a load reads up to 3 bytes past the fourth pixel's channel byte,
// so the vector loops stop while a whole pixel is left after the four; the
// rest goes one pixel at a time. The row pass's aligned blocks start up to
// 3 bytes before a pixel's channel byte, never before the row's pixel 1.
namespace {

inline __m128i ChannelLanes(const unsigned char* p) {
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi32(0xFF));
}

// Vector steps of four columns that stay inside the row: x + 4 < width.
inline int VectorColumns(int width) { return width > 4 ? (width - 1) / 4 * 4 : 0; }

void AddRowSse2(std::int32_t* sums, const unsigned char* row, int width) {
    const int vectorEnd = VectorColumns(width);
    int x = 0;
    for (; x < vectorEnd; x += 4) {
        __m128i* s = reinterpret_cast<__m128i*>(sums + x);
        _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), ChannelLanes(row + 4 * x)));
    }
    for (; x < width; ++x) sums[x] += row[4 * x];
}

void SubtractRowSse2(std::int32_t* sums, const unsigned char* row, int width) {
    const int vectorEnd = VectorColumns(width);
    int x = 0;
    for (; x < vectorEnd; x += 4) {
        __m128i* s = reinterpret_cast<__m128i*>(sums + x);
        _mm_storeu_si128(s, _mm_sub_epi32(_mm_loadu_si128(s), ChannelLanes(row + 4 * x)));
    }
    for (; x < width; ++x) sums[x] -= row[4 * x];
}

// `ahead` is the row that enters at the next step (or `entering` itself
// when none does): with `Prefetch` it is asked for from memory a row in
// advance.
template <bool Prefetch>
void StepRowSse2(std::int32_t* sums, const unsigned char* leaving, const unsigned char* entering,
                 const unsigned char* ahead, int width) {
    const int vectorEnd = VectorColumns(width);
    int x = 0;
    for (; x < vectorEnd; x += 4) {
        if (Prefetch && (x & 15) == 0) _mm_prefetch(reinterpret_cast<const char*>(ahead + 4 * x), _MM_HINT_T0);
        __m128i* s = reinterpret_cast<__m128i*>(sums + x);
        const __m128i lost = _mm_sub_epi32(_mm_loadu_si128(s), ChannelLanes(leaving + 4 * x));
        _mm_storeu_si128(s, _mm_add_epi32(lost, ChannelLanes(entering + 4 * x)));
    }
    for (; x < width; ++x) {
        sums[x] -= leaving[4 * x];
        sums[x] += entering[4 * x];
    }
}

// The window sums of four pixels in the part of the row where both ends of
// the window move: S(x + k) = S(x - 1) + d(x) + ... + d(x + k) with
// d(x) = sums[x + r] - sums[x - r - 1], a prefix sum across the lanes.
// Integer arithmetic is exact, so these are the running sums of the plain
// form, in the same 32 bits.
inline __m128i WindowSums4(const std::int32_t* sums, int x, int r, __m128i previous) {
    __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x + r)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x - r - 1)));
    d = _mm_add_epi32(d, _mm_slli_si128(d, 4));
    d = _mm_add_epi32(d, _mm_slli_si128(d, 8));
    return _mm_add_epi32(d, _mm_shuffle_epi32(previous, _MM_SHUFFLE(3, 3, 3, 3)));
}

// ((S * kx) * ky) + 0.5 for four pixels, truncated, into the channel bytes
// of their 16 bytes; the other 12 bytes are written back as they were.
inline void StoreMeans4(unsigned char* out, __m128i sum, const float* kx, __m128 ky) {
    const __m128 mean =
        _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), _mm_loadu_ps(kx)), ky), _mm_set1_ps(0.5f));
    __m128i* p = reinterpret_cast<__m128i*>(out);
    const __m128i others = _mm_and_si128(_mm_loadu_si128(p), _mm_set1_epi32(static_cast<int>(0xFFFFFF00u)));
    _mm_storeu_si128(p, _mm_or_si128(others, _mm_cvttps_epi32(mean)));
}

// The same, written past the cache with the 16 aligned bytes that hold the
// four channel bytes. `out` is pixel x's channel byte in the copy and `in`
// the same byte in the source; `offset` is out's distance from the 16-byte
// boundary below it, 0 to 3, so that the channel bytes sit `offset` bytes
// into each 32-bit lane of the aligned block. Every other byte of the block
// is the source's: the copy held the same bytes there, and no other step
// writes them, so the copy comes out as if its own bytes had been kept,
// without reading the copy's line from memory.
inline void StreamMeans4(unsigned char* out, const unsigned char* in, int offset, __m128i sum, const float* kx,
                         __m128 ky) {
    const __m128 mean =
        _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), _mm_loadu_ps(kx)), ky), _mm_set1_ps(0.5f));
    const __m128i shift = _mm_cvtsi32_si128(8 * offset);
    const __m128i channel = _mm_sll_epi32(_mm_set1_epi32(0xFF), shift);
    const __m128i others = _mm_andnot_si128(channel, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in - offset)));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out - offset),
                     _mm_or_si128(others, _mm_sll_epi32(_mm_cvttps_epi32(mean), shift)));
}

// The pixels of a row whose channel bytes the streamed row pass writes four
// at a time, [begin, end), as the aligned 16-byte blocks from
// out + 4 * begin - offset to out + 4 * end - offset: after the columns that
// lose nothing yet, one pixel at a time until pixel x's channel byte lies 0
// to 3 bytes above a 16-byte boundary (one of any four pixels in a row
// does), then four at a time while both ends of the window move and the 16
// bytes written stay inside the row (x + 4 < w). begin == end: none.
struct StreamedPixels {
    int begin;
    int end;
    int offset;
};

StreamedPixels StreamedRange(const unsigned char* out, const BoxTables& t) {
    const int w = t.width;
    const int r = t.radius;
    const int lead = r < w - 1 ? r : w - 1;
    const int middleEnd = w - r;
    int x = lead + 1;
    while (x < middleEnd && (reinterpret_cast<std::uintptr_t>(out + 4 * x) & 15) > 3) ++x;
    const int limit = middleEnd < w - 1 ? middleEnd : w - 1;
    const int blocks = x + 4 <= limit ? (limit - x) / 4 : 0;
    return {x, x + 4 * blocks, static_cast<int>(reinterpret_cast<std::uintptr_t>(out + 4 * x) & 15)};
}

// Streamed (`Stream`), the row pass writes the pixels of `streamed` as whole
// blocks; otherwise it stores four channel bytes at a time wherever it can.
template <bool Stream>
void RowPassSse2(const std::int32_t* sums, const unsigned char* in, unsigned char* out, float ky, const BoxTables& t,
                 const StreamedPixels& streamed) {
    const int w = t.width;
    const int r = t.radius;
    const float* kx = t.columnFactor;
    std::int32_t s = 0;
    for (int x = 0; x < t.columnEnd[0]; ++x) s += sums[x];
    out[0] = RoundedMean(s, kx[0], ky);
    int x = 1;
    // Columns 1 to r lose nothing yet.
    const int lead = r < w - 1 ? r : w - 1;
    for (; x <= lead; ++x) {
        if (r < w - x) s += sums[x + r];
        out[4 * x] = RoundedMean(s, kx[x], ky);
    }
    // Both ends move while x < w - r: streamed, one pixel at a time up to
    // the streamed pixels, then four at a time over them.
    const int middleEnd = w - r;
    for (; Stream && x < streamed.begin; ++x) {
        s -= sums[x - r - 1];
        s += sums[x + r];
        out[4 * x] = RoundedMean(s, kx[x], ky);
    }
    const __m128 vky = _mm_set1_ps(ky);
    if (Stream ? streamed.begin < streamed.end : x + 4 <= middleEnd && x + 4 < w) {
        __m128i previous = _mm_set1_epi32(s);
        if (Stream) {
            for (; x < streamed.end; x += 4) {
                previous = WindowSums4(sums, x, r, previous);
                StreamMeans4(out + 4 * x, in + 4 * x, streamed.offset, previous, kx + x, vky);
            }
        } else {
            for (; x + 4 <= middleEnd && x + 4 < w; x += 4) {
                previous = WindowSums4(sums, x, r, previous);
                StoreMeans4(out + 4 * x, previous, kx + x, vky);
            }
        }
        s = _mm_cvtsi128_si32(_mm_shuffle_epi32(previous, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    for (; x < middleEnd; ++x) {
        s -= sums[x - r - 1];
        s += sums[x + r];
        out[4 * x] = RoundedMean(s, kx[x], ky);
    }
    // The window's right end is clipped.
    for (; x < w; ++x) {
        s -= sums[x - r - 1];
        out[4 * x] = RoundedMean(s, kx[x], ky);
    }
}

// Copying in on a streamed block: the bytes of row y outside its streamed
// blocks, from the source row (in the cache: it entered the column sums r
// rows ago) through the cache into the copy, before the row pass writes its
// channel bytes among them; the blocks themselves take the source's bytes
// beside the results as they are streamed.
void CopyInAroundBlocks(const unsigned char* in, unsigned char* out, const StreamedPixels& streamed,
                        const BoxTables& t) {
    const std::ptrdiff_t rowBegin = -t.channel, rowEnd = rowBegin + t.pitch;
    const std::ptrdiff_t blocksBegin = streamed.begin < streamed.end ? 4 * streamed.begin - streamed.offset : rowEnd;
    const std::ptrdiff_t blocksEnd = streamed.begin < streamed.end ? 4 * streamed.end - streamed.offset : rowEnd;
    std::memcpy(out + rowBegin, in + rowBegin, static_cast<std::size_t>(blocksBegin - rowBegin));
    std::memcpy(out + blocksEnd, in + blocksEnd, static_cast<std::size_t>(rowEnd - blocksEnd));
}

}  // namespace

void BoxBytesSse2(const unsigned char* source, unsigned char* target, std::int32_t* sums, const BoxTables& t) {
    const int r = t.radius;
    // A block past the caches is written past them: the copy is read again
    // only by the final copy back, after the whole block, and a store that
    // fills a whole line need not first read it from memory. A smaller block
    // stays in the cache for the copy back, so it is written through it.
    const bool stream = static_cast<std::int64_t>(t.pitch) * t.height >= kStreamedBlockBytes;
    if (!stream) CopyIn(source, target, t);
    for (int x = 0; x < t.width; ++x) sums[x] = 0;
    for (int y = 0; y < t.rowEnd[0]; ++y) {
        AddRowSse2(sums, source + static_cast<std::ptrdiff_t>(y) * t.pitch, t.width);
    }
    for (int y = 0; y < t.height; ++y) {
        // Row y - r - 1 leaves the window and row y + r enters it, where they
        // exist; their addresses are formed only then.
        const bool leaves = y > r;
        const bool enters = y >= 1 && r < t.height - y;
        auto row = [&](int index) { return source + static_cast<std::ptrdiff_t>(index) * t.pitch; };
        if (leaves && enters) {
            const unsigned char* ahead = r < t.height - y - 1 ? row(y + r + 1) : row(y + r);
            if (stream) {
                StepRowSse2<true>(sums, row(y - r - 1), row(y + r), ahead, t.width);
            } else {
                StepRowSse2<false>(sums, row(y - r - 1), row(y + r), ahead, t.width);
            }
        } else if (leaves) {
            SubtractRowSse2(sums, row(y - r - 1), t.width);
        } else if (enters) {
            AddRowSse2(sums, row(y + r), t.width);
        }
        unsigned char* const out = target + static_cast<std::ptrdiff_t>(y) * t.pitch;
        if (stream) {
            const StreamedPixels streamed = StreamedRange(out, t);
            if (t.copyIn) CopyInAroundBlocks(row(y), out, streamed, t);
            RowPassSse2<true>(sums, row(y), out, t.rowFactor[y], t, streamed);
        } else {
            RowPassSse2<false>(sums, row(y), out, t.rowFactor[y], t, StreamedPixels{0, 0, 0});
        }
    }
    // The streamed stores are ordered before whatever follows the call.
    if (stream) _mm_sfence();
}

// The SSE2 form of the float kernel runs four rows at once, one per lane.
// Float sums depend on their order, so no sum may be regrouped: every lane
// performs exactly the single-precision operations of the plain form for
// its row, in the same order. Along a row that is one chain of additions,
// which the plain form runs at the latency of an addition per step; four
// independent rows fill the four lanes of the same instructions.
//
// The column sums of the four rows are not stored: only the `sums` of the
// row before the group are (width entries, as in the plain form). The
// column value a lane needs, when a column enters or leaves the window, is
// formed again from that row's sum by the plain form's row steps, in order
// (a column of row y: the previous row's sum, minus row y - r - 1 if it
// exists, plus row y + r if it exists). The same operations on the same
// values give the same float each time. When a column leaves the window,
// its last use in the group, its sum moves on to the group's last row;
// columns that never leave move on at the end of the group.
namespace {

struct RowGroup {
    const float* leaving[4];   // the row leaving each lane's window, or null
    const float* entering[4];  // the row entering it, or null
};

RowGroup MakeRowGroup(const float* source, int y0, const BoxTables& t) {
    RowGroup g;
    const int r = t.radius;
    for (int k = 0; k < 4; ++k) {
        const int y = y0 + k;
        // Row 0 takes no step: its sums are the starting sums.
        const bool step = y >= 1;
        g.leaving[k] = step && y > r ? source + static_cast<std::ptrdiff_t>(y - r - 1) * t.pitch : nullptr;
        g.entering[k] = step && r < t.height - y ? source + static_cast<std::ptrdiff_t>(y + r) * t.pitch : nullptr;
    }
    return g;
}

// Column c's sums for the four rows of the group. `Interior`: every lane
// has a row leaving and a row entering, so no lane needs a test.
template <bool Interior>
inline float GroupStep(float a, const RowGroup& g, int k, int c) {
    if (Interior || g.leaving[k] != nullptr) a -= g.leaving[k][3 * c];
    if (Interior || g.entering[k] != nullptr) a += g.entering[k][3 * c];
    return a;
}

template <bool Interior>
inline __m128 GroupColumn(const float* sums, const RowGroup& g, int c) {
    // Four named scalars, packed in registers: a 16-byte load of four fresh
    // scalar stores would stall on them.
    const float v0 = GroupStep<Interior>(sums[c], g, 0, c);
    const float v1 = GroupStep<Interior>(v0, g, 1, c);
    const float v2 = GroupStep<Interior>(v1, g, 2, c);
    const float v3 = GroupStep<Interior>(v2, g, 3, c);
    return _mm_unpacklo_ps(_mm_unpacklo_ps(_mm_set_ss(v0), _mm_set_ss(v2)),
                           _mm_unpacklo_ps(_mm_set_ss(v1), _mm_set_ss(v3)));
}

inline float LastLane(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))); }

// (S * kx) * ky for the four rows into the channel float of pixel x.
inline void StoreGroupMeans(float* const rows[4], int x, __m128 s, float kx, __m128 ky) {
    const __m128 m = _mm_mul_ps(_mm_mul_ps(s, _mm_set1_ps(kx)), ky);
    rows[0][3 * x] = _mm_cvtss_f32(m);
    rows[1][3 * x] = _mm_cvtss_f32(_mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)));
    rows[2][3 * x] = _mm_cvtss_f32(_mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 2, 2)));
    rows[3][3 * x] = _mm_cvtss_f32(_mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 3, 3)));
}

// Rows y0 to y0 + 3; `sums` holds the column sums before row y0's step and
// afterwards those of row y0 + 3. The phases are those of RowPass.
template <bool Interior>
void GroupPassIn(const RowGroup& g, float* target, float* sums, int y0, const BoxTables& t) {
    const int w = t.width;
    const int r = t.radius;
    const float* kx = t.columnFactor;
    float* const rows[4] = {
        target + static_cast<std::ptrdiff_t>(y0) * t.pitch, target + static_cast<std::ptrdiff_t>(y0 + 1) * t.pitch,
        target + static_cast<std::ptrdiff_t>(y0 + 2) * t.pitch, target + static_cast<std::ptrdiff_t>(y0 + 3) * t.pitch};
    const __m128 ky = _mm_loadu_ps(t.rowFactor + y0);

    __m128 s = _mm_setzero_ps();
    for (int c = 0; c < t.columnEnd[0]; ++c) s = _mm_add_ps(s, GroupColumn<Interior>(sums, g, c));
    StoreGroupMeans(rows, 0, s, kx[0], ky);
    int x = 1;
    const int lead = r < w - 1 ? r : w - 1;
    for (; x <= lead; ++x) {
        if (r < w - x) s = _mm_add_ps(s, GroupColumn<Interior>(sums, g, x + r));
        StoreGroupMeans(rows, x, s, kx[x], ky);
    }
    for (; x < w - r; ++x) {
        const __m128 leaving = GroupColumn<Interior>(sums, g, x - r - 1);
        sums[x - r - 1] = LastLane(leaving);
        s = _mm_sub_ps(s, leaving);
        s = _mm_add_ps(s, GroupColumn<Interior>(sums, g, x + r));
        StoreGroupMeans(rows, x, s, kx[x], ky);
    }
    for (; x < w; ++x) {
        const __m128 leaving = GroupColumn<Interior>(sums, g, x - r - 1);
        sums[x - r - 1] = LastLane(leaving);
        s = _mm_sub_ps(s, leaving);
        StoreGroupMeans(rows, x, s, kx[x], ky);
    }
    // Columns w - r - 1 and beyond never left the window.
    for (int c = w - r - 1 > 0 ? w - r - 1 : 0; c < w; ++c) sums[c] = LastLane(GroupColumn<Interior>(sums, g, c));
}

void GroupPass(const float* source, float* target, float* sums, int y0, const BoxTables& t) {
    const RowGroup g = MakeRowGroup(source, y0, t);
    // Rows y0 to y0 + 3 all lose a row (y0 > r) and gain one (y0 + 3 + r < height).
    if (y0 > t.radius && t.radius < t.height - y0 - 3) {
        GroupPassIn<true>(g, target, sums, y0, t);
    } else {
        GroupPassIn<false>(g, target, sums, y0, t);
    }
}

}  // namespace

void BoxFloatsSse2(const float* source, float* target, float* sums, const BoxTables& t) {
    CopyIn(source, target, t);
    StartColumnSums<float, 3>(sums, source, t);
    int y = 0;
    for (; y + 4 <= t.height; y += 4) GroupPass(source, target, sums, y, t);
    // The last rows one at a time, as in the plain form.
    for (; y < t.height; ++y) {
        if (y >= 1) StepColumnSums<float, 3>(sums, source, y, t);
        RowPass<float, 3>(sums, target + static_cast<std::ptrdiff_t>(y) * t.pitch, t.rowFactor[y], t,
                          [](float s, float kx, float ky) { return (s * kx) * ky; });
    }
}

}  // namespace colour_detail

#endif  // VELMORA_VECTOR_SSE2
