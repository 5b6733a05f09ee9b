// Temporary files that runs killed outright leave behind: a sequence killed
// with SIGKILL at several points and resumed with --skip-existing ends with
// every frame as a clean run writes it and no file the runs did not mean to
// leave; temporary files a live writer may own are named and kept, by the
// rule of the writer's host, process and lock, or the file's age.
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "support.h"

extern char** environ;
namespace fs = std::filesystem;

namespace cli_tests {
namespace {

constexpr int kW = 512, kH = 384, kFrames = 12;

std::set<std::string> Hidden(const std::string& dir) {
    std::set<std::string> hidden;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') hidden.insert(e.path().filename().string());
    return hidden;
}

int WholeFrames(const std::string& dir) {
    int n = 0;
    for (int f = 1; f <= kFrames; ++f) n += fs::exists(Frame(dir, "graded", f)) ? 1 : 0;
    return n;
}

// The host as a temporary file's name carries it.
std::string MarkerHost() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string host = std::string(name).substr(0, 63);
    for (char& c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    return host.empty() ? "_" : host;
}

// A process id that names no process: a child that has ended.
pid_t DeadPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

std::vector<std::string> RenderArgs(const std::string& in, const std::string& out) {
    return {"render",   in + "/plate.%04d.png", out + "/graded.%04d.png", "--frames", "1-12", "--skip-existing",
            "--module", Config().module};
}

// Starts a render of the shot into `dir` and kills it with SIGKILL once
// `whole` frames are there and a frame is being written. Returns whether
// the kill left a temporary file behind.
bool KillMidFrame(const std::string& in, const std::string& dir, int whole) {
    std::vector<std::string> args = RenderArgs(in, dir);
    args.insert(args.begin(), Config().ashgrade);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (std::chrono::steady_clock::now() < give_up && !(WholeFrames(dir) >= whole && !Hidden(dir).empty())) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ADD_FAILURE() << "the run ended before it was killed at " << whole << " frames";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    return !Hidden(dir).empty();
}

TEST(Leftovers, ResumesAfterKillsLeaveOnlyWhatALiveWriterMayOwn) {
    const std::string in = Scratch("leftovers.in"), clean = Scratch("leftovers.clean"), d = Scratch("leftovers");
    for (int f = 1; f <= kFrames; ++f)
        WriteSamples(Frame(in, "plate", f), Samples{kW, kH, 3, Noise(size_t(kW) * kH * 3, 300 + f)});
    const Result c = Tool(RenderArgs(in, clean));
    ASSERT_EQ(c.status, 0) << c.err;

    // Killed at the first frame, then resumed and killed again twice.
    int left = 0;
    for (int whole : {0, 4, 8}) left += KillMidFrame(in, d, whole) ? 1 : 0;
    EXPECT_GT(left, 0) << "no kill left a temporary file, so the resume below proves nothing";

    // Temporary files as other writers leave them, and files that only
    // look like them: what each must come to.
    const std::string host = MarkerHost(), other = host == "elsewhere" ? "farm-node-7" : "elsewhere";
    const std::string me = std::to_string(getpid()), dead = std::to_string(DeadPid());
    struct Planted {
        std::string name;
        bool old, locked, kept;
    };
    const Planted kPlanted[] = {
        {".graded.0003.png.partial-" + other + ".4242-abcdefgh", false, false, true},          // another host's, fresh
        {".graded.0003.png.partial-" + other + ".4243-abcdefgh", true, false, false},          // ... and an hour old
        {".graded.0004.png.partial-k3j4h5g6", false, false, true},                             // no marker, fresh
        {".graded.0004.png.partial-k3j4h5g7", true, false, false},                             // ... and an hour old
        {".graded.0005.png.partial-" + host + "." + me + "-abcdefgh", false, false, true},     // a live process
        {".graded.0005.png.partial-" + host + "." + dead + "-abcdefgh", false, false, false},  // one gone
        {".graded.0006.png.partial-" + host + "." + dead + "-abcdefgi", false, true, true},    // ... but locked
        {".plate.0005.png.partial-" + host + "." + dead + "-abcdefgh", true, false, true},     // not a target
        {".graded.0099.png.partial-" + host + "." + dead + "-abcdefgh", true, false, true},    // not this run's
        {".graded.0007.png.partial-" + host + "." + dead + "-abcdefg", true, false, true},     // not the form
        {".graded.0007.png.partial-" + host + ".12x-abcdefgh", true, false, true},             // not the form
    };
    std::vector<int> locks;
    for (const Planted& p : kPlanted) {
        const std::string path = d + "/" + p.name;
        WriteFile(path, "part of a frame");
        if (p.old) fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(61));
        if (!p.locked) continue;
        locks.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
    }

    const Result r = Tool(RenderArgs(in, d));
    for (int fd : locks) close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("temporary file(s) ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("left 4 temporary file(s) that a writer may still own"), std::string::npos) << r.err;
    std::set<std::string> expected;
    for (const Planted& p : kPlanted)
        if (p.kept) expected.insert(p.name);
    EXPECT_EQ(Hidden(d), expected);
    for (int f = 1; f <= kFrames; ++f)
        EXPECT_TRUE(ReadFile(Frame(d, "graded", f)) == ReadFile(Frame(clean, "graded", f))) << "frame " << f;
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), kFrames + expected.size());
}

// A target whose name is as long as a folder takes: the temporary file's
// name holds the beginning of it, and is found by that.
TEST(Leftovers, FoundBesideATargetWithTheLongestName) {
    const std::string d = Scratch("leftovers.long");
    WriteSamples(d + "/in.png", Samples{4, 3, 3, Noise(4 * 3 * 3, 9)});
    const std::string name = std::string(251, 'n') + ".png";
    const std::string suffix = ".partial-" + MarkerHost() + "." + std::to_string(DeadPid()) + "-abcdefgh";
    const std::string cut = "." + name.substr(0, 255 - 1 - suffix.size()) + suffix;
    WriteFile(d + "/" + cut, "part of a frame");
    const Result r = Tool({"render", d + "/in.png", d + "/" + name, "--module", Config().module});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("removed 1 temporary file(s)"), std::string::npos) << r.err;
    EXPECT_TRUE(Hidden(d).empty());
    EXPECT_TRUE(fs::exists(d + "/" + name));
}

// A target that is a symbolic link: the file it names is written, and the
// temporary files beside that file are its leftovers.
TEST(Leftovers, FoundBesideTheFileALinkNames) {
    const std::string d = Scratch("leftovers.link"), real = Scratch("leftovers.link.real");
    WriteSamples(d + "/in.png", Samples{4, 3, 3, Noise(4 * 3 * 3, 9)});
    WriteFile(real + "/out.png", "an earlier frame");
    fs::create_symlink(real + "/out.png", d + "/out.png");
    const std::string left = ".out.png.partial-" + MarkerHost() + "." + std::to_string(DeadPid()) + "-abcdefgh";
    WriteFile(real + "/" + left, "part of a frame");
    const Result r = Tool({"render", d + "/in.png", d + "/out.png", "--module", Config().module});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Hidden(real).empty()) << r.err;
    EXPECT_TRUE(fs::is_symlink(d + "/out.png"));
}

}  // namespace
}  // namespace cli_tests
