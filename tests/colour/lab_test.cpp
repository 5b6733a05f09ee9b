// RGBtoLab and LabToRGB: known values in each platform behaviour, and
// agreement with a plain double-precision formulation written here.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "colour.h"

namespace {

#if defined(VELMORA_BEHAVIOUR_WINDOWS)
constexpr bool kWindows = true;
#elif defined(VELMORA_BEHAVIOUR_MACOS)
constexpr bool kWindows = false;
#else
#error "the build names the behaviour under test"
#endif

// --- The reference: sRGB (D65) through CIE XYZ, everything in double. ---

double Decode(double c) { return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92; }
double Encode(double c) { return c > 0.00313080728 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c; }
double F(double t) { return t > 0.008856 ? std::cbrt(t) : (903.3 * t + 16.0) / 116.0; }

struct Triple {
    double a, b, c;
};

Triple ReferenceRGBtoLab(double r8, double g8, double b8) {
    const double r = Decode(r8 / 255.0), g = Decode(g8 / 255.0), b = Decode(b8 / 255.0);
    // XYZ relative to the D65 white (0.950467, 1, 1.088969).
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.950467;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
    const double z = (0.0193339 * r + 0.119192 * g + 0.9503041 * b) / 1.088969;
    return {116.0 * F(y) - 16.0, 500.0 * (F(x) - F(y)), 200.0 * (F(y) - F(z))};
}

double To255(double c) {
    const double v = 255.0 * Encode(c);
    return v > 255.0 ? 255.0 : (v > 0.0 ? v : 0.0);
}

// The inverse with the D65 white (0.950456, 1, 1.088754) and the single
// branch chosen from L* (the documented behaviour, not a precision matter).
Triple ReferenceLabToRGB(double l, double a, double b) {
    double x, y, z;
    if (l < 7.9996) {
        y = l / 903.3;
        x = (a * 116.0 / (500.0 * 903.3) + y) * 0.950456;
        z = (y - b * 116.0 / (200.0 * 903.3)) * 1.088754;
    } else {
        const double fy = (l + 16.0) / 116.0;
        const double fx = a / 500.0 + fy;
        const double fz = fy - b / 200.0;
        y = fy * fy * fy;
        x = 0.950456 * fx * fx * fx;
        z = 1.088754 * fz * fz * fz;
    }
    return {To255(3.2404542 * x - 1.5371385 * y - 0.4985314 * z), To255(-0.969266 * x + 1.8760108 * y + 0.041556 * z),
            To255(0.0556434 * x - 0.2040259 * y + 1.0572252 * z)};
}

// A few thousand colours: a 17-level grid of the cube plus random ones.
std::vector<XYZ> SampleColours() {
    std::vector<XYZ> out;
    for (int r = 0; r <= 256; r += 16) {
        for (int g = 0; g <= 256; g += 16) {
            for (int b = 0; b <= 256; b += 16) {
                out.push_back({static_cast<float>(std::min(r, 255)), static_cast<float>(std::min(g, 255)),
                               static_cast<float>(std::min(b, 255))});
            }
        }
    }
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 3000; ++i) {
        out.push_back({static_cast<float>(byte(rng)), static_cast<float>(byte(rng)), static_cast<float>(byte(rng))});
    }
    return out;
}

// The function works in double and rounds once to single precision at the
// end, so each component may differ from the reference by half a unit in the
// last place of the float plus what the two formulations' double
// evaluations (a few units of 2^-53, times at most 500) disagree by; one ulp
// of the float, and never less than 1e-9, covers both.
TEST(Lab, RGBtoLabMatchesDoubleFormulation) {
    for (const XYZ& c : SampleColours()) {
        const XYZ lab = RGBtoLab(c);
        const Triple want = ReferenceRGBtoLab(c.x, c.y, c.z);
        const double got[3] = {lab.x, lab.y, lab.z};
        const double ref[3] = {want.a, want.b, want.c};
        for (int k = 0; k < 3; ++k) {
            const float f = static_cast<float>(ref[k]);
            const double ulp = std::nextafter(std::fabs(f), std::numeric_limits<float>::infinity()) - std::fabs(f);
            ASSERT_NEAR(got[k], ref[k], std::max(ulp, 1e-9))
                << "colour " << c.x << ',' << c.y << ',' << c.z << " component " << k;
        }
    }
}

double MaxLabToRGBDeviation(const std::vector<XYZ>& labs, XYZ* worst) {
    double worstDiff = 0.0;
    for (const XYZ& lab : labs) {
        const XYZ rgb = LabToRGB(lab);
        const Triple want = ReferenceLabToRGB(lab.x, lab.y, lab.z);
        const double d = std::max({std::fabs(rgb.x - want.a), std::fabs(rgb.y - want.b), std::fabs(rgb.z - want.c)});
        if (d > worstDiff) {
            worstDiff = d;
            *worst = lab;
        }
    }
    return worstDiff;
}

// LabToRGB computes f(y), f(x) and f(z) and, on the linear branch, the
// quotients in single precision, and on Windows the cubes too; the reference
// does everything in double. Those roundings (relative 2^-24 each, a few of
// them, through the cube, the matrix and the encoding) move a result on the
// 0-255 scale by at most about 0.001 over the colours of the RGB cube (the
// two platform forms alone differ by up to 0.0005). 0.002 bounds that while
// still catching any wrong constant, white point or branch.
constexpr double kLabToRGBTolerance = 0.002;

TEST(Lab, LabToRGBMatchesDoubleFormulationOnRGBColours) {
    std::vector<XYZ> labs;
    for (const XYZ& c : SampleColours()) labs.push_back(RGBtoLab(c));
    XYZ worst{};
    const double d = MaxLabToRGBDeviation(labs, &worst);
    EXPECT_LE(d, kLabToRGBTolerance) << "at L*a*b* " << worst.x << ',' << worst.y << ',' << worst.z;
}

TEST(Lab, LabToRGBMatchesDoubleFormulationAcrossLabSpace) {
    std::mt19937 rng(903);
    std::uniform_real_distribution<float> lightness(0.0f, 100.0f), chroma(-128.0f, 128.0f);
    std::vector<XYZ> labs;
    for (int i = 0; i < 4000; ++i) labs.push_back({lightness(rng), chroma(rng), chroma(rng)});
    XYZ worst{};
    const double d = MaxLabToRGBDeviation(labs, &worst);
    EXPECT_LE(d, kLabToRGBTolerance) << "at L*a*b* " << worst.x << ',' << worst.y << ',' << worst.z;
}

TEST(Lab, WhiteIsExact) {
    const XYZ lab = RGBtoLab({255, 255, 255});
    EXPECT_EQ(lab.x, 100.00000762939453f);
    EXPECT_EQ(lab.y, 0.0005093899671919644f);
    EXPECT_EQ(lab.z, 0.008516606874763966f);
    const XYZ rgb = LabToRGB(lab);
    EXPECT_EQ(rgb.x, 255.0f);
    EXPECT_EQ(rgb.y, 255.0f);
    EXPECT_NEAR(rgb.z, 254.97447, 5e-6);
}

// Known results, each to the precision it is quoted with. The two
// behaviours agree on all of them at that precision.
TEST(Lab, KnownValues) {
    struct Case {
        const char* name;
        bool toLab;  // RGBtoLab if true, LabToRGB otherwise
        XYZ in;
        double want[3];
        double tolerance;
    };
    const float boundary = 7.9996f;  // 7.999599933624268, below 7.9996
    const float aboveBoundary = std::nextafter(boundary, 100.0f);
    const Case kCases[] = {
        {"grey to Lab", true, {128, 128, 128}, {53.585014, 0.00030557, 0.0051089}, 5e-7},
        {"red to Lab", true, {255, 0, 0}, {53.240795, 80.092857, 67.205414}, 5e-6},
        {"red back", false, {53.240795f, 80.092857f, 67.205414f}, {254.99844, 0.0153, 0}, 5e-5},
        {"L 100", false, {100, 0, 0}, {254.99916, 255, 254.99089}, 5e-6},
        {"L 50", false, {50, 0, 0}, {118.9129, 118.9138, 118.9088}, 5e-5},
        {"L 5, linear", false, {5, 0, 0}, {16.83757, 16.83780, 16.83662}, 5e-6},
        {"L 0", false, {0, 0, 0}, {0, 0, 0}, 0},
        {"boundary, linear", false, {boundary, 0, 0}, {23.51317, 23.51344, 23.51201}, 5e-6},
        {"above boundary, cubic", false, {aboveBoundary, 0, 0}, {23.51323, 23.51351, 23.51208}, 5e-6},
        {"dark to Lab", true, {1, 0, 88}, {6.42058, 35.97375, -49.33775}, 5e-6},
        // L* is below the boundary while X and Z are above 0.008856, so the
        // single branch test sends all three through the linear branch.
        {"dark back", false, {6.4205828f, 35.973755f, -49.337746f}, {36.85, 0.10, 59.23}, 5e-3},
    };
    EXPECT_EQ(static_cast<double>(boundary), 7.999599933624268);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const XYZ out = c.toLab ? RGBtoLab(c.in) : LabToRGB(c.in);
        EXPECT_NEAR(out.x, c.want[0], c.tolerance);
        EXPECT_NEAR(out.y, c.want[1], c.tolerance);
        EXPECT_NEAR(out.z, c.want[2], c.tolerance);
    }
}

TEST(Lab, DarkColourDoesNotSurviveRoundTripButWhiteDoes) {
    const XYZ dark = LabToRGB(RGBtoLab({1, 0, 88}));
    EXPECT_GT(std::fabs(dark.x - 1.0f), 30.0f);
    const XYZ white = LabToRGB(RGBtoLab({255, 255, 255}));
    EXPECT_NEAR(white.z, 255.0f, 0.03f);
}

// The cube of the cubic branch is where the platform forms differ. Over the
// whole RGB cube the round trip differs between them by at most about
// 0.0005; this colour is where it differs most.
TEST(Lab, CubeFollowsThePlatformForm) {
    const XYZ rgb = LabToRGB(RGBtoLab({6, 245, 239}));
    const double wantRed = kWindows ? 6.24259758 : 6.24210453;
    EXPECT_NEAR(rgb.x, wantRed, 1e-4);
    EXPECT_NEAR(rgb.y, 244.999725, 1e-4);
    EXPECT_NEAR(rgb.z, 238.97625, 1e-4);
}

// An out-of-range result of the matrix becomes exactly 0 or 255, and NaN
// becomes 255.
TEST(Lab, LabToRGBStaysInRangeAndClampsExactly) {
    struct Case {
        const char* name;
        XYZ lab;
        float want[3];  // a negative entry means "strictly inside 0-255"
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case kCases[] = {
        {"NaN L*, cubic branch", {nan, 0, 0}, {255, 255, 255}},
        {"NaN a*, reaches every row", {50, nan, 0}, {255, 255, 255}},
        {"beyond white", {200, 0, 0}, {255, 255, 255}},
        {"below black, linear branch", {-50, 0, 0}, {0, 0, 0}},
        {"infinite b*", {50, 0, inf}, {255, 0, 0}},
        {"magenta out of gamut", {50, 100, -100}, {-1, 0, 255}},
        {"green out of gamut", {30, -120, 120}, {0, -1, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const XYZ out = LabToRGB(c.lab);
        const float got[3] = {out.x, out.y, out.z};
        for (int k = 0; k < 3; ++k) {
            if (c.want[k] < 0) {
                EXPECT_GT(got[k], 0.0f);
                EXPECT_LT(got[k], 255.0f);
            } else {
                EXPECT_EQ(got[k], c.want[k]) << "component " << k;
            }
        }
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> wide(-1000.0f, 1000.0f);
    for (int i = 0; i < 20000; ++i) {
        const XYZ out = LabToRGB({wide(rng), wide(rng), wide(rng)});
        for (float v : {out.x, out.y, out.z}) {
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 255.0f);
        }
    }
}

}  // namespace
