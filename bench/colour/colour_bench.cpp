// The colour utilities on a 3840 x 2160 frame, single-threaded, beside
// OpenCV's box filter and YCrCb conversion on the same frame.
//
//   colour_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//   colour_bench --benchmark_filter=PairedRatios --benchmark_counters_tabular=true
//
// PairedRatios measures every comparison within one iteration and reports
// the medians of the ratios, and what the two whole-image copies every
// smoothing call makes (in a freshly obtained buffer) cost on their own;
// ChromaBlurCoreFloor and AverageBlurLabCoreFloor are what any
// implementation of the two signatures must spend (the "/floor" ratios).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "colour.h"
#include "kernels.h"
#include "smoothing_kernels.h"
#include "timing.h"
#include "ycbcr_frame.h"

namespace {

using namespace bench;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kChannel = 2;  // the blue difference in ChromaBlur2's layout

std::vector<std::uint8_t> RandomFrame(std::size_t n) {
    std::mt19937 rng(4096);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng() >> 24);
    return v;
}

cv::Mat ArgbFrame() {
    static const std::vector<std::uint8_t> bytes = RandomFrame(4u * kWidth * kHeight);
    return cv::Mat(kHeight, kWidth, CV_8UC4, const_cast<std::uint8_t*>(bytes.data())).clone();
}

void ChromaBlurCoreFrame(benchmark::State& state) {
    const int radius = static_cast<int>(state.range(0));
    cv::Mat frame = ArgbFrame();
    for (auto _ : state) {
        ChromaBlurCore(frame.data, kWidth, kHeight, static_cast<int>(frame.step), radius, kChannel);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ChromaBlurCoreFrame)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

// The running sums alone, without the work buffers and the two whole-image
// copies that ChromaBlurCore adds around them: how much of its time is the
// copying.
void ChromaBlurCoreKernelOnly(benchmark::State& state) {
    const int radius = static_cast<int>(state.range(0));
    cv::Mat frame = ArgbFrame(), copy = frame.clone();
    std::vector<int> cs(kWidth), ce(kWidth), rs(kHeight), re(kHeight);
    std::vector<float> kx(kWidth), ky(kHeight);
    std::vector<std::int32_t> sums(kWidth);
    colour_detail::FillWindowTable(kWidth, radius, cs.data(), ce.data(), kx.data());
    colour_detail::FillWindowTable(kHeight, radius, rs.data(), re.data(), ky.data());
    const colour_detail::BoxTables t{kWidth,    kHeight,  static_cast<int>(frame.step), radius, ce.data(), re.data(),
                                     kx.data(), ky.data()};
    for (auto _ : state) {
        colour_detail::ChosenKernels().boxBytes(frame.data + kChannel, copy.data + kChannel, sums.data(), t);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ChromaBlurCoreKernelOnly)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

void CvBlurFourChannels(benchmark::State& state) {
    const int side = 2 * static_cast<int>(state.range(0)) + 1;
    cv::Mat frame = ArgbFrame(), out(frame.size(), frame.type());
    for (auto _ : state) {
        cv::blur(frame, out, cv::Size(side, side));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CvBlurFourChannels)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

void CvBlurOnePlane(benchmark::State& state) {
    const int side = 2 * static_cast<int>(state.range(0)) + 1;
    cv::Mat plane, out;
    cv::extractChannel(ArgbFrame(), plane, kChannel);
    out.create(plane.size(), plane.type());
    for (auto _ : state) {
        cv::blur(plane, out, cv::Size(side, side));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CvBlurOnePlane)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

cv::Mat LabFrame() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(0.0f, 100.0f);
    cv::Mat frame(kHeight, kWidth, CV_32FC3);
    for (int y = 0; y < kHeight; ++y) {
        float* row = frame.ptr<float>(y);
        for (int i = 0; i < 3 * kWidth; ++i) row[i] = value(rng);
    }
    return frame;
}

void AverageBlurLabCoreFrame(benchmark::State& state) {
    const int radius = static_cast<int>(state.range(0));
    cv::Mat frame = LabFrame();
    const int pitch = static_cast<int>(frame.step / sizeof(float));
    for (auto _ : state) {
        AverageBlurLabCore(frame.ptr<float>(), kWidth, kHeight, pitch, radius, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(AverageBlurLabCoreFrame)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

// The float running sums alone, without the work buffers and the two
// whole-image copies.
void AverageBlurLabCoreKernelOnly(benchmark::State& state) {
    const int radius = static_cast<int>(state.range(0));
    cv::Mat frame = LabFrame(), copy = frame.clone();
    const int pitch = static_cast<int>(frame.step / sizeof(float));
    std::vector<int> cs(kWidth), ce(kWidth), rs(kHeight), re(kHeight);
    std::vector<float> kx(kWidth), ky(kHeight), sums(kWidth);
    colour_detail::FillWindowTable(kWidth, radius, cs.data(), ce.data(), kx.data());
    colour_detail::FillWindowTable(kHeight, radius, rs.data(), re.data(), ky.data());
    const colour_detail::BoxTables t{kWidth, kHeight, pitch, radius, ce.data(), re.data(), kx.data(), ky.data()};
    for (auto _ : state) {
        colour_detail::ChosenKernels().boxFloats(frame.ptr<float>(), copy.ptr<float>(), sums.data(), t);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(AverageBlurLabCoreKernelOnly)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

void CvBlurFloatThreeChannels(benchmark::State& state) {
    const int side = 2 * static_cast<int>(state.range(0)) + 1;
    cv::Mat frame = LabFrame(), out(frame.size(), frame.type());
    for (auto _ : state) {
        cv::blur(frame, out, cv::Size(side, side));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CvBlurFloatThreeChannels)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

// The forward and inverse conversion of every pixel through the public
// functions, stored the way ChromaBlur2 stores them.
void PublicFunctionsRoundTrip(cv::Mat& frame) {
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* p = frame.ptr<std::uint8_t>(y);
        for (int x = 0; x < kWidth; ++x, p += 4) {
            const YCbCr c = RGBtoYCbCr(RGB{p[1], p[2], p[3]});
            p[1] = static_cast<std::uint8_t>(c.y);
            p[2] = static_cast<std::uint8_t>(c.cb < 255 ? c.cb : 255);
            p[3] = static_cast<std::uint8_t>(c.cr < 255 ? c.cr : 255);
        }
    }
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* p = frame.ptr<std::uint8_t>(y);
        for (int x = 0; x < kWidth; ++x, p += 4) {
            const RGB c = YCbCrtoRGB(YCbCr{p[1], p[3], p[2]});
            p[1] = static_cast<std::uint8_t>(c.r < 0 ? 0 : (c.r > 255 ? 255 : c.r));
            p[2] = static_cast<std::uint8_t>(c.g < 0 ? 0 : (c.g > 255 ? 255 : c.g));
            p[3] = static_cast<std::uint8_t>(c.b < 0 ? 0 : (c.b > 255 ? 255 : c.b));
        }
    }
}

void YCbCrRoundTripFrame(benchmark::State& state) {
    cv::Mat frame = ArgbFrame();
    for (auto _ : state) {
        PublicFunctionsRoundTrip(frame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(YCbCrRoundTripFrame)->Unit(benchmark::kMillisecond);

// The same round trip through the frame loops ChromaBlur2 uses.
void YCbCrRoundTripFrameLoops(benchmark::State& state) {
    cv::Mat frame = ArgbFrame();
    for (auto _ : state) {
        colour_detail::ChosenKernels().toYCbCrFrame(frame.data, kWidth, kHeight, static_cast<int>(frame.step));
        colour_detail::ChosenKernels().toRGBFrame(frame.data, kWidth, kHeight, static_cast<int>(frame.step));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(YCbCrRoundTripFrameLoops)->Unit(benchmark::kMillisecond);

void CvYCrCbRoundTrip(benchmark::State& state) {
    cv::Mat frame = ArgbFrame(), ycc(frame.size(), CV_8UC3), back(frame.size(), CV_8UC4);
    for (auto _ : state) {
        cv::cvtColor(frame, ycc, cv::COLOR_RGB2YCrCb);
        cv::cvtColor(ycc, back, cv::COLOR_YCrCb2RGB, 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CvYCrCbRoundTrip)->Unit(benchmark::kMillisecond);

void ChromaBlur2Frame(benchmark::State& state) {
    cv::Mat frame = ArgbFrame();
    for (auto _ : state) {
        ChromaBlur2(frame.data, kWidth, kHeight, static_cast<int>(frame.step), 1, kChannel);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ChromaBlur2Frame)->Unit(benchmark::kMillisecond);

// What the smoothing functions must do besides the running sums: obtain a
// fresh buffer of the whole image, copy the image into it and back, and
// release it, as every call does.
template <class Elem>
void MandatedCopies(Elem* image, std::size_t units) {
    std::unique_ptr<Elem[]> copy(new Elem[units]);
    std::memcpy(copy.get(), image, units * sizeof(Elem));
    benchmark::ClobberMemory();
    std::memcpy(image, copy.get(), units * sizeof(Elem));
}

// The interface floors: what any implementation of each smoothing
// function's signature must do. The signature hands over the image in
// place and gives no buffer, so a call must copy the whole block out and
// back (MandatedCopies), and then blur the chosen channel once: here by
// OpenCV, on one plane of the same size and type (radius 1).
void ChromaBlurCoreFloor(benchmark::State& state) {
    cv::Mat argb = ArgbFrame(), plane, out;
    cv::extractChannel(argb, plane, kChannel);
    out.create(plane.size(), plane.type());
    for (auto _ : state) {
        MandatedCopies(argb.data, argb.step * kHeight);
        cv::blur(plane, out, cv::Size(3, 3));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ChromaBlurCoreFloor)->Unit(benchmark::kMillisecond);

void AverageBlurLabCoreFloor(benchmark::State& state) {
    cv::Mat lab = LabFrame(), plane, out;
    cv::extractChannel(lab, plane, 0);
    out.create(plane.size(), plane.type());
    for (auto _ : state) {
        MandatedCopies(lab.ptr<float>(), lab.step / sizeof(float) * kHeight);
        cv::blur(plane, out, cv::Size(3, 3));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(AverageBlurLabCoreFloor)->Unit(benchmark::kMillisecond);

// Every ratio of the table, each measured within one iteration beside its
// comparison, so that the drift of a shared machine falls on both sides;
// the counters are the medians over the iterations (ratios) and the median
// times in ms.
void PairedRatios(benchmark::State& state) {
    cv::Mat argb = ArgbFrame(), lab = LabFrame();
    const int step = static_cast<int>(argb.step);
    const int labPitch = static_cast<int>(lab.step / sizeof(float));
    cv::Mat plane, planeOut, out4(argb.size(), argb.type()), ycc(argb.size(), CV_8UC3), back(argb.size(), CV_8UC4);
    cv::Mat labOut(lab.size(), lab.type()), labPlane, labPlaneOut;
    cv::extractChannel(lab, labPlane, 0);
    labPlaneOut.create(labPlane.size(), labPlane.type());
    cv::extractChannel(argb, plane, kChannel);
    planeOut.create(plane.size(), plane.type());
    std::map<std::string, std::vector<double>> ms;
    auto time = [&](const std::string& name, const std::function<void()>& f) {
        const double t = Seconds(f) * 1e3;
        ms[name].push_back(t);
        return t;
    };
    std::map<std::string, std::vector<double>> ratios;
    for (auto _ : state) {
        const double chroma2 = time("ChromaBlur2", [&] { ChromaBlur2(argb.data, kWidth, kHeight, step, 1, kChannel); });
        const double cvChroma = time("cv YCrCb+blur+back", [&] {
            cv::cvtColor(argb, ycc, cv::COLOR_RGB2YCrCb);
            cv::extractChannel(ycc, plane, 2);
            cv::blur(plane, planeOut, cv::Size(3, 3));
            cv::insertChannel(planeOut, ycc, 2);
            cv::cvtColor(ycc, back, cv::COLOR_YCrCb2RGB, 4);
        });
        ratios["ChromaBlur2/cv"].push_back(chroma2 / cvChroma);

        const double loops = time("YCbCr frame loops", [&] {
            colour_detail::ChosenKernels().toYCbCrFrame(argb.data, kWidth, kHeight, step);
            colour_detail::ChosenKernels().toRGBFrame(argb.data, kWidth, kHeight, step);
        });
        const double cvTrip = time("cvtColor round trip", [&] {
            cv::cvtColor(argb, ycc, cv::COLOR_RGB2YCrCb);
            cv::cvtColor(ycc, back, cv::COLOR_YCrCb2RGB, 4);
        });
        const double publicTrip = time("YCbCr public functions", [&] { PublicFunctionsRoundTrip(argb); });
        ratios["YCbCr trip/cv"].push_back(loops / cvTrip);
        ratios["YCbCr public functions trip/cv"].push_back(publicTrip / cvTrip);

        const double avg =
            time("AverageBlurLabCore", [&] { AverageBlurLabCore(lab.ptr<float>(), kWidth, kHeight, labPitch, 1, 0); });
        const double cvFloat = time("cv blur float 3ch", [&] { cv::blur(lab, labOut, cv::Size(3, 3)); });
        const double avgCopies = time(
            "float copies", [&] { MandatedCopies(lab.ptr<float>(), static_cast<std::size_t>(labPitch) * kHeight); });
        const double cvFloatPlane =
            time("cv blur float plane", [&] { cv::blur(labPlane, labPlaneOut, cv::Size(3, 3)); });
        ratios["AverageBlurLabCore/cv"].push_back(avg / cvFloat);
        ratios["float copies/cv"].push_back(avgCopies / cvFloat);
        // The interface floor: the forced copies plus one blur of one plane.
        ratios["AverageBlurLabCore/floor"].push_back(avg / (avgCopies + cvFloatPlane));

        const double core1 =
            time("ChromaBlurCore r1", [&] { ChromaBlurCore(argb.data, kWidth, kHeight, step, 1, kChannel); });
        const double core50 =
            time("ChromaBlurCore r50", [&] { ChromaBlurCore(argb.data, kWidth, kHeight, step, 50, kChannel); });
        const double cvPlane = time("cv blur one plane", [&] { cv::blur(plane, planeOut, cv::Size(3, 3)); });
        const double cvFour = time("cv blur 4ch", [&] { cv::blur(argb, out4, cv::Size(3, 3)); });
        const double byteCopies =
            time("byte copies", [&] { MandatedCopies(argb.data, static_cast<std::size_t>(step) * kHeight); });
        ratios["ChromaBlurCore/cv plane"].push_back(core1 / cvPlane);
        ratios["ChromaBlurCore/cv 4ch"].push_back(core1 / cvFour);
        ratios["ChromaBlurCore r50/r1"].push_back(core50 / core1);
        ratios["byte copies/cv plane"].push_back(byteCopies / cvPlane);
        ratios["ChromaBlurCore/floor"].push_back(core1 / (byteCopies + cvPlane));
        benchmark::ClobberMemory();
    }
    for (const auto& [name, v] : ratios) state.counters[name] = Median(v);
    for (const auto& [name, v] : ms) state.counters[name + " ms"] = Median(v);
}
BENCHMARK(PairedRatios)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);  // OpenCV single-threaded, like the utilities
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
