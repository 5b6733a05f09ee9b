// The look tabulated once per run: a stream through the table is the
// module's own render byte for byte, on a photograph, on noise and on every
// colour, and a module whose render the table cannot hold is noticed and
// rendered directly instead.
#include <cstring>

#include "support.h"

namespace cli_tests {
namespace {

// Frames of 2048 x 1024 hold enough pixels that the table is built at the
// second frame; eight of them hold every colour once.
constexpr int kW = 2048, kH = 1024;
constexpr size_t kFrame = size_t(kW) * kH * 4;
const std::string kSize = "2048x1024";

// The photograph tiled over a frame, alpha varying across it.
std::vector<uint8_t> PhotoFrame() {
    const Samples photo = ReadSamples(Config().photo);
    const std::vector<uint8_t> argb = ToArgb(photo);
    std::vector<uint8_t> frame(kFrame);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &frame[(size_t(y) * kW + x) * 4];
            std::memcpy(p, &argb[(size_t(y % photo.height) * photo.width + x % photo.width) * 4], 4);
            p[0] = static_cast<uint8_t>(x + y);
        }
    return frame;
}

// Eight frames that together hold each of the 2^24 colours once, in an
// order of their own (red fastest, then blue, then green), alpha varying.
std::vector<uint8_t> EveryColour() {
    std::vector<uint8_t> frames(kFrame * 8);
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        uint8_t* p = &frames[size_t(i) * 4];
        p[0] = static_cast<uint8_t>(i * 7);
        p[1] = static_cast<uint8_t>(i);
        p[3] = static_cast<uint8_t>(i >> 8);
        p[2] = static_cast<uint8_t>(i >> 16);
    }
    return frames;
}

Result Render(const std::string& module, const std::string& in, const std::string& out, const char* saturation,
              bool direct) {
    std::vector<std::string> args = {"render",       in,         out,        "--raw", kSize,
                                     "--saturation", saturation, "--module", module,  "--stats"};
    if (direct) args.push_back("--direct");
    return Tool(args);
}

void ExpectSameFrames(const std::string& expected_path, const std::string& actual_path) {
    const std::string expected = ReadFile(expected_path), actual = ReadFile(actual_path);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t f = 0; f * kFrame < expected.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        const std::vector<uint8_t> e(expected.begin() + f * kFrame, expected.begin() + (f + 1) * kFrame);
        const std::vector<uint8_t> a(actual.begin() + f * kFrame, actual.begin() + (f + 1) * kFrame);
        EXPECT_TRUE(SameArgb(e, a, kW));
    }
}

TEST(LookTable, StreamsEqualTheModuleFrameByFrame) {
    const Paths& s = Config();
    const std::string dir = Scratch("look-table");
    // The photograph first (the frame the table is proven on), then noise,
    // every colour, and the photograph again.
    std::vector<uint8_t> frames = PhotoFrame();
    const std::vector<uint8_t> noise = Noise(kFrame, 21), colours = EveryColour();
    const std::vector<uint8_t> photo = frames;
    frames.insert(frames.end(), noise.begin(), noise.end());
    frames.insert(frames.end(), colours.begin(), colours.end());
    frames.insert(frames.end(), photo.begin(), photo.end());
    WriteFile(dir + "/in.raw", std::string(frames.begin(), frames.end()));

    for (const char* saturation : {"-100", "100", "-37.25"}) {
        SCOPED_TRACE(std::string("saturation ") + saturation);
        const Result direct = Render(s.module, dir + "/in.raw", dir + "/direct.raw", saturation, true);
        ASSERT_EQ(direct.status, 0) << direct.err;
        EXPECT_NE(direct.err.find("look: every frame rendered by the module: --direct"), std::string::npos)
            << direct.err;
        const Result table = Render(s.module, dir + "/in.raw", dir + "/table.raw", saturation, false);
        ASSERT_EQ(table.status, 0) << table.err;
        EXPECT_NE(table.err.find("look: the module's look as a table, built at frame 2"), std::string::npos)
            << table.err;
        EXPECT_NE(table.err.find("10 frames looked up"), std::string::npos) << table.err;
        ExpectSameFrames(dir + "/direct.raw", dir + "/table.raw");
    }
}

// Frames too small for the table to pay at the second frame: the first
// frame is kept and the table proven on it once the frames so far hold
// enough pixels (the fourth frame of 1024 x 512).
TEST(LookTable, SmallFramesProveTheTableLater) {
    const Paths& s = Config();
    const std::string dir = Scratch("look-table-small");
    const std::vector<uint8_t> frames = Noise(size_t(1024) * 512 * 4 * 6, 24);
    WriteFile(dir + "/in.raw", std::string(frames.begin(), frames.end()));
    Result results[2];
    for (const bool direct : {true, false}) {
        std::vector<std::string> args = {"render", dir + "/in.raw", dir + (direct ? "/direct.raw" : "/table.raw")};
        for (const char* a : {"--raw", "1024x512", "--saturation", "-60", "--stats"}) args.push_back(a);
        args.insert(args.end(), {"--module", s.module});
        if (direct) args.push_back("--direct");
        results[direct] = Tool(args);
        ASSERT_EQ(results[direct].status, 0) << results[direct].err;
    }
    EXPECT_NE(results[0].err.find("look: the module's look as a table, built at frame 4"), std::string::npos)
        << results[0].err;
    EXPECT_NE(results[0].err.find("3 frames looked up"), std::string::npos) << results[0].err;
    EXPECT_EQ(ReadFile(dir + "/table.raw"), ReadFile(dir + "/direct.raw"));
}

// A sequence takes the table too: frame for frame the files --direct writes.
TEST(LookTable, SequenceEqualsTheModule) {
    const Paths& s = Config();
    const std::string dir = Scratch("look-table-sequence");
    const std::vector<uint8_t> photo = PhotoFrame(), noise = Noise(kFrame, 23);
    for (int f = 1; f <= 3; ++f)
        WriteSamples(dir + "/in." + std::to_string(f) + ".png", Samples{kW, kH, 4, f == 2 ? noise : photo});
    for (const bool direct : {true, false}) {
        std::vector<std::string> args = {
            "render", dir + "/in.%d.png", dir + (direct ? "/d.%d.png" : "/t.%d.png"), "--saturation", "25", "--module",
            s.module, "--stats"};
        if (direct) args.push_back("--direct");
        const Result r = Tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(direct ? "look: every frame rendered by the module: --direct"
                                    : "look: the module's look as a table, built at frame 2"),
                  std::string::npos)
            << r.err;
    }
    for (int f = 1; f <= 3; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const Samples d = ReadSamples(dir + "/d." + std::to_string(f) + ".png");
        const Samples t = ReadSamples(dir + "/t." + std::to_string(f) + ".png");
        EXPECT_TRUE(SameArgb(ToArgb(d), ToArgb(t), kW));
    }
}

// A module that registers as this effect but lets the pixel's position into
// its render: the table built from it disagrees with its render of the
// first frame, and every frame goes through the module.
TEST(LookTableFallback, ModuleThatReadsThePositionRendersDirectly) {
    const Paths& s = Config();
    const std::string dir = Scratch("look-table-fallback");
    const std::string module = s.fakes + "/fake_reads_position.so";
    const std::vector<uint8_t> frames = Noise(kFrame * 3, 22);
    WriteFile(dir + "/in.raw", std::string(frames.begin(), frames.end()));
    const Result direct = Render(module, dir + "/in.raw", dir + "/direct.raw", "0", true);
    ASSERT_EQ(direct.status, 0) << direct.err;
    const Result r = Render(module, dir + "/in.raw", dir + "/out.raw", "0", false);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("look: every frame rendered by the module: the look table disagrees with the module's "
                         "render of the first frame (at pixel "),
              std::string::npos)
        << r.err;
    ExpectSameFrames(dir + "/direct.raw", dir + "/out.raw");
    // The position shows: the frames are not the input's.
    EXPECT_NE(ReadFile(dir + "/out.raw"), std::string(frames.begin(), frames.end()));
}

}  // namespace
}  // namespace cli_tests
