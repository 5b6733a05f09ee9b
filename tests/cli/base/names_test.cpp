// File names are the system's bytes on Linux: names that are not UTF-8 (a
// Latin-1 letter, stray bytes, a cut character, an encoded surrogate) are
// read, written, listed and reported as they are, exactly as plain ones.
#include <algorithm>
#include <filesystem>

#include "support.h"

namespace fs = std::filesystem;

namespace cli_tests {
namespace {

// "plain" first: what the others are measured against.
const char* const kNames[] = {"plain",        "caf\xe9 latin-1",        "\xff\xfe bytes",
                              "cut \xe6\x98", "\xed\xa0\x80 surrogate", "\xe6\x98\xa0\xe5\x83\x8f caf\xc3\xa9"};

TEST(Names, BytesThatAreNotUtf8NameFilesAsTheyAre) {
    const Paths& s = Config();
    const std::string root = Scratch("names");
    constexpr int kW = 23, kH = 11;
    const std::vector<uint8_t> pixels = Noise(size_t(kW) * kH * 4, 5);
    std::string plain_png, plain_raw, plain_frames[2];
    for (const char* name : kNames) {
        SCOPED_TRACE(::testing::PrintToString(std::string(name)));
        const std::string dir = root + "/" + name, stem = dir + "/" + name;
        fs::create_directories(dir);
        auto tool = [&](std::vector<std::string> args) {
            args.insert(args.end(), {"-s", "-40", "--module", s.module, "--quiet"});
            return Tool(args);
        };

        // A raw stream, an image file and a numbered sequence.
        WriteFile(stem + " in.raw", std::string(pixels.begin(), pixels.end()));
        WriteSamples(stem + " in.png", Samples{kW, kH, 4, pixels});
        WriteSamples(stem + ".0001.png", Samples{kW, kH, 4, pixels});
        WriteSamples(stem + ".0002.png",
                     Samples{kW, kH, 3, std::vector<uint8_t>(pixels.begin(), pixels.end() - kW * kH)});
        Result r = tool({"render", stem + " in.raw", stem + " out.raw", "--raw", "23x11"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = tool({"render", stem + " in.png", stem + " out.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = tool({"render", stem + ".%04d.png", stem + " out.####.png"});
        ASSERT_EQ(r.status, 0) << r.err;

        const std::string raw = ReadFile(stem + " out.raw"), png = ReadFile(stem + " out.png");
        const std::string frames[2] = {ReadFile(stem + " out.0001.png"), ReadFile(stem + " out.0002.png")};
        if (plain_raw.empty()) {
            plain_raw = raw, plain_png = png, plain_frames[0] = frames[0], plain_frames[1] = frames[1];
            std::vector<uint8_t> expected = pixels;
            cli_reference::Look(expected.data(), expected.size() / 4, -40, s.macos());
            EXPECT_EQ(raw, std::string(expected.begin(), expected.end()));
            EXPECT_FALSE(png.empty());
        }
        EXPECT_TRUE(raw == plain_raw);
        EXPECT_TRUE(png == plain_png);
        EXPECT_TRUE(frames[0] == plain_frames[0]);
        EXPECT_TRUE(frames[1] == plain_frames[1]);

        // Nothing beside them under another spelling, no temporary left.
        std::vector<std::string> entries;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename());
        std::sort(entries.begin(), entries.end());
        std::vector<std::string> want;
        for (const char* suffix :
             {" in.png", " in.raw", " out.0001.png", " out.0002.png", " out.png", " out.raw", ".0001.png", ".0002.png"})
            want.push_back(name + std::string(suffix));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(entries, want);

        // Messages give the name byte for byte.
        for (const char* kind : {"png", "raw"}) {
            const std::string missing = std::string(" missing.") + kind;
            std::vector<std::string> args = {"render", stem + missing, stem + " out." + kind};
            if (missing == " missing.raw") args.insert(args.end(), {"--raw", "23x11"});
            r = tool(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "ashgrade: " + stem + missing + ": no such file\n");
        }
    }
}

}  // namespace
}  // namespace cli_tests
