#include "reference.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace cli_reference {

std::array<uint8_t, 256> ToneTable(bool macos) {
    std::array<uint8_t, 256> table{};
    const double pi = 3.141592653589793, half_pi = 1.5707963267948966;
    for (int i = 0; i < 256; ++i) {
        const float t = static_cast<float>(i) / 255.0f;
        const float a = static_cast<float>(static_cast<double>(t) * pi - half_pi);
        const double s = macos ? std::sin(static_cast<double>(a)) : static_cast<double>(std::sin(a));
        table[i] = static_cast<uint8_t>((s * 0.5 + 0.5) * 255.0);
    }
    return table;
}

int Amount(int32_t fixed) { return static_cast<int>(std::trunc(fixed / 65536.0)); }

void LookRgb(uint8_t rgb[3], int amount, const std::array<uint8_t, 256>& table) {
    // Overlay on the centred luminance.
    const int R0 = rgb[0], G0 = rgb[1], B0 = rgb[2];
    const double lum = ((R0 * 0.29891 + G0 * 0.58661) + B0 * 0.11448) - 128.0;
    int c[3] = {R0, G0, B0};
    for (int& v : c) {
        const double m = v <= 128 ? v : 255 - v;
        v = static_cast<int>((m * lum) * 0.0078125 + v);
    }
    // HSV saturation shift.
    const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
    const double V = hi / 255.0, m = lo / 255.0;
    double H = 0.0, S = 0.0;
    if (V != m) {
        const double delta = V - m, r = c[0] / 255.0, g = c[1] / 255.0, b = c[2] / 255.0;
        if (V == r) {
            H = ((g - b) * 60.0) / delta;
            if (H < 0.0) H = H + 360.0;
        } else if (V == g) {
            H = ((b - r) * 60.0) / delta + 120.0;
        } else {
            H = ((r - g) * 60.0) / delta + 240.0;
        }
        S = delta / V;
    }
    S = S + amount / 255.0;
    if (S > 1.0) {
        S = 1.0;
    } else if (S < 0.0) {
        S = 0.0;
    }
    const double h = H / 60.0;
    const int i = static_cast<int>(h);
    const double f = h - i;
    const double p = (1.0 - S) * V, q = (1.0 - f * S) * V, t = (1.0 - ((1.0 - h) + i) * S) * V;
    double out[3];
    switch (i) {
        case 0: out[0] = V, out[1] = t, out[2] = p; break;
        case 1: out[0] = q, out[1] = V, out[2] = p; break;
        case 2: out[0] = p, out[1] = V, out[2] = t; break;
        case 3: out[0] = p, out[1] = q, out[2] = V; break;
        case 4: out[0] = t, out[1] = p, out[2] = V; break;
        default: out[0] = V, out[1] = p, out[2] = q; break;
    }
    // Tone curve.
    for (int k = 0; k < 3; ++k) rgb[k] = table[static_cast<int>(out[k] * 255.0)];
}

void Look(uint8_t* argb, size_t pixels, int amount, bool macos) {
    const std::array<uint8_t, 256> table = ToneTable(macos);
    const size_t n = std::max(1u, std::thread::hardware_concurrency());
    const size_t step = (pixels + n - 1) / n;
    std::vector<std::thread> workers;
    for (size_t begin = 0; begin < pixels; begin += step) {
        workers.emplace_back([=, &table] {
            for (size_t i = begin; i < std::min(pixels, begin + step); ++i) LookRgb(argb + 4 * i + 1, amount, table);
        });
    }
    for (auto& w : workers) w.join();
}

}  // namespace cli_reference
