// The three per-pixel passes, run through the host's iteration suite on every
// colour and on the worked examples, against the plain formulations.
#include <map>

#include "support.h"

using namespace testing_support;

namespace {

// Each test narrows a render down to one pass and compares the pixels with a reference.
// RunOnPixels does this inside an iterate hook, calling the pass's function on a short list, while
// RunOnAllColours renders an image in which pixel (i % 4096, i / 4096) starts as ColourAt(i).
// ExpectAllColours and CountUnchanged recover the input colour from that same index, so they need
// only the output image. In the code passes are indices from 0 (overlay 0, saturation 1, tone
// curve 2), where the prose counts from 1.
struct PixelCase {
    PF_Pixel in;
    PF_Pixel out;
};

// Runs `pass` of a render on chosen pixels by calling the per-pixel function
// the module hands the suite, with the context it hands along.
std::vector<PF_Pixel> RunOnPixels(int pass, int amount, const std::vector<PF_Pixel>& pixels) {
    Instance inst;
    std::vector<PF_Pixel> out(pixels.size());
    // The hook stands in for the iteration itself. Passes other than the chosen one report success
    // untouched, since an error would end the render before a later pass is reached. The function
    // is called while Render is still running, when the context behind refcon is certain to exist.
    inst.host.set_iterate_hook([&](const minihost::IterateCall& call) {
        if (call.index != pass) return PF_Err_NONE;
        for (size_t i = 0; i < pixels.size(); ++i) {
            PF_Pixel src = pixels[i];
            EXPECT_EQ(call.fn(call.refcon, 0, 0, &src, &out[i]), 0);
        }
        return PF_Err_NONE;
    });
    // One pixel is enough: these images only make Render issue its calls, and the pixels worked on
    // come from the list.
    minihost::Image in(1, 1), dst(1, 1);
    EXPECT_EQ(inst.host.Render(in, dst, Fixed(amount)), 0);
    return out;
}

// Every colour through one pass; returns the output image. For passes 2 and 3
// the output world is the source, so it starts as a copy of the input.
minihost::Image RunOnAllColours(int pass, int amount, Instance& inst, const minihost::Image& colours) {
    // Both are copies, so the shared colour image stays intact and each run starts from fresh
    // colours.
    minihost::Image in = colours, out = colours;
    OnlyPass(inst.host, pass);
    EXPECT_EQ(inst.host.Render(in, out, Fixed(amount)), 0);
    return out;
}

// Compares every colour with the reference; on failure reports how many
// channels differ by how much, not only the first mismatch.
void ExpectAllColours(const minihost::Image& out, const std::function<PF_Pixel(PF_Pixel)>& plain) {
    std::mutex m;
    std::map<int, uint64_t> histogram;
    // UINT32_MAX means no mismatch; real indices stay below 1 << 24, so the two cannot be
    // confused.
    uint32_t first_bad = UINT32_MAX;
    ParallelFor(1u << 24, [&](uint32_t begin, uint32_t end) {
        // Each range collects into its own map and takes the lock once at its end, not once per
        // pixel.
        std::map<int, uint64_t> local;
        uint32_t bad = UINT32_MAX;
        for (uint32_t i = begin; i < end; ++i) {
            const PF_Pixel got = out.at(i % 4096, i / 4096), want = plain(ColourAt(i));
            // One wrong channel enters all four channels of the pixel in the histogram, so [0]
            // counts colour channels that were right in wrong pixels, and [1000] the same for
            // alpha. Colour differences lie in -255..255 and shifted alpha ones in 745..1255, so
            // the keys never overlap.
            if (!(got == want)) {
                if (bad == UINT32_MAX) bad = i;
                ++local[got.alpha - want.alpha + 1000];
                ++local[got.red - want.red];
                ++local[got.green - want.green];
                ++local[got.blue - want.blue];
            }
        }
        std::lock_guard<std::mutex> lock(m);
        for (auto& kv : local) histogram[kv.first] += kv.second;
        // Ranges may finish in any order; taking the minimum still yields the lowest mismatching
        // colour.
        first_bad = std::min(first_bad, bad);
    });
    if (first_bad != UINT32_MAX) {
        std::string h;
        for (auto& kv : histogram) h += " [" + std::to_string(kv.first) + "]=" + std::to_string(kv.second);
        ADD_FAILURE() << "first mismatch at colour " << Show(ColourAt(first_bad)) << ": got "
                      << Show(out.at(first_bad % 4096, first_bad / 4096)) << ", want "
                      << Show(plain(ColourAt(first_bad))) << "; channel differences (alpha +1000):" << h;
    }
}

// Counts the pixels equal to their input colour in all four channels, each comparison adding 0 or
// 1.
uint64_t CountUnchanged(const minihost::Image& out) {
    std::atomic<uint64_t> n{0};
    ParallelFor(1u << 24, [&](uint32_t begin, uint32_t end) {
        uint64_t local = 0;
        for (uint32_t i = begin; i < end; ++i) local += out.at(i % 4096, i / 4096) == ColourAt(i);
        n += local;
    });
    return n;
}

// Built on the first call and then shared by the tests, which copy it before rendering because a
// pass may write over its source.
const minihost::Image& Colours() {
    static const minihost::Image img = AllColours();
    return img;
}

TEST(OverlayPass, MatchesThePlainFormulationOnEveryColour) {
    Instance inst;
    ExpectAllColours(RunOnAllColours(0, -25, inst, Colours()), plain::Overlay);
}

TEST(OverlayPass, InPlaceEqualsOutOfPlace) {
    Instance inst;
    minihost::Image in = Colours(), out(4096, 4096);
    // Pass 1 run with its source as destination too.
    inst.host.set_iterate_hook([&](const minihost::IterateCall& call) {
        if (call.index != 0) return PF_Err_NONE;
        // The copied call keeps the function and context and changes only the destination. The
        // result therefore lands in `in`, which is the image compared below, and `out` is not
        // written.
        minihost::IterateCall in_place = call;
        in_place.dst = call.src;
        return inst.host.Iterate(in_place);
    });
    ASSERT_EQ(inst.host.Render(in, out, Fixed(0)), 0);
    ExpectAllColours(in, plain::Overlay);
}

TEST(OverlayPass, WorkedExamplesGreysAndPrimaries) {
    // Alpha comes through as it went in, even at 0, and black, white and the primaries are fixed
    // points. The greys step around the middle: 127 drops to 126, 128 and 129 stay, 192 rises to
    // 223.
    const PixelCase kCases[] = {
        {{255, 200, 100, 50}, {255, 198, 97, 48}}, {{255, 240, 220, 180}, {255, 250, 245, 234}},
        {{128, 64, 64, 64}, {128, 32, 32, 32}},    {{0, 200, 100, 50}, {0, 198, 97, 48}},
        {{255, 0, 0, 0}, {255, 0, 0, 0}},          {{255, 255, 255, 255}, {255, 255, 255, 255}},
        {{255, 255, 0, 0}, {255, 255, 0, 0}},      {{255, 0, 255, 0}, {255, 0, 255, 0}},
        {{255, 0, 0, 255}, {255, 0, 0, 255}},      {{9, 127, 127, 127}, {9, 126, 126, 126}},
        {{9, 128, 128, 128}, {9, 128, 128, 128}},  {{9, 129, 129, 129}, {9, 129, 129, 129}},
        {{9, 192, 192, 192}, {9, 223, 223, 223}},  {{9, 253, 253, 253}, {9, 254, 254, 254}},
        {{9, 254, 254, 254}, {9, 254, 254, 254}},
    };
    std::vector<PF_Pixel> in;
    for (const PixelCase& c : kCases) in.push_back(c.in);
    const std::vector<PF_Pixel> out = RunOnPixels(0, 0, in);
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_TRUE(out[i] == kCases[i].out) << Show(in[i]) << " gave " << Show(out[i]);
}

// The seven amounts whose unchanged counts are known, and a few more: some
// wrong groupings of the arithmetic agree at the first seven only.
TEST(SaturationPass, MatchesThePlainFormulationOnEveryColour) {
    struct Case {
        int amount;
        int64_t unchanged;  // -1: not checked
    };
    // Amount 0 is not an identity: 8677658 of the 16777216 colours survive it, and (90, 60, 200),
    // for one, becomes (90, 59, 200). The counts are fixed figures, so they also hold the
    // reference formulation to account.
    const Case kCases[] = {{-100, 280},   {-25, 1568}, {-1, 16652059}, {0, 8677658}, {1, 118779}, {25, 118779},
                           {100, 118779}, {-73, -1},   {-2, -1},       {13, -1},     {57, -1},    {99, -1}};
    Instance inst;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.amount);
        const minihost::Image out = RunOnAllColours(1, c.amount, inst, Colours());
        ExpectAllColours(out, [&](PF_Pixel p) { return plain::Saturation(p, c.amount); });
        if (c.unchanged >= 0) {
            EXPECT_EQ(CountUnchanged(out), static_cast<uint64_t>(c.unchanged));
        }
    }
}

// Every amount the slider can give (and some it cannot), on a sample of colours.
TEST(SaturationPass, MatchesThePlainFormulationAtEveryAmount) {
    minihost::Image sample(4096, 64);
    // Every 64th colour, plus an offset of 0 to 60 that varies the low bits: i = 62 gives 3968 + 1
    // = 3969. The offset stays below 64, so no colour repeats, and the highest index remains under
    // 1 << 24.
    for (uint32_t i = 0; i < 4096u * 64; ++i) sample.at(i % 4096, i / 4096) = ColourAt(i * 64 + (i % 61));
    Instance inst;
    OnlyPass(inst.host, 1);
    std::vector<int> amounts;
    for (int a = -100; a <= 100; ++a) amounts.push_back(a);
    for (int a : {-1000, -256, -255, 255, 256, 1000}) amounts.push_back(a);
    for (int amount : amounts) {
        // This pass reads the output world, so both images must be reset for each amount;
        // otherwise the results would pile up.
        minihost::Image in = sample, out = sample;
        ASSERT_EQ(inst.host.Render(in, out, Fixed(amount)), 0);
        for (uint32_t i = 0; i < 4096u * 64; ++i) {
            const PF_Pixel want = plain::Saturation(sample.at(i % 4096, i / 4096), amount);
            if (!(out.at(i % 4096, i / 4096) == want)) {
                FAIL() << "amount " << amount << ", colour " << Show(sample.at(i % 4096, i / 4096)) << ": got "
                       << Show(out.at(i % 4096, i / 4096)) << ", want " << Show(want);
            }
        }
    }
}

TEST(SaturationPass, WorkedExamples) {
    struct Case {
        int amount;
        PixelCase pixel;
    };
    // Greys are neutral at -25 but not at positive amounts: at 50, 128 keeps its red while green
    // and blue fall to 102. At 100 the blue of (200, 100, 50) ends at 0.
    const Case kCases[] = {
        {-25, {{255, 255, 0, 0}, {255, 255, 24, 24}}},
        {-25, {{255, 128, 128, 128}, {255, 128, 128, 128}}},
        {50, {{255, 128, 128, 128}, {255, 128, 102, 102}}},
        {-25, {{255, 200, 200, 50}, {255, 200, 200, 69}}},
        {-25, {{255, 3, 3, 0}, {255, 3, 2, 0}}},
        {-25, {{128, 10, 200, 30}, {128, 29, 200, 47}}},
        {0, {{255, 90, 60, 200}, {255, 90, 59, 200}}},
        {100, {{255, 255, 255, 255}, {255, 255, 155, 155}}},
        {100, {{255, 200, 100, 50}, {255, 200, 66, 0}}},
        {-25, {{255, 200, 100, 50}, {255, 200, 113, 69}}},
        {100, {{7, 0, 0, 0}, {7, 0, 0, 0}}},
        {-100, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const Case& c : kCases) {
        const PF_Pixel got = RunOnPixels(1, c.amount, {c.pixel.in})[0];
        EXPECT_TRUE(got == c.pixel.out) << "amount " << c.amount << ": " << Show(c.pixel.in) << " gave " << Show(got);
    }
}

TEST(ToneCurvePass, MapsEveryChannelThroughTheInstancesTable) {
    Instance inst;
    const auto table = plain::ToneTable(TestForm().macos());
    ExpectAllColours(RunOnAllColours(2, -25, inst, Colours()), [&](PF_Pixel p) {
        return PF_Pixel{p.alpha, table[p.red], table[p.green], table[p.blue]};
    });
}

TEST(ToneCurvePass, UsesWhateverTableTheHandleHolds) {
    struct Case {
        const char* what;
        std::function<uint8_t(int)> entry;
    };
    const Case kCases[] = {{"identity", [](int k) { return uint8_t(k); }},
                           {"inverse", [](int k) { return uint8_t(255 - k); }}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Instance inst;
        uint8_t* block = static_cast<uint8_t*>(*inst.host.out_data.sequence_data);
        // Overwrites the table after setup and before the render, so the result shows what the
        // pass reads at render time. Identity alone could not tell a working pass from one that
        // does nothing; inverse can.
        for (int k = 0; k < 256; ++k) block[k] = c.entry(k);
        // The 256 columns take red, green and blue each through all 256 values in different
        // orders, so every table entry is used by every channel. Alpha wraps, as in 100 * 3 + 1 =
        // 301, stored as 45.
        minihost::Image in(256, 4), out(256, 4);
        for (int x = 0; x < 256; ++x)
            for (int y = 0; y < 4; ++y)
                in.at(x, y) = PF_Pixel{uint8_t(x * 3 + y), uint8_t(x), uint8_t(255 - x), uint8_t(x ^ 0x55)};
        out = in;
        OnlyPass(inst.host, 2);
        ASSERT_EQ(inst.host.Render(in, out, Fixed(0)), 0);
        for (int x = 0; x < 256; ++x)
            for (int y = 0; y < 4; ++y) {
                const PF_Pixel p = in.at(x, y);
                const PF_Pixel want{p.alpha, c.entry(p.red), c.entry(p.green), c.entry(p.blue)};
                ASSERT_TRUE(out.at(x, y) == want) << Show(p);
            }
    }
}

TEST(Passes, NullContextGives516AndLeavesTheDestination) {
    for (int pass : {0, 1, 2}) {
        SCOPED_TRACE(pass);
        Instance inst;
        PF_Err code = 0;
        PF_Pixel src{1, 2, 3, 4}, dst{9, 8, 7, 6};
        inst.host.set_iterate_hook([&](const minihost::IterateCall& call) {
            // The hook swaps the context for null and keeps the function's code to itself, so
            // Render still sees success. `code` starts at 0, which means a pass that is never
            // reached fails the check for 516.
            if (call.index == pass) code = call.fn(nullptr, 0, 0, &src, &dst);
            return PF_Err_NONE;
        });
        minihost::Image in(1, 1), out(1, 1);
        ASSERT_EQ(inst.host.Render(in, out, Fixed(-25)), 0);
        EXPECT_EQ(code, 516);
        EXPECT_TRUE(dst == (PF_Pixel{9, 8, 7, 6}));
    }
}

}  // namespace
