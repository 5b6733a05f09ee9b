// What the module computes must not depend on the x87 control word of the
// process it is loaded into.
//
// A Windows process starts at 53-bit precision (control word 0x027F); a
// mingw-built executable like this one switches to 64-bit (0x037F) before
// main, so it would not see what the module sees inside a real host. main()
// therefore puts the word back to 0x027F before the module is loaded, and
// the tests compare what the module and the colour utilities give there with
// what they give under 0x037F and with the values the tone table is known to
// hold. The first test shows that the setting reaches the runtime's maths at
// all, so that the comparisons cannot pass vacuously.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "colour.h"
#include "fpmath.h"
#include "minihost.h"
#include "test_options.h"
#include "tone_entries.h"

namespace {

constexpr uint16_t kHostDefault = 0x027F;  // 53-bit precision, what Windows hands a process
constexpr uint16_t kExtended = 0x037F;     // 64-bit precision, what mingw's start-up code sets

uint16_t ControlWord() {
    uint16_t cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}

void SetControlWord(uint16_t cw) { __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(cw) : "memory"); }

// Sets the calling thread's control word for one scope.
class ScopedControlWord {
public:
    explicit ScopedControlWord(uint16_t cw) : saved_(ControlWord()) { SetControlWord(cw); }
    ~ScopedControlWord() { SetControlWord(saved_); }
    ScopedControlWord(const ScopedControlWord&) = delete;
    ScopedControlWord& operator=(const ScopedControlWord&) = delete;

private:
    uint16_t saved_;
};

std::string g_module_path;

// Runs body(begin, end) over [0, count) on every hardware thread, each
// thread with the given control word (it is per thread).
template <typename Body>
void ParallelUnder(uint16_t cw, uint32_t count, Body body) {
    const uint32_t n = std::max(1u, std::thread::hardware_concurrency());
    const uint32_t step = (count + n - 1) / n;
    std::vector<std::thread> threads;
    for (uint32_t begin = 0; begin < count; begin += step) {
        threads.emplace_back([=] {
            ScopedControlWord scope(cw);
            body(begin, std::min(count, begin + step));
        });
    }
    for (auto& t : threads) t.join();
}

// The inputs at which the colour utilities call pow: the sRGB decoding of
// each channel value, the lightness function's cube root, and the encoding
// exponent, over a spread of arguments in (0, 1.2).
struct PowCase {
    const char* what;
    double exponent;
};
const PowCase kPowCases[] = {
    {"sRGB decoding", 2.4},
    {"lightness cube root", 1.0 / 3.0},
    {"sRGB encoding", 0.4166666666666667},
};
constexpr int kPowSamples = 1 << 18;
double PowArgument(int i) { return (i + 0.5) * (1.2 / kPowSamples); }

uint64_t Bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(X87, TheRuntimesPowDependsOnThePrecisionControl) {
    // Unpinned library pow, as the module would call it without the fix.
    int differ = 0;
    for (int i = 0; i < kPowSamples; ++i) {
        const volatile double x = PowArgument(i);
        double at53, at64;
        {
            ScopedControlWord scope(kHostDefault);
            at53 = std::pow(x, 2.4);
        }
        {
            ScopedControlWord scope(kExtended);
            at64 = std::pow(x, 2.4);
        }
        differ += Bits(at53) != Bits(at64);
    }
    EXPECT_GT(differ, kPowSamples / 100) << "0x027F does not reach the runtime's pow: the other tests prove nothing";
}

TEST(X87, PowDoubleIsTheSameAndFaithfullyRoundedUnderEitherWord) {
    for (const PowCase& c : kPowCases) {
        SCOPED_TRACE(c.what);
        std::vector<double> at53(kPowSamples), at64(kPowSamples);
        ParallelUnder(kHostDefault, kPowSamples, [&](uint32_t b, uint32_t e) {
            for (uint32_t i = b; i < e; ++i) at53[i] = PowDouble(PowArgument(i), c.exponent);
        });
        ParallelUnder(kExtended, kPowSamples, [&](uint32_t b, uint32_t e) {
            for (uint32_t i = b; i < e; ++i) at64[i] = PowDouble(PowArgument(i), c.exponent);
        });
        int differ = 0, unfaithful = 0;
        ScopedControlWord scope(kExtended);  // the long double reference needs the full precision
        for (int i = 0; i < kPowSamples; ++i) {
            differ += Bits(at53[i]) != Bits(at64[i]);
            // Faithful: no further from the true value than one unit in the
            // last place. powl carries 11 bits beyond double.
            const long double exact =
                powl(static_cast<long double>(PowArgument(i)), static_cast<long double>(c.exponent));
            const double ulp = std::nextafter(at53[i], INFINITY) - at53[i];
            unfaithful += std::fabs(static_cast<long double>(at53[i]) - exact) >= ulp;
        }
        EXPECT_EQ(differ, 0) << "of " << kPowSamples << " arguments";
        EXPECT_EQ(unfaithful, 0) << "of " << kPowSamples << " arguments";
    }
}

TEST(X87, SinesAreTheSameUnderEitherWord) {
    // Every angle the tone table takes, and a spread of others.
    for (int i = 0; i < 65536; ++i) {
        const float a = static_cast<float>(i) / 65535.0f * 3.1415927f - 1.5707964f;
        float s53, s64;
        double d53, d64;
        {
            ScopedControlWord scope(kHostDefault);
            s53 = SineSingle(a);
            d53 = SineDouble(a);
        }
        {
            ScopedControlWord scope(kExtended);
            s64 = SineSingle(a);
            d64 = SineDouble(a);
        }
        ASSERT_EQ(Bits(s53), Bits(s64)) << "sinf at " << a;
        ASSERT_EQ(Bits(d53), Bits(d64)) << "sin at " << a;
    }
}

// RGBtoLab (six powers) and LabToRGB of its result (three more), bit for
// bit under both words, for every 17th RGB colour: about a million colours,
// every value of every channel among them (17 is prime to 256).
TEST(X87, LabConversionsAreTheSameUnderEitherWord) {
    constexpr uint32_t kStride = 17, kColours = (1u << 24) / kStride + 1;
    auto convert = [](uint16_t cw, std::vector<XYZ>& lab, std::vector<XYZ>& back) {
        lab.resize(kColours);
        back.resize(kColours);
        ParallelUnder(cw, kColours, [&](uint32_t b, uint32_t e) {
            for (uint32_t k = b; k < e; ++k) {
                const uint32_t i = k * kStride;
                lab[k] = RGBtoLab(XYZ{float(i >> 16), float((i >> 8) & 255), float(i & 255)});
                back[k] = LabToRGB(lab[k]);
            }
        });
    };
    std::vector<XYZ> lab53, back53, lab64, back64;
    convert(kHostDefault, lab53, back53);
    convert(kExtended, lab64, back64);
    uint32_t lab_differ = 0, back_differ = 0, first = kColours;
    for (uint32_t k = 0; k < kColours; ++k) {
        const bool l = std::memcmp(&lab53[k], &lab64[k], sizeof(XYZ)) != 0;
        const bool r = std::memcmp(&back53[k], &back64[k], sizeof(XYZ)) != 0;
        lab_differ += l;
        back_differ += r;
        if ((l || r) && first == kColours) first = k;
    }
    EXPECT_EQ(lab_differ, 0u) << "of " << kColours << " colours";
    EXPECT_EQ(back_differ, 0u) << "of " << kColours << " colours";
    if (first != kColours) ADD_FAILURE() << "first differing colour 0x" << std::hex << first * kStride;
}

// Control words a host may set: 53-bit (the Windows default), 24-bit, 53-bit
// rounding toward zero, and 53-bit with the precision exception unmasked.
const uint16_t kHostWords[] = {kHostDefault, 0x007F, 0x0E7F, 0x025F};

uint16_t StatusWord() {
    uint16_t sw;
    __asm__ __volatile__("fnstsw %0" : "=m"(sw));
    return sw;
}

// An unmasked exception whose flag is set faults at the next x87 instruction.
bool FaultPending(uint16_t cw) { return (StatusWord() & ~cw & 0x3F) != 0; }

TEST(X87, LibraryMathsLeavesTheHostsControlWordAndFlags) {
    for (uint16_t cw : kHostWords) {
        SCOPED_TRACE(testing::Message() << "control word 0x" << std::hex << cw);
        ScopedControlWord scope(cw);
        const volatile double x = 0.3;
        const volatile float a = 0.7f;
        volatile double r = PowDouble(x, 2.4);
        EXPECT_EQ(ControlWord(), cw);
        EXPECT_FALSE(FaultPending(cw));
        r = SineDouble(x);
        r = SineSingle(a);
        (void)r;
        EXPECT_EQ(ControlWord(), cw);
        EXPECT_FALSE(FaultPending(cw));
    }
}

// The tone table as the module builds it at sequence setup, with the
// process's control word at cw when the module is loaded and called. The
// word must also be as the host left it after every command.
std::vector<uint8_t> ToneTableUnder(uint16_t cw) {
    ScopedControlWord scope(cw);
    minihost::Module module(g_module_path);
    EXPECT_EQ(ControlWord(), cw) << "loading the module";
    minihost::Host host(module);
    std::string about;
    EXPECT_EQ(host.About(&about), 0);
    EXPECT_EQ(host.GlobalSetup(), 0);
    EXPECT_EQ(host.ParamsSetup(), 0);
    EXPECT_EQ(host.SequenceSetup(), 0);
    EXPECT_EQ(ControlWord(), cw) << "after the commands";
    EXPECT_FALSE(FaultPending(cw)) << "after the commands";
    const uint8_t* block = static_cast<const uint8_t*>(*host.out_data.sequence_data);
    std::vector<uint8_t> table(block, block + 256);
    EXPECT_EQ(host.SequenceSetdown(), 0);
    EXPECT_EQ(ControlWord(), cw) << "after setdown";
    return table;
}

TEST(X87, ToneTableIsTheSameWhateverTheHostSet) {
    const std::vector<uint8_t> expected = ToneTableUnder(kExtended);
    // The table's known entries in the Windows behaviour.
    for (const auto& e : testing_support::kSharedToneEntries) EXPECT_EQ(expected[e.i], e.value) << "entry " << e.i;
    EXPECT_EQ(expected[255], testing_support::ToneEntry255(false));
    int sum = 0;
    for (uint8_t v : expected) sum += v;
    EXPECT_EQ(sum, testing_support::ToneTableSum(false));

    for (uint16_t cw : kHostWords) {
        SCOPED_TRACE(testing::Message() << "control word 0x" << std::hex << cw);
        EXPECT_EQ(ToneTableUnder(cw), expected);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // What the module would inherit from a host process, not what mingw's
    // start-up code left: set before anything is loaded.
    SetControlWord(kHostDefault);
    testing::InitGoogleTest(&argc, argv);
    g_module_path = testing_support::TestOption(argc, argv, "module");
    if (!testing::GTEST_FLAG(list_tests) && g_module_path.empty()) {
        std::fprintf(stderr, "usage: %s --module=PATH [gtest options]\n", argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
