// The full render of a 3840 x 2160 frame through the embedded host's
// iteration suite, on one thread and on all, beside a direct loop that applies
// the three passes' arithmetic inline: the floor with no per-pixel call. The
// same for the luminance overlay alone.
//
//   velmora_render_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Counters: Mpx/s for the whole render and per pass (pass1/pass2/pass3);
// PairedRatios gives the medians of the ratios within one run, beside what
// the machine allows in the same iterations: the scaling of the same passes'
// code on private data with no host (PassCeiling), per pass and overall, the
// scaling of pure compute on all threads, the copy bandwidth on one and on
// all, and the least time a pass's bytes take at that bandwidth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_host.h"
#include "minihost.h"
#include "timing.h"

namespace {

using namespace bench;

constexpr int32_t kWidth = 3840, kHeight = 2160;
constexpr double kPixels = double(kWidth) * kHeight;

minihost::Image RandomFrame() {
    minihost::Image img(kWidth, kHeight);
    std::mt19937 rng(7);
    for (auto& b : img.bytes) b = static_cast<uint8_t>(rng());
    return img;
}

// Pass 1's arithmetic on one pixel, written out inline.
struct DirectOverlay {
    double lum;
    explicit DirectOverlay(const PF_Pixel& p)
        : lum(((p.red * 0.29891 + p.green * 0.58661) + p.blue * 0.11448) - 128.0) {}
    int operator()(int c) const {
        const int m = c <= 128 ? c : 255 - c;
        return static_cast<int>((m * lum) * 0.0078125 + c);
    }
};

void RenderThroughHost(benchmark::State& state) {
    minihost::Host host(BenchModule());
    SetUp(host, static_cast<int>(state.range(0)));
    minihost::Image in = RandomFrame(), out(kWidth, kHeight);
    std::array<double, 3> pass_seconds{};
    host.set_iterate_hook([&](const minihost::IterateCall& call) {
        const auto t0 = std::chrono::steady_clock::now();
        const PF_Err err = host.Iterate(call);
        pass_seconds[call.index] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return err;
    });
    for (auto _ : state) {
        if (host.Render(in, out, -25 * 65536) != 0) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(out.bytes.data());
    }
    const double n = double(state.iterations());
    state.counters["Mpx/s"] = benchmark::Counter(kPixels * n / 1e6, benchmark::Counter::kIsRate);
    for (int p = 0; p < 3; ++p)
        state.counters["pass" + std::to_string(p + 1) + " Mpx/s"] = kPixels * n / 1e6 / pass_seconds[p];
    host.SequenceSetdown();
}

// Pass 1 alone through the host, the other passes skipped.
void OverlayThroughHost(benchmark::State& state) {
    minihost::Host host(BenchModule());
    SetUp(host, static_cast<int>(state.range(0)));
    minihost::Image in = RandomFrame(), out(kWidth, kHeight);
    host.set_iterate_hook(
        [&](const minihost::IterateCall& call) { return call.index == 0 ? host.Iterate(call) : PF_Err_NONE; });
    for (auto _ : state) {
        if (host.Render(in, out, -25 * 65536) != 0) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.counters["Mpx/s"] =
        benchmark::Counter(kPixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    host.SequenceSetdown();
}

// Pass 1's arithmetic written out inline over the frame.
void DirectOverlayLoop(benchmark::State& state) {
    minihost::Image in = RandomFrame(), out(kWidth, kHeight);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) {
            const PF_Pixel* s = in.row(y);
            PF_Pixel* d = out.row(y);
            for (int32_t x = 0; x < kWidth; ++x) {
                const PF_Pixel p = s[x];
                const DirectOverlay ov(p);
                d[x] = PF_Pixel{p.alpha, uint8_t(ov(p.red)), uint8_t(ov(p.green)), uint8_t(ov(p.blue))};
            }
        }
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.counters["Mpx/s"] =
        benchmark::Counter(kPixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The three passes' arithmetic written out inline over the frame.
void DirectLook(const minihost::Image& in, minihost::Image& out, const std::array<uint8_t, 256>& table, int amount) {
    for (int32_t y = 0; y < kHeight; ++y) {
        const PF_Pixel* s = in.row(y);
        PF_Pixel* d = out.row(y);
        for (int32_t x = 0; x < kWidth; ++x) {
            const PF_Pixel p = s[x];
            const DirectOverlay ov(p);
            const int R = ov(p.red), G = ov(p.green), B = ov(p.blue);
            const int mx = std::max({R, G, B}), mn = std::min({R, G, B});
            const double V = mx / 255.0, m = mn / 255.0;
            double H = 0, S = 0;
            if (V != m) {
                const double delta = V - m, r = R / 255.0, g = G / 255.0, b = B / 255.0;
                if (V == r) {
                    H = ((g - b) * 60.0) / delta;
                    if (H < 0) H += 360.0;
                } else if (V == g) {
                    H = ((b - r) * 60.0) / delta + 120.0;
                } else {
                    H = ((r - g) * 60.0) / delta + 240.0;
                }
                S = delta / V;
            }
            S = S + amount / 255.0;
            S = S > 1.0 ? 1.0 : (S < 0.0 ? 0.0 : S);
            const double h = H / 60.0;
            const int i = static_cast<int>(h);
            const double f = h - i;
            const double pp = (1.0 - S) * V, q = (1.0 - f * S) * V, t = (1.0 - ((1.0 - h) + i) * S) * V;
            double c[3];
            switch (i) {
                case 0:
                    c[0] = V;
                    c[1] = t;
                    c[2] = pp;
                    break;
                case 1:
                    c[0] = q;
                    c[1] = V;
                    c[2] = pp;
                    break;
                case 2:
                    c[0] = pp;
                    c[1] = V;
                    c[2] = t;
                    break;
                case 3:
                    c[0] = pp;
                    c[1] = q;
                    c[2] = V;
                    break;
                case 4:
                    c[0] = t;
                    c[1] = pp;
                    c[2] = V;
                    break;
                default:
                    c[0] = V;
                    c[1] = pp;
                    c[2] = q;
                    break;
            }
            d[x].alpha = p.alpha;
            d[x].red = table[static_cast<int>(c[0] * 255.0)];
            d[x].green = table[static_cast<int>(c[1] * 255.0)];
            d[x].blue = table[static_cast<int>(c[2] * 255.0)];
        }
    }
}

std::array<uint8_t, 256> WindowsToneTable() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const float a = static_cast<float>(static_cast<double>(static_cast<float>(i) / 255.0f) * 3.141592653589793 -
                                           1.5707963267948966);
        table[i] = static_cast<uint8_t>(static_cast<int>((double(std::sin(a)) * 0.5 + 0.5) * 255.0));
    }
    return table;
}

void DirectLoop(benchmark::State& state) {
    const std::array<uint8_t, 256> table = WindowsToneTable();
    minihost::Image in = RandomFrame(), out(kWidth, kHeight);
    for (auto _ : state) {
        DirectLook(in, out, table, -25);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.counters["Mpx/s"] =
        benchmark::Counter(kPixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// What the machine itself allows on `threads` threads, for the speed-up of
// the render to be read against, measured with threads started beforehand
// so that only the work is timed:
//  - compute: a core-bound loop of double arithmetic (no memory traffic),
//    the same amount per thread, taken in small pieces, so that
//    N x t(1) / t(N) is the scaling of independent work on this machine
//    (below N when cores are shared, by other processes or by the
//    hypervisor, or run slower when all are busy);
//  - copy: one 3840 x 2160 frame copied into another, split into row bands,
//    in GB/s of bytes read plus bytes written.
struct MachineLimits {
    double compute_scaling = 0;
    double copy_gbps_one = 0;
    double copy_gbps_all = 0;
};

template <class Work>
double TimeOnThreads(int threads, Work work) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    std::vector<std::chrono::steady_clock::time_point> ends(threads);
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            work(i, threads);
            ends[i] = std::chrono::steady_clock::now();
        });
    while (ready.load() < threads) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (auto& t : pool) t.join();
    return std::chrono::duration<double>(*std::max_element(ends.begin(), ends.end()) - start).count();
}

double ComputeLoop(int iterations) {
    double a = 1.0, b = 2.0, c = 3.0, d = 4.0;
    for (int i = 0; i < iterations; ++i) {
        a = a * 0.9999999 + 0.5;
        b = b * 0.9999998 + 0.25;
        c = c * 0.9999997 + 0.125;
        d = d * 0.9999996 + 0.0625;
    }
    return a + b + c + d;
}

// `threads` x 20 million steps of ComputeLoop in pieces that the threads
// take as they come, as the iteration suite hands out rows, so that a thread
// the system holds back leaves its share to the others.
double ComputeJob(int threads) {
    constexpr int kPiece = 100'000, kPiecesPerThread = 200;
    std::atomic<int> next{0};
    std::vector<double> sink(threads);
    const double t = TimeOnThreads(threads, [&](int i, int) {
        while (next.fetch_add(1) < kPiecesPerThread * threads) sink[i] += ComputeLoop(kPiece);
    });
    benchmark::DoNotOptimize(sink.data());
    return t;
}

MachineLimits MeasureMachine(int threads, minihost::Image& from, minihost::Image& to) {
    MachineLimits m;
    m.compute_scaling = threads * ComputeJob(1) / ComputeJob(threads);
    auto copy = [&](int i, int n) {
        const size_t rows = size_t(from.height), begin = rows * i / n, end = rows * (i + 1) / n;
        const size_t row_bytes = size_t(from.rowbytes);
        std::memcpy(to.bytes.data() + begin * row_bytes, from.bytes.data() + begin * row_bytes,
                    (end - begin) * row_bytes);
    };
    const double bytes = 2.0 * double(from.bytes.size());
    m.copy_gbps_one = bytes / TimeOnThreads(1, copy) / 1e9;
    m.copy_gbps_all = bytes / TimeOnThreads(threads, copy) / 1e9;
    return m;
}

// The ceiling the host's side is read against: each pass's own per-pixel
// function run with no host, on threads started beforehand, each thread over
// private data of its own: its band of the frame's rows (the whole frame on
// one thread), copied from the pass's input into buffers the thread itself
// allocated and first touched, so that the threads' data together are one
// frame, as the render's are. No row is shared or handed out, and nothing
// waits on a pool. Run from the iterate hook, where the pass's refcon is
// valid.
//
// The ceiling on n threads is their rate while all are busy: the rows every
// thread has done when the first one finishes, in that time, given as the
// time one frame takes at that rate. No split of a frame's rows over n
// threads, however it hands them out, does better than all of them busy all
// the time at that rate. Each thread goes over its band n times, a frame's
// rows in all, so that the window is long beside the scheduler's time
// slices: after one band each (a few ms on 15 threads) threads that another
// process held back had done no row yet, and the rate was that of a moment.
// Every repetition reads the band's input and writes a buffer of its own,
// also for a pass that runs in place (in place a repetition would work on
// its own output): the same work on the same data each time, with a pass's
// read and write streams as the overlay has them.
class PassCeiling {
public:
    explicit PassCeiling(int threads) : slots_(threads) {
        for (int i = 0; i < threads; ++i) slots_[i].thread = std::thread([this, i] { Serve(i); });
    }
    ~PassCeiling() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (Slot& s : slots_) s.thread.join();
    }
    // The time of one frame of the pass at the rate of n busy threads (1 <= n <= threads).
    double Time(const minihost::IterateCall& call, int n) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            call_ = &call;
            active_ = n;
            ready_.store(0);
            go_.store(false);
            first_.store(false);
            ++generation_;
        }
        wake_.notify_all();
        // Every thread has copied its band in before the clock starts.
        while (ready_.load(std::memory_order_acquire) < n) std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        go_.store(true, std::memory_order_release);
        std::unique_lock<std::mutex> lock(mutex_);
        done_cv_.wait(lock, [&] { return done_ == n; });
        done_ = 0;
        const double first = std::chrono::duration<double>(first_end_ - start).count();
        return first * double(call.dst->height) / double(rows_at_first_);
    }

private:
    struct Slot {
        std::thread thread;
        std::vector<uint8_t> src, dst;  // the band's input and output, allocated and first touched by the thread
        alignas(64) std::atomic<int64_t> rows{0};  // rows of the band done so far
        char apart[64 - sizeof(std::atomic<int64_t>)];
    };
    void Serve(int i) {
        uint64_t seen = 0;
        for (;;) {
            const minihost::IterateCall* call;
            int n;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || (generation_ != seen && i < active_); });
                if (stop_) return;
                seen = generation_;
                call = call_;
                n = active_;
            }
            Slot& slot = slots_[i];
            const int32_t width = call->dst->width, height = call->dst->height;
            const int32_t top = int32_t(int64_t(height) * i / n), bottom = int32_t(int64_t(height) * (i + 1) / n);
            const size_t row_bytes = size_t(width) * 4, bytes = row_bytes * size_t(bottom - top);
            if (slot.src.size() < bytes) slot.src.resize(bytes);
            if (slot.dst.size() < bytes) slot.dst.resize(bytes);
            const auto* from = static_cast<const uint8_t*>(static_cast<const void*>(call->src->data));
            for (int32_t y = top; y < bottom; ++y)
                std::memcpy(slot.src.data() + size_t(y - top) * row_bytes, from + size_t(y) * call->src->rowbytes,
                            row_bytes);
            const PF_IteratePixel8Func fn = call->fn;
            void* const refcon = call->refcon;
            uint8_t* const src = slot.src.data();
            uint8_t* const dst = slot.dst.data();
            slot.rows.store(0, std::memory_order_relaxed);
            ready_.fetch_add(1, std::memory_order_release);
            while (!go_.load(std::memory_order_acquire)) std::this_thread::yield();
            // The suite's own row loop, minus its hand-out of rows.
            int64_t rows = 0;
            for (int round = 0; round < n; ++round) {
                for (int32_t y = top; y < bottom; ++y) {
                    PF_Pixel* const s = reinterpret_cast<PF_Pixel*>(src + size_t(y - top) * row_bytes);
                    PF_Pixel* const d = reinterpret_cast<PF_Pixel*>(dst + size_t(y - top) * row_bytes);
                    for (int32_t x = 0; x < width; ++x) fn(refcon, x, y, s + x, d + x);
                    slot.rows.store(++rows, std::memory_order_relaxed);
                }
            }
            const auto end = std::chrono::steady_clock::now();
            // The first to finish counts the rows every thread has done.
            if (!first_.exchange(true)) {
                int64_t all_rows = 0;
                for (int j = 0; j < n; ++j) all_rows += slots_[j].rows.load(std::memory_order_relaxed);
                first_end_ = end;
                rows_at_first_ = all_rows;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++done_;
            }
            done_cv_.notify_one();
        }
    }
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable wake_, done_cv_;
    const minihost::IterateCall* call_ = nullptr;
    int active_ = 0, done_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
    std::atomic<int> ready_{0};
    std::atomic<bool> go_{false}, first_{false};
    std::chrono::steady_clock::time_point first_end_;  // with rows_at_first_, published by done_'s lock
    int64_t rows_at_first_ = 1;
};

// The ratios measured side by side in every iteration, so that drift of a
// shared machine falls on both: render on one thread / the direct loop, and
// render on one thread / render on all threads (the speed-up, in the steady
// state of back-to-back frames and for a first frame after idling), overall
// and per pass, beside the ceilings: the same passes' code on private data
// with no host (PassCeiling) on one thread / on all, and pure compute.
void PairedRatios(benchmark::State& state) {
    const std::array<uint8_t, 256> table = WindowsToneTable();
    minihost::Host one(BenchModule()), all(BenchModule()), probe(BenchModule());
    SetUp(one, 1);
    SetUp(all, 0);
    SetUp(probe, 1);
    const int threads = all.threads();
    minihost::Image in = RandomFrame(), out(kWidth, kHeight);
    // Each pass's time within a render, through the suite.
    std::array<double, 3> pass_one{}, pass_all{};
    auto timed = [](minihost::Host& host, std::array<double, 3>& seconds) {
        host.set_iterate_hook([&host, &seconds](const minihost::IterateCall& call) {
            PF_Err err = PF_Err_NONE;
            seconds[call.index] = Seconds([&] { err = host.Iterate(call); });
            return err;
        });
    };
    timed(one, pass_one);
    timed(all, pass_all);
    // The ceiling of each pass, taken within a render of its own so that
    // every pass sees its real input and context.
    PassCeiling ceiling(threads);
    std::array<double, 3> ceil_one{}, ceil_all{};
    probe.set_iterate_hook([&](const minihost::IterateCall& call) {
        ceil_one[call.index] = ceiling.Time(call, 1);
        ceil_all[call.index] = ceiling.Time(call, threads);
        return probe.Iterate(call);
    });
    std::vector<double> vs_direct, speedup, speedup_cold, efficiency, compute, copy_one, copy_all, pass_floor, pass_ms;
    std::vector<double> ceiling_scaling, of_ceiling;
    std::array<std::vector<double>, 3> pass_speedup, pass_ceiling, pass_of_ceiling;
    for (auto _ : state) {
        const double t1 = Seconds([&] { one.Render(in, out, -25 * 65536); });
        const std::array<double, 3> p1 = pass_one;
        // The first render after the one-thread run finds the workers asleep;
        // the second is the steady state of back-to-back frames.
        const double tn_cold = Seconds([&] { all.Render(in, out, -25 * 65536); });
        const double tn = Seconds([&] { all.Render(in, out, -25 * 65536); });
        const std::array<double, 3> pn = pass_all;
        const double td = Seconds([&] { DirectLook(in, out, table, -25); });
        probe.Render(in, out, -25 * 65536);
        benchmark::DoNotOptimize(out.bytes.data());
        vs_direct.push_back(t1 / td);
        speedup.push_back(t1 / tn);
        speedup_cold.push_back(t1 / tn_cold);
        double c1 = 0, cn = 0, r1 = 0, rn = 0;
        for (int p = 0; p < 3; ++p) {
            pass_speedup[p].push_back(p1[p] / pn[p]);
            pass_ceiling[p].push_back(ceil_one[p] / ceil_all[p]);
            pass_of_ceiling[p].push_back(p1[p] / pn[p] / (ceil_one[p] / ceil_all[p]));
            c1 += ceil_one[p];
            cn += ceil_all[p];
            r1 += p1[p];
            rn += pn[p];
        }
        ceiling_scaling.push_back(c1 / cn);
        of_ceiling.push_back(r1 / rn / (c1 / cn));
        const MachineLimits m = MeasureMachine(threads, in, out);
        compute.push_back(m.compute_scaling);
        efficiency.push_back(t1 / tn / m.compute_scaling);
        copy_one.push_back(m.copy_gbps_one);
        copy_all.push_back(m.copy_gbps_all);
        // A pass reads the frame and writes one: the least time the bytes
        // take at the copy bandwidth of all threads, beside a pass's time.
        pass_floor.push_back(2.0 * double(in.bytes.size()) / (m.copy_gbps_all * 1e9) * 1e3);
        pass_ms.push_back(tn / 3 * 1e3);
    }
    state.counters["1thread/direct"] = Median(vs_direct);
    state.counters["speedup"] = Median(speedup);
    state.counters["speedup cold"] = Median(speedup_cold);
    state.counters["threads"] = threads;
    // The passes through the suite against the same passes with no host.
    state.counters["pass ceiling"] = Median(ceiling_scaling);
    state.counters["passes/ceiling"] = Median(of_ceiling);
    for (int p = 0; p < 3; ++p) {
        const std::string name = "pass" + std::to_string(p + 1);
        state.counters[name + " speedup"] = Median(pass_speedup[p]);
        state.counters[name + " ceiling"] = Median(pass_ceiling[p]);
        state.counters[name + "/ceiling"] = Median(pass_of_ceiling[p]);
    }
    state.counters["compute scaling"] = Median(compute);
    state.counters["speedup/compute"] = Median(efficiency);
    state.counters["copy GB/s 1"] = Median(copy_one);
    state.counters["copy GB/s all"] = Median(copy_all);
    state.counters["pass ms"] = Median(pass_ms);
    state.counters["pass floor ms"] = Median(pass_floor);
    for (minihost::Host* h : {&one, &all, &probe}) h->SequenceSetdown();
}

const int kAllThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

}  // namespace

BENCHMARK(RenderThroughHost)->Arg(1)->Arg(kAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DirectLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OverlayThroughHost)->Arg(1)->Arg(kAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DirectOverlayLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PairedRatios)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
