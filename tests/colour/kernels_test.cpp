// Which form of each kernel a call runs: the build's vector set, and the
// environment variable that forces the plain forms. That the vector forms
// give the plain forms' bytes is shown kernel by kernel in smoothing_test.cpp
// and ycbcr_frame_test.cpp.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour.h"
#include "kernels.h"
#include "reference.h"
#include "vector_set.h"

namespace {

using colour_detail::Kernels;

bool SameKernels(const Kernels& a, const Kernels& b) {
    return a.boxBytes == b.boxBytes && a.boxFloats == b.boxFloats && a.toYCbCrFrame == b.toYCbCrFrame &&
           a.toRGBFrame == b.toRGBFrame;
}

void SetPlainKernels(const char* value) {
#ifdef _WIN32
    const std::string setting = std::string("VELMORA_PLAIN_KERNELS=") + (value != nullptr ? value : "");
    _putenv(setting.c_str());
#else
    if (value != nullptr) {
        setenv("VELMORA_PLAIN_KERNELS", value, 1);
    } else {
        unsetenv("VELMORA_PLAIN_KERNELS");
    }
#endif
}

// VELMORA_EXPECT_SSE2 comes from the test's build: an x86-64 target built
// without VELMORA_PLAIN_KERNELS.
TEST(Kernels, TheBuildsVectorSetReplacesEveryPlainForm) {
    const Kernels plain = colour_detail::PlainKernels(), fast = colour_detail::FastKernels();
    EXPECT_EQ(colour_detail::kBuildVectorSet == colour_detail::VectorSet::kSse2, VELMORA_EXPECT_SSE2 == 1);
    const bool vector = colour_detail::kBuildVectorSet != colour_detail::VectorSet::kNone;
    EXPECT_EQ(fast.boxBytes != plain.boxBytes, vector);
    EXPECT_EQ(fast.boxFloats != plain.boxFloats, vector);
    EXPECT_EQ(fast.toYCbCrFrame != plain.toYCbCrFrame, vector);
    EXPECT_EQ(fast.toRGBFrame != plain.toRGBFrame, vector);
}

TEST(Kernels, TheEnvironmentForcesThePlainForms) {
    struct Case {
        const char* value;  // of VELMORA_PLAIN_KERNELS; null: not set
        bool plain;
    };
    const Case kCases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(not set)");
        SetPlainKernels(c.value);
        const Kernels chosen = colour_detail::ChosenKernels();
        EXPECT_TRUE(SameKernels(chosen, c.plain ? colour_detail::PlainKernels() : colour_detail::FastKernels()));
    }
    SetPlainKernels(nullptr);
}

// Through the public functions: the same bytes with the plain path forced,
// on a padded odd-sized frame.
TEST(Kernels, ForcingThePlainPathChangesNoResult) {
    const int width = 37, height = 23, pitch = 4 * width + 5, lab_pitch = 3 * width + 2;
    const std::vector<std::uint8_t> image = colour_test::RandomBytes(static_cast<std::size_t>(pitch) * height, 31);
    std::vector<float> lab(static_cast<std::size_t>(lab_pitch) * height);
    for (std::size_t i = 0; i < lab.size(); ++i) lab[i] = static_cast<float>(image[i % image.size()]) * 0.37f - 20.0f;

    std::vector<std::uint8_t> out[2] = {image, image};
    std::vector<float> lab_out[2] = {lab, lab};
    for (int plain = 0; plain < 2; ++plain) {
        SetPlainKernels(plain ? "1" : nullptr);
        ASSERT_TRUE(ChromaBlur2(out[plain].data(), width, height, pitch, 3, 2));
        AverageBlurLabCore(lab_out[plain].data(), width, height, lab_pitch, 4, 1);
    }
    SetPlainKernels(nullptr);
    EXPECT_TRUE(colour_test::SameBytes(out[1], out[0]));
    EXPECT_TRUE(colour_test::SameBytes(lab_out[1], lab_out[0]));
}

}  // namespace
