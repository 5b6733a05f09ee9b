// Scene-linear input against the same picture in sRGB, and 8-bit values
// said to be linear through the same curve.
#include <OpenImageIO/imageio.h>

#include <cmath>

#include "support.h"

namespace cli_tests {
namespace {

// sRGB's transfer function (IEC 61966-2-1), in double precision.
double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double LinearToSrgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

void WriteFloat(const std::string& path, int w, int h, int channels, const std::vector<float>& data,
                OIIO::TypeDesc stored) {
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    OIIO::ImageSpec spec(w, h, channels, stored);
    ASSERT_TRUE(out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, data.data()) && out->close())
        << out->geterror();
}

TEST(ColorSpace, LinearExrRendersAsTheSameRampInSrgb) {
    const std::string d = Scratch("linear");
    // Row 0: every 8-bit value as red (green and blue run the other way and
    // faster), row 1: the same at half coverage, row 2: beyond the range.
    const int w = 256, h = 3;
    std::vector<uint8_t> srgb(size_t(w) * h * 4);
    std::vector<float> linear(srgb.size());
    for (int x = 0; x < w; ++x) {
        const uint8_t rgb[3] = {uint8_t(x), uint8_t(255 - x), uint8_t(x * 7)};
        for (int y = 0; y < 2; ++y) {
            const size_t at = (size_t(y) * w + x) * 4;
            const float alpha = y == 0 ? 1.0f : 0.5f;
            for (int c = 0; c < 3; ++c) {
                srgb[at + c] = rgb[c];
                // EXR's colour is associated with its alpha.
                linear[at + c] = static_cast<float>(SrgbToLinear(rgb[c] / 255.0)) * alpha;
            }
            srgb[at + 3] = y == 0 ? 255 : 128;
            linear[at + 3] = alpha;
        }
        const size_t at = (size_t(2) * w + x) * 4;
        const float beyond[3] = {1.5f + x, -0.25f - x, x % 2 ? 1e6f : -1e-6f};
        const uint8_t clamped[3] = {255, 0, uint8_t(x % 2 ? 255 : 0)};
        for (int c = 0; c < 3; ++c) linear[at + c] = beyond[c], srgb[at + c] = clamped[c];
        linear[at + 3] = 1.0f, srgb[at + 3] = 255;
    }
    WriteSamples(d + "/ramp.png", Samples{w, h, 4, srgb});
    WriteFloat(d + "/ramp-float.exr", w, h, 4, linear, OIIO::TypeDesc::FLOAT);
    WriteFloat(d + "/ramp-half.exr", w, h, 4, linear, OIIO::TypeDesc::HALF);

    std::vector<uint8_t> expected = ToArgb(Samples{w, h, 4, srgb});
    cli_reference::Look(expected.data(), expected.size() / 4, -25, Config().macos());
    struct Case {
        const char* input;
        std::vector<std::string> options;
        const char* assumed;  // what --stats must say
    };
    const Case kCases[] = {
        {"ramp.png", {}, "input: sRGB (the file's metadata oiio:ColorSpace \"sRGB\")"},
        {"ramp-float.exr", {}, "input: scene-linear"},
        {"ramp-half.exr", {}, "input: scene-linear"},
        {"ramp-float.exr",
         {"--input-colorspace", "linear"},
         "input: scene-linear (--input-colorspace linear), "
         "converted to 8-bit sRGB by OpenImageIO"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.input) + (c.options.empty() ? "" : " " + c.options[1]));
        std::vector<std::string> args = {"render",  d + "/" + c.input, d + "/out.png",
                                         "--stats", "--module",        Config().module};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.assumed), std::string::npos) << r.err;
        EXPECT_TRUE(SameArgb(expected, ToArgb(ReadSamples(d + "/out.png")), w));
    }

    // The other way round: 8-bit values said to be linear go through the
    // same curve, against its plain formulation here. The library computes
    // the curve in single precision with a fast power function (within
    // 0.002 of an 8-bit step of the exact curve), so pixels with a channel
    // that close to halfway between two 8-bit values are left out.
    const Result r = Tool(
        {"render", d + "/ramp.png", d + "/as-linear.png", "--input-colorspace", "linear", "--module", Config().module});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> converted = ToArgb(Samples{w, h, 4, srgb});
    std::vector<uint8_t> written = ToArgb(ReadSamples(d + "/as-linear.png"));
    ASSERT_EQ(written.size(), converted.size());
    std::vector<bool> borderline(converted.size() / 4, false);
    for (size_t i = 0; i < converted.size(); ++i) {
        if (i % 4 == 0) continue;
        const double exact = 255 * LinearToSrgb(converted[i] / 255.0);
        if (std::fabs(exact - std::floor(exact) - 0.5) < 0.002) borderline[i / 4] = true;
        converted[i] = static_cast<uint8_t>(std::lround(exact));
    }
    cli_reference::Look(converted.data(), converted.size() / 4, -25, Config().macos());
    size_t left_out = 0;
    for (size_t p = 0; p < borderline.size(); ++p) {
        if (!borderline[p]) continue;
        ++left_out;
        for (int c = 0; c < 4; ++c) converted[4 * p + c] = written[4 * p + c] = 0;
    }
    EXPECT_LT(left_out, borderline.size() / 10);
    EXPECT_TRUE(SameArgb(converted, written, w));
}

}  // namespace
}  // namespace cli_tests
