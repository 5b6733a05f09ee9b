#include "colours_route.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "pixel_layouts.h"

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
        // From empty, so that the vector asks for these bytes and no more.
        std::vector<uint8_t>().swap(image.bytes);
    }
    image.bytes.resize(bytes);
    image.width = width, image.height = height, image.rowbytes = width * 4;
    return true;
}

}  // namespace

int ColoursRoute::Render(minihost::Image& in, minihost::Image& out, const Module& module, Layout layout) {
    const size_t pixels = size_t(in.width) * size_t(in.height);
    if (ended_) return Direct(in, out, module, layout, Way::kEnded);
    if (pixels < kMinPixels) return Direct(in, out, module, layout, Way::kSmall);
    if (!ranks_.Ready()) return Direct(in, out, module, layout, Way::kNoMemory);
    const size_t limit = pixels / 2;
    if (ranks_.Meet(in.bytes.data(), pixels, limit, layout) > limit)
        return Direct(in, out, module, layout, Way::kManyColours);
    int32_t width, height;
    ColourRanks::FrameSize(ranks_.count(), width, height);
    if (!Sized(colours_in_, width, height) || !Sized(colours_out_, width, height) || !Sized(row_in_, in.width, 1) ||
        !Sized(row_out_, in.width, 1))
        return Direct(in, out, module, layout, Way::kNoMemory);
    ranks_.FillFrame(colours_in_);
    if (module(colours_in_, colours_out_) != 0) {
        ended_ = true;
        return Direct(in, out, module, layout, Way::kEnded);
    }
    ranks_.Apply(colours_out_.bytes.data(), in.bytes.data(), out.bytes.data(), pixels, layout);
    if (!RowAgrees(in, out, module, layout)) {
        ended_ = true;
        return Direct(in, out, module, layout, Way::kEnded);
    }
    last_ = Way::kColours;
    return 0;
}

int RenderInLayout(minihost::Image& in, minihost::Image& out, const FrameModule& module, Layout layout) {
    if (layout == Layout::kArgb) return module(in, out);
    const size_t pixels = size_t(in.width) * size_t(in.height);
    RgbaToArgb(in.bytes.data(), pixels);
    const int err = module(in, out);
    ArgbToRgba(err == 0 ? out.bytes.data() : in.bytes.data(), pixels);
    return err;
}

int ColoursRoute::Direct(minihost::Image& in, minihost::Image& out, const Module& module, Layout layout, Way why) {
    last_ = why;
    return RenderInLayout(in, out, module, layout);
}

// The frame's first row rendered by the module on its own against its
// lookup in `out`; a fault of that render counts as a difference.
bool ColoursRoute::RowAgrees(const minihost::Image& in, const minihost::Image& out, const Module& module,
                             Layout layout) {
    const size_t bytes = row_in_.bytes.size();
    std::memcpy(row_in_.bytes.data(), in.bytes.data(), bytes);
    if (layout == Layout::kRgba) RgbaToArgb(row_in_.bytes.data(), size_t(row_in_.width));
    if (module(row_in_, row_out_) != 0) return false;
    if (layout == Layout::kRgba) ArgbToRgba(row_out_.bytes.data(), size_t(row_out_.width));
    return std::memcmp(row_out_.bytes.data(), out.bytes.data(), bytes) == 0;
}

}  // namespace look
