// The outputs of the golden runs (registered in CMakeLists.txt) against the
// look's plain formulation, byte for byte.
#include "support.h"

namespace cli_tests {
namespace {

struct Case {
    const char* what;
    std::string input;   // as the reference reads it; "" for the identity Hald CLUT
    std::string output;  // the run's output, before ".<behaviour>.<ext>"
    const char* extension;
    double saturation;
    int channels;  // that the output must have
};

std::vector<uint8_t> IdentityHald() {
    std::vector<uint8_t> argb(size_t(4) << 24);
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        uint8_t* p = argb.data() + 4 * size_t(i);
        p[0] = 255, p[1] = i & 255, p[2] = (i >> 8) & 255, p[3] = i >> 16;  // red fastest
    }
    return argb;
}

TEST(Golden, RendersEqualThePlainLook) {
    const Paths& s = Config();
    const std::string w = s.work + "/";
    const Case kCases[] = {
        {"the bundled photograph", s.photo, "photo", "png", -25, 3},
        {"every 8-bit colour", w + "allcolours.tif", "allcolours", "tif", -25, 3},
        {"RGBA keeps its alpha", w + "rgba.png", "rgba", "png", 60.75, 4},
        {"grey that stays grey", w + "grey.png", "grey", "png", -25, 1},
        {"grey that takes colour", w + "grey.png", "greycolour", "png", 50, 3},
        {"16-bit samples", w + "deep16.expected-input.png", "deep", "png", -100, 3},
        {"Hald CLUT level 16", "", "hald", "png", 25, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Samples out = ReadSamples(w + c.output + "." + s.behaviour + "." + c.extension);
        EXPECT_EQ(out.channels, c.channels);
        std::vector<uint8_t> expected;
        if (c.input.empty()) {
            expected = IdentityHald();
            ASSERT_EQ(out.width, 4096);
            ASSERT_EQ(out.height, 4096);
        } else {
            const Samples in = ReadSamples(c.input);
            ASSERT_EQ(out.width, in.width);
            ASSERT_EQ(out.height, in.height);
            expected = ToArgb(in);
        }
        const int amount = cli_reference::Amount(static_cast<int32_t>(c.saturation * 65536));
        cli_reference::Look(expected.data(), expected.size() / 4, amount, s.macos());
        if (out.channels < 4) {
            for (size_t i = 0; i < expected.size(); i += 4) expected[i] = 255;  // no alpha in the file
        }
        EXPECT_TRUE(SameArgb(expected, ToArgb(out), out.width));
    }
}

}  // namespace
}  // namespace cli_tests
