// Scans and plates kept as they came: an output keeps its input's depth
// (or the one --depth names), holding the 8-bit look scaled exactly; a DPX
// or TIFF keeps its own header; a file whose metadata names a space the
// configuration cannot convert is refused; an EXR says what its samples are.
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "images/depth_oiio.h"
#include "support.h"

namespace cli_tests {
namespace {

using ashgrade::oiio::AsUint16Sample;
using ashgrade::oiio::ScaledCode;

constexpr int kW = 16, kH = 4;
constexpr int kDefaultAmount = -25;  // the slider's default, as the tool renders it

// round(v x (2^n - 1) / 255), the plain way.
uint32_t PlainCode(int v, int bits) { return static_cast<uint32_t>(std::lround(v * ((1 << bits) - 1) / 255.0)); }

TEST(Depth, ScalingIsExactForEveryValue) {
    for (int bits : {8, 10, 12, 16}) {
        SCOPED_TRACE(bits);
        for (int v = 0; v < 256; ++v) {
            const uint32_t code = ScaledCode(static_cast<uint8_t>(v), bits);
            ASSERT_EQ(code, PlainCode(v, bits)) << v;
            if (bits == 16) ASSERT_EQ(code, uint32_t(v) * 257);
            // The 16-bit sample it is written from keeps the code in its top
            // bits, and rounds back to it.
            const uint16_t sample = AsUint16Sample(code, bits);
            ASSERT_EQ(sample >> (16 - bits), code) << v;
            ASSERT_EQ(std::lround(double(sample) * ((1 << bits) - 1) / 65535.0), long(code)) << v;
        }
    }
}

// An image of kW x kH RGB 8-bit values, the input as the look sees it.
std::vector<uint8_t> Values() { return Noise(size_t(kW) * kH * 3, 2901); }

// Writes the values at `bits` (their exact codes) with the attributes `tag` sets.
void WriteDeep(const std::string& path, int bits, const std::function<void(OIIO::ImageSpec&)>& tag = nullptr) {
    const std::vector<uint8_t> v = Values();
    OIIO::ImageSpec spec(kW, kH, 3, bits == 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16);
    if (bits != 8 && bits != 16) spec.attribute("oiio:BitsPerSample", bits);
    if (tag) tag(spec);
    std::vector<uint16_t> deep(v.size());
    for (size_t i = 0; i < v.size(); ++i) deep[i] = AsUint16Sample(PlainCode(v[i], bits), bits);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(bits == 8 ? out->write_image(OIIO::TypeDesc::UINT8, v.data())
                          : out->write_image(OIIO::TypeDesc::UINT16, deep.data()));
    ASSERT_TRUE(out->close());
}

// The look of the values, at 8 bits, as RGB.
std::vector<uint8_t> Looked() {
    const std::vector<uint8_t> v = Values();
    std::vector<uint8_t> argb(size_t(kW) * kH * 4);
    for (size_t p = 0; p < size_t(kW) * kH; ++p) {
        argb[4 * p] = 255;
        for (int c = 0; c < 3; ++c) argb[4 * p + 1 + c] = v[3 * p + c];
    }
    cli_reference::Look(argb.data(), argb.size() / 4, kDefaultAmount, Config().macos());
    std::vector<uint8_t> rgb(v.size());
    for (size_t p = 0; p < size_t(kW) * kH; ++p)
        for (int c = 0; c < 3; ++c) rgb[3 * p + c] = argb[4 * p + 1 + c];
    return rgb;
}

// The tool's render with these arguments, through the module under test.
Result Render(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"render"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--module", Config().module});
    return Tool(all);
}

struct Written {
    OIIO::ImageSpec spec;
    std::vector<uint16_t> samples;  // as 16-bit samples
};

Written ReadWritten(const std::string& path) {
    Written w;
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        ADD_FAILURE() << path << ": " << OIIO::geterror();
        return w;
    }
    w.spec = in->spec();
    w.samples.resize(size_t(w.spec.width) * w.spec.height * w.spec.nchannels);
    if (!in->read_image(0, 0, 0, w.spec.nchannels, OIIO::TypeDesc::UINT16, w.samples.data()))
        ADD_FAILURE() << path << ": " << in->geterror();
    return w;
}

// Outputs at their input's depth or at --depth's, against the 8-bit look
// scaled the plain way; and the header each format keeps.
TEST(Depth, OutputsKeepTheInputsDepthWithTheLookScaledExactly) {
    const std::string d = Scratch("depth");
    struct Case {
        const char* name;
        const char* input;  // made at in_bits
        int in_bits;
        std::function<void(OIIO::ImageSpec&)> tag;
        const char* output;
        std::vector<std::string> options;
        OIIO::TypeDesc type;  // of the output
        int out_bits;
        std::function<void(const OIIO::ImageSpec&)> check;
    };
    auto lzw = [](OIIO::ImageSpec& s) { s.attribute("compression", "lzw"); };
    // A scan's headers: its transfer and colorimetric fields, the film and
    // TV headers, the scanner's own.
    auto film = [](OIIO::ImageSpec& s) {
        s.attribute("dpx:Transfer", "User defined");
        s.attribute("dpx:Colorimetric", "Unspecified video");
        s.attribute("dpx:Signal", "Undefined");
        s.attribute("dpx:FrameRate", 24.0f);
        s.attribute("dpx:FramePosition", 1001);
        s.attribute("dpx:SlateInfo", "A001C002");
        s.attribute("dpx:InputDevice", "scanner 9");
        s.attribute("dpx:InputDeviceSerialNumber", "SN42");
        const unsigned timecode[2] = {0x01000000, 0};
        s.attribute("smpte:TimeCode", OIIO::TypeTimeCode, timecode);
    };
    const Case kCases[] = {
        {"16-bit TIFF",
         "in16.tif",
         16,
         lzw,
         "out16.tif",
         {},
         OIIO::TypeDesc::UINT16,
         16,
         [](const OIIO::ImageSpec& s) { EXPECT_EQ(s.get_string_attribute("compression"), "lzw"); }},
        {"16-bit PNG", "in16.png", 16, nullptr, "out16.png", {}, OIIO::TypeDesc::UINT16, 16, nullptr},
        {"10-bit DPX",
         "in10.dpx",
         10,
         film,
         "out10.dpx",
         {},
         OIIO::TypeDesc::UINT16,
         10,
         [](const OIIO::ImageSpec& s) {
             EXPECT_EQ(s.get_int_attribute("oiio:BitsPerSample"), 10);
             EXPECT_EQ(s.get_string_attribute("dpx:Colorimetric"), "Unspecified video");
             EXPECT_EQ(s.get_string_attribute("dpx:Packing"), "Filled, method A");
             EXPECT_EQ(s.get_float_attribute("dpx:FrameRate"), 24.0f);
             EXPECT_EQ(s.get_int_attribute("dpx:FramePosition"), 1001);
             EXPECT_EQ(s.get_string_attribute("dpx:SlateInfo"), "A001C002");
             EXPECT_EQ(s.get_string_attribute("dpx:InputDevice"), "scanner 9");
             EXPECT_EQ(s.get_string_attribute("dpx:InputDeviceSerialNumber"), "SN42");
             EXPECT_EQ(s.get_string_attribute("dpx:TimeCode"), "01:00:00:00");
         }},
        {"12-bit TIFF", "in12.tif", 12, nullptr, "out12.tif", {}, OIIO::TypeDesc::UINT16, 12, nullptr},
        {"10-bit DPX to PNG", "in10.dpx", 10, film, "png16.png", {}, OIIO::TypeDesc::UINT16, 16, nullptr},
        {"--depth uint8", "in16.tif", 16, lzw, "d8.tif", {"--depth", "uint8"}, OIIO::TypeDesc::UINT8, 8, nullptr},
        {"--depth uint16",
         "in8.png",
         8,
         nullptr,
         "d16.png",
         {"--depth", "uint16"},
         OIIO::TypeDesc::UINT16,
         16,
         nullptr},
        {"--depth uint12", "in16.tif", 16, lzw, "d12.dpx", {"--depth", "uint12"}, OIIO::TypeDesc::UINT16, 12, nullptr},
        {"--compression",
         "in16.tif",
         16,
         lzw,
         "zip.tif",
         {"--compression", "zip"},
         OIIO::TypeDesc::UINT16,
         16,
         [](const OIIO::ImageSpec& s) { EXPECT_EQ(s.get_string_attribute("compression"), "zip"); }},
    };
    const std::vector<uint8_t> looked = Looked();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WriteDeep(d + "/" + c.input, c.in_bits, c.tag);
        std::vector<std::string> args = {d + "/" + c.input, d + "/" + c.output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Written w = ReadWritten(d + "/" + c.output);
        EXPECT_EQ(w.spec.format, c.type);
        ASSERT_EQ(w.samples.size(), looked.size());
        size_t wrong = 0;
        for (size_t i = 0; i < looked.size(); ++i) {
            const uint32_t code = w.samples[i] >> (16 - c.out_bits);
            if (code != PlainCode(looked[i], c.out_bits) && wrong++ < 3)
                ADD_FAILURE() << "sample " << i << ": " << code << " written, " << PlainCode(looked[i], c.out_bits)
                              << " expected";
        }
        EXPECT_EQ(wrong, 0u);
        if (c.check) c.check(w.spec);
    }
}

// What cannot be written, or read, is refused before any work, naming why.
TEST(Depth, RefusedBeforeAnyWork) {
    const std::string d = Scratch("depth-refused");
    WriteDeep(d + "/in.tif", 16);
    WriteDeep(d + "/log.dpx", 10, [](OIIO::ImageSpec& s) { s.attribute("dpx:Transfer", "Printing density"); });
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<const char*> said;
    };
    const Case kCases[] = {
        {"half into PNG", {d + "/in.tif", d + "/out.png", "--depth", "half"}, 2, {"--depth half", "uint8, uint16"}},
        {"uint16 into EXR", {d + "/in.tif", d + "/out.exr", "--depth", "uint16"}, 2, {"half, float"}},
        {"no such depth", {d + "/in.tif", d + "/out.tif", "--depth", "uint9"}, 2, {"--depth"}},
        {"PNG has no compression choice",
         {d + "/in.tif", d + "/out.png", "--compression", "lzw"},
         2,
         {"--png-compression"}},
        {"unknown compression", {d + "/in.tif", d + "/out.tif", "--compression", "lzma"}, 2, {"lzw, zip"}},
        {"a log scan",
         {d + "/log.dpx", d + "/out.dpx"},
         1,
         {"dpx:Transfer \"Printing density\"", "--input-colorspace srgb", "--colorconfig"}},
        {"a configuration that is not one",
         {d + "/in.tif", d + "/out.tif", "--colorconfig", d + "/in.tif"},
         2,
         {"--colorconfig"}},
        {"a space the configuration lacks",
         {d + "/in.tif", d + "/out.tif", "--input-colorspace", "NoSuchSpace"},
         2,
         {"NoSuchSpace", "linear"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Result r = Render(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const char* s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
        for (const char* out : {"/out.png", "/out.exr", "/out.tif", "/out.dpx"})
            EXPECT_FALSE(std::ifstream(d + out).good()) << out;
    }
}

// The space an input was taken as changes the result, so it is said off a
// terminal too: once for an image, once for a whole sequence, never with
// --quiet.
TEST(Depth, TheColourNoticeIsShownOnceOffATerminal) {
    const std::string d = Scratch("depth-notice");
    for (int f = 1; f <= 3; ++f) WriteDeep(d + "/plate." + std::to_string(f) + ".tif", 16);
    // A PNG of gamma 2.2 (gAMA without sRGB), taken as sRGB as always.
    // The library names a file's own gAMA chunk "Gamma2.2" and keeps the
    // name it was given when it wrote one itself: both are met in the field.
    WriteDeep(d + "/gamma.png", 8, [](OIIO::ImageSpec& s) { s.attribute("oiio:ColorSpace", "GammaCorrected2.2"); });
    WriteDeep(d + "/gama.png", 8, [](OIIO::ImageSpec& s) { s.attribute("oiio:ColorSpace", "Gamma2.2"); });
    const std::string guessed = "taken as sRGB (no colour-space metadata)";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string said;
        size_t times;
    };
    const Case kCases[] = {
        {"an image", {d + "/plate.1.tif", d + "/out.tif"}, guessed, 1},
        {"a sequence", {d + "/plate.@.tif", d + "/out.@.tif"}, guessed, 1},
        {"--quiet", {d + "/plate.1.tif", d + "/quiet.tif", "--quiet"}, guessed, 0},
        {"gamma 2.2", {d + "/gamma.png", d + "/gamma.out.png"}, "which sRGB's curve approximates", 1},
        {"a gAMA chunk of 2.2", {d + "/gama.png", d + "/gama.out.png"}, "which sRGB's curve approximates", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Result r = Render(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        size_t times = 0;
        for (size_t at = 0; (at = r.err.find(c.said, at)) != std::string::npos; ++at) ++times;
        EXPECT_EQ(times, c.times) << r.err;
    }
    const Result raw = Tool({"render", "-", "-", "--raw", "2x2", "--depth", "uint16", "--module", Config().module});
    EXPECT_EQ(raw.status, 2) << raw.err;
}

// --output-colorspace srgb: the EXR says sRGB, and the tool reading it back
// takes its samples as they are (a second render equals the first's PNG
// rendered again), not through a second conversion.
TEST(Depth, SrgbExrSaysSoAndIsReadBackAsIs) {
    const std::string d = Scratch("depth-exr");
    WriteDeep(d + "/in.png", 8);
    auto render = [&](const std::string& in, const std::string& out, std::vector<std::string> more) {
        std::vector<std::string> args = {"render", d + in, d + out, "--module", Config().module};
        args.insert(args.end(), more.begin(), more.end());
        const Result r = Tool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    };
    render("/in.png", "/srgb.exr", {"--output-colorspace", "srgb"});
    auto in = OIIO::ImageInput::open(d + "/srgb.exr");
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().get_string_attribute("colorInteropID"), "srgb_rec709_scene");
    EXPECT_NE(in->spec().find_attribute("chromaticities"), nullptr);
    in.reset();
    const Result r = render("/srgb.exr", "/again.png", {"--stats"});
    EXPECT_NE(r.err.find("input: sRGB (the file's metadata colorInteropID"), std::string::npos) << r.err;
    render("/in.png", "/once.png", {});
    render("/once.png", "/twice.png", {});
    EXPECT_TRUE(SameArgb(ToArgb(ReadSamples(d + "/twice.png")), ToArgb(ReadSamples(d + "/again.png")), kW));
}

}  // namespace
}  // namespace cli_tests
