// One frame rendered through its colours: where a frame holds far fewer
// colours than pixels (a photograph), the module renders each of its
// colours once, in a frame of those colours (colour_ranks.h), and every
// pixel is looked up; the same bytes as the module's render of the frame,
// because the look is a function of each pixel's colour alone
// (look_table.h). For a face that renders single frames on one thread with
// little memory: the web page's workers, a band of rows each time.
//
// Proven as the look table is: the first row of every frame is rendered by
// the module directly as well and compared with its lookup. A difference,
// or a fault of the module's render of the colours or of that row, ends the
// route for good: that frame and every later one go to the module
// directly. So do frames too small for the route to pay, frames whose
// colours are more than half their pixels (noise, the all-colours frame),
// and every frame when the route's memory cannot be had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "colour_ranks.h"
#include "minihost.h"

namespace look {

// The module's render of `in` into `out` (of the same size) at the
// caller's amount: the module's code, 0 on success. Throws nothing.
using FrameModule = std::function<int(minihost::Image& in, minihost::Image& out)>;

// The module's render of a frame of `layout`: the module is handed ARGB,
// so a frame of RGBA is turned to ARGB in place and its render back (or,
// when the module fails, the frame itself, which is then as it came).
int RenderInLayout(minihost::Image& in, minihost::Image& out, const FrameModule& module, Layout layout);

class ColoursRoute {
public:
    using Module = FrameModule;

    // How the last frame went.
    enum class Way { kColours, kDirect, kSmall, kManyColours, kNoMemory, kEnded };

    // Renders `in` (pixels of `layout`, rows packed) into `out` (its size,
    // rows packed, the same layout) by its colours or directly, as above;
    // the module's code. A frame that goes to the module directly goes as
    // RenderInLayout hands it.
    int Render(minihost::Image& in, minihost::Image& out, const Module& module, Layout layout = Layout::kArgb);

    Way last() const { return last_; }
    // True once a difference or a fault has ended the route.
    bool ended() const { return ended_; }

    // Frames of fewer pixels go to the module directly: meeting and ranking
    // every colour costs about what the module takes for this many.
    static constexpr size_t kMinPixels = size_t(1) << 16;

private:
    int Direct(minihost::Image& in, minihost::Image& out, const Module& module, Layout layout, Way why);
    bool RowAgrees(const minihost::Image& in, const minihost::Image& out, const Module& module, Layout layout);

    ColourRanks ranks_;
    minihost::Image colours_in_, colours_out_, row_in_, row_out_;
    Way last_ = Way::kDirect;
    bool ended_ = false;
};

}  // namespace look
