// The frame loops of ChromaBlur2's conversions: the build's fast form (its
// vector form where it has one) against the plain form and both against the
// independent 64-bit formulation of reference.h, over every colour and over
// small padded shapes that leave every remainder of the vector width.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernels.h"
#include "reference.h"
#include "ycbcr_frame.h"

namespace {

using colour_test::SameBytes;
using FrameFn = void (*)(unsigned char*, int, int, int);

// Runs the fast form, the plain form and the reference on copies of `image`
// and compares the three.
void ExpectFormsAgree(const std::vector<std::uint8_t>& image, int width, int height, int pitch, FrameFn fast,
                      FrameFn plain, void (*reference)(std::vector<std::uint8_t>&, int, int, int)) {
    std::vector<std::uint8_t> a = image, b = image, want = image;
    fast(a.data(), width, height, pitch);
    plain(b.data(), width, height, pitch);
    reference(want, width, height, pitch);
    EXPECT_TRUE(SameBytes(a, want)) << "fast form";
    EXPECT_TRUE(SameBytes(b, want)) << "plain form";
}

// Every one of the 16,777,216 byte triples in bytes 1-3 of some pixel,
// alpha and row padding random, rows 4093 pixels wide (an odd remainder)
// and an odd pitch, so that most vector loads are unaligned.
TEST(YCbCrFrame, EveryTripleBothWays) {
    const int width = 4093, height = (1 << 24) / width + 1, pitch = 4 * width + 7;
    std::vector<std::uint8_t> image = colour_test::RandomBytes(static_cast<std::size_t>(pitch) * height, 2024);
    std::uint32_t triple = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, ++triple) {
            std::uint8_t* p = &image[static_cast<std::size_t>(y) * pitch + 4 * x];
            const std::uint32_t t = triple & 0xFFFFFFu;
            p[1] = static_cast<std::uint8_t>(t >> 16);
            p[2] = static_cast<std::uint8_t>(t >> 8);
            p[3] = static_cast<std::uint8_t>(t);
        }
    }
    ASSERT_GE(triple, 1u << 24);
    SCOPED_TRACE("every triple");
    // As RGB to YCbCr, and the same bytes read as Y, Cb, Cr back to RGB.
    ExpectFormsAgree(image, width, height, pitch, colour_detail::FastKernels().toYCbCrFrame,
                     colour_detail::ToYCbCrFramePlain, colour_test::PlainToYCbCr);
    ExpectFormsAgree(image, width, height, pitch, colour_detail::FastKernels().toRGBFrame,
                     colour_detail::ToRGBFramePlain, colour_test::PlainToRGB);
}

TEST(YCbCrFrame, PaddedShapes) {
    struct Shape {
        int width, height, padding;
    };
    const Shape kShapes[] = {{1, 3, 0}, {2, 2, 3}, {3, 5, 1}, {4, 4, 0},  {5, 3, 5},
                             {7, 2, 2}, {8, 3, 4}, {9, 4, 7}, {17, 5, 1}, {35, 39, 12}};
    unsigned seed = 900;
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " +" + std::to_string(s.padding));
        const int pitch = 4 * s.width + s.padding;
        const std::vector<std::uint8_t> image =
            colour_test::RandomBytes(static_cast<std::size_t>(pitch) * s.height, seed++);
        ExpectFormsAgree(image, s.width, s.height, pitch, colour_detail::FastKernels().toYCbCrFrame,
                         colour_detail::ToYCbCrFramePlain, colour_test::PlainToYCbCr);
        ExpectFormsAgree(image, s.width, s.height, pitch, colour_detail::FastKernels().toRGBFrame,
                         colour_detail::ToRGBFramePlain, colour_test::PlainToRGB);
    }
}

}  // namespace
