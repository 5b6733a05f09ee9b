// How the frames of a run at one amount are rendered (a stream, a
// sequence, a host's clip): through the module, or through the module's
// own look tabulated once for the run (look_table.h) and proven against
// the module while the run goes.
//
// - The table is taken only when the caller allows it (a module that
//   registers as this effect, no --direct), and only once the frames
//   rendered so far hold enough pixels for it to pay: for 4K or 1080p
//   frames, at the second frame.
// - The table is filled as colours come: the pixels of a frame whose
//   colours the table has learned are looked up, the colours of the others
//   rendered by the module in a frame of their own (once for the run) and
//   those pixels looked up after.
// - The first frame is rendered by the module directly and kept; when the
//   table is started its colours are rendered again in a frame of their
//   own, the first frame is looked up, and the two must agree byte for
//   byte. Every
//   kCheckEvery frames one row of a frame is rendered by the module again
//   and compared with its lookup.
// - Any difference ends the table for the run with a notice: that frame
//   and every later one are rendered by the module. A table shared by
//   several runs (the instances of a frei0r filter at one amount) is given
//   up by all of them at their next frame. A table there is no
//   memory for does the same, and so does a fault of the module's render of
//   the first frame's colours or a checked row's. A fault of its render of
//   a later frame's new colours ends the run with the module's error, as
//   that fault in rendering the frame itself would.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "look_table.h"
#include "minihost.h"

namespace look {

// What the look needs of the face that renders through the module.
struct LookModule {
    // Renders an image in place through the module at the run's amount;
    // throws (a std::exception) what the module's failure is.
    std::function<void(minihost::Image&)> render;
    // The host's worker pool, null for one thread. Asked for once, on a
    // thread of the look's own, while the host renders nothing.
    std::function<minihost::WorkerPool*()> pool;
    // Tells the user why the table is given up.
    std::function<void(const std::string&)> notice;
    // Where set, the table this run shares with other runs at the same
    // amount (null when none can be had: the run then goes through the
    // module); unset, the run makes its own.
    std::function<std::shared_ptr<LookTable>(LookWorkers&)> table;
};

class FrameLook {
public:
    // `direct`: why every frame goes through the module (--direct, a single
    // image, another effect's module); empty when the table may be taken.
    // `frame_pixels`: the size of every frame when it is known before the
    // first (a raw stream), else 0; when the first frame will be enough for
    // the table, the table's memory is made ready while that frame is read.
    FrameLook(LookModule module, std::string direct, int64_t frame_pixels = 0);
    ~FrameLook();

    // Renders one frame in place; `number` names it in messages.
    void Render(minihost::Image& image, int32_t number);

    // A frame the module rendered at the run's amount just before the run
    // began (a host's frame at an amount that then held), as it came and
    // as rendered, in the effect's layout: kept as the run's first frame,
    // which the table is proven on, so that the table may be taken at the
    // run's own first frame. Dropped by a run that has begun or may not
    // take the table.
    void Rendered(minihost::Image&& in, minihost::Image&& out);

    // Looks up a host's frame of packed RGBA pixels from `in` into `out`
    // (which may be `in`, but then a fault of the module's render of its
    // new colours leaves it part looked up) when the table is in use, as
    // Render would, saving the frame's conversions to the effect's layout
    // and back: true when it did. False, with nothing written, when the
    // frame must go to Render instead (the frames so far too few for the
    // table, the table given up, or the frame's checked row disagreeing).
    bool LookUpRgba(const uint8_t* in, uint8_t* out, int32_t width, int32_t height, int32_t number);

    // One line for --stats: which way the frames went, and why.
    std::string Describe() const;

    static constexpr int64_t kCheckEvery = 8;

private:
    void Build(int32_t number);
    bool BuildsNow(int64_t pixels) const;
    void MakeReady(int64_t frame_pixels);
    bool Ready();
    void Learn(const minihost::Image& image);
    void RenderColours(const std::vector<uint32_t>& colours);
    bool Learned(const minihost::Image& image);
    void Direct(minihost::Image& image);
    void Abandon(const std::string& why);
    void Disagree(const std::string& why);
    void LookUp(const Frame& frame);
    void RenderBeforeTable(minihost::Image& image);
    int32_t CheckedRow(int32_t height, int32_t number) const;
    bool RowAgrees(minihost::Image row, int32_t y, int32_t number);

    const LookModule module_;
    std::string direct_;  // set: the table is not (or no longer) used, and why

    minihost::Image first_in_, first_out_;  // the first frame, kept until the table is proven
    int64_t direct_pixels_ = 0, direct_frames_ = 0;
    std::shared_ptr<LookTable> table_;
    std::unique_ptr<LookWorkers> workers_;
    // The workers and an empty table, made on a thread of their own from the
    // start of a run whose first frame is known to be enough for the table.
    std::future<void> ready_;
    std::unique_ptr<LookTable> made_;
    minihost::Image spare_in_, spare_out_;  // memory for the first frame's copies
    int32_t built_at_ = 0;
    double build_seconds_ = 0, lookup_seconds_ = 0, learn_seconds_ = 0;
    // Of lookup_seconds_: the pass over the frames, and the checked rows.
    double pass_seconds_ = 0, check_seconds_ = 0;
    int64_t learnings_ = 0;  // frames of new colours rendered
    int64_t looked_up_ = 0, rows_checked_ = 0;
};

}  // namespace look
