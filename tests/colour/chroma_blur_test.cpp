// ChromaBlur2: uniform colours through the round trip, and a random image
// against the plain conversions around the brute-force smoothing.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "colour.h"
#include "reference.h"

namespace {

TEST(ChromaBlur2, UniformColours) {
    struct Case {
        const char* name;
        std::uint8_t in[3];
        // What comes back after the conversion to YCbCr and back. Smoothing a uniform image
        // changes nothing, so a difference such as red's 254 comes from the conversions.
        std::uint8_t want[3];
    };
    const Case kCases[] = {
        {"grey", {128, 128, 128}, {128, 128, 128}},
        {"white", {255, 255, 255}, {255, 255, 255}},
        {"black", {0, 0, 0}, {0, 0, 0}},
        {"brown", {200, 100, 50}, {200, 100, 50}},
        {"red", {255, 0, 0}, {254, 0, 0}},
        {"blue", {0, 0, 255}, {0, 0, 254}},
        {"green", {0, 255, 0}, {0, 255, 1}},
    };
    // Each row has 28 pixel bytes and 6 bytes of padding, so the pitch is 34.
    const int width = 7, height = 5, pitch = 4 * width + 6;
    for (const Case& c : kCases) {
        for (int channel : {2, 3}) {
            SCOPED_TRACE(std::string(c.name) + " channel " + std::to_string(channel));
            // The copy is taken before the colours are written, so both buffers share the same
            // random alpha and padding, and comparing whole buffers also shows that those bytes
            // are left alone.
            std::vector<std::uint8_t> image = colour_test::RandomBytes(pitch * height, 5);  // alpha, padding
            std::vector<std::uint8_t> want = image;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    for (int k = 0; k < 3; ++k) {
                        // The 1 skips the alpha byte: for y = 1, x = 2, k = 0 the index is 34 + 8
                        // + 1 = 43.
                        image[y * pitch + 4 * x + 1 + k] = c.in[k];
                        want[y * pitch + 4 * x + 1 + k] = c.want[k];
                    }
                }
            }
            EXPECT_TRUE(ChromaBlur2(image.data(), width, height, pitch, 1, channel));
            EXPECT_EQ(image, want);
        }
    }
}

TEST(ChromaBlur2, MatchesPlainConversionsAroundBruteForceSmoothing) {
    const int width = 23, height = 17, pitch = 4 * width + 5;
    unsigned seed = 40;
    for (int channel = 0; channel < 4; ++channel) {
        // Radius 100 exceeds both the width of 23 and the height of 17, so the window runs past
        // every edge.
        for (int radius : {1, 2, 9, 100}) {
            SCOPED_TRACE("channel " + std::to_string(channel) + " radius " + std::to_string(radius));
            // Each of the 16 combinations gets its own image, from seeds 40 to 55, so adding a
            // case shifts the images of later ones.
            std::vector<std::uint8_t> image = colour_test::RandomBytes(pitch * height, seed++);
            std::vector<std::uint8_t> want = image;
            // The order matters: the smoothing has to see converted values, and the conversion
            // back has to see the smoothed ones.
            colour_test::PlainToYCbCr(want, width, height, pitch);
            want = colour_test::BruteForceBytes(want, width, height, pitch, radius, channel);
            colour_test::PlainToRGB(want, width, height, pitch);
            EXPECT_TRUE(ChromaBlur2(image.data(), width, height, pitch, radius, channel));
            EXPECT_EQ(image, want);
        }
    }
}

}  // namespace
