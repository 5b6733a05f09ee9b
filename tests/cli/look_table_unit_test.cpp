// The table's lookup over images with padded rows, whatever their row
// length: each pixel is looked up where it stands, the padding left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frames/look_table.h"
#include "minihost.h"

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

            ashgrade::LookWorkers workers(threads);
            ashgrade::LookTable table(workers);
            std::vector<uint32_t> colours;
            const ashgrade::LookWorkers::Missed missed = workers.ApplyLearned(table, image, colours);
            ASSERT_FALSE(colours.empty());
            minihost::Image rendered = ashgrade::ColoursFrame(colours, workers);
            RenderInverted(rendered);
            workers.Learn(table, colours, rendered);
            workers.ApplyMissed(table, image, missed);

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
            // Every colour is learned now: a second pass leaves nothing out.
            image = before;
            colours.clear();
            EXPECT_TRUE(workers.ApplyLearned(table, image, colours).empty());
            EXPECT_TRUE(colours.empty());
        }
}

}  // namespace
