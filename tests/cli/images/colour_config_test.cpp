// The tool's own colour configuration: a log scan and a video-range plate
// go to the look's sRGB and back to their own space by name, against
// OpenColorIO's own conversion of the same samples here; and the look as
// the configuration's Look, through oiiotool, against the tool's render.
#include <OpenImageIO/color.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace cli_tests {
namespace {

constexpr int kW = 32, kH = 8;
constexpr int kDefaultAmount = -25;  // the slider's default, which the .cube holds

std::string OwnConfig() {
    const std::string& tool = Config().ashgrade;
    return tool.substr(0, tool.rfind('/')) + "/colour/ashgrade.ocio";
}

// A 10-bit DPX of codes between `low` and `high`, with `tag`'s metadata.
void WriteDpx(const std::string& path, int low, int high, const std::function<void(OIIO::ImageSpec&)>& tag) {
    const std::vector<uint8_t> noise = Noise(size_t(kW) * kH * 3, 3301);
    OIIO::ImageSpec spec(kW, kH, 3, OIIO::TypeDesc::UINT16);
    spec.attribute("oiio:BitsPerSample", 10);
    tag(spec);
    std::vector<uint16_t> samples(noise.size());
    for (size_t i = 0; i < noise.size(); ++i) {
        const int code = low + noise[i] * (high - low) / 255;
        samples[i] = static_cast<uint16_t>((code << 6) | (code >> 4));
    }
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT16, samples.data()) &&
                out->close())
        << OIIO::geterror();
}

// What the tool should write for a file in `space`: its samples as floats
// through OpenColorIO to sRGB, rounded to 8 bits, the look, back to `space`,
// rounded to 10 bits.
std::vector<int> Expected(const std::string& path, const std::string& space) {
    OIIO::ColorConfig config(OwnConfig());
    auto in = OIIO::ImageInput::open(path);
    std::vector<float> f(size_t(kW) * kH * 3);
    in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, f.data());
    auto to_srgb = config.createColorProcessor(space, "sRGB");
    auto back = config.createColorProcessor("sRGB", space);
    EXPECT_TRUE(to_srgb && back);
    to_srgb->apply(f.data(), kW, kH, 3, sizeof(float), 3 * sizeof(float), kW * 3 * sizeof(float));
    std::vector<uint8_t> argb(size_t(kW) * kH * 4);
    for (size_t p = 0; p < size_t(kW) * kH; ++p) {
        argb[4 * p] = 255;
        for (int c = 0; c < 3; ++c) {
            const float v = std::clamp(f[3 * p + c], 0.0f, 1.0f);
            argb[4 * p + 1 + c] = static_cast<uint8_t>(v * 255.0f + 0.5f);
        }
    }
    cli_reference::Look(argb.data(), argb.size() / 4, kDefaultAmount, Config().macos());
    for (size_t p = 0; p < size_t(kW) * kH; ++p)
        for (int c = 0; c < 3; ++c) f[3 * p + c] = argb[4 * p + 1 + c] / 255.0f;
    back->apply(f.data(), kW, kH, 3, sizeof(float), 3 * sizeof(float), kW * 3 * sizeof(float));
    std::vector<int> codes(f.size());
    for (size_t i = 0; i < f.size(); ++i) codes[i] = static_cast<int>(std::clamp(f[i], 0.0f, 1.0f) * 1023.0f + 0.5f);
    return codes;
}

std::vector<int> WrittenCodes(const std::string& path, OIIO::ImageSpec* spec) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        ADD_FAILURE() << path << ": " << OIIO::geterror();
        return {};
    }
    *spec = in->spec();
    std::vector<uint16_t> s(size_t(kW) * kH * 3);
    in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT16, s.data());
    std::vector<int> codes(s.size());
    for (size_t i = 0; i < s.size(); ++i) codes[i] = s[i] >> 6;
    return codes;
}

// Refused without a configuration that knows the space; with the tool's
// own, converted and put back, the header kept.
TEST(ColourConfig, ScansGoBackToTheirOwnSpace) {
    const std::string d = Scratch("colour-config");
    struct Case {
        const char* name;
        int low, high;  // the codes the samples span
        std::function<void(OIIO::ImageSpec&)> tag;
        const char* space;  // the configuration's, that the file's metadata names
    };
    const Case kCases[] = {
        {"log scan", 95, 685,
         [](OIIO::ImageSpec& s) {
             s.attribute("dpx:Transfer", "Printing density");
             s.attribute("dpx:Colorimetric", "Printing density");
         },
         "KodakLog"},
        {"video range", 64, 940,
         [](OIIO::ImageSpec& s) {
             s.attribute("dpx:Transfer", "ITU-R 709-4");
             s.attribute("dpx:Colorimetric", "ITU-R 709-4");
             s.attribute("dpx:LowData", 64);
             s.attribute("dpx:HighData", 940);
         },
         "Rec709 limited"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string in = d + "/" + c.name + ".dpx", out = d + "/" + c.name + ".out.dpx";
        WriteDpx(in, c.low, c.high, c.tag);
        const Result refused = Tool({"render", in, out, "--module", Config().module});
        EXPECT_EQ(refused.status, 1) << refused.err;
        EXPECT_NE(refused.err.find(OwnConfig()), std::string::npos) << refused.err;
        const Result r = Tool({"render", in, out, "--colorconfig", OwnConfig(), "--module", Config().module});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("taken as ") + c.space), std::string::npos) << r.err;
        OIIO::ImageSpec spec;
        const std::vector<int> written = WrittenCodes(out, &spec);
        const std::vector<int> expected = Expected(in, c.space);
        ASSERT_EQ(written.size(), expected.size());
        // The tool converts the same floats with the same processors; a
        // sample a hair from halfway between two 8-bit values may round the
        // other way, so one 10-bit code either way is allowed, rarely.
        size_t off = 0, far = 0;
        for (size_t i = 0; i < written.size(); ++i) {
            off += written[i] != expected[i];
            far += std::abs(written[i] - expected[i]) > 1;
        }
        EXPECT_EQ(far, 0u);
        EXPECT_LE(off, written.size() / 50);
        OIIO::ImageSpec in_spec;
        auto input = OIIO::ImageInput::open(in);
        in_spec = input->spec();
        for (const char* name : {"dpx:Transfer", "dpx:Colorimetric", "dpx:Packing"})
            EXPECT_EQ(spec.get_string_attribute(name), in_spec.get_string_attribute(name)) << name;
        EXPECT_EQ(spec.get_int_attribute("dpx:LowData"), in_spec.get_int_attribute("dpx:LowData"));
        EXPECT_EQ(spec.get_int_attribute("oiio:BitsPerSample"), 10);

        // Written as sRGB, the file no longer says it holds the input's space.
        const std::string srgb = d + "/" + c.name + ".srgb.dpx";
        ASSERT_EQ(Tool({"render", in, srgb, "--colorconfig", OwnConfig(), "--output-colorspace", "srgb", "--module",
                        Config().module})
                      .status,
                  0);
        WrittenCodes(srgb, &spec);
        EXPECT_NE(spec.get_string_attribute("dpx:Transfer"), in_spec.get_string_attribute("dpx:Transfer"));
        EXPECT_EQ(spec.get_int_attribute("dpx:LowData", -1), -1);
    }
}

// The configuration's Look is the .cube that the tool bakes, at 65 points
// a side with tetrahedral interpolation: through oiiotool it gives the
// tool's own render of the photograph within the lattice's interpolation
// error, measured here at most 4 levels and 0.37 on average; the bounds
// leave a little room (the cube's corners are exact).
TEST(ColourConfig, TheLookThroughOiiotoolIsTheToolsWithinTheCubesError) {
    if (std::string(OIIOTOOL).empty()) GTEST_SKIP() << "oiiotool not installed";
    const std::string d = Scratch("colour-look");
    const Result tool = Tool({"render", Config().photo, d + "/tool.png", "--module", Config().module});
    ASSERT_EQ(tool.status, 0) << tool.err;
    const Result look =
        cli_tests::Run(OIIOTOOL, {Config().photo, "--colorconfig", OwnConfig(), "--ociolook:from=sRGB:to=sRGB",
                                  "ashgrade", "-d", "uint8", "-o", d + "/look.png"});
    ASSERT_EQ(look.status, 0) << look.err;
    const Samples a = ReadSamples(d + "/tool.png"), b = ReadSamples(d + "/look.png");
    ASSERT_EQ(a.data.size(), b.data.size());
    int most = 0;
    double sum = 0;
    for (size_t i = 0; i < a.data.size(); ++i) {
        const int diff = std::abs(int(a.data[i]) - int(b.data[i]));
        most = std::max(most, diff);
        sum += diff;
    }
    EXPECT_LE(most, 6);
    EXPECT_LE(sum / a.data.size(), 0.6);
}

}  // namespace
}  // namespace cli_tests
