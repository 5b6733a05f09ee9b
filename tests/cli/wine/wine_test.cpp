// ashgrade.exe driving the Windows module under wine: raw ARGB streams
// through files and through standard input and output, against the look's
// plain formulation computed here.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reference.h"
#include "run.h"
#include "test_options.h"
#include "wine_tests.h"

namespace wine_tests {
// Each test writes its input to the working directory, runs the tool as a child process, and
// judges it by exit status, standard error and the bytes or files it leaves. Expected pixels come
// from running the reference look over a copy of the same noise. The two strings here are empty
// until main fills them from the command line, so test bodies may read them but static
// initialisers may not. The tests share one directory and keep apart by file name.
std::string g_ashgrade, g_module;  // wine_tests.h
}  // namespace wine_tests

namespace {

using wine_tests::g_ashgrade;
using wine_tests::g_module;

TEST(Wine, RawStreamsEqualThePlainLook) {
    constexpr int kW = 29, kH = 17, kFrames = 3;
    const std::vector<uint8_t> frames = cli_tests::Noise(size_t(kW) * kH * 4 * kFrames, 12345);
    cli_tests::WriteFile("wine-in.raw", std::string(frames.begin(), frames.end()));
    std::vector<uint8_t> expected = frames;
    // Look works in place on a count of pixels, hence the copy and the division by 4: 29 x 17 x 3
    // frames is 1479 pixels in 5916 bytes.
    cli_reference::Look(expected.data(), expected.size() / 4, -40, /*macos=*/false);
    const std::string want(expected.begin(), expected.end());

    struct Way {
        const char* what;
        std::vector<std::string> args;
        // When set, Run attaches wine-in.raw and wine-out.raw to the standard streams, so both
        // ways end in the same output file.
        bool piped;
    };
    const Way kWays[] = {
        {"files", {"render", "wine-in.raw", "wine-out.raw"}, false},
        {"standard streams", {"render", "-", "-"}, true},
    };
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.what);
        // Without this, a second run that wrote nothing would pass on the first run's bytes.
        std::remove("wine-out.raw");
        std::vector<std::string> args = way.args;
        for (const char* a : {"--raw", "29x17", "--saturation", "-40", "--quiet"}) args.push_back(a);
        args.push_back("--module");
        args.push_back(g_module);
        const cli_tests::Result r =
            cli_tests::Run(g_ashgrade, args, way.piped ? "wine-in.raw" : "", way.piped ? "wine-out.raw" : "");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string got = cli_tests::ReadFile("wine-out.raw");
        // Must stop the test on a mismatch, because the loop below indexes want by got's length.
        ASSERT_EQ(got.size(), want.size());
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
        EXPECT_EQ(differ, 0u);
    }
}

// Frames large enough for the look table: the stream through it is the
// plain look, and --stats says the table was taken.
TEST(Wine, LookTableStreamEqualsThePlainLook) {
    // The size must agree with the "2048x1024" argument, and the report checked below names frame
    // 2, so one frame would not be enough.
    constexpr int kW = 2048, kH = 1024, kFrames = 3;
    const std::vector<uint8_t> frames = cli_tests::Noise(size_t(kW) * kH * 4 * kFrames, 54321);
    cli_tests::WriteFile("wine-table-in.raw", std::string(frames.begin(), frames.end()));
    std::vector<uint8_t> expected = frames;
    cli_reference::Look(expected.data(), expected.size() / 4, 30, /*macos=*/false);
    const cli_tests::Result r =
        cli_tests::Run(g_ashgrade, {"render", "wine-table-in.raw", "wine-table-out.raw", "--raw", "2048x1024",
                                    "--saturation", "30", "--stats", "--module", g_module});
    ASSERT_EQ(r.status, 0) << r.err;
    // The table gives the same bytes as the plain look, so only this line shows which path ran.
    EXPECT_NE(r.err.find("look: the module's look as a table, built at frame 2"), std::string::npos) << r.err;
    const std::string got = cli_tests::ReadFile("wine-table-out.raw");
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(std::memcmp(got.data(), expected.data(), got.size()) == 0);
}

// The other layouts, converted at the stream's edges as on every system:
// rgb24 in and out (alpha 255 on the way in) and bgra, through pipes.
TEST(Wine, PixelFormatsAtTheEdges) {
    constexpr int kW = 9, kH = 4;
    std::vector<uint8_t> argb = cli_tests::Noise(size_t(kW) * kH * 4, 77);
    // Alpha is byte 0 of each pixel. rgb24 cannot carry it, so fixing it at 255 lets one expected
    // image serve both layouts.
    for (size_t i = 0; i < argb.size(); i += 4) argb[i] = 255;
    std::vector<uint8_t> expected = argb;
    cli_reference::Look(expected.data(), expected.size() / 4, -25, /*macos=*/false);
    // Repacks A, R, G, B bytes: the pixel 255, 10, 20, 30 becomes 10, 20, 30 as rgb24 and 30, 20,
    // 10, 255 as bgra.
    auto packed = [](const std::vector<uint8_t>& p, bool rgb24) {
        std::string out;
        for (size_t i = 0; i < p.size(); i += 4) {
            if (rgb24)
                out += {char(p[i + 1]), char(p[i + 2]), char(p[i + 3])};
            else
                out += {char(p[i + 3]), char(p[i + 2]), char(p[i + 1]), char(p[i])};
        }
        return out;
    };
    for (bool rgb24 : {true, false}) {
        SCOPED_TRACE(rgb24 ? "rgb24" : "bgra");
        cli_tests::WriteFile("wine-fmt.raw", packed(argb, rgb24));
        const cli_tests::Result r = cli_tests::Run(
            g_ashgrade,
            {"render", "-", "-", "--raw", "9x4", "--pix-fmt", rgb24 ? "rgb24" : "bgra", "--module", g_module},
            "wine-fmt.raw", "wine-fmt.out.raw");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(cli_tests::ReadFile("wine-fmt.out.raw"), packed(expected, rgb24));
    }
}

// The NUL device takes a stream and stays what it is; a file output leaves
// no temporary file beside it.
TEST(Wine, NulDeviceAndNoTemporaryLeft) {
    cli_tests::WriteFile("wine-nul.raw", std::string(29 * 17 * 4 * 2, '\x33'));
    const cli_tests::Result r =
        cli_tests::Run(g_ashgrade, {"render", "wine-nul.raw", "NUL", "--raw", "29x17", "--module", g_module});
    EXPECT_EQ(r.status, 0) << r.err;
    // No --quiet is given, so an empty standard error means the tool had nothing to report about a
    // device as output.
    EXPECT_EQ(r.err, "");
    const cli_tests::Result f = cli_tests::Run(
        g_ashgrade, {"render", "wine-nul.raw", "wine-nul-out.raw", "--raw", "29x17", "--module", g_module});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(cli_tests::ReadFile("wine-nul-out.raw").size(), size_t(29 * 17 * 4 * 2));
    WIN32_FIND_DATAA found;
    // The wildcard covers whatever follows the marker in the name. An invalid handle means no
    // match; found is read for the message only if the search succeeded and filled it.
    HANDLE search = FindFirstFileA(".wine-nul-out.raw.partial-*", &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "left behind: " << found.cFileName;
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

// The host as a temporary file's name carries it.
std::string MarkerHost() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    // On success size holds the length without the terminating NUL. The name is cut to 63
    // characters, then anything but letters, digits, '-' and '_' becomes '_', so "PC.1" gives
    // "PC_1"; an empty result gives "_".
    std::string host = GetComputerNameA(name, &size) ? std::string(name, size).substr(0, 63) : "";
    for (char& c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    return host.empty() ? "_" : host;
}

// The id of a process that has ended, all its handles closed.
DWORD EndedProcess() {
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    // CreateProcessA takes a non-const command line, hence the std::string; the quotes keep a path
    // with spaces in one piece.
    std::string line = "\"" + g_ashgrade + "\" --version";
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &start,
                        &process))
        return 0;
    WaitForSingleObject(process.hProcess, INFINITE);
    // An open handle would keep the process object, and with it the id, alive after the exit. The
    // id itself was copied into the structure, so it can still be returned.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}

// Temporary files beside a file output: an ended process's is removed; a
// live one's, and one still open for writing (which Windows will not
// remove), are kept.
TEST(Wine, LeftoversOfEndedWritersAreRemoved) {
    cli_tests::WriteFile("wine-left.raw", std::string(29 * 17 * 4, '\x33'));
    const DWORD ended = EndedProcess();
    ASSERT_NE(ended, 0u);
    const std::string stem = ".wine-left-out.raw.partial-" + MarkerHost() + ".";
    const std::string gone = stem + std::to_string(ended) + "-abcdefgh";
    const std::string live = stem + std::to_string(GetCurrentProcessId()) + "-abcdefgh";
    // Carries the ended process's id just as gone does, so only the open handle can save it; the
    // last letter keeps the two names distinct.
    const std::string open = stem + std::to_string(ended) + "-abcdefgi";
    for (const std::string& name : {gone, live, open}) cli_tests::WriteFile(name, "part of a frame");
    // FILE_SHARE_DELETE is left out, which makes a delete by another process fail while this
    // handle is open. It must therefore stay open until the run is over.
    HANDLE held = CreateFileA(open.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const cli_tests::Result r = cli_tests::Run(
        g_ashgrade, {"render", "wine-left.raw", "wine-left-out.raw", "--raw", "29x17", "--module", g_module});
    CloseHandle(held);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(GetFileAttributesA(gone.c_str()), INVALID_FILE_ATTRIBUTES) << r.err;
    EXPECT_NE(GetFileAttributesA(live.c_str()), INVALID_FILE_ATTRIBUTES) << r.err;
    EXPECT_NE(GetFileAttributesA(open.c_str()), INVALID_FILE_ATTRIBUTES) << r.err;
    // The two are live and open.
    EXPECT_NE(r.err.find("left 2 temporary file(s)"), std::string::npos) << r.err;
    DeleteFileA(live.c_str());
    DeleteFileA(open.c_str());
}

TEST(Wine, DefaultModuleBesideTheToolAndItsAbout) {
    // Unlike the render runs, this one passes no --module.
    const cli_tests::Result r = cli_tests::Run(g_ashgrade, {"about"}, "", "wine-about.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(cli_tests::ReadFile("wine-about.txt").rfind("ZYR Velmora Ashgrade v1.0", 0), 0u);
}

}  // namespace

int main(int argc, char** argv) {
    // Goes first because it takes GoogleTest's own flags out of argv, leaving the rest for
    // TestOption.
    testing::InitGoogleTest(&argc, argv);
    g_ashgrade = testing_support::TestOption(argc, argv, "ashgrade");
    g_module = testing_support::TestOption(argc, argv, "module");
    return RUN_ALL_TESTS();
}
