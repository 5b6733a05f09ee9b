// How much the tone table depends on the maths library's sine.
//
// The macOS form calls the system's double sine, and on a Mac that is Apple's
// library, not the one these tests link. Two libraries may differ in the last
// place of a result; the table stays the same wherever no entry's value
// before truncation, v = (s * 0.5 + 0.5) * 255, lies within that reach of a
// whole number. A faithfully rounded sine is less than 1 ulp from the true
// value, so two of them differ by less than 2 ulps: an entry whose v stays
// put for every sine within 2 ulps of ours is the same with any of them.
//
// The margin of an entry is the distance from v to the whole number that
// would change the entry, in units in the last place of the sine's result
// (single precision in the Windows form, double in the macOS form): the
// truncation moves when v reaches the next whole number above, or falls
// below the one it is on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "support.h"

using namespace testing_support;

namespace {

struct Margin {
    int entry;
    double sine;  // the library's result, widened
    double ulps;  // distance to the step, in ulps of the sine
};

// The angle of entry i, rounded to single precision as the table has it.
float Angle(int i) {
    return static_cast<float>(static_cast<double>(static_cast<float>(i) / 255.0f) * 3.141592653589793 -
                              1.5707963267948966);
}

int EntryOf(double s) { return static_cast<int>(std::trunc((s * 0.5 + 0.5) * 255.0)); }

// The sine of entry i in this form, and the sine k ulps above (k > 0) or
// below it, in the form's precision.
template <class T>
double Step(T s, int k) {
    const T towards = k > 0 ? std::numeric_limits<T>::infinity() : -std::numeric_limits<T>::infinity();
    for (int n = 0; n < std::abs(k); ++n) s = std::nextafter(s, towards);
    return static_cast<double>(s);
}

template <class T>
Margin MarginOf(int i, T s) {
    const double v = (static_cast<double>(s) * 0.5 + 0.5) * 255.0;
    const double whole = std::nearbyint(v);
    // Towards the step: up to the whole number above, or down through the
    // one v is on (at once if v is on it).
    const bool up = whole > v;
    const double ulp = std::fabs(Step(s, up ? 1 : -1) - static_cast<double>(s));
    return Margin{i, static_cast<double>(s), std::fabs(whole - v) / (127.5 * ulp)};
}

std::vector<Margin> Margins(bool macos) {
    std::vector<Margin> out;
    for (int i = 0; i < 256; ++i) {
        const float a = Angle(i);
        out.push_back(macos ? MarginOf(i, std::sin(static_cast<double>(a))) : MarginOf(i, std::sin(a)));
    }
    return out;
}

// Whether every sine within 2 ulps of the library's (and inside [-1, 1],
// where any sine lies) gives entry i its value.
bool StableWithinTwoUlps(int i, bool macos) {
    const float a = Angle(i);
    const double s = macos ? std::sin(static_cast<double>(a)) : std::sin(a);
    for (int k = -2; k <= 2; ++k) {
        const double moved = macos ? Step(s, k) : Step(static_cast<float>(s), k);
        if (std::fabs(moved) <= 1.0 && EntryOf(moved) != EntryOf(s)) return false;
    }
    return true;
}

TEST(ToneTable, EntriesStandClearOfTheSinesLastPlace) {
    const bool macos = TestForm().macos();
    minihost::Host host(TestModule());
    ASSERT_EQ(host.SequenceSetup(), 0);
    std::array<uint8_t, 256> table{};
    std::memcpy(table.data(), *host.out_data.sequence_data, table.size());
    host.SequenceSetdown();

    std::vector<Margin> margins = Margins(macos);
    for (const Margin& m : margins) ASSERT_EQ(EntryOf(m.sine), table[m.entry]) << "entry " << m.entry;

    std::sort(margins.begin(), margins.end(), [](const Margin& a, const Margin& b) {
        return a.ulps < b.ulps || (a.ulps == b.ulps && a.entry < b.entry);
    });
    std::printf("tone-entry margins, %s form, the smallest three:\n", TestForm().behaviour.c_str());
    for (int k = 0; k < 3; ++k) {
        std::printf("  entry %3d  sine %.17g  margin %.2f ulp\n", margins[k].entry, margins[k].sine, margins[k].ulps);
    }

    if (macos) {
        // Every entry holds for any faithfully rounded double sine; the
        // closest is entry 255, whose sine falls just short of 1.
        EXPECT_EQ(margins[0].entry, 255);
        for (const Margin& m : margins) {
            EXPECT_GT(m.ulps, 2.0) << "entry " << m.entry;
            EXPECT_TRUE(StableWithinTwoUlps(m.entry, macos)) << "entry " << m.entry;
        }
    } else {
        // The single sine of the two ends' angles is exactly -1 and 1, v is
        // exactly 0 and 255. Entry 0 cannot move (no sine is below -1);
        // entry 255 is 255 only because the library rounds
        // sin(1.5707963705062866) = 1 - 9.5e-16 to 1 rather than to the
        // float below, which a faithfully rounded sine may also return.
        EXPECT_EQ(margins[0].ulps, 0.0);
        EXPECT_EQ(margins[1].ulps, 0.0);
        EXPECT_EQ(Margins(false)[0].sine, -1.0);
        EXPECT_EQ(Margins(false)[255].sine, 1.0);
        EXPECT_TRUE(StableWithinTwoUlps(0, macos));
        EXPECT_FALSE(StableWithinTwoUlps(255, macos));
        for (const Margin& m : margins) {
            if (m.entry == 0 || m.entry == 255) continue;
            EXPECT_GT(m.ulps, 2.0) << "entry " << m.entry;
            EXPECT_TRUE(StableWithinTwoUlps(m.entry, macos)) << "entry " << m.entry;
        }
    }
}

}  // namespace
