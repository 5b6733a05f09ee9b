// The frei0r filter through its C interface, loaded as a frei0r host loads
// it: the descriptions it gives, its parameters, and its frames against the
// look's plain formulation on odd sizes, at the parameter's ends, with
// several instances on several threads at once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "plain_look.h"
#include "test_options.h"

extern "C" {
#include <frei0r.h>
}

namespace {

std::string g_path;
bool g_macos = false;

// The filter's functions, resolved by name as a host resolves them.
struct Api {
    void* handle = nullptr;
    decltype(&f0r_init) init;
    decltype(&f0r_deinit) deinit;
    decltype(&f0r_get_plugin_info) plugin_info;
    decltype(&f0r_get_param_info) param_info;
    decltype(&f0r_construct) construct;
    decltype(&f0r_destruct) destruct;
    decltype(&f0r_set_param_value) set;
    decltype(&f0r_get_param_value) get;
    decltype(&f0r_update) update;
    decltype(&f0r_update2) update2;
};
Api g_api;

template <class F>
void Resolve(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(g_api.handle, name));
    if (f == nullptr) {
        std::fprintf(stderr, "%s: does not export %s\n", g_path.c_str(), name);
        std::exit(2);
    }
}

// The amount a parameter value renders at: the tool's rounding of the
// slider's 16.16 value, then the render's truncation to a whole number.
int AmountOf(double p) {
    const double value = std::nearbyint((-100.0 + 200.0 * p) * 65536.0);
    return static_cast<int>(std::trunc(value / 65536.0));
}

// Width x height RGBA pixels made of a running number, every alpha value
// among them.
std::vector<uint32_t> Frame(uint32_t w, uint32_t h, uint32_t seed) {
    std::vector<uint32_t> frame(size_t(w) * h);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t& px : frame) {
        x = x * 1664525u + 1013904223u;
        px = x;
    }
    return frame;
}

// What the filter must give for a frame: the plain look, in RGBA.
std::vector<uint32_t> Expected(const std::vector<uint32_t>& in, int amount) {
    const auto table = plain::ToneTable(g_macos);
    std::vector<uint32_t> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        uint8_t rgba[4];
        std::memcpy(rgba, &in[i], 4);
        const PF_Pixel p = plain::Look(PF_Pixel{rgba[3], rgba[0], rgba[1], rgba[2]}, amount, table);
        const uint8_t back[4] = {p.red, p.green, p.blue, p.alpha};
        std::memcpy(&out[i], back, 4);
    }
    return out;
}

// The number of pixels that differ, and the first of them, for a message.
std::string Differences(const std::vector<uint32_t>& want, const std::vector<uint32_t>& got, uint32_t w) {
    if (want.size() != got.size()) return "sizes differ";
    size_t count = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i] && count++ == 0) first = i;
    if (count == 0) return "";
    char text[160];
    std::snprintf(text, sizeof text, "%zu pixels differ, the first at (%zu, %zu): want %08x, got %08x", count,
                  first % w, first / w, want[first], got[first]);
    return text;
}

TEST(Frei0rFilter, DescribesItselfAsAnRgbaFilterWithTwoParameters) {
    f0r_plugin_info_t info{};
    g_api.plugin_info(&info);
    EXPECT_STREQ(info.name, g_macos ? "Velmora Ashgrade Mac" : "Velmora Ashgrade");
    EXPECT_STREQ(info.author, "the ZYR Velmora Ashgrade team");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    // The build's one version (the top-level project()'s).
    EXPECT_EQ(info.major_version, VELMORA_VERSION_MAJOR);
    EXPECT_EQ(info.minor_version, VELMORA_VERSION_MINOR);
    EXPECT_EQ(info.num_params, 2);
    ASSERT_NE(info.explanation, nullptr);

    // Each parameter's name and the figures its explanation gives.
    struct Param {
        const char *name, *range, *default_is;
    };
    const Param kParams[] = {{"Saturation", "-100 to 100", "0.375 is -25"},
                             {"Saturation centred", "-1 to 1 is -100 to 100", "-0.25 is -25"}};
    for (int i = 0; i < 2; ++i) {
        f0r_param_info_t param{};
        g_api.param_info(&param, i);
        EXPECT_STREQ(param.name, kParams[i].name);
        EXPECT_EQ(param.type, F0R_PARAM_DOUBLE);
        ASSERT_NE(param.explanation, nullptr);
        EXPECT_NE(std::strstr(param.explanation, kParams[i].range), nullptr) << param.explanation;
        EXPECT_NE(std::strstr(param.explanation, kParams[i].default_is), nullptr) << param.explanation;
    }
}

// The two parameters are two views of one amount: each reads it back in its
// own terms, and the amount follows the one last given a new value (a
// parameter given the value it holds, as GStreamer gives every parameter
// its value at construction, changes nothing).
TEST(Frei0rFilter, BothParametersSetTheOneAmount) {
    struct Step {
        int param;
        double set, shift, centred;  // what each then reads
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Step kSteps[] = {
        {1, 0.5, 0.75, 0.5},      {0, 0.375, 0.75, 0.5},   {0, 0.25, 0.25, -0.5},       {1, 0.5, 0.25, -0.5},
        {1, -2.0, 0.0, -1.0},     {1, inf, 1.0, 1.0},      {1, std::nan(""), 1.0, 1.0}, {0, -0.5, 0.0, -1.0},
        {1, -0.29, 0.355, -0.29}, {0, 0.875, 0.875, 0.75},
    };
    f0r_instance_t f = g_api.construct(16, 8);
    ASSERT_NE(f, nullptr);
    double shift = -1, centred = -2;
    g_api.get(f, &shift, 0);
    g_api.get(f, &centred, 1);
    EXPECT_EQ(shift, 0.375);
    EXPECT_EQ(centred, -0.25);
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        const Step& s = kSteps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        double v = s.set;
        g_api.set(f, &v, s.param);
        g_api.get(f, &shift, 0);
        g_api.get(f, &centred, 1);
        EXPECT_EQ(shift, s.shift);
        EXPECT_EQ(centred, s.centred);
    }
    g_api.destruct(f);
}

// The texts a host may write for a number: printf's %g and %.6f, and the
// shortest that reads back as the same double.
std::vector<std::string> Texts(double v) {
    std::vector<std::string> texts;
    char text[40];
    for (const char* format : {"%g", "%.6f"}) {
        std::snprintf(text, sizeof text, format, v);
        texts.push_back(text);
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    texts.push_back(text);
    return texts;
}

// Every whole Saturation an editor can write, as the text it writes for
// either parameter (Kdenlive: the value shown divided by its factor, 100
// for the centred one; -0.29 is -28.999999999999996 times 100), renders at
// exactly that Saturation, and the other parameter reads its own value of
// it. The frame holds colours in which each Saturation differs from the
// next.
TEST(Frei0rFilter, EveryWholeSaturationAsAnEditorWritesItRendersExactly) {
    const uint32_t w = 16, h = 16;
    const std::vector<uint32_t> in = Frame(w, h, 7);
    std::vector<std::vector<uint32_t>> want;
    for (int s = -100; s <= 100; ++s) want.push_back(Expected(in, s));
    for (int s = -100; s < 100; ++s)
        ASSERT_NE(want[s + 100], want[s + 101]) << "the frame does not tell " << s << " from " << s + 1;
    for (int param : {0, 1}) {
        f0r_instance_t f = g_api.construct(w, h);
        ASSERT_NE(f, nullptr);
        for (int s = -100; s <= 100; ++s) {
            const double shift = (s + 100) / 200.0, centred = s / 100.0;
            for (const std::string& text : Texts(param == 0 ? shift : centred)) {
                SCOPED_TRACE("parameter " + std::to_string(param) + " given " + text);
                double v = std::strtod(text.c_str(), nullptr), other = 2;
                g_api.set(f, &v, param);
                g_api.get(f, &other, 1 - param);
                EXPECT_EQ(other, param == 0 ? centred : shift);
                std::vector<uint32_t> out(in.size());
                g_api.update(f, 0, in.data(), out.data());
                EXPECT_EQ(Differences(want[s + 100], out, w), "");
            }
        }
        g_api.destruct(f);
    }
}

TEST(Frei0rFilter, ParameterStartsAtTheDefaultAndIsClampedToZeroToOne) {
    struct Case {
        double set, get;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case kCases[] = {{0.25, 0.25}, {0.0, 0.0}, {1.0, 1.0},   {-0.5, 0.0},   {1.5, 1.0},
                           {-inf, 0.0},  {inf, 1.0}, {1e308, 1.0}, {0.375, 0.375}};
    f0r_instance_t f = g_api.construct(16, 8);
    ASSERT_NE(f, nullptr);
    double value = -1;
    g_api.get(f, &value, 0);
    EXPECT_EQ(value, 0.375);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.set);
        double v = c.set;
        g_api.set(f, &v, 0);
        g_api.get(f, &value, 0);
        EXPECT_EQ(value, c.get);
    }
    // Not a number is no value: the parameter stays where it was.
    double nan = std::nan("");
    g_api.set(f, &nan, 0);
    g_api.get(f, &value, 0);
    EXPECT_EQ(value, 0.375);
    g_api.destruct(f);
}

TEST(Frei0rFilter, RefusesAnEmptyFrameSize) {
    EXPECT_EQ(g_api.construct(0, 8), nullptr);
    EXPECT_EQ(g_api.construct(8, 0), nullptr);
}

// The memory this process holds in RAM, in KiB.
long ResidentKiB() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

// A host may construct an instance for a size long before its first frame
// (GStreamer does so while it registers the element, and never renders):
// the frame's memory comes with the first frame, 1 GiB for this size.
TEST(Frei0rFilter, ConstructionHoldsNoFrameMemory) {
    const long before = ResidentKiB();
    ASSERT_GT(before, 0);
    f0r_instance_t f = g_api.construct(16384, 16384);
    ASSERT_NE(f, nullptr);
    EXPECT_LT(ResidentKiB() - before, 64 * 1024) << "KiB taken at construction";
    g_api.destruct(f);
}

// Every instance on a thread of its own, all at once, each with its own size
// and amount: the frames are the look's, and no instance sees another's.
TEST(Frei0rFilter, InstancesOnSeveralThreadsRenderTheLookAtEverySize) {
    struct Case {
        uint32_t width, height;
        double param;  // set before the frames; -1 leaves the default
    };
    const Case kCases[] = {{1, 1, -1},    {1, 1, 1.0},   {3, 2, 0.0},    {35, 39, 0.5}, {41, 35, 1.0},
                           {17, 1, 0.8},  {1, 17, 0.3},  {64, 48, -1},   {33, 7, -0.5}, {7, 33, 1.5},
                           {320, 2, 0.0}, {2, 240, 0.6}, {100, 3, 0.375}};
    std::vector<std::string> failures(std::size(kCases));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        threads.emplace_back([&, i] {
            const Case& c = kCases[i];
            f0r_instance_t f = g_api.construct(c.width, c.height);
            if (f == nullptr) {
                failures[i] = "construct failed";
                return;
            }
            double p = c.param;
            if (p != -1) g_api.set(f, &p, 0);
            const int amount = AmountOf(p == -1 ? 0.375 : std::min(1.0, std::max(0.0, p)));
            // A few frames through one instance, the first of them twice:
            // nothing of a frame stays behind for the next.
            for (uint32_t frame : {0u, 1u, 2u, 0u}) {
                const std::vector<uint32_t> in = Frame(c.width, c.height, uint32_t(i * 10 + frame));
                std::vector<uint32_t> out(in.size(), 0xdeadbeef);
                g_api.update(f, frame / 25.0, in.data(), out.data());
                const std::string d = Differences(Expected(in, amount), out, c.width);
                if (!d.empty()) {
                    failures[i] = "frame " + std::to_string(frame) + ": " + d;
                    break;
                }
            }
            g_api.destruct(f);
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(std::to_string(kCases[i].width) + "x" + std::to_string(kCases[i].height) + " at " +
                     std::to_string(kCases[i].param));
        EXPECT_EQ(failures[i], "");
    }
}

// Instances on several threads at once, all at one amount that changes and
// comes back, over frames large enough for the look table (1024 x 1024:
// the table from the third frame at an amount): they share one table per
// amount and meet the same colours at the same time, and every frame is
// the plain look at its amount, the first ones rendered directly and the
// later ones looked up, from the input into the output or, for the last
// instance, in one buffer.
TEST(Frei0rFilter, InstancesShareTheLookTableAsTheAmountChangesAndComesBack) {
    constexpr uint32_t kW = 1024, kH = 1024;
    const double kAmounts[] = {0.375, 0.375, 0.375, 0.375, 0.9, 0.9, 0.9, 0.375, 0.375, 0.375, 0.375};
    // Frames of 4096 words (colour and alpha) in new orders, so that the
    // plain look of each word is worked out once per amount.
    const std::vector<uint32_t> words = Frame(4096, 1, 7);
    const std::vector<uint32_t> low = Expected(words, AmountOf(0.375)), high = Expected(words, AmountOf(0.9));
    std::vector<std::vector<uint32_t>> frames, want;
    for (uint32_t n = 0; n < std::size(kAmounts); ++n) {
        std::vector<uint32_t> f(size_t(kW) * kH), w(f.size());
        const std::vector<uint32_t>& looks = kAmounts[n] == 0.375 ? low : high;
        for (size_t i = 0; i < f.size(); ++i) {
            const size_t k = (i * 40503 + n * 977) % words.size();
            f[i] = words[k];
            w[i] = looks[k];
        }
        frames.push_back(std::move(f));
        want.push_back(std::move(w));
    }
    std::vector<std::string> failures(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back([&, t] {
            f0r_instance_t f = g_api.construct(kW, kH);
            if (f == nullptr) {
                failures[t] = "construct failed";
                return;
            }
            for (size_t n = 0; n < frames.size() && failures[t].empty(); ++n) {
                double p = kAmounts[n];
                g_api.set(f, &p, 0);
                const bool in_place = t == failures.size() - 1;
                std::vector<uint32_t> out = in_place ? frames[n] : std::vector<uint32_t>(frames[n].size(), 0xdeadbeef);
                g_api.update(f, double(n) / 25.0, in_place ? out.data() : frames[n].data(), out.data());
                const std::string d = Differences(want[n], out, kW);
                if (!d.empty()) failures[t] = "frame " + std::to_string(n) + ": " + d;
            }
            g_api.destruct(f);
        });
    for (auto& t : threads) t.join();
    for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], "") << "instance " << t;
}

// One buffer as both input and output, as a host may hand it, gives the
// same frame as two; so does the mixers' update.
TEST(Frei0rFilter, OneBufferForInputAndOutputGivesTheSameFrame) {
    const uint32_t w = 37, h = 23;
    f0r_instance_t f = g_api.construct(w, h);
    ASSERT_NE(f, nullptr);
    const std::vector<uint32_t> in = Frame(w, h, 7);
    const std::vector<uint32_t> want = Expected(in, -25);
    std::vector<uint32_t> apart(in.size()), same = in, second(in.size());
    g_api.update(f, 0.0, in.data(), apart.data());
    g_api.update(f, 0.04, same.data(), same.data());
    g_api.update2(f, 0.08, in.data(), nullptr, nullptr, second.data());
    EXPECT_EQ(Differences(want, apart, w), "");
    EXPECT_EQ(Differences(want, same, w), "");
    EXPECT_EQ(Differences(want, second, w), "");
    g_api.destruct(f);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    g_path = testing_support::TestOption(argc, argv, "filter");
    const std::string behaviour = testing_support::TestOption(argc, argv, "behaviour");
    g_macos = behaviour == "macos";
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // listing needs no filter
    if (g_path.empty() || (behaviour != "windows" && behaviour != "macos")) {
        std::fprintf(stderr, "usage: %s --filter=PATH --behaviour=windows|macos\n", argv[0]);
        return 2;
    }
    g_api.handle = dlopen(g_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g_api.handle == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    Resolve(g_api.init, "f0r_init");
    Resolve(g_api.deinit, "f0r_deinit");
    Resolve(g_api.plugin_info, "f0r_get_plugin_info");
    Resolve(g_api.param_info, "f0r_get_param_info");
    Resolve(g_api.construct, "f0r_construct");
    Resolve(g_api.destruct, "f0r_destruct");
    Resolve(g_api.set, "f0r_set_param_value");
    Resolve(g_api.get, "f0r_get_param_value");
    Resolve(g_api.update, "f0r_update");
    Resolve(g_api.update2, "f0r_update2");
    if (g_api.init() != 1) {
        std::fprintf(stderr, "%s: f0r_init failed\n", g_path.c_str());
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    g_api.deinit();
    dlclose(g_api.handle);
    return result;
}
