// The look as a table of 8-bit colours, filled as a run meets them: the
// colours of a frame that the table has not met are rendered by the module
// once, in a frame of their own, and every later pixel of those colours is
// looked up.
//
// This gives the module's own bytes because each of the effect's passes
// works on one pixel at a time, reads neither its position nor any other
// pixel, and copies alpha without letting it into the colour: the output
// colour of a pixel is a function of its input colour (and the amount)
// alone, wherever in a frame that colour stands. Whether a loaded module
// keeps to that is checked against its own render while a run goes
// (frame_look.h), not assumed.
//
// Only the colours met are rendered: a 4K photograph with grain has about
// a million of the 16,777,216, and 24 such frames under two million, so the
// table costs a fraction of rendering every colour up front; noise fills it
// over a few frames, never rendering a colour twice.
//
// Nothing here knows the module: the caller renders the colours' frame.
#pragma once

#include <atomic>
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

    // A copy of the image, made by all threads, in `spare` when that is a
    // buffer of the image's size (from NewFrame).
    minihost::Image Copy(const minihost::Image& image, minihost::Image&& spare = minihost::Image());

    // A packed buffer of `pixels` pixels (as one row), cleared, its pages
    // obtained by all threads.
    minihost::Image NewFrame(int64_t pixels);

    // The colours of the image the table has not met (see
    // LookTable::Unmet), in no particular order.
    std::vector<uint32_t> Unmet(LookTable& table, const minihost::Image& image);

    // Looks the image up in place, leaving each pixel whose colour is not
    // learned as it is; appends the colours not met before to `colours`,
    // and returns where the pixels left are (each slice's first byte, as
    // Rows gives them, and their places in the slice), for ApplyMissed once
    // those colours are learned.
    using Missed = std::vector<std::pair<size_t, std::vector<uint32_t>>>;
    Missed ApplyLearned(LookTable& table, minihost::Image& image, std::vector<uint32_t>& colours);
    // Looks up the pixels left, and returns those whose colours are still
    // not learned: none, unless another run sharing the table met a colour
    // and has not learned it yet.
    Missed ApplyMissed(const LookTable& table, minihost::Image& image, const Missed& missed);
    // The colours of the pixels left, each once.
    static std::vector<uint32_t> ColoursOf(const minihost::Image& image, const Missed& missed);

    // The colours of the image whose entries are not learned, each once
    // (met by another run sharing the table, and not learned by it yet).
    std::vector<uint32_t> Unlearned(const LookTable& table, const minihost::Image& image);

    // The table's entries for `colours` from `rendered`, the module's render
    // of ColoursFrame(colours), each colour listed once.
    void Learn(LookTable& table, const std::vector<uint32_t>& colours, const minihost::Image& rendered);

    // The whole image looked up in place.
    void Apply(const LookTable& table, minihost::Image& image);

private:
    std::unique_ptr<minihost::WorkerPool> own_;
    minihost::WorkerPool* pool_ = nullptr;
};

// A colour as the table indexes it: red | green << 8 | blue << 16.
//
// The frame of `colours` for the module to render: pixel j (row-major) of
// colour colours[j], alpha 255, about square so that the host's threads
// share it, the rest of its last row the first colour again.
minihost::Image ColoursFrame(const std::vector<uint32_t>& colours, LookWorkers& workers);

class LookTable {
public:
    // A table that has met no colour: 64 MiB of entries and 2 MiB of bits,
    // cleared by the workers at once.
    explicit LookTable(LookWorkers& workers);
    ~LookTable();
    LookTable(const LookTable&) = delete;
    LookTable& operator=(const LookTable&) = delete;

    // Appends to `colours` each colour of `pixels` ARGB pixels that the
    // table has not met before. A colour is met from then on: it must be
    // learned before a pixel of it is looked up, or the table given up.
    // Several threads may call this at once on different pixels; a colour
    // is listed once, by the one of them that met it first.
    void Unmet(const uint8_t* in, size_t pixels, std::vector<uint32_t>& colours);

    // The entries of colours[0, n), pixel j of `rendered` being the
    // module's render of colours[j]. Within one run each colour is listed
    // once (as Unmet lists them), so that its threads never write one
    // entry; runs sharing the table may both learn a colour, the same.
    void Learn(const uint32_t* colours, const uint8_t* rendered, size_t n);

    // Looks up one pixel in place if its colour is learned; false if not.
    bool ApplyOne(uint8_t* pixel) const;

    // Appends the colours of `pixels` ARGB pixels whose entries are not
    // learned (a colour in a row of them once).
    void Unlearned(const uint8_t* in, size_t pixels, std::vector<uint32_t>& colours) const;

    // Looks up `pixels` ARGB pixels of `in` into `out` (which may be `in`):
    // each colour from the table, each alpha copied. Every colour must have
    // been learned.
    void Apply(const uint8_t* in, uint8_t* out, size_t pixels) const;

    // Looks up in place the pixels whose colours are learned, and leaves the
    // others as they are: their places go to `missed`, and those of their
    // colours not met before to `colours` (as Unmet lists them).
    void ApplyLearned(uint8_t* pixels, size_t n, std::vector<uint32_t>& missed, std::vector<uint32_t>& colours);

    // The colours listed so far, each once.
    int64_t met() const { return met_.load(std::memory_order_relaxed); }

    // A table found to disagree with the module, for every run sharing it.
    void GiveUp() { given_up_.store(true, std::memory_order_relaxed); }
    bool given_up() const { return given_up_.load(std::memory_order_relaxed); }

private:
    // The rendered colour of each colour, as a pixel word whose alpha byte
    // is 1 once the colour is learned, 0 before: 64 MiB, on huge pages where
    // the system grants them.
    uint8_t* entries_ = nullptr;
    // One bit per colour, set once the colour is met: 2 MiB, so that
    // finding a frame's new colours stays in the caches.
    uint64_t* met_bits_ = nullptr;
    std::atomic<int64_t> met_{0};
    std::atomic<bool> given_up_{false};
};

}  // namespace look
