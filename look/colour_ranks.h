// The distinct colours of one frame in a compact form, for a face that
// renders a frame's colours once instead of its pixels (the web page's
// workers, each with little memory of its own): one bit per 8-bit colour,
// set when the frame shows it (2 MiB), and a running count of the set bits
// before each 64-bit word of them (1 MiB). A colour's rank, its place among
// the frame's colours in increasing order, is then its word's count and the
// bits below it in its word, and the module's render of the colours, laid
// out in that order, is looked up by rank: about 3 MiB and 8 bytes a colour
// (the colours' frame and its render), where a table of every colour
// (look_table.h) takes 66 MiB.
//
// A colour is red | green << 8 | blue << 16, as the look table indexes it.
// Nothing here knows the module, and nothing here uses threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "look_workers.h"
#include "minihost.h"

namespace look {

class ColourRanks {
public:
    ColourRanks() = default;
    ~ColourRanks();
    ColourRanks(const ColourRanks&) = delete;
    ColourRanks& operator=(const ColourRanks&) = delete;

    // Takes the bits and counts on first use; false where that memory
    // could not be had (nothing else here may then be called).
    bool Ready();

    // Forgets the colours met before, then meets those of `pixels` pixels
    // of `layout` at `in`: returns how many distinct colours they hold, or
    // limit + 1 as soon as they are found to hold more than `limit` (the
    // ranks are then not made, and only Meet may follow).
    size_t Meet(const uint8_t* in, size_t pixels, size_t limit, Layout layout = Layout::kArgb);

    // The colours met, each once.
    size_t count() const { return count_; }

    // The width and height of a frame of n colours, about square, so that
    // the host's threads share it: this one's and ColoursFrame's
    // (look_table.h).
    static void FrameSize(size_t n, int32_t& width, int32_t& height);

    // Writes the colours met into `frame` (of FrameSize(count()), rows
    // packed), in increasing order, as ARGB pixels of alpha 255; the rest of
    // its last row the first colour again.
    void FillFrame(minihost::Image& frame) const;

    // Looks up `pixels` pixels of `layout` from `in` into `out` (which may
    // be `in`): each pixel's colour from `rendered`, the module's render of
    // the colours' frame in ARGB (its pixel j the render of the colour of
    // rank j), each pixel's alpha its own. Every colour of `in` must have
    // been met.
    void Apply(const uint8_t* rendered, const uint8_t* in, uint8_t* out, size_t pixels,
               Layout layout = Layout::kArgb) const;

    // The rank of a colour met (for the tests).
    uint32_t Rank(uint32_t colour) const;

    static constexpr size_t kWords = (size_t(1) << 24) / 64;

private:
    template <Layout layout>
    size_t MeetAs(const uint8_t* in, size_t pixels, size_t limit);
    template <Layout layout>
    void ApplyAs(const uint8_t* rendered, const uint8_t* in, uint8_t* out, size_t pixels) const;

    uint64_t* bits_ = nullptr;    // kWords words, bit c set once colour c is met
    uint32_t* counts_ = nullptr;  // kWords counts, the bits set before each word
    size_t count_ = 0;
};

}  // namespace look
