// Whole shots: a sequence with frames that fail, gaps in it, a run stopped
// by SIGINT and resumed with --skip-existing, disjoint ranges against one
// run.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "support.h"

// Each test writes twelve numbered PNG frames of seeded noise into a scratch directory, disturbs
// some of them, runs the tool and inspects the files left there. Expected rebuilds a frame's noise
// from its number and grades it with the reference look, so results are checked without reading
// the input back. The interrupt test starts the tool itself, because it must signal the process
// while it runs, and compares directory snapshots around the second run. Outputs are found through
// the same Frame helper as inputs, with another base name.
extern char** environ;
namespace fs = std::filesystem;

namespace cli_tests {
namespace {

// The tests also write the frame count out in options and messages, such as "1-12" and "2 of 12",
// so those change with kFrames.
constexpr int kW = 37, kH = 29, kFrames = 12;

// Frames 1..12 of the sequence dir/plate.%04d.png, each different.
void MakeSequence(const std::string& dir) {
    for (int f = 1; f <= kFrames; ++f)
        WriteSamples(Frame(dir, "plate", f), Samples{kW, kH, 3, Noise(kW * kH * 3, 100 + f)});
}

// What frame f must come out as.
std::vector<uint8_t> Expected(int f) {
    // The seed 100 + f must stay the one MakeSequence uses, or the expected pixels belong to
    // another picture.
    std::vector<uint8_t> argb = ToArgb(Samples{kW, kH, 3, Noise(kW * kH * 3, 100 + f)});
    cli_reference::Look(argb.data(), argb.size() / 4, -25, Config().macos());
    return argb;
}

// Lists the names that start with a dot, in this directory but not below it; the tests take such a
// file as one a run failed to clean up.
std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> hidden;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') hidden.push_back(e.path().string());
    return hidden;
}

std::string LastLine(const std::string& text) {
    // Trailing newlines are skipped first, so "a\nb\n" gives end 2, the newline before it at 1,
    // and the result "b". Text of newlines alone gives an empty string.
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST(Sequence, FailedFramesNamedTheOthersWritten) {
    const std::string d = Scratch("faults");
    MakeSequence(d);
    fs::remove(Frame(d, "plate", 5));
    std::string bytes = ReadFile(Frame(d, "plate", 9));
    // The first 60 bytes stay whole, which covers the PNG signature and header chunk, so frame 9
    // still starts as a PNG and its damage lies further in.
    for (size_t i = 60; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    WriteFile(Frame(d, "plate", 9), bytes);

    // With --frames, the missing frame 5 counts as a failed frame; without it, the tool would
    // report a gap. Both #### and %04d write four digits.
    const Result r = Tool(
        {"render", d + "/plate.%04d.png", d + "/graded.####.png", "--frames", "1-12", "--module", Config().module});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(Frame(d, "plate", 5) + ": no such file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(Frame(d, "plate", 9) + ": "), std::string::npos) << r.err;
    EXPECT_EQ(LastLine(r.err), "ashgrade: 2 of 12 frames failed: 5,9") << r.err;
    for (int f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE(f);
        if (f == 5 || f == 9) {
            EXPECT_FALSE(fs::exists(Frame(d, "graded", f)));
            continue;
        }
        EXPECT_TRUE(SameArgb(Expected(f), ToArgb(ReadSamples(Frame(d, "graded", f))), kW));
    }
    EXPECT_TRUE(Leftovers(d).empty());
}

// Frames missing from a sequence on disk, or from the frames asked for, are
// reported and the status says so, while the frames there are rendered.
TEST(Sequence, GapsAreReportedTheOthersRendered) {
    struct Case {
        const char* name;
        std::vector<int> removed;
        std::vector<std::string> options;
        int status;
        const char* said;  // on standard error; empty: no gap reported
    };
    // A gap gives status 1 even though the frames present are rendered, and --allow-gaps turns
    // that into 0. Separate frames are listed as "5, 9", a run as "5-7", and a single one takes
    // the singular "frame".
    const Case kCases[] = {
        {"none", {}, {}, 0, ""},
        {"middle", {5, 9}, {}, 1, "plate.%04d.png: frames 5, 9 missing between 1 and 12; the others are rendered"},
        {"middle run", {5, 6, 7}, {}, 1, "frames 5-7 missing between 1 and 12"},
        {"middle one", {5}, {}, 1, "frame 5 missing between 1 and 12"},
        {"middle allowed", {5, 9}, {"--allow-gaps"}, 0, ""},
        // On disk a sequence starts and ends with the frames there; the
        // frames asked for name the ends that are missing.
        {"start", {1, 2}, {"--frames", "1-12"}, 1, "2 of 12 frames failed: 1,2"},
        {"end", {12}, {"--frames", "1-12"}, 1, "1 of 12 frames failed: 12"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case has a directory name of its own, so outputs of an earlier case cannot pass for
        // this one's.
        const std::string d = Scratch(std::string("gaps-") + c.name);
        MakeSequence(d);
        for (int f : c.removed) fs::remove(Frame(d, "plate", f));
        std::vector<std::string> args = {"render", d + "/plate.%04d.png", d + "/graded.%04d.png", "--module",
                                         Config().module};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Tool(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.said[0] == '\0')
            EXPECT_EQ(r.err.find("missing"), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        for (int f = 1; f <= kFrames; ++f) {
            SCOPED_TRACE(f);
            const bool gone = std::find(c.removed.begin(), c.removed.end(), f) != c.removed.end();
            EXPECT_EQ(fs::exists(Frame(d, "graded", f)), !gone);
        }
    }
}

TEST(Sequence, DisjointRangesEqualOneRun) {
    const std::string d = Scratch("ranges");
    MakeSequence(d);
    fs::create_directories(d + "/whole");
    fs::create_directories(d + "/chunks");
    // One run over the frames on disk; three chunks as a farm would send
    // them to three machines, with other thread counts.
    const std::vector<std::vector<std::string>> runs = {
        {d + "/whole/graded.%04d.png"},
        {d + "/chunks/graded.####.png", "--frames", "1-4", "--threads", "1"},
        {d + "/chunks/graded.####.png", "--frames", "5-12x2", "--threads", "3"},
        {d + "/chunks/graded.####.png", "--frames", "6-12x2,13-20"},  // 13-20 are not there
    };
    // The chunks cover 1 to 12 once each: 1-4, then 5, 7, 9, 11, then 6, 8, 10, 12.
    for (const auto& run : runs) {
        std::vector<std::string> args = {"render", d + "/plate.####.png"};
        args.insert(args.end(), run.begin(), run.end());
        args.insert(args.end(), {"--module", Config().module});
        const Result r = Tool(args);
        // The last chunk must report failure for the absent 13-20 and still write its four real
        // frames. The size is tested first because the whole run has a single element and no
        // run[2].
        EXPECT_EQ(r.status, run.size() >= 3 && run[2] == "6-12x2,13-20" ? 1 : 0) << r.err;
    }
    for (int f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE(f);
        // ReadFile gives an empty string for a file it cannot open, so without the check below two
        // missing outputs would compare equal.
        const std::string whole = ReadFile(Frame(d + "/whole", "graded", f));
        EXPECT_FALSE(whole.empty());
        EXPECT_EQ(whole, ReadFile(Frame(d + "/chunks", "graded", f)));
    }
    // Equal runs could both be wrong in the same way, so one frame is also held against the
    // reference.
    EXPECT_TRUE(SameArgb(Expected(7), ToArgb(ReadSamples(Frame(d + "/whole", "graded", 7))), kW));
    EXPECT_FALSE(fs::exists(Frame(d + "/whole", "graded", 13)));
}

// A file replaced by an identical copy shows in the inode, and one rewritten in place shows in the
// modification time, even when the bytes are the same.
struct FileState {
    ino_t inode;
    int64_t modified_ns;
    std::string bytes;
    bool operator==(const FileState& o) const {
        return inode == o.inode && modified_ns == o.modified_ns && bytes == o.bytes;
    }
};

std::map<std::string, FileState> Snapshot(const std::string& dir) {
    std::map<std::string, FileState> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        struct stat st {};
        // Anything but a regular file is passed over, since reading a FIFO here would block.
        if (lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        files[e.path().filename().string()] =
            FileState{st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, ReadFile(e.path())};
    }
    return files;
}

TEST(Sequence, SkipExistingAfterAnInterruptFinishesTheRest) {
    const std::string d = Scratch("resume");
    MakeSequence(d);
    // Frame 7 is a FIFO: reading it waits for a writer that never comes, so
    // the run is certain to be under way, six frames done, when the signal
    // arrives.
    fs::remove(Frame(d, "plate", 7));
    // mkfifo fails if the name exists, so the PNG has to be removed first.
    ASSERT_EQ(mkfifo(Frame(d, "plate", 7).c_str(), 0644), 0);
    const std::vector<std::string> args = {Config().ashgrade,      "render",   d + "/plate.%04d.png",
                                           d + "/graded.%04d.png", "--frames", "1-12",
                                           "--skip-existing",      "--module", Config().module};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn; the
    // list ends with a null pointer.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The deadline turns a tool that never writes frame 6 into a failed check instead of an
    // endless wait.
    while (!fs::exists(Frame(d, "graded", 6)) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(Frame(d, "graded", 6)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    // The tool has to catch SIGINT and exit by itself with 128 + 2 = 130; a process killed by the
    // signal would not count as exited.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_TRUE(Leftovers(d).empty());
    for (int f = 7; f <= kFrames; ++f) EXPECT_FALSE(fs::exists(Frame(d, "graded", f))) << f;

    fs::remove(Frame(d, "plate", 7));
    // Seed 107 is 100 + 7, so the restored frame is the one Expected(7) describes.
    WriteSamples(Frame(d, "plate", 7), Samples{kW, kH, 3, Noise(kW * kH * 3, 107)});
    // Taken once frame 7 is back, so the snapshot holds twelve inputs and six outputs, and the
    // second run may touch none of them.
    const std::map<std::string, FileState> before = Snapshot(d);
    const Result r = Tool({"render", d + "/plate.%04d.png", d + "/graded.%04d.png", "--frames", "1-12",
                           "--skip-existing", "--stats", "--module", Config().module});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("12 frames (6 rendered, 6 left as they were, 0 failed)"), std::string::npos) << r.err;
    const std::map<std::string, FileState> after = Snapshot(d);
    for (const auto& [name, state] : before) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(after.count(name));
        EXPECT_TRUE(after.at(name) == state) << "touched";
    }
    // Exactly the six missing outputs are added, 18 files becoming 24, so a stray file would show
    // here.
    EXPECT_EQ(after.size(), before.size() + 6);
    for (int f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE(f);
        // Frames 1 to 6 come from the interrupted run, so this also proves that they were complete
        // when it stopped.
        EXPECT_TRUE(SameArgb(Expected(f), ToArgb(ReadSamples(Frame(d, "graded", f))), kW));
    }
}

}  // namespace
}  // namespace cli_tests
