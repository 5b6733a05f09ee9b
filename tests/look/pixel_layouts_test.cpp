// The pixel layouts' word forms against the layouts written out byte by
// byte: every byte value in every place, each layout there and back.
#include "pixel_layouts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using Order = std::array<int, 4>;  // where alpha, red, green, blue stand

struct Layout {
    const char* name;
    Order order;
    void (*to_argb)(uint8_t*, size_t);
    void (*from_argb)(uint8_t*, size_t);
};

// Pixels whose four bytes together take every value in every place, and
// never repeat one another's (byte k of pixel i is i + 67k).
std::vector<uint8_t> Pixels(const Order& order) {
    std::vector<uint8_t> bytes(4 * 256);
    for (size_t i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k) bytes[4 * i + order[k]] = static_cast<uint8_t>(i + 67 * k);
    return bytes;
}

TEST(PixelLayouts, EveryByteLandsInItsPlaceAndBack) {
    const Layout layouts[] = {
        {"rgba", {3, 0, 1, 2}, look::RgbaToArgb, look::ArgbToRgba},
        {"bgra", {3, 2, 1, 0}, look::BgraToArgb, look::ArgbToBgra},
    };
    const std::vector<uint8_t> argb = Pixels({0, 1, 2, 3});
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const std::vector<uint8_t> given = Pixels(l.order);
        std::vector<uint8_t> bytes = given;
        l.to_argb(bytes.data(), 256);
        EXPECT_EQ(bytes, argb);
        l.from_argb(bytes.data(), 256);
        EXPECT_EQ(bytes, given);
        // A count of pixels is all that is touched.
        bytes = given;
        l.to_argb(bytes.data() + 4, 1);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
                  std::vector<uint8_t>(given.begin(), given.begin() + 4));
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8),
                  std::vector<uint8_t>(argb.begin() + 4, argb.begin() + 8));
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()),
                  std::vector<uint8_t>(given.begin() + 8, given.end()));
    }
}

}  // namespace
