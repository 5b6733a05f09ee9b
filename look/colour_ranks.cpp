/*
 * Numbers a frame's distinct colours in increasing order, then builds each output pixel from a
 * render of those colours alone. Meet sets the bits and sums the counts that Rank reads. FillFrame
 * walks the same bits upwards, so pixel j of the colours' frame has rank j, which is what lets
 * Apply index the render by rank. Ready must have succeeded before Meet, and each Meet overwrites
 * the ranks of the frame before.
 */
#include "colour_ranks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pixel_words.h"

namespace look {
namespace {

inline uint32_t Load(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// How many pixels are met between looks at the count: often enough that a
// frame of noise stops soon after its limit, seldom enough to cost nothing.
constexpr size_t kCountEvery = 4096;

}  // namespace

ColourRanks::~ColourRanks() {
    std::free(bits_);
    std::free(counts_);
}

bool ColourRanks::Ready() {
    // Each array is tested on its own, so a call after a failure asks only for what is still
    // lacking.
    if (bits_ == nullptr) bits_ = static_cast<uint64_t*>(std::malloc(kWords * sizeof(uint64_t)));
    if (counts_ == nullptr) counts_ = static_cast<uint32_t*>(std::malloc(kWords * sizeof(uint32_t)));
    return bits_ != nullptr && counts_ != nullptr;
}

size_t ColourRanks::Meet(const uint8_t* in, size_t pixels, size_t limit, Layout layout) {
    return layout == Layout::kRgba ? MeetAs<Layout::kRgba>(in, pixels, limit)
                                   : MeetAs<Layout::kArgb>(in, pixels, limit);
}

template <Layout layout>
size_t ColourRanks::MeetAs(const uint8_t* in, size_t pixels, size_t limit) {
    std::memset(bits_, 0, kWords * sizeof(uint64_t));
    size_t count = 0;
    for (size_t at = 0; at < pixels;) {
        const size_t end = std::min(pixels, at + kCountEvery);
        for (; at < end; ++at) {
            const uint32_t c = PixelWords<layout>::Colour(Load(in + 4 * at));
            uint64_t& word = bits_[c >> 6];
            const uint64_t bit = uint64_t(1) << (c & 63);
            // Must come before the bit is set: a colour adds one only while its bit is still
            // clear.
            count += (word & bit) == 0;
            word |= bit;
        }
        // Leaves counts_ as the previous frame had it, so Rank would mix two frames here.
        if (count > limit) return count_ = limit + 1;
    }
    uint32_t before = 0;
    for (size_t i = 0; i < kWords; ++i) {
        // Stored before the word's own bits are added: words holding 3 and 2 bits give counts 0,
        // 3, 5.
        counts_[i] = before;
        before += static_cast<uint32_t>(__builtin_popcountll(bits_[i]));
    }
    return count_ = count;
}

void ColourRanks::FrameSize(size_t n, int32_t& width, int32_t& height) {
    // The least w whose square reaches n: 10 colours give 4 by 3 with two pixels spare, and none
    // give 1 by 1.
    size_t w = 1;
    while (w * w < n) ++w;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(std::max<size_t>(1, (n + w - 1) / w));
}

void ColourRanks::FillFrame(minihost::Image& frame) const {
    uint8_t* p = frame.bytes.data();
    uint8_t* const end = p + frame.bytes.size();
    uint32_t first = 0;
    for (size_t i = 0; i < kWords; ++i)
        for (uint64_t bits = bits_[i]; bits != 0; bits &= bits - 1) {
            const uint32_t c = static_cast<uint32_t>(i << 6) | static_cast<uint32_t>(__builtin_ctzll(bits));
            if (p == frame.bytes.data()) first = c;
            // On a little-endian machine the bytes in memory are then 255, red, green, blue.
            const uint32_t w = c << 8 | 0xFFu;
            std::memcpy(p, &w, 4);
            p += 4;
        }
    const uint32_t w = first << 8 | 0xFFu;
    for (; p != end; p += 4) std::memcpy(p, &w, 4);
}

uint32_t ColourRanks::Rank(uint32_t c) const {
    // Colour 66 is bit 2 of word 1, so the mask is 3 and only colours 64 and 65 are added to that
    // word's count.
    const uint64_t below = (uint64_t(1) << (c & 63)) - 1;
    return counts_[c >> 6] + static_cast<uint32_t>(__builtin_popcountll(bits_[c >> 6] & below));
}

void ColourRanks::Apply(const uint8_t* rendered, const uint8_t* in, uint8_t* out, size_t pixels, Layout layout) const {
    if (layout == Layout::kRgba)
        ApplyAs<Layout::kRgba>(rendered, in, out, pixels);
    else
        ApplyAs<Layout::kArgb>(rendered, in, out, pixels);
}

template <Layout layout>
void ColourRanks::ApplyAs(const uint8_t* rendered, const uint8_t* in, uint8_t* out, size_t pixels) const {
    using W = PixelWords<layout>;
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t w = Load(in + 4 * i);
        // The input pixel is already held in w, so writing over it when out is in does no harm.
        const uint32_t looked = W::Looked(Load(rendered + 4 * size_t(Rank(W::Colour(w)))), w);
        std::memcpy(out + 4 * i, &looked, 4);
    }
}

}  // namespace look
