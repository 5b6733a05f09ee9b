// Plain formulations shared by the smoothing tests: the mean over each
// clipped window by brute force, and the per-pixel YCbCr round trip of an
// ARGB image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace colour_test {

// Counts the elements whose bits differ and names the first, rather than
// stopping at it. Floats are compared bit for bit.
template <class T>
::testing::AssertionResult SameBytes(const std::vector<T>& got, const std::vector<T>& want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
    std::size_t count = 0, first = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::memcmp(&got[i], &want[i], sizeof(T)) != 0 && count++ == 0) first = i;
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " elements differ, first at offset " << first << ": "
                                         << +got[first] << " instead of " << +want[first];
}

// The window of index i along n indices with radius r: [lo, hi].
inline void ClippedWindow(int i, int n, int r, int& lo, int& hi) {
    lo = static_cast<int>(std::max<std::int64_t>(0, static_cast<std::int64_t>(i) - r));
    hi = static_cast<int>(std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(i) + r));
}

// The 8-bit smoothing by brute force. The rounding is the defined one:
// ((S * kx) * ky) + 0.5 in single precision with kx = 1 / columns and
// ky = 1 / rows, each a single-precision quotient; then truncation.
inline std::vector<std::uint8_t> BruteForceBytes(const std::vector<std::uint8_t>& image, int width, int height,
                                                 int pitch, int radius, int channel) {
    std::vector<std::uint8_t> out = image;
    for (int y = 0; y < height; ++y) {
        int y0, y1;
        ClippedWindow(y, height, radius, y0, y1);
        for (int x = 0; x < width; ++x) {
            int x0, x1;
            ClippedWindow(x, width, radius, x0, x1);
            std::int64_t s = 0;
            for (int v = y0; v <= y1; ++v) {
                for (int u = x0; u <= x1; ++u) s += image[static_cast<std::size_t>(v) * pitch + 4 * u + channel];
            }
            const float kx = 1.0f / static_cast<float>(x1 - x0 + 1);
            const float ky = 1.0f / static_cast<float>(y1 - y0 + 1);
            out[static_cast<std::size_t>(y) * pitch + 4 * x + channel] =
                static_cast<std::uint8_t>(static_cast<int>((static_cast<float>(s) * kx) * ky + 0.5f));
        }
    }
    return out;
}

// The float smoothing by brute force: the window sum in double, then
// (S * kx) * ky in single precision. Where every partial sum is exact in
// single precision (small multiples of a power of two), this is exactly
// what the running sums give.
inline std::vector<float> BruteForceFloats(const std::vector<float>& image, int width, int height, int pitch,
                                           int radius, int channel) {
    std::vector<float> out = image;
    for (int y = 0; y < height; ++y) {
        int y0, y1;
        ClippedWindow(y, height, radius, y0, y1);
        for (int x = 0; x < width; ++x) {
            int x0, x1;
            ClippedWindow(x, width, radius, x0, x1);
            double s = 0;
            for (int v = y0; v <= y1; ++v) {
                for (int u = x0; u <= x1; ++u) s += image[static_cast<std::size_t>(v) * pitch + 3 * u + channel];
            }
            const float kx = 1.0f / static_cast<float>(x1 - x0 + 1);
            const float ky = 1.0f / static_cast<float>(y1 - y0 + 1);
            out[static_cast<std::size_t>(y) * pitch + 3 * x + channel] = (static_cast<float>(s) * kx) * ky;
        }
    }
    return out;
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(byte(rng));
    return v;
}

inline std::int64_t FloorDiv65536(std::int64_t v) { return v >= 0 ? v / 65536 : -((-v + 65535) / 65536); }
inline std::uint8_t Clamp255(std::int64_t v) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255)); }

// The YCbCr formulas in 64-bit products with a floor division by 65536 in
// place of the 32-bit arithmetic shift, unclamped.
struct PlainYCbCr {
    std::int64_t y, cr, cb;
};
inline PlainYCbCr PlainForward(std::int64_t r, std::int64_t g, std::int64_t b) {
    return {FloorDiv65536(19595 * r + 38469 * g + 7471 * b + 32768),
            FloorDiv65536(32768 * r - 27440 * g - 5328 * b + 128 * 65536 + 32768),
            FloorDiv65536(-11056 * r - 21712 * g + 32768 * b + 128 * 65536 + 32768)};
}
struct PlainRGB {
    std::int64_t r, g, b;
};
inline PlainRGB PlainInverse(std::int64_t y, std::int64_t cr, std::int64_t cb) {
    return {FloorDiv65536(65536 * y + 91881 * (cr - 128) + 32768),
            FloorDiv65536(65536 * y - 46802 * (cr - 128) - 22554 * (cb - 128) + 32768),
            FloorDiv65536(65536 * y + 116130 * (cb - 128) + 32768)};
}

// R, G, B in bytes 1-3 to Y, Cb, Cr (limited to 255), per pixel.
inline void PlainToYCbCr(std::vector<std::uint8_t>& image, int width, int height, int pitch) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image[static_cast<std::size_t>(y) * pitch + 4 * x];
            const PlainYCbCr c = PlainForward(p[1], p[2], p[3]);
            p[1] = Clamp255(c.y);
            p[2] = Clamp255(c.cb);
            p[3] = Clamp255(c.cr);
        }
    }
}

// Y, Cb, Cr in bytes 1-3 back to R, G, B, clamped to 0-255, per pixel.
inline void PlainToRGB(std::vector<std::uint8_t>& image, int width, int height, int pitch) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image[static_cast<std::size_t>(y) * pitch + 4 * x];
            const PlainRGB c = PlainInverse(p[1], p[3], p[2]);
            p[1] = Clamp255(c.r);
            p[2] = Clamp255(c.g);
            p[3] = Clamp255(c.b);
        }
    }
}

}  // namespace colour_test
