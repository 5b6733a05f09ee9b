// The 16.16 fixed-point YCbCr formulas, inline so that the per-pixel loops of
// the chroma smoothing compile them in place. RGBtoYCbCr and YCbCrtoRGB are
// the public form of the same two functions.
#pragma once

#include <cstdint>

namespace colour_detail {

// 16.16 arithmetic: value x 65536 in a signed 32-bit integer, results taken
// back by an arithmetic shift right by 16, which rounds towards minus
// infinity, so every formula adds one half (32768) first. The products and
// sums are formed in unsigned 32-bit arithmetic, which wraps instead of
// overflowing; within the documented range (components up to +-11739) no
// intermediate leaves the signed 32-bit range, so the result is the plain
// signed one.
inline int Shift16(std::uint32_t sum) {
    // Conversion to int32 is modular and >> of a negative value is arithmetic
    // on every compiler this is built with; the assertion below keeps it so.
    return static_cast<std::int32_t>(sum) >> 16;
}
static_assert((-65536 >> 16) == -1 && (-1 >> 16) == -1, "arithmetic shift right");

constexpr std::uint32_t kHalf = 32768;  // 0.5

// A real coefficient scaled to 16.16 and rounded to the nearest integer: how
// the weights below come from the formulas written beside them.
constexpr std::uint32_t Fix16(double v) { return static_cast<std::uint32_t>(v * 65536.0 + 0.5); }
// Chroma offset 128 plus one half for rounding: 128.5 x 65536.
constexpr std::uint32_t kChromaOffset = 0x808000;
static_assert(kChromaOffset == 128 * 65536 + kHalf, "128.5 in 16.16");

// Forward (BT.601 weights):
//   Y  =  0.299 R    + 0.587 G    + 0.114 B
//   Cr =  0.5 R      - 0.41870 G  - 0.08130 B + 128
//   Cb = -0.16870 R  - 0.33130 G  + 0.5 B     + 128
// Luma weights 19595, 38469, 7471 sum to 65535, so white gives 255. Each
// chroma row sums to zero, so every grey has chroma exactly 128.
constexpr std::uint32_t kYr = 19595, kYg = 38469, kYb = 7471;
constexpr std::uint32_t kCrR = 32768, kCrG = 27440, kCrB = 5328;
constexpr std::uint32_t kCbR = 11056, kCbG = 21712, kCbB = 32768;
static_assert(kYr == Fix16(0.299) && kYb == Fix16(0.114), "luma weights");
// 0.587 x 65536 = 38469.6 is cut, not rounded: the three weights then sum
// to 65535.
static_assert(kYg == static_cast<std::uint32_t>(0.587 * 65536.0) && kYr + kYg + kYb == 65535, "luma weights");
static_assert(kCrR == Fix16(0.5) && kCrG == Fix16(0.41870) && kCrB == Fix16(0.08130), "Cr weights");
static_assert(kCbR == Fix16(0.16870) && kCbG == Fix16(0.33130) && kCbB == Fix16(0.5), "Cb weights");
static_assert(kCrR == kCrG + kCrB && kCbB == kCbR + kCbG, "chroma rows sum to zero");

inline void ForwardFixed(int r, int g, int b, int& y, int& cr, int& cb) {
    const std::uint32_t ur = static_cast<std::uint32_t>(r);
    const std::uint32_t ug = static_cast<std::uint32_t>(g);
    const std::uint32_t ub = static_cast<std::uint32_t>(b);
    y = Shift16(kYr * ur + kYg * ug + kYb * ub + kHalf);
    cr = Shift16(kCrR * ur - kCrG * ug - kCrB * ub + kChromaOffset);
    cb = Shift16(0u - kCbR * ur - kCbG * ug + kCbB * ub + kChromaOffset);
}

// Inverse:
//   R = Y + 1.402 (Cr - 128)
//   G = Y - 0.714136 (Cr - 128) - 0.344136 (Cb - 128)
//   B = Y + 1.772 (Cb - 128)
// Each constant removes the chroma offset through the factors and adds one
// half for rounding.
constexpr std::uint32_t kRcr = 91881, kGcr = 46802, kGcb = 22554, kBcb = 116130;
// 22554 is the Cb weight of G to five places, 0.34414 (0.344136 x 65536
// would round to 22553).
static_assert(kRcr == Fix16(1.402) && kGcr == Fix16(0.714136) && kGcb == Fix16(0.34414) && kBcb == Fix16(1.772),
              "inverse weights");
constexpr std::uint32_t kRconst = 11728000;  // 91881 x 128 - 32768, subtracted
constexpr std::uint32_t kGconst = 8910336;   // (46802 + 22554) x 128 + 32768, added
constexpr std::uint32_t kBconst = 0xE25100;  // 116130 x 128 - 32768, subtracted
static_assert(kRconst == kRcr * 128 - kHalf, "R constant");
static_assert(kGconst == (kGcr + kGcb) * 128 + kHalf, "G constant");
static_assert(kBconst == kBcb * 128 - kHalf, "B constant");

inline void InverseFixed(int y, int cr, int cb, int& r, int& g, int& b) {
    const std::uint32_t uy = static_cast<std::uint32_t>(y) << 16;
    const std::uint32_t ucr = static_cast<std::uint32_t>(cr);
    const std::uint32_t ucb = static_cast<std::uint32_t>(cb);
    r = Shift16(uy + kRcr * ucr - kRconst);
    g = Shift16(uy - kGcr * ucr - kGcb * ucb + kGconst);
    b = Shift16(uy + kBcb * ucb - kBconst);
}

}  // namespace colour_detail
