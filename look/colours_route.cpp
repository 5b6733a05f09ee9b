#include "colours_route.h"

#include <cstdlib>
#include <cstring>

namespace look {
namespace {

// Makes `image` width x height pixels, rows packed, keeping its memory
// where that is enough. False, the image left alone, where more memory is
// needed and cannot be had: tried by malloc first, since a face may be
// built where an allocation's failure cannot be caught.
bool Sized(minihost::Image& image, int32_t width, int32_t height) {
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (bytes > image.bytes.capacity()) {
        void* probe = std::malloc(bytes);
        if (probe == nullptr) return false;
        std::free(probe);
    }
    image.bytes.resize(bytes);
    image.width = width, image.height = height, image.rowbytes = width * 4;
    return true;
}

}  // namespace

int ColoursRoute::Render(minihost::Image& in, minihost::Image& out, const Module& module) {
    const size_t pixels = size_t(in.width) * size_t(in.height);
    if (ended_) return Direct(in, out, module, Way::kEnded);
    if (pixels < kMinPixels) return Direct(in, out, module, Way::kSmall);
    if (!ranks_.Ready()) return Direct(in, out, module, Way::kNoMemory);
    const size_t limit = pixels / 2;
    if (ranks_.Meet(in.bytes.data(), pixels, limit) > limit) return Direct(in, out, module, Way::kManyColours);
    int32_t width, height;
    ColourRanks::FrameSize(ranks_.count(), width, height);
    if (!Sized(colours_in_, width, height) || !Sized(colours_out_, width, height) || !Sized(row_in_, in.width, 1) ||
        !Sized(row_out_, in.width, 1))
        return Direct(in, out, module, Way::kNoMemory);
    ranks_.FillFrame(colours_in_);
    if (module(colours_in_, colours_out_) != 0) {
        ended_ = true;
        return Direct(in, out, module, Way::kEnded);
    }
    ranks_.Apply(colours_out_.bytes.data(), in.bytes.data(), out.bytes.data(), pixels);
    if (!RowAgrees(in, out, module)) {
        ended_ = true;
        return Direct(in, out, module, Way::kEnded);
    }
    last_ = Way::kColours;
    return 0;
}

int ColoursRoute::Direct(minihost::Image& in, minihost::Image& out, const Module& module, Way why) {
    last_ = why;
    return module(in, out);
}

// The frame's first row rendered by the module on its own against its
// lookup in `out`; a fault of that render counts as a difference.
bool ColoursRoute::RowAgrees(minihost::Image& in, const minihost::Image& out, const Module& module) {
    const size_t bytes = row_in_.bytes.size();
    std::memcpy(row_in_.bytes.data(), in.bytes.data(), bytes);
    return module(row_in_, row_out_) == 0 && std::memcmp(row_out_.bytes.data(), out.bytes.data(), bytes) == 0;
}

}  // namespace look
