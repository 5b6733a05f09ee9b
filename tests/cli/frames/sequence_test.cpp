// Whole shots: frame patterns and lists, a sequence with frames that fail,
// a run stopped by SIGINT and resumed with --skip-existing, disjoint ranges
// against one run, and scene-linear input against the same picture in sRGB.
#include <OpenImageIO/imageio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>

#include "base/failure.h"
#include "frames/sequence.h"
#include "support.h"

extern char** environ;
namespace fs = std::filesystem;

namespace cli_tests {
namespace {

using ashgrade::FramePattern;

TEST(FramePattern, NamesFramesAsWritten) {
    struct Case {
        const char* pattern;
        int32_t frame;
        const char* path;
    };
    const Case kCases[] = {
        {"plate.%04d.exr", 7, "plate.0007.exr"},
        {"plate.%04d.exr", 12345, "plate.12345.exr"},
        {"plate.####.exr", 1001, "plate.1001.exr"},
        {"a/b.#.png", 3, "a/b.0003.png"},       // a lone '#' is four digits, as oiiotool reads it
        {"plate.@@@.exr", 7, "plate.007.exr"},  // '@' is one digit each
        {"plate.@.exr", 7, "plate.7.exr"},
        {"plate.#@.exr", 7, "plate.00007.exr"},  // mixed: four per '#', one per '@'
        {"plate.@@@@@@@@@@.exr", 1, ""},
        {"f%d.png", 0, "f0.png"},
        {"100%%.%02d.tif", 5, "100%.05.tif"},
        {"##########", 1, ""},  // more than nine digits: refused
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_TRUE(FramePattern::Names(c.pattern));
        if (c.path[0] == '\0') {
            EXPECT_THROW(FramePattern::Parse(c.pattern), ashgrade::Failure);
            continue;
        }
        const FramePattern p = FramePattern::Parse(c.pattern);
        EXPECT_EQ(p.Path(c.frame), c.path);
        EXPECT_EQ(p.FrameOf(c.path), c.frame);
    }
    // Only the spelling the pattern writes is one of its frames.
    const FramePattern p = FramePattern::Parse("plate.%04d.exr");
    for (const char* other : {"plate.007.exr", "plate.00007.exr", "plate.0007.png", "plate.00a7.exr", "plate..exr"})
        EXPECT_EQ(p.FrameOf(other), -1) << other;
    EXPECT_FALSE(FramePattern::Names("plain.png"));
    EXPECT_FALSE(FramePattern::Names("100%%.png"));
    for (const char* bad : {"a.%4d.png", "a.%04x.png", "a.%04d.%04d.png", "a.##.%d.png", "a.%.png", "a.%010d.png"})
        EXPECT_THROW(FramePattern::Parse(bad), ashgrade::Failure) << bad;
}

TEST(FramePattern, FrameListsAscendingOnce) {
    struct Case {
        const char* text;
        std::vector<int32_t> frames;  // empty: refused
        const char* compact;
    };
    const Case kCases[] = {
        {"1001-1005", {1001, 1002, 1003, 1004, 1005}, "1001-1005"},
        {"1-10x3", {1, 4, 7, 10}, "1,4,7,10"},
        {"1-9x4,2,3", {1, 2, 3, 5, 9}, "1-3,5,9"},
        {"7", {7}, "7"},
        {"5,5,4-6", {4, 5, 6}, "4-6"},
        {"0-1", {0, 1}, "0,1"},
        {"", {}, ""},
        {"5-1", {}, ""},
        {"1-5x0", {}, ""},
        {"-3", {}, ""},
        {"1-", {}, ""},
        {"a", {}, ""},
        {"1,,2", {}, ""},
        {"1-5x", {}, ""},
        {"1000000000", {}, ""},
        {"0-99999999", {}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        if (c.frames.empty()) {
            EXPECT_THROW(ashgrade::ParseFrames(c.text), ashgrade::Failure);
            continue;
        }
        const std::vector<int32_t> frames = ashgrade::ParseFrames(c.text);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(ashgrade::FramesText(frames), c.compact);
    }
}

constexpr int kW = 37, kH = 29, kFrames = 12;

std::string Frame(const std::string& dir, const char* stem, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "/%s.%04d.png", stem, frame);
    return dir + name;
}

// Frames 1..12 of the sequence dir/plate.%04d.png, each different.
void MakeSequence(const std::string& dir) {
    for (int f = 1; f <= kFrames; ++f)
        WriteSamples(Frame(dir, "plate", f), Samples{kW, kH, 3, Noise(kW * kH * 3, 100 + f)});
}

// What frame f must come out as.
std::vector<uint8_t> Expected(int f) {
    std::vector<uint8_t> argb = ToArgb(Samples{kW, kH, 3, Noise(kW * kH * 3, 100 + f)});
    cli_reference::Look(argb.data(), argb.size() / 4, -25, Config().macos());
    return argb;
}

std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> hidden;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') hidden.push_back(e.path().string());
    return hidden;
}

std::string LastLine(const std::string& text) {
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
    for (size_t i = 60; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    WriteFile(Frame(d, "plate", 9), bytes);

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
    for (const auto& run : runs) {
        std::vector<std::string> args = {"render", d + "/plate.####.png"};
        args.insert(args.end(), run.begin(), run.end());
        args.insert(args.end(), {"--module", Config().module});
        const Result r = Tool(args);
        EXPECT_EQ(r.status, run.size() >= 3 && run[2] == "6-12x2,13-20" ? 1 : 0) << r.err;
    }
    for (int f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE(f);
        const std::string whole = ReadFile(Frame(d + "/whole", "graded", f));
        EXPECT_FALSE(whole.empty());
        EXPECT_EQ(whole, ReadFile(Frame(d + "/chunks", "graded", f)));
    }
    EXPECT_TRUE(SameArgb(Expected(7), ToArgb(ReadSamples(Frame(d + "/whole", "graded", 7))), kW));
    EXPECT_FALSE(fs::exists(Frame(d + "/whole", "graded", 13)));
}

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
    ASSERT_EQ(mkfifo(Frame(d, "plate", 7).c_str(), 0644), 0);
    const std::vector<std::string> args = {Config().ashgrade,      "render",   d + "/plate.%04d.png",
                                           d + "/graded.%04d.png", "--frames", "1-12",
                                           "--skip-existing",      "--module", Config().module};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(Frame(d, "graded", 6)) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(Frame(d, "graded", 6)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_TRUE(Leftovers(d).empty());
    for (int f = 7; f <= kFrames; ++f) EXPECT_FALSE(fs::exists(Frame(d, "graded", f))) << f;

    fs::remove(Frame(d, "plate", 7));
    WriteSamples(Frame(d, "plate", 7), Samples{kW, kH, 3, Noise(kW * kH * 3, 107)});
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
    EXPECT_EQ(after.size(), before.size() + 6);
    for (int f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(SameArgb(Expected(f), ToArgb(ReadSamples(Frame(d, "graded", f))), kW));
    }
}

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

TEST(Sweep, LabelsSetInATypeface) {
    const std::string d = Scratch("sweep");
    const Result r = Tool({"sweep", Config().photo, d + "/sheet.png", "--module", Config().module});
    ASSERT_EQ(r.status, 0) << r.err;
    const Samples sheet = ReadSamples(d + "/sheet.png");
    const Samples photo = ReadSamples(Config().photo);
    ASSERT_GT(sheet.height, 2 * photo.height);
    // The strip under the first tile: a typeface's smoothed edges give many
    // shades between the background and the ink, a bitmap font none.
    std::map<uint8_t, int> shades;
    const int gap = (sheet.width - 4 * photo.width) / 5;
    for (int y = gap + photo.height; y < sheet.height / 2; ++y)
        for (int x = gap; x < gap + photo.width; ++x) ++shades[sheet.data[(size_t(y) * sheet.width + x) * 3]];
    EXPECT_GT(shades.size(), 16u);
    EXPECT_GT(shades.rbegin()->first, 200);  // and the ink is there
}

}  // namespace
}  // namespace cli_tests
