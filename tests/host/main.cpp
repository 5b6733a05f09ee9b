// Runs the host-level tests against one module form, named on the command line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "support.h"

namespace testing_support {
namespace {
Form g_form;
std::unique_ptr<minihost::Module> g_module;
}  // namespace

const Form& TestForm() { return g_form; }
const minihost::Module& TestModule() { return *g_module; }

std::string Show(const PF_Pixel& p) {
    char s[48];
    std::snprintf(s, sizeof s, "(%d, %d, %d, %d)", p.alpha, p.red, p.green, p.blue);
    return s;
}

PF_Pixel PlainOverlay(PF_Pixel in) {
    const double lum = in.red * 0.29891 + in.green * 0.58661 + in.blue * 0.11448 - 128.0;
    auto channel = [&](int c) {
        const double m = c > 128 ? 255 - c : c;
        return static_cast<uint8_t>(std::trunc(c + m * lum / 128.0));
    };
    return PF_Pixel{in.alpha, channel(in.red), channel(in.green), channel(in.blue)};
}

PF_Pixel PlainSaturation(PF_Pixel in, int amount) {
    const double r = in.red / 255.0, g = in.green / 255.0, b = in.blue / 255.0;
    const int hi = std::max({in.red, in.green, in.blue});
    const int lo = std::min({in.red, in.green, in.blue});
    const double v = hi / 255.0;
    const double delta = v - lo / 255.0;
    double hue = 0.0, sat = 0.0;
    if (hi != lo) {
        if (in.red == hi) {
            hue = (g - b) * 60.0 / delta;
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

std::array<uint8_t, 256> PlainToneTable(bool macos) {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const float angle = static_cast<float>(static_cast<float>(i) / 255.0f * 3.141592653589793 - 3.141592653589793 / 2);
        const double s = macos ? std::sin(static_cast<double>(angle)) : static_cast<double>(std::sin(angle));
        table[i] = static_cast<uint8_t>(std::trunc((s * 0.5 + 0.5) * 255.0));
    }
    return table;
}

PF_Pixel PlainLook(PF_Pixel in, int amount, const std::array<uint8_t, 256>& table) {
    const PF_Pixel s = PlainSaturation(PlainOverlay(in), amount);
    return PF_Pixel{s.alpha, table[s.red], table[s.green], table[s.blue]};
}

minihost::Image AllColours(int32_t rowbytes) {
    minihost::Image img(4096, 4096, rowbytes);
    for (uint32_t i = 0; i < (1u << 24); ++i) img.at(i % 4096, i / 4096) = ColourAt(i);
    return img;
}

void ParallelFor(uint32_t count, const std::function<void(uint32_t, uint32_t)>& body) {
    const uint32_t n = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    const uint32_t step = (count + n - 1) / n;
    for (uint32_t begin = 0; begin < count; begin += step)
        threads.emplace_back(body, begin, std::min(count, begin + step));
    for (auto& t : threads) t.join();
}

Instance::Instance() {
    EXPECT_EQ(host.GlobalSetup(), 0);
    EXPECT_EQ(host.ParamsSetup(), 0);
    EXPECT_EQ(host.SequenceSetup(), 0);
}

Instance::~Instance() { host.SequenceSetdown(); }

void OnlyPass(minihost::Host& host, int pass) {
    host.set_iterate_hook([&host, pass](const minihost::IterateCall& call) {
        return call.index == pass ? host.Iterate(call) : PF_Err_NONE;
    });
}

}  // namespace testing_support

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    using testing_support::g_form;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--module=", 9) == 0) g_form.module_path = argv[i] + 9;
        if (std::strncmp(argv[i], "--behaviour=", 12) == 0) g_form.behaviour = argv[i] + 12;
    }
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // listing needs no module
    if (g_form.module_path.empty() || (g_form.behaviour != "windows" && g_form.behaviour != "macos")) {
        std::fprintf(stderr, "usage: %s --module=PATH --behaviour=windows|macos [gtest options]\n", argv[0]);
        return 2;
    }
    try {
        testing_support::g_module = std::make_unique<minihost::Module>(g_form.module_path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return RUN_ALL_TESTS();
}
