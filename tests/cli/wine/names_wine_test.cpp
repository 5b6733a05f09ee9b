// ashgrade.exe under wine with names outside the ANSI code page: installed
// in such a folder it finds its module, files and sequences named so are
// handled as plain names are, and an argument with no UTF-8 form is refused
// by name.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "reference.h"
#include "run.h"
#include "run_windows.h"
#include "wine_tests.h"

namespace fs = std::filesystem;

namespace {

using wine_tests::g_ashgrade;
using wine_tests::g_module;

// Accents in the ANSI code page of a western system, scripts outside it, a
// character beyond the Basic Multilingual Plane (a surrogate pair in
// UTF-16) and a name of 70 characters in 210 bytes, which the temporary
// output name shortens; "plain" is what the others are measured against.
#define SEVEN "長い名前の映像"
const char* const kNames[] = {"plain",
                              "Café Ünïcode",
                              "映像ツール 日本語",
                              "Ελληνικά Фильм 색보정",
                              "film 🎞 reel",
                              SEVEN SEVEN SEVEN SEVEN SEVEN SEVEN SEVEN SEVEN SEVEN SEVEN};
#undef SEVEN

constexpr int kW = 29, kH = 17;
const char* const kSize = "29x17";

fs::path Path(const std::string& utf8) { return fs::u8path(utf8); }

std::string Text(const fs::path& p) { return p.u8string(); }

// Text the tool wrote to a stream in text mode, with its line ends as "\n".
std::string Lines(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// A fresh folder under the test's own.
std::string Fresh(const std::string& name) {
    const std::string dir = "wine-names/" + name;
    std::error_code ec;
    fs::remove_all(Path(dir), ec);
    fs::create_directories(Path(dir));
    return dir;
}

std::string LookOf(const std::vector<uint8_t>& frames) {
    std::vector<uint8_t> expected = frames;
    cli_reference::Look(expected.data(), expected.size() / 4, -40, /*macos=*/false);
    return std::string(expected.begin(), expected.end());
}

TEST(WineNames, InstalledInAFolderOfAnyScriptFindsItsModule) {
    // The layout the tool expects: its module where the build puts it,
    // relative to the tool's own folder.
    const fs::path exe = Path(g_ashgrade), module = Path(g_module);
    const fs::path tool_folder = exe.parent_path().filename();
    const fs::path module_from_tool = module.lexically_relative(exe.parent_path());
    ASSERT_FALSE(module_from_tool.empty());
    const std::vector<uint8_t> frames = cli_tests::Noise(size_t(kW) * kH * 4, 99);
    cli_tests::WriteFile("wine-names-install.raw", std::string(frames.begin(), frames.end()));

    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const std::string root = Fresh(std::string("install/") + name);
        const fs::path tool = Path(root) / tool_folder / exe.filename();
        const fs::path copy = (Path(root) / tool_folder / module_from_tool).lexically_normal();
        fs::create_directories(tool.parent_path());
        fs::create_directories(copy.parent_path());
        fs::copy_file(exe, tool);
        fs::copy_file(module, copy);

        const cli_tests::Result about = cli_tests::Run(Text(tool), {"about"}, "", "wine-names-about.txt");
        ASSERT_EQ(about.status, 0) << about.err;
        EXPECT_EQ(cli_tests::ReadFile("wine-names-about.txt").rfind("ZYR Velmora Ashgrade v1.0", 0), 0u);

        // The module it names is the copy beside it, spelled as it is.
        const cli_tests::Result info = cli_tests::Run(Text(tool), {"info"}, "", "wine-names-info.txt");
        ASSERT_EQ(info.status, 0) << info.err;
        wchar_t full[4096];
        ASSERT_GT(GetFullPathNameW(copy.c_str(), 4096, full, nullptr), 0u);
        const std::string info_text = Lines(cli_tests::ReadFile("wine-names-info.txt"));
        EXPECT_EQ(info_text.substr(0, info_text.find('\n')), "module:            " + Text(fs::path(full)));

        std::remove("wine-names-install.out");
        const cli_tests::Result r = cli_tests::Run(
            Text(tool), {"render", "wine-names-install.raw", "wine-names-install.out", "--raw", kSize, "-s", "-40"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(cli_tests::ReadFile("wine-names-install.out") == LookOf(frames));
    }
}

TEST(WineNames, FilesNamedInAnyScriptRenderAsPlainNames) {
    const std::vector<uint8_t> frames = cli_tests::Noise(size_t(kW) * kH * 4 * 2, 7);
    const std::string want = LookOf(frames);
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const std::string dir = Fresh(std::string("files/") + name);
        const std::string in = dir + "/" + name + " in.raw", out = dir + "/" + name + " out.raw";
        cli_tests::WriteFile(in, std::string(frames.begin(), frames.end()));
        auto run = [&](std::vector<std::string> args) {
            args.insert(args.end(), {"--raw", kSize, "-s", "-40", "--module", g_module});
            return cli_tests::Run(g_ashgrade, args);
        };

        const cli_tests::Result r = run({"render", in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(cli_tests::ReadFile(out) == want);
        // Nothing else was written beside them (no temporary file left, no
        // second spelling of either name).
        std::vector<std::string> entries;
        for (const fs::directory_entry& e : fs::directory_iterator(Path(dir)))
            entries.push_back(Text(e.path().filename()));
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{std::string(name) + " in.raw", std::string(name) + " out.raw"}));

        // What the tool checks on the way is checked on these names too, and
        // its messages give them as they were typed.
        const cli_tests::Result same = run({"render", in, in});
        EXPECT_EQ(Lines(same.err), "ashgrade: " + in + ": output is the input file; refusing to overwrite it\n");
        cli_tests::WriteFile(out, "kept");
        const cli_tests::Result there = run({"render", in, out, "--skip-existing"});
        EXPECT_EQ(there.status, 0) << there.err;
        EXPECT_EQ(cli_tests::ReadFile(out), "kept");
        const cli_tests::Result missing = run({"render", dir + "/" + name + " missing.raw", out});
        EXPECT_EQ(Lines(missing.err), "ashgrade: " + dir + "/" + name + " missing.raw: no such file\n");
    }
}

// A numbered sequence is of image files, which raw frames are not: its
// frames are found on disk under any name, with either separator, and the
// first output is refused by its name as a plain name's is.
TEST(WineNames, SequencesNamedInAnyScriptAreFoundAsPlainNames) {
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const std::string dir = Fresh(std::string("sequence/") + name);
        for (const char* frame : {".0007.raw", ".0012.raw", ".7.raw"})
            cli_tests::WriteFile(dir + "/" + name + frame, std::string(kW * kH * 4, '\x40'));
        std::string back = dir;
        for (char& c : back) c = c == '/' ? '\\' : c;
        struct Case {
            std::string in, out;
            std::vector<std::string> more;
            std::string first;  // the output the tool names
        };
        const Case kCases[] = {
            {dir + "/" + name + ".%04d.raw",
             dir + "/" + name + " out.%04d.raw",
             {},
             dir + "/" + name + " out.0007.raw"},
            {back + "\\" + name + ".####.raw", back + "\\out.####.raw", {}, back + "\\out.0007.raw"},
            {dir + "/" + name + ".%04d.raw", dir + "/out.%04d.raw", {"--frames", "12"}, dir + "/out.0012.raw"},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.in);
            std::vector<std::string> args = {"render", c.in, c.out, "--module", g_module};
            args.insert(args.end(), c.more.begin(), c.more.end());
            const cli_tests::Result r = cli_tests::Run(g_ashgrade, args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(Lines(r.err),
                      "ashgrade: " + c.first +
                          ": no image format is known for this file name's extension (this build writes PNG, "
                          "JPEG, TIFF and BMP)\n");
        }
    }
}

// Windows allows a name with an unpaired surrogate, which UTF-8 cannot
// carry: such an argument is refused, naming it, and nothing is written
// under another name.
TEST(WineNames, ArgumentWithAnUnpairedSurrogateIsRefusedByName) {
    const std::string dir = Fresh("surrogate");
    cli_tests::WriteFile(dir + "/in.raw", std::string(kW * kH * 4, '\x40'));
    const std::wstring wdir = cli_tests::Wide(dir);
    struct Case {
        std::wstring in, out;
        const char* shown;
        int argument;
    };
    const Case kCases[] = {
        {wdir + L"/bad\xD800.raw", wdir + L"/out.raw", "/bad<U+D800>.raw", 2},
        {wdir + L"/in.raw", wdir + L"/\xDC01out\xD83C.raw", "/<U+DC01>out<U+D83C>.raw", 3},
    };
    const std::wstring program = cli_tests::Wide(g_ashgrade);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.shown);
        const std::wstring command = L"\"" + program + L"\" render " + c.in + L" " + c.out + L" --raw " +
                                     cli_tests::Wide(kSize) + L" --module \"" + cli_tests::Wide(g_module) + L"\"";
        const cli_tests::Result r = cli_tests::RunCommandLine(program, command);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(Lines(r.err),
                  "ashgrade: argument " + std::to_string(c.argument) + ", '" + dir + c.shown +
                      "': holds an unpaired UTF-16 surrogate, which no UTF-8 text can carry; rename the file "
                      "or give another name\n");
        size_t entries = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(Path(dir))) entries += e.is_regular_file();
        EXPECT_EQ(entries, 1u);
    }
}

}  // namespace
