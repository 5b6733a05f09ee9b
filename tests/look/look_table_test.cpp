// The look table on its own: its lookup over images with padded rows,
// whatever their row length (each pixel looked up where it stands, the
// padding left alone) and its comparison with an image, and colours met on
// many threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "look_table.h"
#include "minihost.h"
#include "pixel_layouts.h"

namespace {

// The colour a fake module's render gives each colour: every channel
// inverted, so that a pixel looked up in the wrong place shows.
void RenderInverted(minihost::Image& frame) {
    for (int32_t y = 0; y < frame.height; ++y)
        for (int32_t x = 0; x < frame.width; ++x) {
            PF_Pixel& p = frame.at(x, y);
            p.red = static_cast<uint8_t>(255 - p.red);
            p.green = static_cast<uint8_t>(255 - p.green);
            p.blue = static_cast<uint8_t>(255 - p.blue);
        }
}

TEST(LookTableRows, PaddedRowsOfAnyLengthAreLookedUpWhereTheyStand) {
    for (const int threads : {1, 4})
        for (const int32_t pad : {0, 3, 8, 13}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", padding " + std::to_string(pad));
            constexpr int32_t kW = 301, kH = 67;
            minihost::Image image(kW, kH, kW * 4 + pad);
            for (size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<uint8_t>(i * 7 + i / 5);
            const minihost::Image before = image;

            look::LookWorkers workers(threads);
            look::LookTable table(workers);
            std::vector<uint32_t> colours;
            const look::LookWorkers::Missed missed = workers.ApplyLearned(table, look::Frame::Of(image), colours);
            ASSERT_FALSE(colours.empty());
            minihost::Image rendered = look::ColoursFrame(colours, workers);
            RenderInverted(rendered);
            workers.Learn(table, colours, rendered);
            workers.ApplyMissed(table, look::Frame::Of(image), missed);

            for (int32_t y = 0; y < kH; ++y) {
                for (int32_t x = 0; x < kW; ++x) {
                    const PF_Pixel& b = before.at(x, y);
                    const PF_Pixel& a = image.at(x, y);
                    ASSERT_EQ(a.alpha, b.alpha) << x << ", " << y;
                    ASSERT_EQ(a.red, 255 - b.red) << x << ", " << y;
                    ASSERT_EQ(a.green, 255 - b.green) << x << ", " << y;
                    ASSERT_EQ(a.blue, 255 - b.blue) << x << ", " << y;
                }
                const size_t end = size_t(y) * image.rowbytes + size_t(kW) * 4;
                ASSERT_EQ(std::memcmp(image.bytes.data() + end, before.bytes.data() + end, size_t(pad)), 0)
                    << "row " << y;
            }
            // The image before, looked up, agrees with the image after: on
            // every pixel, any padding aside.
            EXPECT_TRUE(workers.Agrees(table, before, image));
            for (const size_t at : {size_t(0), size_t(kH / 2) * image.rowbytes + 4 * 150 + 2,
                                    size_t(kH - 1) * image.rowbytes + 4 * (kW - 1) + 3}) {
                minihost::Image changed = image;
                changed.bytes[at] ^= 1;
                EXPECT_FALSE(workers.Agrees(table, before, changed)) << "byte " << at;
            }
            if (pad > 0) {
                minihost::Image padding = image;
                padding.bytes[size_t(kW) * 4] ^= 1;
                EXPECT_TRUE(workers.Agrees(table, before, padding));
            }
            EXPECT_FALSE(workers.Agrees(table, before, minihost::Image(kW, kH - 1, kW * 4 + pad)));
            // Every colour is learned now: a second pass leaves nothing out.
            image = before;
            colours.clear();
            EXPECT_TRUE(workers.ApplyLearned(table, look::Frame::Of(image), colours).empty());
            EXPECT_TRUE(colours.empty());
        }
}

// Colours that arrive on many threads at once: each two neighbouring
// slices of the frame (which two threads take up together) hold the same
// colours, more of them in all than a slice, so that the list is learned
// on many threads too. Each colour is listed once, by one thread, and the
// count of colours met is the count of colours; the lookup is then the
// render everywhere.
TEST(LookTableRows, ColoursMetOnManyThreadsAtOnceAreListedOnce) {
    const int all = static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
    for (const int threads : {2, 4, all}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        constexpr size_t kSlice = look::LookWorkers::kSlicePixels;
        const size_t kColours = size_t(threads) * kSlice;
        const int32_t width = 1024, height = static_cast<int32_t>(2 * threads * kSlice / width);
        minihost::Image image(width, height);
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
            // Within a slice every colour of its pair's set once, neighbours
            // apart (a run of one colour is met once), each colour's bit in
            // a word with 63 others of the set.
            const size_t set = i / kSlice / 2, j = (i % kSlice) * 40503 % kSlice;
            const uint32_t c = static_cast<uint32_t>(set * kSlice + j);
            const uint32_t w = c << 8 | static_cast<uint32_t>(i & 0xFF);
            std::memcpy(image.bytes.data() + 4 * i, &w, 4);
        }
        const minihost::Image before = image;

        look::LookWorkers workers(threads);
        look::LookTable table(workers);
        std::vector<uint32_t> colours;
        const look::LookWorkers::Missed missed = workers.ApplyLearned(table, look::Frame::Of(image), colours);
        std::vector<uint32_t> sorted = colours;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted.end() - std::unique(sorted.begin(), sorted.end()), 0) << "colours listed twice";
        EXPECT_EQ(colours.size(), kColours);
        EXPECT_EQ(table.met(), int64_t(kColours));

        minihost::Image rendered = look::ColoursFrame(colours, workers);
        RenderInverted(rendered);
        workers.Learn(table, colours, rendered);
        workers.ApplyMissed(table, look::Frame::Of(image), missed);
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
            const uint8_t* a = image.bytes.data() + 4 * i;
            const uint8_t* b = before.bytes.data() + 4 * i;
            ASSERT_TRUE(a[0] == b[0] && a[1] == 255 - b[1] && a[2] == 255 - b[2] && a[3] == 255 - b[3])
                << "pixel " << i;
        }
        // A second frame of the same colours meets none.
        image = before;
        EXPECT_TRUE(workers.Unmet(table, image).empty());
        EXPECT_EQ(table.met(), int64_t(kColours));
    }
}

// The look's frames in either layout, through one table: a host's RGBA
// frame looked up straight from its input into its output (or in place)
// gives the bytes of the same frame turned into ARGB, looked up and turned
// back, for every alpha beside every colour, whichever layout met a colour
// first. The fake module inverts each channel, so the plain result of an
// RGBA word is its colour bytes inverted and its alpha byte as it was.
TEST(LookTableRows, RgbaFramesAreLookedUpAsTheirArgbForm) {
    constexpr int32_t kW = 509, kH = 131;  // 66,679 pixels: more than a slice
    std::vector<uint32_t> rgba(size_t(kW) * kH);
    uint32_t x = 12345;
    for (size_t i = 0; i < rgba.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        // Every alpha value in turn, beside colours of every kind.
        rgba[i] = (x >> 8) | uint32_t(i & 0xFF) << 24;
    }
    auto plain = [](uint32_t w) { return (~w & 0xFFFFFFu) | (w & 0xFF000000u); };
    for (const int threads : {1, 4})
        for (const bool argb_first : {false, true})
            for (const bool in_place : {false, true}) {
                SCOPED_TRACE("threads " + std::to_string(threads) + (argb_first ? ", met in ARGB first" : "") +
                             (in_place ? ", in place" : ", apart"));
                look::LookWorkers workers(threads);
                look::LookTable table(workers);
                auto learn = [&](const std::vector<uint32_t>& colours) {
                    minihost::Image rendered = look::ColoursFrame(colours, workers);
                    RenderInverted(rendered);
                    workers.Learn(table, colours, rendered);
                };
                if (argb_first) {
                    // The first half of the frame met in the effect's own
                    // layout, as the proof meets the first frame.
                    minihost::Image image(kW, kH / 2);
                    std::memcpy(image.bytes.data(), rgba.data(), image.bytes.size());
                    look::RgbaToArgb(image.bytes.data(), size_t(kW) * (kH / 2));
                    learn(workers.Unmet(table, image));
                }
                std::vector<uint32_t> in = rgba, apart(rgba.size(), 0xdeadbeef);
                std::vector<uint32_t>& out = in_place ? in : apart;
                const look::Frame frame{reinterpret_cast<const uint8_t*>(in.data()),
                                        reinterpret_cast<uint8_t*>(out.data()),
                                        size_t(kW),
                                        size_t(kH),
                                        size_t(kW) * 4,
                                        look::Layout::kRgba};
                std::vector<uint32_t> colours;
                look::LookWorkers::Missed missed = workers.ApplyLearned(table, frame, colours);
                learn(colours);
                missed = workers.ApplyMissed(table, frame, missed);
                EXPECT_TRUE(missed.empty());
                for (size_t i = 0; i < rgba.size(); ++i)
                    ASSERT_EQ(out[i], plain(rgba[i])) << "pixel " << i << " of " << std::hex << rgba[i];
                if (in_place) continue;
                EXPECT_EQ(in, rgba) << "the input was written";
                // The colours of pixels left out, read from the input.
                const look::LookWorkers::Missed left{{4 * 7, {0, 2}}};
                std::vector<uint32_t> want{rgba[7] & 0xFFFFFFu, rgba[9] & 0xFFFFFFu};
                std::sort(want.begin(), want.end());
                EXPECT_EQ(look::LookWorkers::ColoursOf(frame, left), want);
            }
}

}  // namespace
