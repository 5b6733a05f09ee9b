// EXR out as EXR readers take it: each case's plate rendered to EXR and
// read back through the image library equals the same render to PNG
// converted to scene-linear and associated with alpha, within half
// precision; colour never exceeds alpha; the windows, the metadata and the
// channels the look does not touch are kept; and the tool's own EXR,
// rendered again, gives what a second pass over the PNG gives.
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace cli_tests {
namespace {

double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

struct Floats {
    OIIO::ImageSpec spec;
    std::vector<float> data;  // every channel, data window
};

Floats ReadFloats(const std::string& path) {
    Floats f;
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        ADD_FAILURE() << path << ": " << OIIO::geterror();
        return f;
    }
    f.spec = in->spec();
    f.data.resize(size_t(f.spec.width) * f.spec.height * f.spec.nchannels);
    if (!in->read_image(0, 0, 0, f.spec.nchannels, OIIO::TypeDesc::FLOAT, f.data.data()))
        ADD_FAILURE() << path << ": " << in->geterror();
    return f;
}

struct Plate {
    const char* name;
    std::vector<std::string> channels;  // as written
    float alpha;                        // of every pixel where there is an alpha channel
    bool windowed;                      // data window inside a larger display window
    std::function<void(OIIO::ImageSpec&)> metadata;
    std::function<void(const OIIO::ImageSpec&)> check;  // on the output's header
};

constexpr int kW = 16, kH = 8;

// A plate whose colour comes from 8-bit sRGB code values, so that the look
// sees known pixels; extra channels hold values of their own.
void WritePlate(const std::string& path, const Plate& p) {
    const int n = static_cast<int>(p.channels.size());
    OIIO::ImageSpec spec(kW, kH, n, OIIO::TypeDesc::HALF);
    spec.channelnames = p.channels;
    spec.alpha_channel = -1;
    for (int c = 0; c < n; ++c)
        if (p.channels[c] == "A") spec.alpha_channel = c;
    if (p.windowed) {
        spec.x = 3, spec.y = 2;
        spec.full_x = 0, spec.full_y = 0, spec.full_width = 24, spec.full_height = 12;
    }
    if (p.metadata) p.metadata(spec);
    const std::vector<uint8_t> code = Noise(size_t(kW) * kH * 3, 2101);
    std::vector<float> data(size_t(kW) * kH * n);
    for (int i = 0; i < kW * kH; ++i) {
        for (int c = 0, k = 0; c < n; ++c) {
            float& v = data[size_t(i) * n + c];
            // "R" and a layer's "diffuse.R" alike.
            const std::string name = p.channels[c].substr(p.channels[c].rfind('.') + 1);
            if (name == "A")
                v = p.alpha;
            else if (name == "R" || name == "G" || name == "B")
                v = static_cast<float>(SrgbToLinear(code[size_t(i) * 3 + k++] / 255.0)) *
                    (spec.alpha_channel >= 0 ? p.alpha : 1.0f);
            else
                v = 10.0f + 0.25f * i;  // depth
        }
    }
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, data.data()) && out->close())
        << out->geterror();
}

TEST(Exr, OutputIsSceneLinearAssociatedAndKeepsTheFile) {
    const Plate kPlates[] = {
        {"rgb", {"R", "G", "B"}, 1.0f, false, nullptr, nullptr},
        {"rgba-half-alpha", {"R", "G", "B", "A"}, 0.5f, false, nullptr, nullptr},
        {"windows",
         {"R", "G", "B", "A"},
         1.0f,
         true,
         nullptr,
         [](const OIIO::ImageSpec& s) {
             EXPECT_EQ(s.x, 3);
             EXPECT_EQ(s.y, 2);
             EXPECT_EQ(s.full_x, 0);
             EXPECT_EQ(s.full_y, 0);
             EXPECT_EQ(s.full_width, 24);
             EXPECT_EQ(s.full_height, 12);
         }},
        {"depth", {"R", "G", "B", "A", "Z"}, 0.5f, false, nullptr, nullptr},
        {"metadata",
         {"R", "G", "B"},
         1.0f,
         false,
         [](OIIO::ImageSpec& s) {
             const int fps[2] = {24000, 1001};
             s.attribute("FramesPerSecond", OIIO::TypeRational, fps);
             const unsigned timecode[2] = {0x01020304u, 0u};
             s.attribute("smpte:TimeCode", OIIO::TypeTimeCode, timecode);
             s.attribute("PixelAspectRatio", 2.0f);
             const float chroma[8] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f};
             s.attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8), chroma);
             s.attribute("shotName", "ab010");
         },
         [](const OIIO::ImageSpec& s) {
             const OIIO::ParamValue* fps = s.find_attribute("FramesPerSecond");
             ASSERT_NE(fps, nullptr);
             EXPECT_EQ(fps->get<int>(0), 24000);
             EXPECT_EQ(fps->get<int>(1), 1001);
             const OIIO::ParamValue* tc = s.find_attribute("smpte:TimeCode");
             ASSERT_NE(tc, nullptr);
             EXPECT_EQ(static_cast<const unsigned*>(tc->data())[0], 0x01020304u);
             EXPECT_FLOAT_EQ(s.get_float_attribute("PixelAspectRatio"), 2.0f);
             const OIIO::ParamValue* chroma = s.find_attribute("chromaticities");
             ASSERT_NE(chroma, nullptr);
             EXPECT_FLOAT_EQ(static_cast<const float*>(chroma->data())[6], 0.3127f);
             EXPECT_EQ(s.get_string_attribute("shotName"), "ab010");
         }},
    };
    const std::string d = Scratch("exr");
    for (const Plate& p : kPlates) {
        SCOPED_TRACE(p.name);
        const std::string base = d + "/" + p.name;
        WritePlate(base + ".exr", p);
        for (const char* ext : {".exr", ".png"}) {
            const Result r = Tool({"render", base + ".exr", base + ".out" + ext, "--module", Config().module});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const Floats in = ReadFloats(base + ".exr");
        const Floats out = ReadFloats(base + ".out.exr");
        const Samples png = ReadSamples(base + ".out.png");
        ASSERT_EQ(out.spec.width, kW);
        ASSERT_EQ(out.spec.height, kH);
        EXPECT_EQ(out.spec.format, OIIO::TypeDesc::HALF);
        ASSERT_EQ(out.spec.channelnames, in.spec.channelnames);
        if (p.check) p.check(out.spec);
        const int n = out.spec.nchannels;
        const int alpha = out.spec.alpha_channel;
        const int colour = alpha >= 0 ? 4 : 3;
        ASSERT_EQ(png.channels, colour);
        double worst = 0;
        for (int i = 0; i < kW * kH; ++i) {
            const float* o = &out.data[size_t(i) * n];
            const uint8_t* q = &png.data[size_t(i) * colour];
            const double a = alpha >= 0 ? q[3] / 255.0 : 1.0;
            for (int c = 0; c < 3; ++c) {
                const double expected = SrgbToLinear(q[c] / 255.0) * a;
                worst = std::max(worst, std::fabs(o[c] - expected) / std::max(expected, 1.0 / 1024));
                if (alpha >= 0) EXPECT_LE(o[c], o[alpha]) << "pixel " << i;
            }
            if (alpha >= 0) EXPECT_NEAR(o[alpha], a, 1e-3);
            for (int c = colour; c < n; ++c) EXPECT_EQ(o[c], in.data[size_t(i) * n + c]) << "pixel " << i;
        }
        // Half floats hold 11 significant bits; the library's curve is
        // within a small fraction of an 8-bit step of the exact one.
        EXPECT_LT(worst, 4e-3);

        // A second pass over the tool's own EXR sees the pixels the PNG holds.
        for (const char* from : {".out.exr", ".out.png"}) {
            const Result r = Tool({"render", base + from, base + from + ".again.png", "--module", Config().module});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        EXPECT_TRUE(SameArgb(ToArgb(ReadSamples(base + ".out.png.again.png")),
                             ToArgb(ReadSamples(base + ".out.exr.again.png")), kW));
    }
}

// What the half floats encode, by --output-colorspace, and the notice
// saying so; a PNG output of a plate with a depth channel says it is left out.
TEST(Exr, OutputColorSpaceAndNotices) {
    const std::string d = Scratch("exr-spaces");
    WriteSamples(d + "/in.png", Samples{kW, kH, 3, Noise(size_t(kW) * kH * 3, 7)});
    ASSERT_EQ(Tool({"render", d + "/in.png", d + "/ref.png", "--module", Config().module}).status, 0);
    const Samples ref = ReadSamples(d + "/ref.png");
    struct Case {
        const char* option;
        bool linear;
        const char* notice;
    };
    const Case kCases[] = {
        {"auto", true, "written as half floats, scene-linear (EXR's samples are scene-linear), converted from 8-bit"},
        {"linear", true, "scene-linear (--output-colorspace linear)"},
        {"srgb", false, "the 8-bit sRGB code values as they are (--output-colorspace srgb)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.option);
        const Result r = ToolOnATerminal(
            {"render", d + "/in.png", d + "/out.exr", "--output-colorspace", c.option, "--module", Config().module});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
        const Floats out = ReadFloats(d + "/out.exr");
        for (size_t i = 0; i < ref.data.size(); ++i) {
            const double code = ref.data[i] / 255.0;
            EXPECT_NEAR(out.data[i], c.linear ? SrgbToLinear(code) : code, 2e-3) << i;
        }
    }

    WritePlate(d + "/depth.exr", Plate{"depth", {"R", "G", "B", "A", "Z"}, 1.0f, false, nullptr, nullptr});
    const Result r = ToolOnATerminal({"render", d + "/depth.exr", d + "/depth.png", "--module", Config().module});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("depth.png: the png format keeps colour and alpha only; channels Z left out"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadSamples(d + "/depth.png").channels, 4);
}

// A layer's channels named with --channels render as R, G and B do; a name
// the file lacks is refused by name.
TEST(Exr, ChannelsNamedOnTheCommandLine) {
    const std::string d = Scratch("exr-channels");
    WritePlate(d + "/plain.exr", Plate{"plain", {"R", "G", "B", "Z"}, 1.0f, false, nullptr, nullptr});
    WritePlate(d + "/layer.exr",
               Plate{"layer", {"diffuse.R", "diffuse.G", "diffuse.B", "Z"}, 1.0f, false, nullptr, nullptr});
    ASSERT_EQ(Tool({"render", d + "/plain.exr", d + "/plain.png", "--module", Config().module}).status, 0);
    const Result r = Tool({"render", d + "/layer.exr", d + "/layer.exr.out.exr", "--channels",
                           "diffuse.R,diffuse.G,diffuse.B", "--module", Config().module});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Tool({"render", d + "/layer.exr", d + "/layer.png", "--channels", "diffuse.R,diffuse.G,diffuse.B",
                    "--module", Config().module})
                  .status,
              0);
    EXPECT_TRUE(SameArgb(ToArgb(ReadSamples(d + "/plain.png")), ToArgb(ReadSamples(d + "/layer.png")), kW));
    const Floats out = ReadFloats(d + "/layer.exr.out.exr");
    EXPECT_EQ(out.spec.channelnames, (std::vector<std::string>{"R", "G", "B", "Z"}));

    const Result missing = Tool({"render", d + "/layer.exr", d + "/x.png", "--channels", "diffuse.R,diffuse.G,spec.B",
                                 "--module", Config().module});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no channel named 'spec.B'"), std::string::npos) << missing.err;
    // Without it, an EXR whose four channels are not named as colour is
    // refused rather than read by position (Z, sorted first, as red).
    const Result unnamed = Tool({"render", d + "/layer.exr", d + "/x.png", "--module", Config().module});
    EXPECT_EQ(unnamed.status, 1);
    EXPECT_NE(unnamed.err.find("unsupported channel layout: 4 channels (Z,diffuse.R,diffuse.G,diffuse.B)"),
              std::string::npos)
        << unnamed.err;
    EXPECT_NE(unnamed.err.find("--channels names others"), std::string::npos) << unnamed.err;
}

}  // namespace
}  // namespace cli_tests
