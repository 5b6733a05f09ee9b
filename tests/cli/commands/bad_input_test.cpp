// Bad input of every kind: one line on standard error naming the file and
// the problem, a non-zero exit, and the output path exactly as it was (no
// half-written file, no temporary left behind).
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support.h"

namespace fs = std::filesystem;

namespace cli_tests {
namespace {

// Placed in the output path when nothing is there yet, so a failed run that deletes, truncates or
// replaces an earlier result shows up as a difference in bytes.
constexpr const char* kPrecious = "an earlier result that must survive\n";

// Fills in the placeholders of a table row, which is written before its scratch folder is known:
// with dir "/t/bad", "$D/gone/out.png" becomes "/t/bad/gone/out.png". The expected texts go
// through it as well as the arguments, so both sides of a comparison carry the same paths.
std::string Expand(std::string text, const std::string& dir) {
    const Paths& s = Config();
    const std::pair<std::string, std::string> keys[] = {
        {"$D", dir}, {"$PHOTO", s.photo}, {"$MODULE", s.module}, {"$FAKES", s.fakes}};
    // Each search starts again at the front until the key is gone, so a value must not contain its
    // own key or the loop would not end. Keys are taken in array order, and text put in by an
    // earlier one is searched for the later ones.
    for (const auto& [key, value] : keys)
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

std::string Photo() { return ReadFile(Config().photo); }

// One row of the table. Rows are filled by position, so a new field belongs after the existing
// ones with a default, as target has, or the rows would shift.
struct Case {
    const char* what;
    // Null when the arguments alone are the fault. Otherwise it runs before the output path is
    // looked at, so it may create the target itself.
    std::function<void(const std::string& dir)> make;  // the bad input
    std::vector<std::string> args;                     // --module $MODULE is added unless given
    // Matched as part of the message after expansion. Where the command line is at fault, this is
    // the option with its value, such as "--raw 12", instead of a file.
    std::string names;                                 // the file the message must name
    // A fragment, not the whole message; it may hold placeholders too, as in "output folder
    // $D/gone does not exist".
    std::string problem;                               // and what it must say
    // In these rows 1 stands for files that cannot be read or written, 2 for a command line that
    // is refused, and 3 for the effect module.
    int status;
    // Rows set it when their output goes elsewhere. Rows writing to "-" or to a sequence keep the
    // default, which then serves as a bystander that must stay untouched.
    std::string target = "$D/out.png";  // filled beforehand, must be unchanged after
};

// The same size as the literal "4x3" in the raw-stream arguments; change them together.
const int kRawW = 4, kRawH = 3;
// 4 x 3 pixels of 4 bytes make 48, the number the expected "of its 48 bytes" messages quote.
const size_t kRawFrame = kRawW * kRawH * 4;

// Each row goes through the same steps: build the bad input, make sure the output path holds known
// bytes, run the tool, then check status, message, output path and leftovers. The order matters,
// since a row may supply the target file itself.
TEST(BadInput, OneLineNamingTheFileAndNothingLost) {
    const std::vector<Case> kCases = {
        {"missing input", nullptr, {"render", "$D/nope.png", "$D/out.png"}, "$D/nope.png", "no such file", 1},
        {"input is a folder",
         [](const std::string& d) { fs::create_directory(d + "/folder.png"); },
         {"render", "$D/folder.png", "$D/out.png"},
         "$D/folder.png",
         "is a folder",
         1},
        {"unreadable input",
         [](const std::string& d) {
             WriteFile(d + "/locked.png", Photo());
             // Taken away after the write, because the file could not be opened for writing
             // afterwards.
             fs::permissions(d + "/locked.png", fs::perms::none);
         },
         {"render", "$D/locked.png", "$D/out.png"},
         "$D/locked.png",
         "cannot be read: Permission denied",
         1},
        {"empty file",
         [](const std::string& d) { WriteFile(d + "/empty.png", ""); },
         {"render", "$D/empty.png", "$D/out.png"},
         "$D/empty.png",
         "empty file",
         1},
        {"text named .png",
         [](const std::string& d) { WriteFile(d + "/notes.png", "shopping list\n"); },
         {"render", "$D/notes.png", "$D/out.png"},
         "$D/notes.png",
         "not an image file",
         1},
        {"text named .txt",
         [](const std::string& d) { WriteFile(d + "/notes.txt", "shopping list\n"); },
         {"render", "$D/notes.txt", "$D/out.png"},
         "$D/notes.txt",
         "not an image file",
         1},
        {"truncated PNG",
         [](const std::string& d) { WriteFile(d + "/cut.png", Photo().substr(0, 20000)); },
         {"render", "$D/cut.png", "$D/out.png"},
         "$D/cut.png",
         "truncated or corrupt",
         1},
        {"corrupt PNG",
         [](const std::string& d) {
             std::string bytes = Photo();
             // Flips bits in 400 bytes in the middle. XOR with a non-zero value changes each of
             // them, while the length and the PNG signature stay, so the fault lies in the data
             // and not in the file type. The photo must be at least 100400 bytes long.
             for (size_t i = 100000; i < 100400; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
             WriteFile(d + "/garbled.png", bytes);
         },
         {"render", "$D/garbled.png", "$D/out.png"},
         "$D/garbled.png",
         "truncated or corrupt",
         1},
        {"five channels, none named as colour",
         [](const std::string& d) {
             auto out = OIIO::ImageOutput::create(d + "/five.exr");
             OIIO::ImageSpec spec(3, 2, 5, OIIO::TypeDesc::UINT8);
             spec.channelnames = {"U", "V", "W", "X", "Z"};
             // 3 x 2 pixels of 5 one-byte channels are 30 bytes.
             const std::vector<uint8_t> data(30, 9);
             // The tests run left to right and stop at the first failure, so a writer that could
             // not be created is never dereferenced. The close counts too, as it may be what
             // completes the file.
             ASSERT_TRUE(out && out->open(d + "/five.exr", spec) &&
                         out->write_image(OIIO::TypeDesc::UINT8, data.data()) && out->close());
         },
         {"render", "$D/five.exr", "$D/out.png"},
         "$D/five.exr",
         "unsupported channel layout: 5 channels",
         1},
        // Header-only files: the caps are checked before any pixel is read.
        {"more rows than the host counts",
         [](const std::string& d) { WriteFile(d + "/tall.ppm", "P6\n1 40000\n255\n"); },
         {"render", "$D/tall.ppm", "$D/out.png"},
         "$D/tall.ppm",
         "40000 rows; frames of more than 32767 rows",
         1},
        {"more pixels than the cap",
         [](const std::string& d) { WriteFile(d + "/huge.ppm", "P6\n30000 30000\n255\n"); },
         {"render", "$D/huge.ppm", "$D/out.png"},
         "$D/huge.ppm",
         "more than the cap of 134217728 pixels",
         1},
        {"output folder missing",
         nullptr,
         {"render", "$PHOTO", "$D/gone/out.png"},
         "$D/gone/out.png",
         "output folder $D/gone does not exist",
         1,
         "$D/gone/out.png"},
        {"output folder is a file",
         [](const std::string& d) { WriteFile(d + "/plain", "not a folder"); },
         {"render", "$PHOTO", "$D/plain/out.png"},
         "$D/plain/out.png",
         "output folder $D/plain does not exist",
         1},
        {"output is the input",
         [](const std::string& d) { WriteFile(d + "/in.png", Photo()); },
         {"render", "$D/in.png", "$D/./in.png"},
         "$D/./in.png",
         "output is the input file",
         1,
         "$D/in.png"},
        {"unknown output format",
         nullptr,
         {"render", "$PHOTO", "$D/out.xyz"},
         "$D/out.xyz",
         "no image format is known",
         2,
         "$D/out.xyz"},
        {"saturation beyond the slider",
         nullptr,
         {"render", "$PHOTO", "$D/out.png", "--saturation", "100.5"},
         "--saturation 100.5",
         "outside the range of the slider 'Saturation', -100 to 100",
         2},
        {"standard input without a frame size", nullptr, {"render", "-", "$D/out.png"}, "'-'", "--raw WxH", 2},
        {"malformed frame size", nullptr, {"render", "-", "-", "--raw", "12"}, "--raw 12", "expected WIDTHxHEIGHT", 2},
        {"raw frame taller than the host counts",
         nullptr,
         {"render", "-", "-", "--raw", "2x40000"},
         "--raw 2x40000",
         "40000 rows",
         2},
        {"raw stream ends inside a frame",
         [](const std::string& d) { WriteFile(d + "/cut.raw", std::string(kRawFrame * 2 + 7, 'x')); },
         {"render", "$D/cut.raw", "$D/out.raw", "--raw", "4x3"},
         "$D/cut.raw",
         "stream ends inside frame 3 (7 of its 48 bytes)",
         1,
         "$D/out.raw"},
        {"sequence into one file",
         nullptr,
         {"render", "$D/plate.%04d.png", "$D/out.png"},
         "$D/out.png",
         "names one file, but the other of IN and OUT names a sequence",
         2},
        {"malformed frame placeholder",
         nullptr,
         {"render", "$D/plate.%4d.png", "$D/out.%4d.png"},
         "$D/plate.%4d.png",
         "must be %d or %0Nd",
         2},
        {"no frames of the sequence on disk",
         nullptr,
         {"render", "$D/plate.%04d.png", "$D/out.%04d.png"},
         "$D/plate.%04d.png",
         "no frames of this sequence found on disk",
         1},
        {"frame list that goes backwards",
         nullptr,
         {"render", "$D/plate.%04d.png", "$D/out.%04d.png", "--frames", "1-10,9-3"},
         "--frames 1-10,9-3",
         "'9-3' ends before it begins",
         2},
        {"frame list for one file",
         nullptr,
         {"render", "$PHOTO", "$D/out.png", "--frames", "1-3"},
         "--frames 1-3",
         "IN and OUT name no sequence",
         2},
        {"module missing",
         nullptr,
         {"render", "$PHOTO", "$D/out.png", "--module", "$D/none.so"},
         "$D/none.so",
         "cannot open the module file",
         3},
        {"module that is no module",
         [](const std::string& d) { WriteFile(d + "/text.so", "not code\n"); },
         {"render", "$PHOTO", "$D/out.png", "--module", "$D/text.so"},
         "$D/text.so",
         "not an ELF module",
         3},
        {"module without the entry point",
         nullptr,
         {"render", "$PHOTO", "$D/out.png", "--module", "$FAKES/fake_no_entry.so"},
         "$FAKES/fake_no_entry.so",
         "does not export its entry point EntryPointFunc",
         3},
        {"module answering with an error code",
         nullptr,
         {"render", "$PHOTO", "$D/out.png", "--module", "$FAKES/fake_render_fails.so"},
         "$FAKES/fake_render_fails.so",
         "render returned error code 7",
         3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "unreadable input" && geteuid() == 0) continue;  // root reads anything
        const std::string dir = Scratch("bad");
        // An empty std::function tests false, which is how rows with a null maker skip this step.
        if (c.make) c.make(dir);
        const std::string target = Expand(c.target, dir);
        // True when the target's folder exists, whether or not the target does. For
        // "$D/gone/out.png" it is false, and the check at the end is then that the folder was not
        // created.
        const bool target_exists = fs::is_directory(fs::path(target).parent_path());
        // A target the maker wrote keeps its own bytes as the reference: in the row where output
        // and input are one file, that is the photo.
        const std::string before =
            target_exists ? (fs::exists(target) ? ReadFile(target) : std::string(kPrecious)) : std::string();
        if (target_exists && !fs::exists(target)) WriteFile(target, before);

        std::vector<std::string> args;
        bool module_given = false;
        for (const std::string& a : c.args) {
            args.push_back(Expand(a, dir));
            // Looks at the unexpanded word, so a row that brings its own module is not given a
            // second one below.
            module_given |= a == "--module";
        }
        // A working module keeps the row's intended fault the one that is met.
        if (!module_given) args.insert(args.end(), {"--module", Config().module});
        const Result r = Tool(args);

        EXPECT_EQ(r.status, c.status);
        // Must come before the line check: in an empty string find gives npos and size() - 1 wraps
        // to the same value, so silence would pass as one line.
        ASSERT_FALSE(r.err.empty());
        // The first line break has to be the last character, which rules out both a second line
        // and a missing end of line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(r.err.rfind("ashgrade: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(Expand(c.names, dir)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(Expand(c.problem, dir)), std::string::npos) << r.err;
        if (target_exists) {
            EXPECT_EQ(ReadFile(target), before);
        } else {
            EXPECT_FALSE(fs::exists(fs::path(target).parent_path()));
        }
        // A name that begins with a dot counts as a leftover temporary, so makers must not create
        // such names. Subfolders are not searched.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
        // Shows the wording of each message in the test log; the message brings its own line
        // break.
        std::cout << "  [" << c.what << "] " << r.err;
    }
}

// The counterpart of the table's cut stream: there a named output file stays as it was, while here
// the output is standard output, and the frames completed before the cut are expected in it.
TEST(BadInput, StreamEndingInsideAFrameWritesTheWholeFramesFirst) {
    const std::string dir = Scratch("cut-stream");
    // Two frames of 48 bytes and 30 more, 126 in all, so the third frame is the one cut short.
    std::vector<uint8_t> frames = Noise(kRawFrame * 2 + 30, 5);
    WriteFile(dir + "/in.raw", std::string(frames.begin(), frames.end()));
    const Result r =
        Tool({"render", "-", "-", "--raw", "4x3", "--module", Config().module}, dir + "/in.raw", dir + "/out.raw");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("stream ends inside frame 3 (30 of its 48 bytes); the 2 whole frames before it were written"),
              std::string::npos)
        << r.err;
    // Drops the partial frame before the reference is computed, leaving 96 bytes or 24 pixels.
    frames.resize(kRawFrame * 2);
    // The command gives no saturation, so -25 is the amount the tool has to use by default.
    cli_reference::Look(frames.data(), frames.size() / 4, -25, Config().macos());
    // Comparing whole contents also catches bytes of the cut frame written after the second.
    EXPECT_EQ(ReadFile(dir + "/out.raw"), std::string(frames.begin(), frames.end()));
}

// The tool's own libraries, missing or broken beside a copy of the tool:
// one line naming the file the command wanted the library for, the library
// file and the loader's reason, and the input error status.
TEST(BadInput, MissingOrBrokenLibraryNamedWithTheFileItWasFor) {
    // The three states make loading fail at different points: no file to open, a file that is not
    // a library, and a library that loads but lacks the symbol asked for.
    enum class Put { kNothing, kText, kLibraryWithoutEntry };
    struct LibraryCase {
        const char* what;
        const char* file;   // the library file beside the copy of the tool
        Put put;            // what is there
        const char* input;  // the command's input and output, in the scratch folder
        const char* output;
        // The output in the image rows and the input in the movie rows.
        const char* names;    // the file the message names
        const char* support;  // "image support", "movie support"
        // The dynamic loader's own wording, compared exactly, so these texts depend on the
        // system's C library.
        const char* reason;   // the loader's reason
    };
    const char* const kNoFile = "cannot open shared object file: No such file or directory";
    const LibraryCase kCases[] = {
        {"image library missing", "ashgrade-images.so", Put::kNothing, "in.png", "out.png", "out.png", "image support",
         kNoFile},
        {"image library not a library", "ashgrade-images.so", Put::kText, "in.png", "out.png", "out.png",
         "image support", "file too short"},
        {"image library without its entry point", "ashgrade-images.so", Put::kLibraryWithoutEntry, "in.png", "out.png",
         "out.png", "image support", "undefined symbol: AshgradeImageLibrary"},
        {"movie library missing", "ashgrade-movies.so", Put::kNothing, "in.mp4", "out.mp4", "in.mp4", "movie support",
         kNoFile},
        {"movie library without its entry point", "ashgrade-movies.so", Put::kLibraryWithoutEntry, "in.mp4", "out.mp4",
         "in.mp4", "movie support", "undefined symbol: AshgradeMovieLibrary"},
    };
    // The folder of the tool under test, where its libraries are taken from.
    const fs::path built = fs::path(Config().ashgrade).parent_path();
    for (const LibraryCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const bool movies = std::string(c.file) == "ashgrade-movies.so";
        if (movies && !fs::exists(built / c.file)) continue;  // a build that refuses movies by name
        const std::string dir = Scratch("library");
        // Working on a copy leaves the built tool and its libraries alone, and the scratch folder
        // holds just the libraries the case puts there.
        fs::copy_file(Config().ashgrade, dir + "/ashgrade");
        // The movie library is loaded after the image library, as a build has it.
        if (movies) fs::copy_file(built / "ashgrade-images.so", dir + "/ashgrade-images.so");
        const std::string library = dir + "/" + c.file;
        if (c.put == Put::kText) WriteFile(library, "not code\n");
        // A real shared object without the expected entry symbol, so the failure comes at the
        // symbol lookup.
        if (c.put == Put::kLibraryWithoutEntry) fs::copy_file(Config().fakes + "/fake_no_entry.so", library);
        WriteFile(dir + "/in.png", Photo());
        // Two small generated frames are enough for a genuine movie file as input.
        if (movies)
            ASSERT_EQ(Shell(Ffmpeg() + " -f lavfi -i testsrc=size=32x24:rate=5 -frames:v 2 " + dir + "/in.mp4"), 0);

        // The qualification is needed: a test body is a member of a class derived from
        // testing::Test, whose own Run would otherwise be found first.
        const Result r = cli_tests::Run(
            dir + "/ashgrade", {"render", dir + "/" + c.input, dir + "/" + c.output, "--module", Config().module});
        EXPECT_EQ(r.status, 1);
        // The library's path appears twice, once from the tool and once at the head of the
        // loader's text: "ashgrade: D/out.png: image support D/ashgrade-images.so cannot be
        // loaded: D/ashgrade-images.so: file too short", with D for the scratch folder.
        EXPECT_EQ(r.err, "ashgrade: " + dir + "/" + c.names + ": " + c.support + " " + library +
                             " cannot be loaded: " + library + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(dir + "/" + c.output));
    }
}

}  // namespace
}  // namespace cli_tests
