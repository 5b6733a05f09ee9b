// Raw ARGB streams: a stream of frames equals the frames rendered one by
// one, through files and through standard input and output, on one worker
// thread and on several.
#include "support.h"

namespace cli_tests {
namespace {

TEST(Stream, FramesEqualPerFrameRenders) {
    const Paths& s = Config();
    const std::string dir = Scratch("stream");
    constexpr int kW = 37, kH = 23, kFrames = 4;
    constexpr size_t kFrame = size_t(kW) * kH * 4;
    const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
    std::vector<uint8_t> frames = Noise(kFrame * kFrames, 3);
    WriteFile(dir + "/in.raw", std::string(frames.begin(), frames.end()));

    std::vector<uint8_t> expected = frames;
    cli_reference::Look(expected.data(), expected.size() / 4, cli_reference::Amount(int32_t(12.5 * 65536)), s.macos());
    const std::string want(expected.begin(), expected.end());

    struct Way {
        const char* what;
        std::vector<std::string> args;
        bool piped;
    };
    const Way kWays[] = {
        {"file to file, all threads", {"render", dir + "/in.raw", dir + "/out.raw"}, false},
        {"pipe to pipe, one thread", {"render", "-", "-", "--threads", "1"}, true},
        {"pipe to pipe, three threads", {"render", "-", "-", "--threads", "3"}, true},
    };
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.what);
        std::vector<std::string> args = way.args;
        args.insert(args.end(), {"--raw", size, "--saturation", "12.5", "--module", s.module});
        const std::string out = dir + "/out.raw";
        std::remove(out.c_str());
        const Result r = Tool(args, way.piped ? dir + "/in.raw" : "", way.piped ? out : "");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string got = ReadFile(out);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(SameArgb(expected, std::vector<uint8_t>(got.begin(), got.end()), kW));
    }

    // Each frame on its own gives the same bytes as within the stream.
    for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const std::string one = dir + "/frame.raw", rendered = dir + "/frame.out.raw";
        WriteFile(one, std::string(frames.begin() + f * kFrame, frames.begin() + (f + 1) * kFrame));
        const Result r = Tool({"render", one, rendered, "--raw", size, "-s", "12.5", "--module", s.module});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(rendered), want.substr(f * kFrame, kFrame));
    }
}

// A stream whose output cannot be written stops with the write's error, on
// every stage's thread, instead of hanging or reporting success.
TEST(Stream, FailedWriteEndsTheStream) {
#ifdef _WIN32
    GTEST_SKIP() << "needs /dev/full";
#else
    const Paths& s = Config();
    const std::string dir = Scratch("stream-full");
    constexpr int kW = 64, kH = 64, kFrames = 40;
    const std::vector<uint8_t> frames = Noise(size_t(kW) * kH * 4 * kFrames, 5);
    WriteFile(dir + "/in.raw", std::string(frames.begin(), frames.end()));
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const Result r = Tool({"render", "-", "-", "--raw", "64x64", "--threads", threads, "--module", s.module},
                              dir + "/in.raw", "/dev/full");
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("write error: "), std::string::npos) << r.err;
    }
#endif
}

}  // namespace
}  // namespace cli_tests
