/*
 * Recolours one pixel at a time: each colour channel is pushed by the pixel's own luminance, then
 * saturation is shifted through HSV, then a 256-entry sine curve maps the bytes. Alpha passes
 * through untouched. The caller builds the table once and hands it to each call.
 */
#include "plain_look.h"

#include <algorithm>
#include <cmath>

namespace plain {

PF_Pixel Overlay(PF_Pixel in) {
    const double lum = in.red * 0.29891 + in.green * 0.58661 + in.blue * 0.11448 - 128.0;
    auto channel = [&](int c) {
        // The weight m falls to 0 at both 0 and 255, so the result stays within a byte without
        // clamping.
        const double m = c > 128 ? 255 - c : c;
        return static_cast<uint8_t>(std::trunc(c + m * lum / 128.0));
    };
    return PF_Pixel{in.alpha, channel(in.red), channel(in.green), channel(in.blue)};
}

PF_Pixel Saturation(PF_Pixel in, int amount) {
    const double r = in.red / 255.0, g = in.green / 255.0, b = in.blue / 255.0;
    const int hi = std::max({in.red, in.green, in.blue});
    const int lo = std::min({in.red, in.green, in.blue});
    const double v = hi / 255.0;
    const double delta = v - lo / 255.0;
    double hue = 0.0, sat = 0.0;
    // Greys skip this, avoiding division by zero, and keep hue 0, so a positive amount tints them
    // red.
    if (hi != lo) {
        if (in.red == hi) {
            hue = (g - b) * 60.0 / delta;
            // Wrapping keeps sector within 0 to 5, the rows of rgb.
            if (hue < 0.0) hue += 360.0;
        } else if (in.green == hi) {
            hue = (b - r) * 60.0 / delta + 120.0;
        } else {
            hue = (r - g) * 60.0 / delta + 240.0;
        }
        sat = delta / v;
    }
    sat = std::min(1.0, std::max(0.0, sat + amount / 255.0));
    const double h = hue / 60.0;
    const int sector = static_cast<int>(h);
    const double f = h - sector;
    const double p = (1.0 - sat) * v;
    const double q = (1.0 - f * sat) * v;
    const double t = (1.0 - ((1.0 - h) + sector) * sat) * v;
    const double rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    auto byte = [](double c) { return static_cast<uint8_t>(std::trunc(c * 255.0)); };
    return PF_Pixel{in.alpha, byte(rgb[sector][0]), byte(rgb[sector][1]), byte(rgb[sector][2])};
}

std::array<uint8_t, 256> ToneTable(bool macos) {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const float angle =
            static_cast<float>(static_cast<float>(i) / 255.0f * 3.141592653589793 - 3.141592653589793 / 2);
        // For i = 255 the float angle lies just off pi/2: the double sine falls short of 1 and
        // truncates to 254, while the single one rounds to 1 and gives 255.
        const double s = macos ? std::sin(static_cast<double>(angle)) : static_cast<double>(std::sin(angle));
        table[i] = static_cast<uint8_t>(std::trunc((s * 0.5 + 0.5) * 255.0));
    }
    return table;
}

PF_Pixel Look(PF_Pixel in, int amount, const std::array<uint8_t, 256>& table) {
    const PF_Pixel s = Saturation(Overlay(in), amount);
    return PF_Pixel{s.alpha, table[s.red], table[s.green], table[s.blue]};
}

}  // namespace plain
