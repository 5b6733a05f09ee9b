// ChromaBlurCore and AverageBlurLabCore against the mean over each clipped
// window by brute force, the small worked examples, the kernels against each
// other, and the arguments that must leave the image alone.
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "colour.h"
#include "kernels.h"
#include "reference.h"
#include "smoothing_kernels.h"

namespace {

using colour_test::BruteForceBytes;
using colour_test::BruteForceFloats;
using colour_test::RandomBytes;
using colour_test::SameBytes;

struct Shape {
    int width;
    int height;
    int padding;  // units after each row: bytes for the 8-bit form, floats for the float form
    int radius;
};

// Odd sizes with padded rows; radii 0, 1, 2 and 7, and radii beyond the
// width, the height, or both.
const Shape kShapes[] = {
    {35, 39, 12, 0}, {35, 39, 12, 1}, {35, 39, 12, 2},    {35, 39, 12, 7}, {67, 23, 5, 5}, {5, 40, 3, 7}, {41, 5, 1, 7},
    {6, 5, 8, 7},    {6, 5, 2, 1000}, {6, 5, 0, INT_MAX}, {1, 1, 0, 3},    {1, 9, 2, 2},   {9, 1, 0, 2},  {2, 3, 7, 1},
};

std::string Describe(const Shape& s, int channel) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + " +" + std::to_string(s.padding) + " radius " +
           std::to_string(s.radius) + " channel " + std::to_string(channel);
}

TEST(ChromaBlurCore, MatchesBruteForceOnEveryChannel) {
    unsigned seed = 1;
    for (const Shape& s : kShapes) {
        const int pitch = 4 * s.width + s.padding;
        for (int channel = 0; channel < 4; ++channel) {
            SCOPED_TRACE(Describe(s, channel));
            std::vector<std::uint8_t> image = RandomBytes(static_cast<std::size_t>(pitch) * s.height, seed++);
            const std::vector<std::uint8_t> want = BruteForceBytes(image, s.width, s.height, pitch, s.radius, channel);
            ChromaBlurCore(image.data(), s.width, s.height, pitch, s.radius, channel);
            EXPECT_TRUE(SameBytes(image, want));
        }
    }
}

TEST(ChromaBlurCore, SmallExamples) {
    struct Case {
        const char* name;
        int width, height, radius;
        std::vector<int> values, want;
    };
    const Case kCases[] = {
        {"5x1 spike", 5, 1, 1, {0, 0, 255, 0, 0}, {0, 85, 85, 85, 0}},
        {"3x1", 3, 1, 1, {0, 100, 0}, {50, 33, 50}},
        {"3x3 centre", 3, 3, 1, {0, 0, 0, 0, 255, 0, 0, 0, 0}, {64, 43, 64, 43, 28, 43, 64, 43, 64}},
        {"2x2 whole image", 2, 2, 2, {10, 20, 30, 40}, {25, 25, 25, 25}},
        {"3x2 whole image", 3, 2, 2, {10, 20, 30, 40, 50, 60}, {35, 35, 35, 35, 35, 35}},
        {"5x2 radius beyond height", 5, 2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 100}, {0, 0, 10, 13, 17, 0, 0, 10, 13, 17}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int channel = 2;
        std::vector<std::uint8_t> image(4 * c.values.size(), 0x5A);
        for (std::size_t i = 0; i < c.values.size(); ++i)
            image[4 * i + channel] = static_cast<std::uint8_t>(c.values[i]);
        std::vector<std::uint8_t> want = image;
        for (std::size_t i = 0; i < c.want.size(); ++i) want[4 * i + channel] = static_cast<std::uint8_t>(c.want[i]);
        ChromaBlurCore(image.data(), c.width, c.height, 4 * c.width, c.radius, channel);
        EXPECT_TRUE(SameBytes(image, want));
    }
}

// A clipped window of more than 8,421,504 bytes of 255 overflows a 32-bit
// sum; the sums are then kept in 64 bits and the mean is still 255.
TEST(ChromaBlurCore, WindowSumBeyond32Bits) {
    const int width = 2901, height = 2903, pitch = 4 * width;  // 8,421,603 pixels
    std::vector<std::uint8_t> image = RandomBytes(static_cast<std::size_t>(pitch) * height, 77);
    for (std::size_t i = 1; i < image.size(); i += 4) image[i] = 255;
    std::vector<std::uint8_t> want = image;
    ChromaBlurCore(image.data(), width, height, pitch, 1 << 20, 1);
    EXPECT_TRUE(SameBytes(image, want));
    ASSERT_TRUE(colour_detail::NeedsWideSum(width, height, 1 << 20));
    EXPECT_FALSE(colour_detail::NeedsWideSum(width, height, 1449));  // a 2899 x 2899 window
}

// The kernels against each other on the same tables: the fast 32-bit kernel,
// the plain one, and the 64-bit one, which must agree wherever 32 bits do not
// overflow. Widths around the vector length cover every remainder.
TEST(ChromaBlurCore, KernelsAgree) {
    unsigned seed = 500;
    for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 250}) {
        for (int radius : {0, 1, 3, 6, 40}) {
            const int height = 19, pitch = 4 * width + 3;
            for (int channel = 0; channel < 4; ++channel) {
                SCOPED_TRACE("width " + std::to_string(width) + " radius " + std::to_string(radius) + " channel " +
                             std::to_string(channel));
                const std::vector<std::uint8_t> image = RandomBytes(static_cast<std::size_t>(pitch) * height, seed++);
                std::vector<int> cs(width), ce(width), rs(height), re(height);
                std::vector<float> kx(width), ky(height);
                colour_detail::FillWindowTable(width, radius, cs.data(), ce.data(), kx.data());
                colour_detail::FillWindowTable(height, radius, rs.data(), re.data(), ky.data());
                const colour_detail::BoxTables t{width,     height,    pitch,     radius,
                                                 ce.data(), re.data(), kx.data(), ky.data()};
                std::vector<std::uint8_t> plain = image, fast = image, wide = image;
                std::vector<std::int32_t> sums32(width);
                std::vector<std::int64_t> sums64(width);
                colour_detail::BoxBytesPlain(image.data() + channel, plain.data() + channel, sums32.data(), t);
                colour_detail::FastKernels().boxBytes(image.data() + channel, fast.data() + channel, sums32.data(), t);
                colour_detail::BoxBytesWide(image.data() + channel, wide.data() + channel, sums64.data(), t);
                EXPECT_TRUE(SameBytes(fast, plain));
                EXPECT_TRUE(SameBytes(wide, plain));
                EXPECT_TRUE(SameBytes(plain, BruteForceBytes(image, width, height, pitch, radius, channel)));
                // Each kernel asked to copy in, into a target of other bytes.
                colour_detail::BoxTables copying = t;
                copying.channel = channel;
                copying.copyIn = true;
                std::vector<std::uint8_t> filled[3] = {std::vector<std::uint8_t>(image.size(), 0xA5),
                                                       std::vector<std::uint8_t>(image.size(), 0xA5),
                                                       std::vector<std::uint8_t>(image.size(), 0xA5)};
                colour_detail::BoxBytesPlain(image.data() + channel, filled[0].data() + channel, sums32.data(),
                                             copying);
                colour_detail::FastKernels().boxBytes(image.data() + channel, filled[1].data() + channel, sums32.data(),
                                                      copying);
                colour_detail::BoxBytesWide(image.data() + channel, filled[2].data() + channel, sums64.data(), copying);
                for (const auto& f : filled) EXPECT_TRUE(SameBytes(f, plain));
            }
        }
    }
}

// A block large enough for the fast kernel to write it past the caches.
TEST(ChromaBlurCore, KernelsAgreeOnABlockWrittenPastTheCaches) {
    const int width = 2049, pitch = 4 * width + 3;
    const int height = static_cast<int>(colour_detail::kStreamedBlockBytes / pitch) + 1;
    const std::vector<std::uint8_t> image = RandomBytes(static_cast<std::size_t>(pitch) * height, 900);
    std::vector<int> cs(width), ce(width), rs(height), re(height);
    std::vector<float> kx(width), ky(height);
    std::vector<std::int32_t> sums(width);
    for (int radius : {1, 6}) {
        colour_detail::FillWindowTable(width, radius, cs.data(), ce.data(), kx.data());
        colour_detail::FillWindowTable(height, radius, rs.data(), re.data(), ky.data());
        const colour_detail::BoxTables t{width, height, pitch, radius, ce.data(), re.data(), kx.data(), ky.data()};
        for (int channel : {0, 3}) {
            SCOPED_TRACE("radius " + std::to_string(radius) + " channel " + std::to_string(channel));
            std::vector<std::uint8_t> plain = image, fast = image;
            colour_detail::BoxBytesPlain(image.data() + channel, plain.data() + channel, sums.data(), t);
            colour_detail::FastKernels().boxBytes(image.data() + channel, fast.data() + channel, sums.data(), t);
            EXPECT_TRUE(SameBytes(fast, plain));
            // Asked to copy in, the kernel fills a target that holds none of
            // the source's bytes: every byte must come out as above.
            colour_detail::BoxTables copying = t;
            copying.channel = channel;
            copying.copyIn = true;
            std::vector<std::uint8_t> filled(image.size(), 0xA5);
            colour_detail::FastKernels().boxBytes(image.data() + channel, filled.data() + channel, sums.data(),
                                                  copying);
            EXPECT_TRUE(SameBytes(filled, plain));
        }
    }
}

TEST(ChromaBlurCore, WindowTables) {
    std::vector<int> s(5), e(5);
    std::vector<float> k(5);
    colour_detail::FillWindowTable(5, 1, s.data(), e.data(), k.data());
    EXPECT_EQ(s, (std::vector<int>{0, -1, -1, -1, -1}));
    EXPECT_EQ(e, (std::vector<int>{2, 2, 2, 2, 1}));
    EXPECT_EQ(k[0], 0.5f);
    EXPECT_EQ(k[2], 1.0f / 3.0f);
    colour_detail::FillWindowTable(5, INT_MAX, s.data(), e.data(), k.data());
    EXPECT_EQ(s, (std::vector<int>{0, -1, -2, -3, -4}));
    EXPECT_EQ(e, (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_EQ(k[3], 0.2f);
}

std::vector<float> RandomFloats(std::size_t n, unsigned seed, bool dyadic) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sixteenths(-2048, 2047);
    std::uniform_real_distribution<float> any(-128.0f, 128.0f);
    std::vector<float> v(n);
    for (auto& f : v) f = dyadic ? static_cast<float>(sixteenths(rng)) / 16.0f : any(rng);
    return v;
}

bool SameFloatBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// With values that are multiples of 1/16 below 128 in magnitude, every
// running sum of these windows (at most 2,000 pixels) is exact in single
// precision, whatever the order of additions, so the result must equal the
// brute-force mean bit for bit.
TEST(AverageBlurLabCore, MatchesBruteForceExactlyWhereSumsAreExact) {
    unsigned seed = 100;
    for (const Shape& s : kShapes) {
        const int pitch = 3 * s.width + s.padding;
        for (int channel = 0; channel < 3; ++channel) {
            SCOPED_TRACE(Describe(s, channel));
            std::vector<float> image = RandomFloats(static_cast<std::size_t>(pitch) * s.height, seed++, true);
            const std::vector<float> want = BruteForceFloats(image, s.width, s.height, pitch, s.radius, channel);
            AverageBlurLabCore(image.data(), s.width, s.height, pitch, s.radius, channel);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < image.size(); ++i) differing += !SameFloatBits(image[i], want[i]);
            EXPECT_EQ(differing, 0u);
        }
    }
}

// With arbitrary floats the running sums round. Each column sum and each S
// is the result of at most 2 x 40 additions and subtractions of values below
// 128 in magnitude, with partial sums below 128 x 40 x 40; the rounding
// errors, divided by the window size, stay below 1e-3 here. Everything
// outside the channel must still come back bit for bit.
TEST(AverageBlurLabCore, MatchesBruteForceWithinRoundingOnArbitraryValues) {
    unsigned seed = 300;
    for (const Shape& s : kShapes) {
        const int pitch = 3 * s.width + s.padding;
        for (int channel = 0; channel < 3; ++channel) {
            SCOPED_TRACE(Describe(s, channel));
            std::vector<float> image = RandomFloats(static_cast<std::size_t>(pitch) * s.height, seed++, false);
            const std::vector<float> want = BruteForceFloats(image, s.width, s.height, pitch, s.radius, channel);
            const std::vector<float> before = image;
            AverageBlurLabCore(image.data(), s.width, s.height, pitch, s.radius, channel);
            for (std::size_t i = 0; i < image.size(); ++i) {
                const bool inChannel =
                    static_cast<int>(i % pitch) < 3 * s.width && static_cast<int>(i % pitch) % 3 == channel;
                if (inChannel) {
                    ASSERT_NEAR(image[i], want[i], 1e-3) << "at " << i;
                } else {
                    ASSERT_TRUE(SameFloatBits(image[i], before[i])) << "at " << i;
                }
            }
            if (s.radius == 0) {
                for (std::size_t i = 0; i < image.size(); ++i) ASSERT_TRUE(SameFloatBits(image[i], before[i]));
            }
        }
    }
}

// The fast float kernel against the plain one on the same tables, bit for
// bit, on arbitrary floats whose running sums round (so that any change of
// order would show). Heights around the four rows the fast form takes at a
// time and widths around the radius cover every phase of a row.
TEST(AverageBlurLabCore, KernelsAgree) {
    unsigned seed = 700;
    for (int width : {1, 2, 3, 5, 8, 17, 250}) {
        for (int height : {1, 3, 4, 5, 7, 8, 9, 19}) {
            for (int radius : {0, 1, 3, 6, 40}) {
                const int pitch = 3 * width + 2;
                for (int channel = 0; channel < 3; ++channel) {
                    SCOPED_TRACE("width " + std::to_string(width) + " height " + std::to_string(height) + " radius " +
                                 std::to_string(radius) + " channel " + std::to_string(channel));
                    const std::vector<float> image =
                        RandomFloats(static_cast<std::size_t>(pitch) * height, seed++, false);
                    std::vector<int> cs(width), ce(width), rs(height), re(height);
                    std::vector<float> kx(width), ky(height), sums(width);
                    colour_detail::FillWindowTable(width, radius, cs.data(), ce.data(), kx.data());
                    colour_detail::FillWindowTable(height, radius, rs.data(), re.data(), ky.data());
                    const colour_detail::BoxTables t{width,     height,    pitch,     radius,
                                                     ce.data(), re.data(), kx.data(), ky.data()};
                    std::vector<float> plain = image, fast = image;
                    colour_detail::BoxFloatsPlain(image.data() + channel, plain.data() + channel, sums.data(), t);
                    colour_detail::FastKernels().boxFloats(image.data() + channel, fast.data() + channel, sums.data(),
                                                           t);
                    ASSERT_TRUE(SameBytes(fast, plain));
                    colour_detail::BoxTables copying = t;
                    copying.channel = channel;
                    copying.copyIn = true;
                    std::vector<float> filled(image.size(), -7.0f);
                    colour_detail::FastKernels().boxFloats(image.data() + channel, filled.data() + channel, sums.data(),
                                                           copying);
                    ASSERT_TRUE(SameBytes(filled, plain));
                }
            }
        }
    }
}

TEST(AverageBlurLabCore, SmallExample) {
    // Channel 1 holds 0, 100, 0; the others are markers.
    float image[9] = {1, 0, 2, 3, 100, 4, 5, 0, 6};
    AverageBlurLabCore(image, 3, 1, 9, 1, 1);
    const float want[9] = {1, 50, 2, 3, 100.0f * (1.0f / 3.0f), 4, 5, 50, 6};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(image[i], want[i]) << i;
    EXPECT_EQ(image[4], 33.333336f);
}

// Arguments outside what the functions are defined for: each leaves every
// byte of the image as it was, and ChromaBlur2 says it did nothing. The
// 8-bit form counts its pitch in bytes and has channels 0-3; the float form
// counts floats and has channels 0-2.
TEST(InvalidArguments, LeaveTheImageUntouched) {
    struct Case {
        const char* name;
        int width, height, radius;
        int bytePitch, byteChannel;
        int floatPitch, floatChannel;
        bool nullImage;
    };
    // The buffer holds 8 x 8 pixels of 16 bytes, room for either form.
    const Case kCases[] = {
        {"null image", 8, 8, 1, 32, 2, 24, 2, true},
        {"zero width", 0, 8, 1, 32, 2, 24, 2, false},
        {"zero height", 8, 0, 1, 32, 2, 24, 2, false},
        {"negative width", -3, 8, 1, 32, 2, 24, 2, false},
        {"negative height", 8, -3, 1, 32, 2, 24, 2, false},
        {"pitch below one row", 8, 8, 1, 31, 2, 23, 2, false},
        {"negative pitch", 8, 8, 1, -32, 2, -24, 2, false},
        {"channel below 0", 8, 8, 1, 32, -1, 24, -1, false},
        {"channel past the pixel", 8, 8, 1, 32, 4, 24, 3, false},
        {"negative radius", 8, 8, -1, 32, 2, 24, 2, false},
        {"pitch times height of 2^31", 8, 1 << 16, 1, 1 << 15, 2, 1 << 15, 2, false},
        {"pitch times height beyond 2^32", 8, 1 << 20, 1, 1 << 13, 2, 1 << 13, 2, false},
        {"row of INT_MAX pixels", INT_MAX, 1, 1, INT_MAX, 2, INT_MAX, 2, false},
    };
    const std::vector<std::uint8_t> original = RandomBytes(8 * 8 * 16, 9);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> image = original;
        unsigned char* bytes = c.nullImage ? nullptr : image.data();
        float* floats = c.nullImage ? nullptr : reinterpret_cast<float*>(image.data());
        ChromaBlurCore(bytes, c.width, c.height, c.bytePitch, c.radius, c.byteChannel);
        EXPECT_TRUE(SameBytes(image, original)) << "ChromaBlurCore";
        AverageBlurLabCore(floats, c.width, c.height, c.floatPitch, c.radius, c.floatChannel);
        EXPECT_TRUE(SameBytes(image, original)) << "AverageBlurLabCore";
        EXPECT_FALSE(ChromaBlur2(bytes, c.width, c.height, c.bytePitch, c.radius, c.byteChannel));
        EXPECT_TRUE(SameBytes(image, original)) << "ChromaBlur2";
    }
    std::vector<std::uint8_t> image = original;
    EXPECT_FALSE(ChromaBlur2(image.data(), 8, 8, 32, 0, 2)) << "radius 0";
    EXPECT_TRUE(SameBytes(image, original));
}

}  // namespace
