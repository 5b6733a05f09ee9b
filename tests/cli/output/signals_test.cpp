// Real signals sent to the running tool while it writes: a stream into a
// file, an image, a movie, and a stream into a pipe, which stops at a
// frame boundary.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "running_tool.h"
#include "support.h"

namespace cli_tests {
namespace {

// Signals during a write: the temporary file goes, the target stays, and the
// status is 128 + the signal.
TEST(Signals, DuringAStreamIntoAFile) {
    const std::string dir = Scratch("signal-stream");
    const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    const std::string frame(64 * 48 * 4, '\x55');
    for (int sig : kSignals) {
        SCOPED_TRACE(strsignal(sig));
        const std::string target = dir + "/out.raw";
        WriteFile(target, kPrecious);
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        Child c = Spawn(WithModule({"render", "-", target, "--raw", "64x48"}), feed[0], -1);
        close(feed[0]);
        // Two frames in; the tool has written at least one when the
        // temporary file holds a frame's bytes, and waits for more input.
        for (int i = 0; i < 2; ++i) ASSERT_EQ(write(feed[1], frame.data(), frame.size()), ssize_t(frame.size()));
        ASSERT_TRUE(AwaitTemporary(dir, frame.size(), std::chrono::seconds(20)));
        kill(c.pid, sig);
        EXPECT_EQ(c.Wait(), 128 + sig);
        close(feed[1]);
        EXPECT_EQ(ReadFile(target), kPrecious);
        EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
    }
}

// Renders `input` into `target` (which holds an earlier result) in `dir`,
// sends `sig` once the temporary file is there, and checks that the
// earlier result stays and nothing is left.
void SignalDuringRender(const std::string& dir, const std::string& input, const std::string& target, int sig) {
    WriteFile(target, kPrecious);
    Child c = Spawn(WithModule({"render", input, target}), -1, -1);
    const bool caught = AwaitTemporary(dir, 1, std::chrono::seconds(60));
    kill(c.pid, sig);
    EXPECT_TRUE(caught) << "no temporary file appeared";
    EXPECT_EQ(c.Wait(), 128 + sig);
    EXPECT_EQ(ReadFile(target), kPrecious);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
}

TEST(Signals, DuringAnImageWrite) {
    const std::string dir = Scratch("signal-image");
    // Noise encodes slowly: the PNG writer is at work for a good while.
    const std::vector<uint8_t> noise = Noise(size_t(3000) * 3000 * 3, 11);
    WriteSamples(dir + "/../noise.tif", Samples{3000, 3000, 3, noise});
    SignalDuringRender(dir, dir + "/../noise.tif", dir + "/out.png", SIGTERM);
}

// A movie render stopped: the earlier movie stays, no temporary file.
TEST(Signals, DuringAMovieRender) {
    const std::string dir = Scratch("signal-movie");
    ASSERT_EQ(Shell(Ffmpeg() +
                    " -f lavfi -i 'nullsrc=size=640x480:rate=25,geq=random(1)*255:128:128' -frames:v 100 "
                    "-c:v ffv1 " +
                    dir + "/../movie-noise.mkv"),
              0);
    SignalDuringRender(dir, dir + "/../movie-noise.mkv", dir + "/out.mkv", SIGINT);
}

// A stream into a pipe nobody reads: the tool is in the middle of writing a
// frame when the signal comes. It finishes that frame, then stops, so the
// reader sees whole frames only; a second signal does not wait.
TEST(Signals, StreamToStandardOutputStopsAtAFrameBoundary) {
    const std::string dir = Scratch("signal-stdout");
    constexpr int kW = 1024, kH = 512, kFrames = 12;
    constexpr size_t kFrame = size_t(kW) * kH * 4;
    std::vector<uint8_t> frames = Noise(kFrame * kFrames, 21);
    WriteFile(dir + "/in.raw", std::string(frames.begin(), frames.end()));
    cli_reference::Look(frames.data(), frames.size() / 4, -25, Config().macos());

    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "two signals" : "one signal");
        int in = open((dir + "/in.raw").c_str(), O_RDONLY | O_CLOEXEC);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        Child c =
            Spawn(WithModule({"render", "-", "-", "--raw", std::to_string(kW) + "x" + std::to_string(kH)}), in, out[1]);
        close(in);
        close(out[1]);
        // The pipe holds less than a frame: the first write blocks.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(c.pid, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(waitpid(c.pid, nullptr, WNOHANG), 0) << "gone before its frame was out";
        if (second) {
            kill(c.pid, SIGINT);
            EXPECT_EQ(c.Wait(), 128 + SIGINT);
            close(out[0]);
            continue;
        }
        std::string got;
        char buffer[1 << 16];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        EXPECT_EQ(c.Wait(), 128 + SIGTERM);
        ASSERT_GT(got.size(), 0u);
        EXPECT_EQ(got.size() % kFrame, 0u) << got.size() << " bytes is not a whole number of frames";
        EXPECT_LT(got.size(), kFrame * kFrames);
        EXPECT_TRUE(got == std::string(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(got.size())));
    }
}

}  // namespace
}  // namespace cli_tests
