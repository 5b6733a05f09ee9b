// A frame rendered through its colours: the colours' ranks against a plain
// sort of the colours (every colour at once, and a few), the lookup with
// every alpha value, and the route against a fake module's direct render,
// taken, refused and ended, in ARGB and in RGBA.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "colour_ranks.h"
#include "colours_route.h"
#include "minihost.h"
#include "pixel_layouts.h"

namespace {

// The colour of an ARGB pixel word, as the ranks index it.
uint32_t ColourOf(const uint8_t* p) { return uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16; }

void SetPixel(uint8_t* p, uint32_t colour, uint8_t alpha) {
    p[0] = alpha, p[1] = uint8_t(colour), p[2] = uint8_t(colour >> 8), p[3] = uint8_t(colour >> 16);
}

// A frame of `pixels` pixels whose colours are drawn from `colours` by a
// scrambled index, alpha running through every value.
minihost::Image FrameOf(int32_t width, int32_t height, uint32_t colours) {
    minihost::Image image(width, height);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        SetPixel(image.bytes.data() + 4 * i, uint32_t(i * 2654435761u % colours) * 40503u & 0xFFFFFFu, uint8_t(i * 7));
    return image;
}

// A fake module's look of one pixel: its colour's channels mixed, alpha
// kept; `x` moves it for a module whose render is not a function of the
// colour alone.
void LookOne(const uint8_t* in, uint8_t* out, int32_t x) {
    out[0] = in[0];
    out[1] = uint8_t(in[2] * 3 + in[3] + x);
    out[2] = uint8_t(255 - in[1]);
    out[3] = uint8_t(in[1] ^ in[2]);
}

struct FakeModule {
    int32_t moves_from_x = -1;  // >= 0: pixels at this x or right of it in rows after the first are moved
    bool moves_first_row = false;
    int fails_from_call = -1;  // >= 0: this call and every later one fails with 7
    int calls = 0;

    int operator()(minihost::Image& in, minihost::Image& out) {
        const int call = calls++;
        if (fails_from_call >= 0 && call >= fails_from_call) return 7;
        for (int32_t y = 0; y < in.height; ++y)
            for (int32_t x = 0; x < in.width; ++x) {
                const bool moved = moves_from_x >= 0 && x >= moves_from_x && (y > 0 || moves_first_row);
                LookOne(reinterpret_cast<const uint8_t*>(&in.at(x, y)), reinterpret_cast<uint8_t*>(&out.at(x, y)),
                        moved ? x : 0);
            }
        return 0;
    }
};

TEST(ColourRanks, EveryColourIsItsOwnRankAndTheFrameHoldsThemInOrder) {
    minihost::Image every(4096, 4096);
    for (uint32_t i = 0; i < (1u << 24); ++i)  // an odd multiplier: every colour once, scrambled
        SetPixel(every.bytes.data() + 4 * size_t(i), i * 40503u & 0xFFFFFFu, uint8_t(i));
    look::ColourRanks ranks;
    ASSERT_TRUE(ranks.Ready());
    ASSERT_EQ(ranks.Meet(every.bytes.data(), size_t(1) << 24, size_t(1) << 24), size_t(1) << 24);
    int32_t w, h;
    look::ColourRanks::FrameSize(ranks.count(), w, h);
    ASSERT_EQ(w, 4096);
    ASSERT_EQ(h, 4096);
    minihost::Image frame(w, h);
    ranks.FillFrame(frame);
    size_t wrong_rank = 0, wrong_place = 0;
    for (uint32_t c = 0; c < (1u << 24); ++c) {
        wrong_rank += ranks.Rank(c) != c;
        const uint8_t* p = frame.bytes.data() + 4 * size_t(c);
        wrong_place += p[0] != 255 || ColourOf(p) != c;
    }
    EXPECT_EQ(wrong_rank, 0u);
    EXPECT_EQ(wrong_place, 0u);
}

TEST(ColourRanks, AFewColoursRankAsTheirSortedPlaceAndLookUpWithEveryAlpha) {
    for (const uint32_t kinds : {1u, 2u, 63u, 64u, 65u, 1000u, 40000u}) {
        SCOPED_TRACE("colours " + std::to_string(kinds));
        const minihost::Image image = FrameOf(613, 211, kinds);
        const size_t pixels = 613 * 211;
        std::vector<uint32_t> sorted;
        for (size_t i = 0; i < pixels; ++i) sorted.push_back(ColourOf(image.bytes.data() + 4 * i));
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

        look::ColourRanks ranks;
        ASSERT_TRUE(ranks.Ready());
        ASSERT_EQ(ranks.Meet(image.bytes.data(), pixels, pixels), sorted.size());
        for (size_t j = 0; j < sorted.size(); ++j) ASSERT_EQ(ranks.Rank(sorted[j]), j);

        int32_t w, h;
        look::ColourRanks::FrameSize(sorted.size(), w, h);
        EXPECT_GE(size_t(w) * size_t(h), sorted.size());
        EXPECT_LT(size_t(w) * size_t(h - 1), std::max<size_t>(1, sorted.size()));
        minihost::Image frame(w, h), rendered(w, h);
        ranks.FillFrame(frame);
        for (size_t j = 0; j < size_t(w) * size_t(h); ++j)  // the rest of the last row the first colour
            ASSERT_EQ(ColourOf(frame.bytes.data() + 4 * j), sorted[j < sorted.size() ? j : 0]);
        FakeModule()(frame, rendered);

        minihost::Image looked(613, 211), direct(613, 211);
        ranks.Apply(rendered.bytes.data(), image.bytes.data(), looked.bytes.data(), pixels);
        minihost::Image in = image;
        FakeModule()(in, direct);
        EXPECT_EQ(looked.bytes, direct.bytes);
        minihost::Image in_place = image;  // `out` may be `in`
        ranks.Apply(rendered.bytes.data(), in_place.bytes.data(), in_place.bytes.data(), pixels);
        EXPECT_EQ(in_place.bytes, direct.bytes);
    }
}

TEST(ColourRanks, MeetingStopsPastItsLimitAndForgetsTheFrameBefore) {
    const minihost::Image many = FrameOf(1000, 100, 90000), few = FrameOf(1000, 100, 3);
    look::ColourRanks ranks;
    ASSERT_TRUE(ranks.Ready());
    EXPECT_EQ(ranks.Meet(many.bytes.data(), 100000, 50000), 50001u);
    EXPECT_EQ(ranks.Meet(many.bytes.data(), 100000, 100000), 90000u);
    EXPECT_EQ(ranks.Meet(few.bytes.data(), 100000, 50000), 3u);
    EXPECT_EQ(ranks.Meet(few.bytes.data(), 0, 0), 0u);
}

// How a route renders a frame against the same module's direct render.
struct Case {
    const char* name;
    int32_t width, height;
    uint32_t colours;
    FakeModule module;
    look::ColoursRoute::Way way;
    int code;
};

TEST(ColoursRoute, GivesTheModulesBytesWhicheverWayItGoes) {
    using Way = look::ColoursRoute::Way;
    const FakeModule moves_first_row{200, true}, fails_on_colours{-1, false, 0}, fails_on_row{-1, false, 1};
    const Case cases[] = {
        {"a photograph's few colours", 1000, 300, 20000, {}, Way::kColours, 0},
        {"one colour", 512, 128, 1, {}, Way::kColours, 0},
        {"noise: more colours than half the pixels", 1000, 300, 200000, {}, Way::kManyColours, 0},
        {"too small to pay", 100, 100, 3, {}, Way::kSmall, 0},
        {"a module that disagrees in the first row", 1000, 300, 20000, moves_first_row, Way::kEnded, 0},
        {"a module whose colours' render fails", 1000, 300, 20000, fails_on_colours, Way::kEnded, 7},
        {"a module whose checked row's render fails", 1000, 300, 20000, fails_on_row, Way::kEnded, 7},
    };
    for (const look::Layout layout : {look::Layout::kArgb, look::Layout::kRgba})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (layout == look::Layout::kRgba ? ", RGBA" : ", ARGB"));
            minihost::Image in = FrameOf(c.width, c.height, c.colours), out(c.width, c.height);
            minihost::Image direct_in = in, direct(c.width, c.height);
            FakeModule reference = c.module;
            reference.fails_from_call = -1;
            reference(direct_in, direct);
            const size_t pixels = size_t(c.width) * size_t(c.height);
            if (layout == look::Layout::kRgba) {
                look::ArgbToRgba(in.bytes.data(), pixels);
                look::ArgbToRgba(direct.bytes.data(), pixels);
            }
            const minihost::Image before = in;

            FakeModule module = c.module;
            look::ColoursRoute route;
            EXPECT_EQ(route.Render(in, out, std::ref(module), layout), c.code);
            EXPECT_EQ(route.last(), c.way);
            if (c.code == 0) {
                EXPECT_EQ(out.bytes, direct.bytes);
            } else {
                EXPECT_EQ(in.bytes, before.bytes);  // a failure leaves the frame as it came
            }
            EXPECT_EQ(route.ended(), c.way == Way::kEnded);
        }
}

TEST(ColoursRoute, OnceEndedEveryLaterFrameGoesToTheModule) {
    FakeModule module{200, true};
    look::ColoursRoute route;
    minihost::Image in = FrameOf(1000, 300, 20000), out(1000, 300);
    route.Render(in, out, std::ref(module));
    ASSERT_TRUE(route.ended());
    module.moves_from_x = -1;  // agrees from now on, but is not asked again
    const int before = module.calls;
    minihost::Image again = FrameOf(1000, 300, 20000), direct_in = again, direct(1000, 300);
    EXPECT_EQ(route.Render(again, out, std::ref(module)), 0);
    EXPECT_EQ(route.last(), look::ColoursRoute::Way::kEnded);
    FakeModule()(direct_in, direct);
    EXPECT_EQ(out.bytes, direct.bytes);
    EXPECT_EQ(module.calls, before + 1);  // the frame itself, nothing else
}

}  // namespace
