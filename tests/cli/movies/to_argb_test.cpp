// The movie library's conversion to ARGB against swscale's own accurate
// conversion straight to ARGB: the same bytes for every kind of picture,
// matrix and range, at sizes even and odd, on samples that cover the
// whole range of each component.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "movies/movie_ffmpeg.h"

namespace ashgrade {
namespace movies {
namespace {

// A picture of random samples, each within the format's depth.
AvFrame Noise(AVPixelFormat format, int width, int height, uint32_t seed) {
    AvFrame frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    std::mt19937 random(seed);
    // Fills the frame one component at a time, whatever its memory layout: av_write_image_line
    // packs each row of plain 16-bit samples into the place, shift and byte order that the
    // descriptor gives for component c.
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        // Components 1 and 2 take the chroma size and a fourth, alpha, the full size. The shifts
        // round up, so 4:2:0 at 37x19 gets 19x10 chroma samples. RGB formats have shifts of 0,
        // which leaves their components 1 and 2 at full size.
        const bool chroma = c == 1 || c == 2;
        const int w = chroma ? AV_CEIL_RSHIFT(width, d->log2_chroma_w) : width;
        const int h = chroma ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
        std::vector<uint16_t> row(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            // The mask keeps the low bits that the depth allows: at 10 bits it is 1023, so values
            // run from 0 to 1023, beyond the limited range as well.
            for (uint16_t& v : row) v = static_cast<uint16_t>(random() & ((1u << comp.depth) - 1));
            av_write_image_line(row.data(), frame->data, frame->linesize, d, 0, y, c, w);
        }
    }
    return frame;
}

TEST(MovieConversions, ToArgbEqualsSwscalesOwnArgb) {
    av_log_set_level(AV_LOG_ERROR);  // not swscale's notes on the JPEG formats
    const AVPixelFormat formats[] = {
        AV_PIX_FMT_YUV420P,    AV_PIX_FMT_YUV422P,   AV_PIX_FMT_YUV444P,   AV_PIX_FMT_YUVJ420P,  AV_PIX_FMT_NV12,
        AV_PIX_FMT_YUV420P10,  AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV444P10, AV_PIX_FMT_YUV422P12, AV_PIX_FMT_P010,
        AV_PIX_FMT_YUVA444P10, AV_PIX_FMT_YUVA420P,  AV_PIX_FMT_UYVY422,   AV_PIX_FMT_YUV444P16, AV_PIX_FMT_GBRP10,
        AV_PIX_FMT_BGR0,       AV_PIX_FMT_RGB48,     AV_PIX_FMT_GRAY8,     AV_PIX_FMT_XYZ12,     AV_PIX_FMT_YUYV422,
        AV_PIX_FMT_Y210,       AV_PIX_FMT_AYUV64,    AV_PIX_FMT_YUV440P,   AV_PIX_FMT_YUV410P,   AV_PIX_FMT_GBRAP,
        AV_PIX_FMT_YUV420P9BE,
    };
    const Colour colours[] = {{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false},
                              {AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, false},
                              {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, false}};
    const int sizes[][2] = {{1920, 1080}, {37, 19}};
    // A fixed start makes a failure repeatable, and the step at each case gives each its own
    // noise.
    uint32_t seed = 1;
    for (AVPixelFormat format : formats) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
        // True for whatever lacks the RGB flag, so GRAY8 too runs through all three colours.
        const bool yuv = (d->flags & AV_PIX_FMT_FLAG_RGB) == 0;
        const bool alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
        for (const Colour& given : colours) {
            // The test is on the address, so the loop must take `given` by reference; a copy would
            // never match the first entry, and RGB would be skipped altogether.
            if (!yuv && &given != &colours[0]) continue;  // RGB has no matrix to vary
            const Colour colour = yuv ? given : Colour{AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, false};
            for (const auto& size : sizes) {
                const int w = size[0], h = size[1];
                // Packed 4:2:2 stores two pixels with one shared chroma pair, so a row of 37 would
                // end in half a group. Planar formats still run at that width, and so does packed
                // 4:4:4, where the divisor is 1.
                if (w % (1 << d->log2_chroma_w) != 0 && (d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) continue;
                SCOPED_TRACE(std::string(d->name) + " " + ColourName(colour) + " " + std::to_string(w) + "x" +
                             std::to_string(h));
                const AvFrame frame = Noise(format, w, h, seed++);
                const int rowbytes = 4 * w + 12;  // rows with padding
                // Both buffers start from the same 7s, so a pixel byte that a conversion fails to
                // write holds a known value.
                std::vector<uint8_t> expected(static_cast<size_t>(rowbytes) * h, 7), got = expected;
                const Scaler direct = Conversion("clip", w, h, format, AV_PIX_FMT_ARGB, colour, 1);
                uint8_t* planes[4] = {expected.data(), nullptr, nullptr, nullptr};
                int strides[4] = {rowbytes, 0, 0, 0};
                sws_scale(direct.get(), frame->data, frame->linesize, 0, h, planes, strides);
                ToArgb conversion("clip", w, h, format, colour);
                // The order matters: the pass with alpha as converted needs the reference
                // untouched, and the opaque pass then overwrites its alpha in place.
                for (const bool opaque : {false, true}) {
                    if (opaque)
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x) expected[static_cast<size_t>(y) * rowbytes + 4 * x] = 255;
                    // The second pass reuses both the converter and `got`, so it has to replace
                    // the alpha bytes that the first one wrote.
                    conversion.Convert(*frame, got.data(), rowbytes, opaque);
                    // Counting gives one failure per picture instead of one per byte, of which a
                    // 1920x1080 frame has 8294400.
                    int differ = 0;  // in the pixels: swscale may write a packed row's padding too
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < 4 * w; ++x) {
                            const size_t i = static_cast<size_t>(y) * rowbytes + x;
                            differ += got[i] != expected[i];
                        }
                    EXPECT_EQ(differ, 0) << (opaque ? "opaque" : "as converted");
                    if (!alpha) break;  // without alpha the two are the same
                }
            }
        }
    }
}

}  // namespace
}  // namespace movies
}  // namespace ashgrade
