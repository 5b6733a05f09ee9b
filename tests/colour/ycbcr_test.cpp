// RGBtoYCbCr and YCbCrtoRGB against a plain formulation: 64-bit products
// and a floor division by 65536 in place of the 32-bit arithmetic shift.
#include <algorithm>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "colour.h"
#include "reference.h"

namespace {

// Checks the integer colour conversions for exact equality with the reference formulation, first
// over all 16,777,216 byte colours, then over random larger components. The two adapters here
// narrow the reference's results into the converter's own structs so that the Same overloads can
// compare them field by field. Each forward result is fed into the inverse, so one sweep covers
// both directions. Named colours pin literal values that do not depend on the reference, and the
// three-way maximum and minimum are checked against the standard library.
YCbCr PlainForward(std::int64_t r, std::int64_t g, std::int64_t b) {
    const colour_test::PlainYCbCr c = colour_test::PlainForward(r, g, b);
    // Cr comes before Cb in this struct, so pure red is {76, 256, 85}. The casts are needed
    // because braces reject an implicit narrowing from 64 bits to int.
    return YCbCr{static_cast<int>(c.y), static_cast<int>(c.cr), static_cast<int>(c.cb)};
}

RGB PlainInverse(std::int64_t y, std::int64_t cr, std::int64_t cb) {
    const colour_test::PlainRGB c = colour_test::PlainInverse(y, cr, cb);
    return RGB{static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b)};
}

bool Same(const YCbCr& a, const YCbCr& b) { return a.y == b.y && a.cr == b.cr && a.cb == b.cb; }
bool Same(const RGB& a, const RGB& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(YCbCr, EveryColourBothWaysMatchesPlainFormulation) {
    std::int64_t forwardMismatches = 0, inverseMismatches = 0, chroma256 = 0;
    int minY = 1000, maxY = -1000, minC = 1000, maxC = -1000;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const YCbCr ycc = RGBtoYCbCr(RGB{r, g, b});
                const YCbCr want = PlainForward(r, g, b);
                if (!Same(ycc, want)) {
                    // The increment sits in the condition so that every mismatch is counted while
                    // only the first five are printed; a systematic error would otherwise print
                    // millions of lines.
                    if (forwardMismatches++ < 5) {
                        ADD_FAILURE() << "forward (" << r << ',' << g << ',' << b << "): " << ycc.y << ',' << ycc.cr
                                      << ',' << ycc.cb << " want " << want.y << ',' << want.cr << ',' << want.cb;
                    }
                }
                const RGB back = YCbCrtoRGB(ycc);
                // The reference inverse starts from the reference forward result, not from ycc, so
                // a colour that fails forward can fail here as a consequence.
                const RGB wantBack = PlainInverse(want.y, want.cr, want.cb);
                if (!Same(back, wantBack)) {
                    if (inverseMismatches++ < 5) {
                        ADD_FAILURE() << "inverse of (" << r << ',' << g << ',' << b << "): " << back.r << ',' << back.g
                                      << ',' << back.b << " want " << wantBack.r << ',' << wantBack.g << ','
                                      << wantBack.b;
                    }
                }
                minY = std::min(minY, ycc.y);
                maxY = std::max(maxY, ycc.y);
                minC = std::min({minC, ycc.cr, ycc.cb});
                maxC = std::max({maxC, ycc.cr, ycc.cb});
                // Each comparison adds 0 or 1, so one colour can add up to two.
                chroma256 += (ycc.cr == 256) + (ycc.cb == 256);
            }
        }
    }
    EXPECT_EQ(forwardMismatches, 0);
    EXPECT_EQ(inverseMismatches, 0);
    EXPECT_EQ(minY, 0);
    EXPECT_EQ(maxY, 255);
    EXPECT_EQ(minC, 1);
    // Chroma spans 1 to 256, so the top value does not fit in a byte: an unsigned char would turn
    // 256 into 0.
    EXPECT_EQ(maxC, 256);
    EXPECT_EQ(chroma256, 2) << "only pure red and pure blue reach 256";
}

TEST(YCbCr, NamedColoursAreNotClamped) {
    struct Case {
        const char* name;
        RGB rgb;
        YCbCr ycc;
        RGB back;
    };
    // The last column shows why results must stay plain ints: red comes back with green at -1 and
    // blue comes back as 256, and clamping either to 0..255 would fail here.
    const Case kCases[] = {
        {"white", {255, 255, 255}, {255, 128, 128}, {255, 255, 255}},
        {"grey", {128, 128, 128}, {128, 128, 128}, {128, 128, 128}},
        {"black", {0, 0, 0}, {0, 128, 128}, {0, 0, 0}},
        {"red", {255, 0, 0}, {76, 256, 85}, {255, -1, 0}},
        {"blue", {0, 0, 255}, {29, 107, 256}, {0, 0, 256}},
        {"green", {0, 255, 0}, {150, 21, 44}, {0, 255, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const YCbCr ycc = RGBtoYCbCr(c.rgb);
        EXPECT_EQ(ycc.y, c.ycc.y);
        EXPECT_EQ(ycc.cr, c.ycc.cr);
        EXPECT_EQ(ycc.cb, c.ycc.cb);
        const RGB back = YCbCrtoRGB(ycc);
        EXPECT_EQ(back.r, c.back.r);
        EXPECT_EQ(back.g, c.back.g);
        EXPECT_EQ(back.b, c.back.b);
    }
}

// Components up to +-11739 keep every 32-bit intermediate in range, so the
// results there are the plain ones too, in both directions.
TEST(YCbCr, LargeComponentsWithinTheIntermediateRange) {
    // A fixed seed makes a failing triple come up again on the next run.
    std::mt19937 rng(11739);
    std::uniform_int_distribution<int> any(-11739, 11739);
    for (int i = 0; i < 100000; ++i) {
        const int a = any(rng), b = any(rng), c = any(rng);
        ASSERT_TRUE(Same(RGBtoYCbCr(RGB{a, b, c}), PlainForward(a, b, c))) << a << ',' << b << ',' << c;
        ASSERT_TRUE(Same(YCbCrtoRGB(YCbCr{a, b, c}), PlainInverse(a, b, c))) << a << ',' << b << ',' << c;
    }
    // Random draws rarely land on the limits, so the corners where all three components share the
    // extreme value are tried explicitly.
    const int e = 11739;
    EXPECT_TRUE(Same(RGBtoYCbCr(RGB{e, e, e}), PlainForward(e, e, e)));
    EXPECT_TRUE(Same(RGBtoYCbCr(RGB{-e, -e, -e}), PlainForward(-e, -e, -e)));
    EXPECT_TRUE(Same(YCbCrtoRGB(YCbCr{e, e, e}), PlainInverse(e, e, e)));
    EXPECT_TRUE(Same(YCbCrtoRGB(YCbCr{-e, -e, -e}), PlainInverse(-e, -e, -e)));
}

TEST(MaxMinOfThree, LargestAndSmallest) {
    EXPECT_EQ(MaxOfThree(3, 200, 7), 200);
    EXPECT_EQ(MinOfThree(3, 200, 7), 3);
    // The strides 5, 3 and 7 give 165,464 triples instead of 16.7 million, and still include ties
    // such as 0, 0, 0 and 105, 105, 105.
    for (int a = 0; a < 256; a += 5) {
        for (int b = 0; b < 256; b += 3) {
            for (int c = 0; c < 256; c += 7) {
                const auto ua = static_cast<unsigned char>(a), ub = static_cast<unsigned char>(b),
                           uc = static_cast<unsigned char>(c);
                ASSERT_EQ(MaxOfThree(ua, ub, uc), std::max({a, b, c}));
                ASSERT_EQ(MinOfThree(ua, ub, uc), std::min({a, b, c}));
            }
        }
    }
}

}  // namespace
