// The conversions between a movie's samples and the 8-bit ARGB the look
// works on, through swscale, with the stream's own matrix and range.
extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "movies/movie_ffmpeg.h"

namespace ashgrade {
namespace movies {

// Settles the matrix and range that Conversion uses. RGB formats return early as full-range RGB
// whatever the tags say; for the others missing or unusable tags are filled in.
Colour ColourOf(AVPixelFormat format, AVColorSpace matrix, AVColorRange range, int width, int height) {
    Colour c;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d != nullptr && (d->flags & AV_PIX_FMT_FLAG_RGB) != 0) {
        c.matrix = AVCOL_SPC_RGB;
        c.range = AVCOL_RANGE_JPEG;
        return c;
    }
    c.matrix = matrix;
    // An RGB matrix on a format that is not RGB cannot describe its samples, so it is treated as
    // untagged.
    if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RESERVED || matrix == AVCOL_SPC_RGB) {
        // As players read an untagged picture: high definition by its size.
        c.matrix = width >= 1280 || height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        // Marks the matrix as inferred from the size: 1920x1080 gives BT.709, 720x576 gives SMPTE
        // 170M.
        c.guessed_matrix = true;
    }
    // The YUVJ formats are full range by definition, so they override a limited or missing range
    // tag. Any other format without a full-range tag is taken as limited.
    const bool jpeg_format = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                             format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
                             format == AV_PIX_FMT_YUVJ411P;
    c.range = range == AVCOL_RANGE_JPEG || jpeg_format ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    return c;
}

namespace {

bool IsRgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

}  // namespace

Scaler Conversion(const std::string& path, int width, int height, AVPixelFormat from, AVPixelFormat to,
                  const Colour& colour, int threads) {
    // Rounded rather than truncated, and every chroma sample interpolated
    // rather than repeated, both ways.
    const int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
    // The context is allocated bare and set through options because sws_init_context reads them
    // once, so they must all precede it. Source and destination sizes are equal: only the format
    // changes, never the picture's size.
    Scaler s(sws_alloc_context());
    if (s) {
        SwsContext* c = s.get();
        av_opt_set_int(c, "srcw", width, 0);
        av_opt_set_int(c, "srch", height, 0);
        av_opt_set_int(c, "src_format", from, 0);
        av_opt_set_int(c, "dstw", width, 0);
        av_opt_set_int(c, "dsth", height, 0);
        av_opt_set_int(c, "dst_format", to, 0);
        av_opt_set_int(c, "sws_flags", flags, 0);
        av_opt_set_int(c, "threads", threads, 0);
        // Dropping the context here lets one check below report both a failed allocation and an
        // unsupported pair of formats.
        if (sws_init_context(c, nullptr, nullptr) < 0) s.reset();
    }
    if (!s)
        throw FileFailure(path, std::string("no conversion from ") + av_get_pix_fmt_name(from) + " to " +
                                    av_get_pix_fmt_name(to) + " at " + std::to_string(width) + "x" +
                                    std::to_string(height));
    if (colour.matrix != AVCOL_SPC_RGB) {
        const int* coefficients = sws_getCoefficients(colour.matrix);
        const int yuv_full = colour.range == AVCOL_RANGE_JPEG ? 1 : 0;
        // RGB sides are full range; the stream's range applies only to a YUV side. For limited
        // 8-bit video, luma 16 to 235 thus maps to RGB 0 to 255 and back.
        const int from_full = IsRgb(from) ? 1 : yuv_full;
        const int to_full = IsRgb(to) ? 1 : yuv_full;
        // The last three values are neutral: brightness 0, then contrast and saturation of 1.0 in
        // 16.16 fixed point (1 << 16).
        sws_setColorspaceDetails(s.get(), coefficients, from_full, coefficients, to_full, 0, 1 << 16, 1 << 16);
    }
    return s;
}

// Gives FFmpeg's own names, such as "bt709/tv" for limited-range BT.709, with "?" for a value it
// has no name for.
std::string ColourName(const Colour& colour) {
    const char* m = av_color_space_name(colour.matrix);
    const char* r = av_color_range_name(colour.range);
    return std::string(m != nullptr ? m : "?") + "/" + (r != nullptr ? r : "?");
}

}  // namespace movies
}  // namespace ashgrade
