// The render command: suite acquisition and release, the order and arguments
// of the three passes, failures, and whole frames against the plain look.
#include <random>

#include "render.h"
#include "support.h"

using namespace testing_support;

namespace {

constexpr const char* kSuite = kPFIterate8Suite;

// A render call with an output world whose extent the test chooses.
struct Frame {
    minihost::Image input, output;
    PF_ParamDef layer{}, slider{};
    PF_LayerDef out_world{};
    Frame(int32_t w, int32_t h, PF_Fixed saturation) : input(w, h), output(w, h) {
        layer.u.ld = input.world();
        slider.u.fd.value = saturation;
        out_world = output.world();
    }
    PF_Err Render(minihost::Host& host) {
        PF_ParamDef* params[] = {&layer, &slider};
        return host.Call(PF_Cmd_RENDER, params, &out_world);
    }
};

TEST(Render, MissingBrokerOrSuiteGives516AndRunsNoPass) {
    struct Case {
        const char* what;
        bool no_broker, acquire_fails, acquire_null;
    };
    const Case kCases[] = {{"no broker", true, false, false},
                           {"acquire fails", false, true, false},
                           {"acquire yields null", false, false, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Instance inst;
        inst.host.faults.no_broker = c.no_broker;
        inst.host.faults.acquire_fails = c.acquire_fails;
        inst.host.faults.acquire_yields_null = c.acquire_null;
        Frame f(4, 3, Fixed(-25));
        std::fill(f.output.bytes.begin(), f.output.bytes.end(), 0x3C);
        const std::vector<uint8_t> before = f.output.bytes;
        EXPECT_EQ(f.Render(inst.host), 516);
        EXPECT_EQ(inst.host.iterate_calls(), 0);
        EXPECT_EQ(f.output.bytes, before);
        EXPECT_EQ(inst.host.releases(kSuite, 1), 0);
    }
}

TEST(Render, ReleasesTheSuiteOnceOnEveryPathAfterAcquiring) {
    struct Case {
        const char* what;
        int failing_pass;   // -1: none
        bool drop_sequence_data;
        PF_Err code;
        int calls;
    };
    const Case kCases[] = {{"all passes succeed", -1, false, 0, 3},
                           {"pass 1 fails", 0, false, 7, 1},
                           {"pass 2 fails", 1, false, 9, 2},
                           {"pass 3 fails", 2, false, -3, 3},
                           {"no sequence data", -1, true, 516, 3}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Instance inst;
        if (c.drop_sequence_data) {
            inst.host.SequenceSetdown();
            ASSERT_EQ(inst.host.out_data.sequence_data, nullptr);
        }
        inst.host.faults.pixel = {c.failing_pass, 1, 1, c.code};
        Frame f(3, 3, Fixed(-25));
        EXPECT_EQ(f.Render(inst.host), c.code);
        EXPECT_EQ(inst.host.iterate_calls(), c.calls);
        EXPECT_EQ(inst.host.acquires(kSuite, 1), 1);
        EXPECT_EQ(inst.host.releases(kSuite, 1), 1);
    }
}

TEST(Render, HandsEachPassItsWorldsContextAndProgressRange) {
    Instance inst;
    Frame f(5, 4, Fixed(-25));
    std::vector<minihost::IterateCall> calls;
    inst.host.set_iterate_hook([&](const minihost::IterateCall& c) {
        calls.push_back(c);
        return PF_Err_NONE;
    });
    ASSERT_EQ(f.Render(inst.host), 0);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].src, &f.layer.u.ld);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].in_data, &inst.host.in_data);
        EXPECT_EQ(calls[i].dst, &f.out_world);
        if (i > 0) {
            EXPECT_EQ(calls[i].src, &f.out_world);
        }
        EXPECT_EQ(calls[i].area, nullptr);
        EXPECT_EQ(calls[i].progress_base, 0);
        EXPECT_EQ(calls[i].progress_final, 4);
    }
    EXPECT_EQ(calls[0].refcon, calls[1].refcon);  // one PassContext for passes 1 and 2
    EXPECT_EQ(calls[2].refcon, *inst.host.out_data.sequence_data);
    EXPECT_NE(calls[0].fn, calls[1].fn);
    EXPECT_NE(calls[1].fn, calls[2].fn);
}

TEST(Render, LineCountIsTheExtentsHeightAsASigned16BitNumber) {
    struct Case {
        int32_t top, bottom, lines;
    };
    const Case kCases[] = {{0, 1080, 1080}, {5, 5, 0}, {0, 40000, -25536}, {100, 40100, -25536},
                           {-3, 7, 10},     {0, 65536, 0}, {0, 32767, 32767}, {0, 32768, -32768}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bottom);
        Instance inst;
        Frame f(2, 2, Fixed(0));
        f.out_world.extent_hint.top = c.top;
        f.out_world.extent_hint.bottom = c.bottom;
        std::vector<A_long> finals;
        inst.host.set_iterate_hook([&](const minihost::IterateCall& call) {
            finals.push_back(call.progress_final);
            return inst.host.Iterate(call);
        });
        EXPECT_EQ(f.Render(inst.host), 0);
        EXPECT_EQ(finals, std::vector<A_long>(3, c.lines));  // all three passes run, even for 0
    }
}

TEST(Render, PassContextHoldsTheSliderAsAWholeNumberTruncatedTowardZero) {
    struct Case {
        PF_Fixed value;
        int32_t saturation;
    };
    const Case kCases[] = {{static_cast<PF_Fixed>(0xFFE70000), -25}, {static_cast<PF_Fixed>(0xFFE68000), -25},
                           {25 * 65536 + 49152, 25},                 {-32768, 0},
                           {Fixed(-100), -100},                      {Fixed(100), 100},
                           {1, 0},                                   {-1, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        Instance inst;
        Frame f(7, 3, c.value);
        PassContext seen{};
        inst.host.set_iterate_hook([&](const minihost::IterateCall& call) {
            if (call.index == 1) seen = *static_cast<const PassContext*>(call.refcon);
            return PF_Err_NONE;
        });
        ASSERT_EQ(f.Render(inst.host), 0);
        EXPECT_EQ(seen.saturation, c.saturation);
        EXPECT_EQ(seen.width, 7);
        EXPECT_EQ(seen.height, 3);
    }
}

// A random frame whose rows end in padding: the render equals the three
// passes applied one after another, and the padding comes through untouched.
TEST(Render, PaddedFrameEqualsThePlainLookOnOneThreadAndOnMany) {
    const int32_t w = 211, h = 67, rowbytes = w * 4 + 20;
    const std::array<uint8_t, 256> table = plain::ToneTable(TestForm().macos());
    for (int amount : {-25, 60}) {
        for (int threads : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "amount " << amount << ", threads " << threads);
            Instance inst;
            inst.host.set_threads(threads);
            minihost::Image in(w, h, rowbytes), out(w, h, rowbytes);
            std::mt19937 rng(amount * 31 + threads);
            for (auto& b : in.bytes) b = static_cast<uint8_t>(rng());
            std::fill(out.bytes.begin(), out.bytes.end(), 0xEE);
            const minihost::Image original = in;
            ASSERT_EQ(inst.host.Render(in, out, Fixed(amount)), 0);
            EXPECT_EQ(in.bytes, original.bytes);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const PF_Pixel want = plain::Look(in.at(x, y), amount, table);
                    ASSERT_TRUE(out.at(x, y) == want) << x << "," << y << ": " << Show(out.at(x, y)) << " want " << Show(want);
                }
                for (int32_t i = w * 4; i < rowbytes; ++i) ASSERT_EQ(out.bytes[size_t(y) * rowbytes + i], 0xEE);
            }
        }
    }
}

}  // namespace
