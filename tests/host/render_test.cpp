// The render command: suite acquisition and release, the order and arguments
// of the three passes, failures, and whole frames against the plain look.
#include <atomic>
#include <cstring>
#include <random>

#include "render.h"
#include "support.h"

using namespace testing_support;

namespace {

// Drives the render command with faults and iterate hooks set for each case, then examines the
// calls made, the pixels left behind and the suite's acquire and release counts. A successful
// acquisition is followed by passes 0, 1 and 2, stopping at the first error, and by one release.
// Some hooks only record and return success, so no pixel changes; others hand the call on to
// Host::Iterate to do the real work. Frame builds the parameter list itself, which lets a test
// alter the output world before rendering.
constexpr const char* kSuite = kPFIterate8Suite;

// A render call with an output world whose extent the test chooses.
struct Frame {
    // The worlds below refer to the pixels of these images, so the images have to live as long as
    // they do.
    minihost::Image input, output;
    PF_ParamDef layer{}, slider{};
    PF_LayerDef out_world{};
    Frame(int32_t w, int32_t h, PF_Fixed saturation) : input(w, h), output(w, h) {
        layer.u.ld = input.world();
        // Already in 16.16 fixed point, which lets tests pass fractions as well as whole amounts.
        slider.u.fd.value = saturation;
        out_world = output.world();
    }
    PF_Err Render(minihost::Host& host) {
        // The order is fixed: the input layer at index 0, the saturation slider at index 1.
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
        // A recognisable fill, so that even a single written byte shows in the comparison with
        // `before`.
        std::fill(f.output.bytes.begin(), f.output.bytes.end(), 0x3C);
        const std::vector<uint8_t> before = f.output.bytes;
        EXPECT_EQ(f.Render(inst.host), 516);
        EXPECT_EQ(inst.host.iterate_calls(), 0);
        EXPECT_EQ(f.output.bytes, before);
        // A suite that was never obtained must not be given back, not even when the acquisition
        // reported success but yielded null.
        EXPECT_EQ(inst.host.releases(kSuite, 1), 0);
    }
}

TEST(Render, ReleasesTheSuiteOnceOnEveryPathAfterAcquiring) {
    struct Case {
        const char* what;
        int failing_pass;  // -1: none
        bool drop_sequence_data;
        PF_Err code;
        int calls;
    };
    // A failing pass counts as a call and stops those after it, so a failure in pass 2 gives 2
    // calls. Its code comes back unchanged, negative ones included. Without sequence data all
    // three calls are still made: the third gets a null context and answers 516.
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
        // The fault sits at pixel (1, 1), which a 3 by 3 frame contains; pass -1 matches no call
        // and so leaves the fault idle.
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
    // Worlds are compared by address: the first pass reads the layer parameter's own world, and
    // the later two read and write the output world in place.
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
    // Only the pointer values are compared here, as the context may be gone once Render has
    // returned.
    EXPECT_EQ(calls[0].refcon, calls[1].refcon);  // one PassContext for passes 1 and 2
    EXPECT_EQ(calls[2].refcon, *inst.host.out_data.sequence_data);
    EXPECT_NE(calls[0].fn, calls[1].fn);
    EXPECT_NE(calls[1].fn, calls[2].fn);
}

// A handle handed back at resetup is kept whatever its size; at render the
// host's handle-size query decides whether its block can hold the table. One
// too short counts as no block: passes 1 and 2 run, pass 3 gets null and
// fails with 516, and the handle is neither read past its end nor disposed.
TEST(Render, AHandleTooShortForTheToneTableCountsAsNoBlock) {
    struct Case {
        const char* what;
        uint64_t size;        // of the handle handed back; 0: the instance's own table
        bool null_block;      // the handle refers to no block
        bool no_size_query;   // the host leaves the handle-size slot empty
        bool memory_manager;  // the table was made by the Memory Manager (macOS, empty new-handle slot)
        bool windows_only, macos_only;
        PF_Err code;
    };
    const Case kCases[] = {
        {"foreign 16-byte handle", 16, false, false, false, false, false, 516},
        {"foreign 255-byte handle", 255, false, false, false, false, false, 516},
        {"foreign 256-byte handle", 256, false, false, false, false, false, 0},
        {"foreign 1024-byte handle", 1024, false, false, false, false, false, 0},
        {"handle with no block", 256, true, false, false, false, false, 516},
        {"own table, no size query (Windows: used as it is)", 0, false, true, false, true, false, 0},
        {"Memory Manager table, no size query (macOS: GetHandleSize)", 0, false, true, true, false, true, 0},
        {"host's table, no size query (macOS: the Memory Manager does not know it)", 0, false, true, false, false, true,
         516},
    };
    for (const Case& c : kCases) {
        if ((c.windows_only && TestForm().macos()) || (c.macos_only && !TestForm().macos())) continue;
        SCOPED_TRACE(c.what);
        // A bare Host is used because the empty new-handle slot has to be in place before sequence
        // setup allocates the table.
        minihost::Host host(TestModule());
        host.faults.no_new_handle = c.memory_manager;
        ASSERT_EQ(host.GlobalSetup(), 0);
        ASSERT_EQ(host.ParamsSetup(), 0);
        PF_Handle foreign = nullptr;
        void* block = nullptr;
        if (c.size == 0) {
            ASSERT_EQ(host.SequenceSetup(), 0);
        } else {
            foreign = host.handles().Allocate(c.size);
            std::memset(*foreign, 0x11, c.size);
            // Remembered because one case clears the handle's block pointer; it is needed again
            // for the context check and for the disposal.
            block = *foreign;
            if (c.null_block) *foreign = nullptr;
            // The host keeps the instance's handle in both records.
            host.in_data.sequence_data = host.out_data.sequence_data = foreign;
            ASSERT_EQ(host.SequenceResetup(), 0);
            ASSERT_EQ(host.out_data.sequence_data, foreign);  // kept, not rebuilt
        }
        // Set only now, after setup or resetup, so that it affects the render alone.
        host.faults.no_handle_size = c.no_size_query;
        // Taken after setup, so any later difference would come from the render.
        const uint64_t allocations = host.handles().allocations();

        std::vector<void*> refcons;
        // Records each context and still runs the pass, because the pixels are checked as well.
        host.set_iterate_hook([&](const minihost::IterateCall& call) {
            refcons.push_back(call.refcon);
            return host.Iterate(call);
        });
        Frame f(6, 5, Fixed(-25));
        // 37 is odd, so the 120 bytes of this frame are all different modulo 256.
        for (size_t i = 0; i < f.input.bytes.size(); ++i) f.input.bytes[i] = static_cast<uint8_t>(i * 37);
        EXPECT_EQ(f.Render(host), c.code);
        ASSERT_EQ(refcons.size(), 3u);  // the check comes after passes 1 and 2
        EXPECT_NE(refcons[0], nullptr);
        EXPECT_EQ(refcons[1], refcons[0]);
        if (c.code == 516) {
            EXPECT_EQ(refcons[2], nullptr);
            // What passes 1 and 2 wrote stays; the tone pass wrote nothing.
            for (int32_t y = 0; y < f.output.height; ++y)
                for (int32_t x = 0; x < f.output.width; ++x)
                    EXPECT_TRUE(f.output.at(x, y) == plain::Saturation(plain::Overlay(f.input.at(x, y)), -25))
                        << x << "," << y << ": " << Show(f.output.at(x, y));
        } else {
            // A block that is long enough reaches the tone pass directly, not as a copy.
            EXPECT_EQ(refcons[2], c.size == 0 ? *host.out_data.sequence_data : block);
        }
        EXPECT_EQ(host.releases(kSuite, 1), 1);
        // The ledgers: nothing allocated, disposed or replaced by render.
        EXPECT_EQ(host.handles().allocations(), allocations);
        EXPECT_EQ(host.handles().bad_disposals(), 0u);
        if (foreign != nullptr) {
            // The handle still belongs to the host's ledger after the render. Its block pointer,
            // null in one case, is restored before the disposal.
            EXPECT_TRUE(host.handles().owns(foreign));
            *foreign = block;
            host.handles().Dispose(foreign);
            host.in_data.sequence_data = host.out_data.sequence_data = nullptr;
        } else {
            // A table made by the Memory Manager has to go back to it, and the empty dispose slot
            // is what sends setdown there.
            host.faults.no_dispose_handle = c.memory_manager;
            EXPECT_EQ(host.SequenceSetdown(), 0);
        }
        EXPECT_EQ(host.handles().live(), 0u);
    }
    EXPECT_EQ(minihost::MemoryManagerLedger().live(), 0u);
}

TEST(Iterate, RefusesWorldsWhoseRowsCannotHoldTheirPixels) {
    struct Case {
        const char* what;
        int32_t src_rowbytes, dst_rowbytes;  // 0: packed
        PF_Err code;
    };
    // Nine pixels need 36 bytes. 40 and 44 leave padding and pass; 32 holds eight pixels and 35
    // lacks one byte, so both are refused, as is a negative stride.
    const Case kCases[] = {{"packed", 0, 0, 0},
                           {"padded", 40, 44, 0},
                           {"destination rows one pixel short", 0, 4 * 8, 516},
                           {"source rows one byte short", 4 * 9 - 1, 0, 516},
                           {"negative row bytes", -36, 0, 516}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Instance inst;
        // Buffers large enough for packed rows; the worlds then claim the case's row bytes.
        minihost::Image src(9, 4, std::max(36, c.src_rowbytes)), dst(9, 4, std::max(36, c.dst_rowbytes));
        PF_LayerDef s = src.world(), d = dst.world();
        if (c.src_rowbytes != 0) s.rowbytes = c.src_rowbytes;
        if (c.dst_rowbytes != 0) d.rowbytes = c.dst_rowbytes;
        // Atomic because the iteration may call the function from several threads.
        std::atomic<int> calls{0};
        // Captures nothing, so that it converts to a plain function pointer; the counter travels
        // through refcon instead.
        auto count = [](void* refcon, A_long, A_long, PF_Pixel*, PF_Pixel* out) -> PF_Err {
            ++*static_cast<std::atomic<int>*>(refcon);
            out->red = 1;
            return PF_Err_NONE;
        };
        const minihost::IterateCall call{0, &inst.host.in_data, 0, 4, &s, nullptr, &calls, count, &d};
        EXPECT_EQ(inst.host.Iterate(call), c.code);
        // An accepted call visits all 9 * 4 = 36 pixels. A refused one visits none, so the row
        // check comes before the first pixel.
        EXPECT_EQ(calls, c.code == 0 ? 36 : 0);
    }
}

TEST(Render, LineCountIsTheExtentsHeightAsASigned16BitNumber) {
    struct Case {
        int32_t top, bottom, lines;
    };
    // The height is bottom minus top, kept to its low 16 bits and read as signed: 40100 - 100 =
    // 40000 becomes 40000 - 65536 = -25536, and 65536 becomes 0.
    const Case kCases[] = {{0, 1080, 1080}, {5, 5, 0},     {0, 40000, -25536}, {100, 40100, -25536},
                           {-3, 7, 10},     {0, 65536, 0}, {0, 32767, 32767},  {0, 32768, -32768}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bottom);
        Instance inst;
        Frame f(2, 2, Fixed(0));
        // Only the extent changes; the images stay 2 by 2, so large values need no large buffers.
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
    // 0xFFE68000 is -25.5 and must give -25, where an arithmetic shift right by 16 would give -26.
    // Likewise 25.75 gives 25, and -0.5 gives 0.
    const Case kCases[] = {{static_cast<PF_Fixed>(0xFFE70000), -25},
                           {static_cast<PF_Fixed>(0xFFE68000), -25},
                           {25 * 65536 + 49152, 25},
                           {-32768, 0},
                           {Fixed(-100), -100},
                           {Fixed(100), 100},
                           {1, 0},
                           {-1, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        Instance inst;
        Frame f(7, 3, c.value);
        PassContext seen{};
        inst.host.set_iterate_hook([&](const minihost::IterateCall& call) {
            // Copied while Render is still running, since the context need not outlive it. Index 1
            // is the saturation pass, the one that uses the slider.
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
    // A row has 211 * 4 = 844 bytes of pixels and 20 of padding, 864 in all.
    const int32_t w = 211, h = 67, rowbytes = w * 4 + 20;
    const std::array<uint8_t, 256> table = plain::ToneTable(TestForm().macos());
    for (int amount : {-25, 60}) {
        for (int threads : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "amount " << amount << ", threads " << threads);
            Instance inst;
            inst.host.set_threads(threads);
            minihost::Image in(w, h, rowbytes), out(w, h, rowbytes);
            // The seed depends on amount and thread setting, so each combination gets its own
            // frame, the same on every run.
            std::mt19937 rng(amount * 31 + threads);
            for (auto& b : in.bytes) b = static_cast<uint8_t>(rng());
            std::fill(out.bytes.begin(), out.bytes.end(), 0xEE);
            const minihost::Image original = in;
            ASSERT_EQ(inst.host.Render(in, out, Fixed(amount)), 0);
            // Compares the whole buffer, padding included: the input must come through the render
            // unchanged.
            EXPECT_EQ(in.bytes, original.bytes);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const PF_Pixel want = plain::Look(in.at(x, y), amount, table);
                    ASSERT_TRUE(out.at(x, y) == want)
                        << x << "," << y << ": " << Show(out.at(x, y)) << " want " << Show(want);
                }
                // Bytes 844 to 863 of each row lie past the last pixel and must still hold the
                // fill.
                for (int32_t i = w * 4; i < rowbytes; ++i) ASSERT_EQ(out.bytes[size_t(y) * rowbytes + i], 0xEE);
            }
        }
    }
}

}  // namespace
