// The look table of the tool's streams and sequences and of the frei0r
// filter (look/look_table.h), each figure beside its comparison within one iteration:
//
// - Build: a table that has met no colour learning a 3840 x 2160 frame's
//   colours (finding them, rendering them through the module in a frame of
//   their own, keeping what comes out), against one direct render of the
//   frame by the same host, on one thread and on all; on the photograph, on
//   noise, and on the all-colours frame (every colour at once).
// - Lookup: one 3840 x 2160 frame looked up, against a memcpy of it on the
//   same threads, on a photograph (assets/coffee.png scaled up with grain, as
//   bench/cli/stream_bench.py makes it) and on noise, where the 64 MiB table
//   misses the caches.
//
//   velmora_look_table_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "bench_host.h"
#include "look_table.h"
#include "minihost.h"
#include "timing.h"

namespace {

using namespace bench;

constexpr int32_t kWidth = 3840, kHeight = 2160;
const int kAllThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

minihost::Image NoiseFrame() {
    minihost::Image img(kWidth, kHeight);
    std::mt19937 rng(7);
    for (auto& b : img.bytes) b = static_cast<uint8_t>(rng());
    return img;
}

// The photograph scaled to the frame, with grain of +-12 on each channel.
minihost::Image PhotoFrame() {
    OIIO::ImageBuf photo(VELMORA_BENCH_PHOTO);
    OIIO::ImageSpec spec(kWidth, kHeight, 3, OIIO::TypeDesc::UINT8);
    OIIO::ImageBuf scaled(spec);
    OIIO::ImageBufAlgo::resize(scaled, photo);
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    scaled.get_pixels(OIIO::ROI(0, kWidth, 0, kHeight, 0, 1, 0, 3), OIIO::TypeDesc::UINT8, rgb.data());
    minihost::Image img(kWidth, kHeight);
    std::mt19937 rng(11);
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        img.bytes[4 * i] = 255;
        for (int c = 0; c < 3; ++c) {
            const int v = rgb[3 * i + c] + static_cast<int>(rng() % 25) - 12;
            img.bytes[4 * i + 1 + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
    return img;
}

// The all-colours frame: 4096 x 4096 pixels, the pixel at row-major index i
// of colour i (red i & 255, green (i >> 8) & 255, blue i >> 16), alpha 255:
// every colour at once, what the table cost when it was made whole.
minihost::Image AllColoursFrame() {
    minihost::Image image(4096, 4096);
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        const uint32_t w = i << 8 | 0xFFu;
        std::memcpy(image.bytes.data() + 4 * size_t(i), &w, 4);
    }
    return image;
}

constexpr PF_Fixed kAmount = -25 * 65536;

// The colours of `frame` the table has not met, rendered by `host` and
// learned: what the tool does before it looks a frame up. Returns the
// seconds of the three steps.
struct LearnTimes {
    double find = 0, render = 0, learn = 0;
};
LearnTimes Learn(minihost::Host& host, look::LookWorkers& workers, look::LookTable& table,
                 const minihost::Image& frame) {
    LearnTimes t;
    std::vector<uint32_t> colours;
    t.find = Seconds([&] { colours = workers.Unmet(table, frame); });
    if (colours.empty()) return t;
    minihost::Image rendered;
    t.render = Seconds([&] {
        rendered = look::ColoursFrame(colours, workers);
        host.Render(rendered, rendered, kAmount);
    });
    t.learn = Seconds([&] { workers.Learn(table, colours, rendered); });
    return t;
}

// Args: threads (0: all), content (0 photo, 1 noise, 2 the all-colours frame).
void BuildVsDirectRender(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    minihost::Host host(BenchModule());
    SetUp(host, threads);
    look::LookWorkers workers(threads);
    minihost::Image frame = state.range(1) == 0 ? PhotoFrame() : state.range(1) == 1 ? NoiseFrame() : AllColoursFrame();
    minihost::Image out(frame.width, frame.height);
    std::vector<double> ratio, build_ms, render_ms, find_ms, colours_ms, learn_ms;
    for (auto _ : state) {
        const double render = Seconds([&] { host.Render(frame, out, kAmount); });
        LearnTimes steps;
        const double build = Seconds([&] {
            look::LookTable table(workers);
            steps = Learn(host, workers, table, frame);
            benchmark::DoNotOptimize(&table);
        });
        ratio.push_back(build / render);
        build_ms.push_back(build * 1e3);
        render_ms.push_back(render * 1e3);
        find_ms.push_back(steps.find * 1e3);
        colours_ms.push_back(steps.render * 1e3);
        learn_ms.push_back(steps.learn * 1e3);
    }
    state.SetLabel(state.range(1) == 0 ? "photo" : state.range(1) == 1 ? "noise" : "all colours");
    state.counters["threads"] = workers.threads();
    state.counters["build ms"] = Median(build_ms);
    state.counters["find ms"] = Median(find_ms);
    state.counters["render colours ms"] = Median(colours_ms);
    state.counters["learn ms"] = Median(learn_ms);
    state.counters["direct render ms"] = Median(render_ms);
    state.counters["build/render"] = Median(ratio);
    host.SequenceSetdown();
}

// Args: threads (0: all), content (0 photo, 1 noise).
void LookupVsMemcpy(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    minihost::Host host(BenchModule());
    SetUp(host, 0);
    look::LookWorkers workers(threads);
    look::LookTable table(workers);
    Learn(host, workers, table, AllColoursFrame());
    const minihost::Image in = state.range(1) == 0 ? PhotoFrame() : NoiseFrame();
    minihost::Image out(kWidth, kHeight);
    const size_t pixels = size_t(kWidth) * kHeight;
    const uint8_t* const src = in.bytes.data();
    uint8_t* const dst = out.bytes.data();
    std::vector<double> ratio, lookup_ms, copy_ms;
    for (auto _ : state) {
        const double copy = Seconds([&] {
            workers.Split(pixels, [&](size_t b, size_t e) { std::memcpy(dst + 4 * b, src + 4 * b, 4 * (e - b)); });
        });
        benchmark::DoNotOptimize(dst);
        const double lookup = Seconds(
            [&] { workers.Split(pixels, [&](size_t b, size_t e) { table.Apply(src + 4 * b, dst + 4 * b, e - b); }); });
        benchmark::DoNotOptimize(dst);
        ratio.push_back(lookup / copy);
        lookup_ms.push_back(lookup * 1e3);
        copy_ms.push_back(copy * 1e3);
    }
    state.SetLabel(state.range(1) == 0 ? "photo" : "noise");
    state.counters["threads"] = workers.threads();
    state.counters["lookup ms"] = Median(lookup_ms);
    state.counters["memcpy ms"] = Median(copy_ms);
    state.counters["lookup/memcpy"] = Median(ratio);
    host.SequenceSetdown();
}

BENCHMARK(BuildVsDirectRender)
    ->ArgsProduct({{1, 0}, {0, 1, 2}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(LookupVsMemcpy)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
