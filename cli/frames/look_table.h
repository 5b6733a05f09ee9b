// The look as a table of every 8-bit colour: the module renders the
// all-colours frame once, and every later pixel is looked up by its colour.
//
// This gives the module's own bytes because each of the effect's passes
// works on one pixel at a time, reads neither its position nor any other
// pixel, and copies alpha without letting it into the colour: the output
// colour of a pixel is a function of its input colour (and the amount)
// alone, which the rendered all-colours frame lists in full. Whether a
// loaded module keeps to that is checked against its own render while a
// run goes (frame_look.h), not assumed.
//
// Nothing here knows the module: the caller renders the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "minihost.h"

namespace minihost {
class WorkerPool;
}

namespace ashgrade {

// The all-colours frame: 4096 x 4096 pixels, the pixel at row-major index i
// of colour i (red i & 255, green (i >> 8) & 255, blue i >> 16), alpha 255.
constexpr int32_t kAllColoursSide = 4096;

class LookTable;

// Threads that share the work on a frame, kept for the run.
class LookWorkers {
public:
    explicit LookWorkers(int threads);  // 0: one per hardware thread
    ~LookWorkers();
    int threads() const;

    // part(begin, end) over [0, n) in slices spread over the threads.
    void Split(size_t n, const std::function<void(size_t, size_t)>& part);

    // The whole image looked up in place.
    void Apply(const LookTable& table, minihost::Image& image);

private:
    std::unique_ptr<minihost::WorkerPool> pool_;
};

minihost::Image AllColoursFrame(LookWorkers& workers);

class LookTable {
public:
    // From the all-colours frame as the module rendered it (taken over).
    LookTable(minihost::Image&& rendered, LookWorkers& workers);

    // Looks up `pixels` ARGB pixels of `in` into `out` (which may be `in`):
    // each colour from the table, each alpha copied.
    void Apply(const uint8_t* in, uint8_t* out, size_t pixels) const;

    ~LookTable();
    LookTable(const LookTable&) = delete;
    LookTable& operator=(const LookTable&) = delete;

private:
    // The rendered colour of each colour, as a pixel word with alpha 0: 64
    // MiB, on huge pages where the system grants them (a lookup of colours
    // that jump about misses the TLB on every pixel otherwise).
    uint8_t* entries_ = nullptr;
};

}  // namespace ashgrade
