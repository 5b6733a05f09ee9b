// RGBA and BGRA to ARGB on a 1080p frame, one thread: the layouts' forms
// (look/pixel_layouts.h) against the other way of each, moving the four
// bytes one by one (RGBA) or swapping a word's bytes (BGRA).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pixel_layouts.h"

namespace {

constexpr size_t kPixels = size_t(1920) * 1080;

std::vector<uint8_t> Frame() {
    std::vector<uint8_t> frame(4 * kPixels);
    uint32_t x = 1;
    for (uint8_t& b : frame) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    return frame;
}

void RgbaToArgbBytes(uint8_t* argb, size_t pixels) {
    for (uint8_t *p = argb, *end = argb + 4 * pixels; p != end; p += 4) {
        const uint8_t r = p[0], g = p[1], b = p[2], a = p[3];
        p[0] = a, p[1] = r, p[2] = g, p[3] = b;
    }
}

void BgraToArgbSwap(uint8_t* argb, size_t pixels) {
    for (uint8_t *p = argb, *end = argb + 4 * pixels; p != end; p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        v = __builtin_bswap32(v);
        std::memcpy(p, &v, 4);
    }
}

template <void (*convert)(uint8_t*, size_t)>
void BM_Convert(benchmark::State& state) {
    std::vector<uint8_t> frame = Frame();
    for (auto _ : state) {
        convert(frame.data(), kPixels);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Convert, RgbaToArgbBytes)->Name("RgbaToArgb/bytes");
BENCHMARK_TEMPLATE(BM_Convert, look::RgbaToArgb)->Name("RgbaToArgb/words");
BENCHMARK_TEMPLATE(BM_Convert, look::BgraToArgb)->Name("BgraToArgb/bytes");
BENCHMARK_TEMPLATE(BM_Convert, BgraToArgbSwap)->Name("BgraToArgb/swap");

BENCHMARK_MAIN();
