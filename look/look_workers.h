// Threads that share the work on a frame: a parallel-for over slices of
// pixels or bytes, kept for the run, on a pool of its own or one lent by
// the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "minihost.h"

namespace minihost {
class WorkerPool;
}

namespace look {

class LookTable;

// How a frame's four bytes hold a pixel: the effect's ARGB, or the RGBA of
// a host's frames (frei0r's). A pixel read as a little-endian word has its
// colour in 24 bits either way, the same 24 bits in the same order (red,
// green, blue from the low end), with alpha below them in ARGB and above
// them in RGBA; the table indexes that colour, so it looks up either
// layout straight away.
enum class Layout { kArgb, kRgba };

// A frame to look up from `in` into `out` (which may be `in`), both of
// `height` rows of `width` pixels, `rowbytes` apart.
struct Frame {
    const uint8_t* in;
    uint8_t* out;
    size_t width, height, rowbytes;
    Layout layout;
    // An image in place, in the effect's layout.
    static Frame Of(minihost::Image& image);
};

// Threads that share the work on a frame, kept for the run.
class LookWorkers {
public:
    explicit LookWorkers(int threads);  // 0: one per hardware thread
    // The threads of a pool that someone else owns (the host's; null: the
    // calling thread alone), used only while that owner is not using it.
    explicit LookWorkers(minihost::WorkerPool* shared);
    ~LookWorkers();
    int threads() const;

    // part(begin, end) over [0, n) in slices (of `slice` each, the last one
    // shorter) spread over the threads. A slice of pixels is small enough
    // that it is still in the cache when it is written back, large enough
    // that grabs are rare.
    static constexpr size_t kSlicePixels = 64 * 1024;
    void Split(size_t n, const std::function<void(size_t, size_t)>& part, size_t slice = kSlicePixels);

    // part(at, n) over the image's pixels in slices of n pixels from byte
    // `at` (rows of a padded image apart), spread over the threads.
    void Rows(const minihost::Image& image, const std::function<void(size_t, size_t)>& part);
    void Rows(size_t width, size_t height, size_t rowbytes, const std::function<void(size_t, size_t)>& part);

    // A copy of the image, made by all threads, in `spare` when that is a
    // buffer of the image's size (from NewFrame).
    minihost::Image Copy(const minihost::Image& image, minihost::Image&& spare = minihost::Image());

    // A packed buffer of `pixels` pixels (as one row), cleared, its pages
    // obtained by all threads.
    minihost::Image NewFrame(int64_t pixels);

    // The table's work over a whole image, spread over the threads: these
    // belong to the table and are defined beside it, in look_table.cpp.

    // The colours of the image the table has not met (see
    // LookTable::Unmet), in no particular order.
    std::vector<uint32_t> Unmet(LookTable& table, const minihost::Image& image);

    // Looks the frame up, leaving out each pixel whose colour is not
    // learned (in place: as it is); appends the colours not met before to
    // `colours`, and returns where the pixels left are (each slice's first
    // byte, as Rows gives them, and their places in the slice), for
    // ApplyMissed once those colours are learned.
    using Missed = std::vector<std::pair<size_t, std::vector<uint32_t>>>;
    Missed ApplyLearned(LookTable& table, const Frame& frame, std::vector<uint32_t>& colours);
    // Looks up the pixels left, and returns those whose colours are still
    // not learned: none, unless another run sharing the table met a colour
    // and has not learned it yet.
    Missed ApplyMissed(const LookTable& table, const Frame& frame, const Missed& missed);
    // The colours of the pixels left, each once.
    static std::vector<uint32_t> ColoursOf(const Frame& frame, const Missed& missed);

    // The colours of the image whose entries are not learned, each once
    // (met by another run sharing the table, and not learned by it yet).
    std::vector<uint32_t> Unlearned(const LookTable& table, const minihost::Image& image);

    // The table's entries for `colours` from `rendered`, the module's render
    // of ColoursFrame(colours), each colour listed once.
    void Learn(LookTable& table, const std::vector<uint32_t>& colours, const minihost::Image& rendered);

    // The whole image looked up in place.
    void Apply(const LookTable& table, minihost::Image& image);

    // Whether the image looked up is `expected` (of its size and rows)
    // byte for byte, found without writing either.
    bool Agrees(const LookTable& table, const minihost::Image& image, const minihost::Image& expected);

private:
    std::unique_ptr<minihost::WorkerPool> own_;
    minihost::WorkerPool* pool_ = nullptr;
};

}  // namespace look
