// What the commands promise beyond the pixels: the Saturation argument taken
// only as a plain decimal, the LUT titled with the amount the effect
// renders, GIF input, and a notice when a file holds several images.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <filesystem>

#include "support.h"

extern char** environ;
namespace fs = std::filesystem;

namespace cli_tests {
namespace {

std::vector<std::string> WithModule(std::vector<std::string> args) {
    args.insert(args.end(), {"--module", Config().module});
    return args;
}

TEST(Commands, SaturationIsAPlainDecimal) {
    struct Case {
        std::string text;
        bool taken;
    };
    const Case kCases[] = {{"-25", true}, {"12.5", true},  {"+3", true},   {".5", true},   {"-0", true},
                           {"", false},   {"0x10", false}, {"1e1", false}, {"12.", true},  {" 5", false},
                           {"5 ", false}, {"--5", false},  {"nan", false}, {"inf", false}, {"1.2.3", false}};
    const std::string dir = Scratch("saturation");
    for (const Case& c : kCases) {
        SCOPED_TRACE("'" + c.text + "'");
        const Result r = Tool(WithModule({"lut", dir + "/l.cube", "--size", "2", "--saturation", c.text}));
        if (c.taken) {
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err,
                      "ashgrade: --saturation '" + c.text + "': not a decimal number (for example -25 or 12.5)\n");
        }
    }
}

TEST(Commands, LutTitleGivesTheAmountRendered) {
    const std::string dir = Scratch("lut-title");
    ASSERT_EQ(Tool(WithModule({"lut", dir + "/frac.cube", "--size", "5", "-s", "-25.99999"})).status, 0);
    ASSERT_EQ(Tool(WithModule({"lut", dir + "/whole.cube", "--size", "5", "-s", "-25"})).status, 0);
    const std::string frac = ReadFile(dir + "/frac.cube"), whole = ReadFile(dir + "/whole.cube");
    EXPECT_NE(frac.find("\nTITLE \"Velmora Ashgrade v1.0 Saturation -25\"\n"), std::string::npos)
        << frac.substr(0, 300);
    EXPECT_NE(frac.find(", Saturation -25.99998 (rendered as -25)\n"), std::string::npos) << frac.substr(0, 300);
    // The same lattice as -25 itself: the title tells what the numbers are.
    EXPECT_EQ(frac.substr(frac.find("LUT_3D_SIZE")), whole.substr(whole.find("LUT_3D_SIZE")));
    // '-' is standard output, as for a raw stream.
    const Result r =
        cli_tests::Run(Config().ashgrade, WithModule({"lut", "-", "--size", "5", "-s", "-25"}), "", dir + "/out");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string piped = ReadFile(dir + "/out");
    EXPECT_EQ(piped.substr(piped.find("LUT_3D_SIZE")), whole.substr(whole.find("LUT_3D_SIZE")));
    EXPECT_FALSE(fs::exists(dir + "/-"));
}

// The name says what is written, and a name the command cannot honour is
// refused with nothing written; no output carries a path of this machine.
TEST(Commands, LutFormatFollowsTheName) {
    const std::string dir = Scratch("lut-names");
    struct Case {
        std::vector<std::string> args;  // after "lut"; "$D" is the folder
        int status;
        std::string first;  // the output's first bytes, or the message for a refusal
    };
    const std::string png("\x89PNG", 4);
    const Case kCases[] = {
        {{"$D/look.cube", "--size", "3"}, 0, "# Velmora Ashgrade"},
        {{"$D/LOOK.CUBE", "--size", "3"}, 0, "# Velmora Ashgrade"},
        {{"$D/look.png", "--hald", "4"}, 0, png},
        {{"$D/bare.png"}, 2, "add --hald 16 for an image, or name it .cube"},
        {{"$D/bare.tif"}, 2, "add --hald 16 for an image, or name it .cube"},
        {{"$D/bare.3dl"}, 2, ".3dl LUTs are not written; name it .cube"},
        {{"$D/hald.cube", "--hald", "4"}, 2, "--hald writes a Hald CLUT image; name it .png or .tif"},
        {{"-", "--size", "3"}, 0, "# Velmora Ashgrade"},
        {{"-", "--hald", "2"}, 0, png},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> args{"lut"};
        for (const std::string& a : c.args) args.push_back(a.substr(0, 2) == "$D" ? dir + a.substr(2) : a);
        SCOPED_TRACE(args[1] + (args.size() > 2 ? " " + args[2] : ""));
        fs::remove(dir + "/stdout");
        const Result r = cli_tests::Run(Config().ashgrade, WithModule(args), "", dir + "/stdout");
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string written = ReadFile(args[1] == "-" ? dir + "/stdout" : args[1]);
        if (c.status != 0) {
            EXPECT_NE(r.err.find(c.first), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(args[1]) && args[1] != "-");
            continue;
        }
        EXPECT_EQ(written.substr(0, c.first.size()), c.first);
        EXPECT_EQ(written.find(dir.substr(0, dir.find("/scratch"))), std::string::npos) << "a path in the output";
        EXPECT_EQ(written.find(Config().module), std::string::npos) << "the module's path in the output";
        if (written.substr(0, 1) == "#") {
            EXPECT_NE(written.find("Saturation -25"), std::string::npos) << written.substr(0, 300);
            EXPECT_NE(written.find("module version 1."), std::string::npos) << written.substr(0, 300);
            EXPECT_NE(written.find("display-referred sRGB"), std::string::npos) << written.substr(0, 300);
        }
    }
    EXPECT_FALSE(fs::exists(dir + "/-"));
}

// --version names the module a run would use in the README's words: the
// tool's own modules by the deliverable whose behaviour they follow, any
// other module file as a Linux build.
TEST(Commands, VersionNamesTheModuleByItsBehaviour) {
    const std::string dir = Scratch("version");
    const std::string copy = dir + "/module.so";
    fs::copy_file(Config().module, copy);
    struct Case {
        const char* module;  // ASHGRADE_MODULE, or nullptr for the default
        std::string says;
    };
    const Case cases[] = {
        {nullptr,
         "(default): Velmora Ashgrade v1.0, version 1.0.0 release build 1, ELF shared library (the "
         "Windows-behaviour module)"},
        {Config().module.c_str(), Config().macos() ? "ELF shared library (the macOS-behaviour module)"
                                                   : "ELF shared library (the Windows-behaviour module)"},
        {copy.c_str(),
         "(ASHGRADE_MODULE): Velmora Ashgrade v1.0, version 1.0.0 release build 1, ELF shared "
         "library (a Linux build of the module)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module ? c.module : "the default");
        if (c.module) setenv("ASHGRADE_MODULE", c.module, 1);
        const Result r = Tool({"--version"}, "", dir + "/version.txt");
        unsetenv("ASHGRADE_MODULE");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = ReadFile(dir + "/version.txt");
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(text.find("development form"), std::string::npos) << text;
    }
}

// What users of oiiotool and ffmpeg expect of a command line: a hint for a
// mistyped command or option, OUT by position, --help without CLI11's type
// notation and with the defaults, counts in the singular where they are one,
// and a line left on the terminal after a sequence's bar.
TEST(Commands, TyposAreHintedHelpShowsDefaultsAndCountsAgree) {
    const std::string dir = Scratch("habits");
    WriteSamples(dir + "/one.0001.png", Samples{4, 3, 3, Noise(36, 1)});
    struct Case {
        std::vector<std::string> args;
        bool terminal;
        int status;
        std::vector<std::string> said;  // each on standard error (standard output for --help)
        std::vector<std::string> not_said;
    };
    const std::string in = dir + "/one.0001.png";
    const Case kCases[] = {
        {{"rendr", "a.png", "b.png"}, false, 2, {"did you mean 'render'?"}, {}},
        {{"swep", "a.png", "b.png"}, false, 2, {"did you mean 'sweep'?"}, {}},
        {{"render", in, dir + "/o.png", "--satur", "3"}, false, 2, {"did you mean '--saturation' for '--satur'?"}, {}},
        {{"render", in, dir + "/o.png", "--skip-exsting"}, false, 2, {"did you mean '--skip-existing'"}, {}},
        {{"render", in, "-o", dir + "/o.png"}, false, 2, {"OUT is given by position", "ashgrade render IN OUT"}, {}},
        {{"render", "--help"},
         false,
         0,
         {"--threads=0", "--saturation=-25", "--raw WxH", "'#' alone is four digits"},
         {"TEXT", "INT", "REQUIRED"}},
        {{"render", dir + "/one.####.png", dir + "/out.####.png", "--stats"},
         false,
         0,
         {"ashgrade: 1 frame (1 rendered"},
         {"ashgrade: 1 frames"}},
        {{"render", dir + "/one.####.png", dir + "/out.####.png"}, true, 0, {"1 frame rendered in ", ", 0 failed"}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const std::vector<std::string> args = WithModule(c.args);
        Result r;
        if (c.terminal) {
            r = ToolOnATerminal(args);
        } else {
            r = cli_tests::Run(Config().ashgrade, args, "", dir + "/stdout");
            r.err += ReadFile(dir + "/stdout");
        }
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
        for (const std::string& s : c.not_said) EXPECT_EQ(r.err.find(s), std::string::npos) << s << "\n" << r.err;
    }
}

TEST(Commands, GifIsRead) {
    const std::string dir = Scratch("gif");
    Samples s{37, 23, 3, Noise(37 * 23 * 3, 4)};
    for (size_t i = 0; i < s.data.size(); ++i) s.data[i] &= 0xE0;  // few colours: the palette keeps them exactly
    WriteSamples(dir + "/in.gif", s);
    const Result r = Tool(WithModule({"render", dir + "/in.gif", dir + "/out.png"}));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> expected = ToArgb(ReadSamples(dir + "/in.gif"));
    cli_reference::Look(expected.data(), expected.size() / 4, -25, Config().macos());
    EXPECT_TRUE(SameArgb(expected, ToArgb(ReadSamples(dir + "/out.png")), 37));
}

TEST(Commands, SeveralImagesInOneFileAreNamedInANotice) {
    const std::string dir = Scratch("pages");
    const std::string tif = dir + "/pages.tif";
    {
        auto out = OIIO::ImageOutput::create(tif);
        ASSERT_TRUE(out && out->supports("multiimage"));
        std::vector<OIIO::ImageSpec> specs(3, OIIO::ImageSpec(8, 6, 3, OIIO::TypeDesc::UINT8));
        ASSERT_TRUE(out->open(tif, 3, specs.data()));
        const std::vector<uint8_t> pixels(8 * 6 * 3, 100);
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                ASSERT_TRUE(out->open(tif, specs[i], OIIO::ImageOutput::AppendSubimage));
            }
            ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
        }
        ASSERT_TRUE(out->close());
    }
    const Result r = ToolOnATerminal(WithModule({"render", tif, dir + "/out.png"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ashgrade: note: " + tif + ": holds 3 images (pages or frames); only the first is rendered"),
              std::string::npos)
        << r.err;
}

// --png-compression chooses zlib's level and nothing else: without it a PNG
// has the bytes OpenImageIO writes by default (as before the option), level
// 0 stores the same pixels in a bigger file, and a level outside 0 to 9, or
// the option for an output that is not PNG, is refused before any work.
TEST(Commands, PngCompressionChangesTheBytesNotThePixels) {
    const std::string dir = Scratch("png-compression");
    ASSERT_EQ(Tool(WithModule({"render", Config().photo, dir + "/default.png"})).status, 0);
    const Samples rendered = ReadSamples(dir + "/default.png");
    WriteSamples(dir + "/library.png", rendered);  // OpenImageIO's own default level
    EXPECT_EQ(ReadFile(dir + "/default.png"), ReadFile(dir + "/library.png"));
    ASSERT_EQ(Tool(WithModule({"render", Config().photo, dir + "/six.png", "--png-compression", "6"})).status, 0);
    EXPECT_EQ(ReadFile(dir + "/six.png"), ReadFile(dir + "/default.png"));

    ASSERT_EQ(Tool(WithModule({"render", Config().photo, dir + "/zero.png", "--png-compression", "0"})).status, 0);
    ASSERT_EQ(Tool(WithModule({"render", Config().photo, dir + "/nine.png", "--png-compression", "9"})).status, 0);
    const Samples zero = ReadSamples(dir + "/zero.png"), nine = ReadSamples(dir + "/nine.png");
    EXPECT_GT(fs::file_size(dir + "/zero.png"), fs::file_size(dir + "/default.png"));
    EXPECT_LE(fs::file_size(dir + "/nine.png"), fs::file_size(dir + "/default.png"));
    for (const Samples* s : {&zero, &nine}) {
        EXPECT_EQ(s->channels, rendered.channels);
        EXPECT_TRUE(SameArgb(ToArgb(rendered), ToArgb(*s), rendered.width));
    }

    struct Refused {
        std::vector<std::string> args;  // after "render"
        std::string says;
    };
    const Refused kRefused[] = {
        {{Config().photo, dir + "/bad.png", "--png-compression", "10"},
         "--png-compression: Value 10 not in range 0 to 9"},
        {{Config().photo, dir + "/bad.png", "--png-compression", "-1"},
         "--png-compression: Value -1 not in range 0 to 9"},
        {{Config().photo, dir + "/bad.png", "--png-compression", "fast"}, "--png-compression"},
        {{Config().photo, dir + "/bad.tif", "--png-compression", "1"},
         "ashgrade: --png-compression 1: " + dir +
             "/bad.tif is not a PNG file; the option sets the zlib level of "
             "PNG outputs only\n"},
        {{"-", "-", "--raw", "2x2", "--png-compression", "1"}, "a raw stream is not PNG"},
    };
    for (const Refused& c : kRefused) {
        SCOPED_TRACE(c.args.back() + " " + c.args[1]);
        std::vector<std::string> args{"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Tool(WithModule(args));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir + "/bad.png"));
    EXPECT_FALSE(fs::exists(dir + "/bad.tif"));
}

}  // namespace
}  // namespace cli_tests
