// A movie's pictures converted to the 8-bit ARGB the look works on.
// swscale's accurate writer of packed RGB handles every packed layout per
// pixel and takes about twice as long as the whole conversion to planar
// RGB, which gives the same values (the tests hold the two equal); so YUV
// pictures become planes here, interleaved after.
extern "C" {
#include <libavutil/pixdesc.h>
}

#include "movies/movie_ffmpeg.h"

namespace ashgrade {
namespace movies {
namespace {

// Pictures whose conversion goes through planar RGB: three or four
// components of YUV samples (planar or not, any depth), as held equal to
// the direct conversion.
bool ThroughPlanes(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d == nullptr || d->nb_components < 3) return false;
    const uint64_t other = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_HWACCEL |
                           AV_PIX_FMT_FLAG_FLOAT;
    return (d->flags & other) == 0;
}

// One row of planes (green, blue, red and alpha, swscale's order) into ARGB
// pixels; `a` null for opaque pixels.
void Interleave(const uint8_t* g, const uint8_t* b, const uint8_t* r, const uint8_t* a, uint8_t* argb, int width) {
    int x = InterleaveBlocks(g, b, r, a, argb, width);
    argb += 4 * static_cast<size_t>(x);
    for (; x < width; ++x, argb += 4) {
        argb[0] = a != nullptr ? a[x] : 255;
        argb[1] = r[x];
        argb[2] = g[x];
        argb[3] = b[x];
    }
}

}  // namespace

ToArgb::ToArgb(const std::string& path, int width, int height, AVPixelFormat from, const Colour& colour)
    : from_(from), width_(width), height_(height), planar_(ThroughPlanes(from)) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(from);
    alpha_ = d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    const AVPixelFormat to = !planar_ ? AV_PIX_FMT_ARGB : alpha_ ? AV_PIX_FMT_GBRAP : AV_PIX_FMT_GBRP;
    scaler_ = Conversion(path, width, height, from, to, colour, 1);
    if (planar_) planes_.resize(static_cast<size_t>(width) * height * (alpha_ ? 4 : 3));
}

void ToArgb::Convert(const AVFrame& frame, uint8_t* argb, int rowbytes, bool opaque) {
    if (!planar_) {
        uint8_t* planes[4] = {argb, nullptr, nullptr, nullptr};
        int strides[4] = {rowbytes, 0, 0, 0};
        sws_scale(scaler_.get(), frame.data, frame.linesize, 0, height_, planes, strides);
        if (opaque)
            for (int y = 0; y < height_; ++y)
                for (int x = 0; x < width_; ++x) argb[static_cast<size_t>(y) * rowbytes + 4 * x] = 255;
        return;
    }
    const size_t plane = static_cast<size_t>(width_) * height_;
    uint8_t* planes[4] = {planes_.data(), planes_.data() + plane, planes_.data() + 2 * plane,
                          alpha_ ? planes_.data() + 3 * plane : nullptr};
    int strides[4] = {width_, width_, width_, alpha_ ? width_ : 0};
    sws_scale(scaler_.get(), frame.data, frame.linesize, 0, height_, planes, strides);
    for (int y = 0; y < height_; ++y) {
        const size_t at = static_cast<size_t>(y) * width_;
        Interleave(planes[0] + at, planes[1] + at, planes[2] + at, alpha_ && !opaque ? planes[3] + at : nullptr,
                   argb + static_cast<size_t>(y) * rowbytes, width_);
    }
}

}  // namespace movies
}  // namespace ashgrade
