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
#include <memory>
#include <utility>
#include <vector>

#include "look_workers.h"
#include "minihost.h"

namespace look {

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

    // Looks up one pixel of `layout` from `in` into `out` (which may be
    // `in`) if its colour is learned; false, `out` left alone, if not.
    bool ApplyOne(const uint8_t* in, uint8_t* out, Layout layout) const;

    // Appends the colours of `pixels` ARGB pixels whose entries are not
    // learned (a colour in a row of them once).
    void Unlearned(const uint8_t* in, size_t pixels, std::vector<uint32_t>& colours) const;

    // Looks up `pixels` ARGB pixels of `in` into `out` (which may be `in`):
    // each colour from the table, each alpha copied. Every colour must have
    // been learned.
    void Apply(const uint8_t* in, uint8_t* out, size_t pixels) const;

    // Whether `pixels` ARGB pixels of `in`, looked up, are those of
    // `expected` byte for byte. Every colour must have been learned.
    bool Agrees(const uint8_t* in, const uint8_t* expected, size_t pixels) const;

    // Looks up `n` pixels of `layout` from `in` into `out` (which may be
    // `in`) where their colours are learned, each alpha copied, and leaves
    // the others out: their places go to `missed`, and those of their
    // colours not met before to `colours` (as Unmet lists them).
    void ApplyLearned(const uint8_t* in, uint8_t* out, size_t n, Layout layout, std::vector<uint32_t>& missed,
                      std::vector<uint32_t>& colours);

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
