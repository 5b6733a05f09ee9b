// Outputs that lose nothing, tested against the real system: a small tmpfs
// that fills up, device nodes and FIFOs made with mknod, modes, owners and
// links kept, an unprivileged user (setpriv) refused what open() would
// refuse, long names. The tests that need root (mount, mknod, chown,
// setpriv) say so and skip without it.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>

#include "running_tool.h"
#include "support.h"

namespace fs = std::filesystem;

namespace cli_tests {
namespace {

bool Root() { return geteuid() == 0; }

bool OneLine(const std::string& err) { return !err.empty() && err.find('\n') == err.size() - 1; }

// Runs the tool as the unprivileged user nobody.
Result AsNobody(const std::vector<std::string>& args, const std::string& dir) {
    const std::string err = dir + "/../nobody.err";
    Child c = Spawn(WithModule(args), -1, -1, err, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    Result r;
    if (c.pid > 0) r.status = c.Wait();
    r.err = ReadFile(err);
    return r;
}

// The outputs of every command, each written once onto a target that held
// earlier bytes.
struct Command {
    const char* what;
    std::vector<std::string> args;  // $OUT is the target
    std::string target;
};

std::vector<Command> Commands(const std::string& dir) {
    const std::string photo = Config().photo;
    const std::string raw = dir + "/../frames.raw";
    WriteFile(raw, std::string(64 * 48 * 4 * 30, '\x7f'));
    return {
        {"render PNG", {"render", photo, "$OUT"}, "out.png"},
        {"render JPEG", {"render", photo, "$OUT"}, "out.jpg"},
        {"render TIFF", {"render", photo, "$OUT"}, "out.tif"},
        // A codec that opens its output by path itself.
        {"render SGI", {"render", photo, "$OUT"}, "out.sgi"},
        {"sweep PNG", {"sweep", photo, "$OUT"}, "sheet.png"},
        {"lut .cube", {"lut", "$OUT"}, "look.cube"},
        {"lut Hald PNG", {"lut", "$OUT", "--hald", "8"}, "hald.png"},
        {"chroma-smooth PNG", {"chroma-smooth", photo, "$OUT"}, "smooth.png"},
        {"raw stream", {"render", raw, "$OUT", "--raw", "64x48"}, "out.raw"},
    };
}

// A command's arguments for one target; chroma-smooth loads no module.
std::vector<std::string> Expand(std::vector<std::string> args, const std::string& out) {
    for (std::string& a : args)
        if (a == "$OUT") a = out;
    return args[0] == "chroma-smooth" ? args : WithModule(args);
}

// A tmpfs of 64 KiB, full long before any of these outputs is written.
struct SmallDisk {
    std::string dir;
    bool mounted = false;
    explicit SmallDisk(const std::string& at) : dir(at) {
        fs::create_directories(dir);
        mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0777") == 0;
    }
    ~SmallDisk() {
        if (mounted) umount2(dir.c_str(), MNT_DETACH);
    }
};

TEST(Output, FullDiskKeepsTheEarlierFileAndSaysWhy) {
    if (!Root()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string base = Scratch("full-disk");
    SmallDisk disk(base + "/disk");
    ASSERT_TRUE(disk.mounted) << std::strerror(errno);
    for (const Command& c : Commands(disk.dir)) {
        SCOPED_TRACE(c.what);
        const std::string target = disk.dir + "/" + c.target;
        WriteFile(target, kPrecious);
        const Result r = Tool(Expand(c.args, target));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(target + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(target), kPrecious);
        EXPECT_EQ(Leftovers(disk.dir), std::vector<std::string>());
        std::cout << "  [" << c.what << "] " << r.err;
        fs::remove(target);
    }
}

TEST(Output, DevicesAreWrittenAndKept) {
    if (!Root()) GTEST_SKIP() << "mknod needs root";
    const std::string dir = Scratch("devices");
    const std::string null = dir + "/null", full = dir + "/full";
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
    for (const Command& c : Commands(dir)) {
        for (const std::string& device : {null, full}) {
            SCOPED_TRACE(std::string(c.what) + " into " + device);
            // Quiet: off a terminal a good run logs its frames, and only
            // errors are looked for here.
            std::vector<std::string> args = Expand(c.args, device);
            args.push_back("--quiet");
            const Result r = Tool(args);
            struct stat st {};
            ASSERT_EQ(stat(device.c_str(), &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
            if (device == null) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(OneLine(r.err)) << r.err;
                EXPECT_NE(r.err.find(device + ": write error: No space left on device"), std::string::npos) << r.err;
            }
        }
    }
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
}

TEST(Output, FifoReaderGetsWhatAFileWouldHold) {
    const std::string dir = Scratch("fifo");
    for (const Command& c : Commands(dir)) {
        SCOPED_TRACE(c.what);
        const std::string file = dir + "/" + c.target;
        // The FIFO's name has the target's extension, so the format is the same.
        const std::string fifo = dir + "/fifo." + c.target;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        const Result to_file = Tool(Expand(c.args, file));
        ASSERT_EQ(to_file.status, 0) << to_file.err;
        std::future<std::string> reader = std::async(std::launch::async, [&] { return ReadFile(fifo); });
        const Result r = Tool(Expand(c.args, fifo));
        EXPECT_EQ(r.status, 0) << r.err;
        if (r.status != 0) close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader go
        const std::string got = reader.get();
        EXPECT_EQ(got.size(), fs::file_size(file));
        const std::string extension = fs::path(file).extension().string();
        if (extension == ".tif" || extension == ".sgi") {
            // TIFF records the time of writing, and the SGI writer leaves
            // header bytes unset: the pixels must agree.
            WriteFile(dir + "/got" + extension, got);
            EXPECT_EQ(ReadSamples(dir + "/got" + extension).data, ReadSamples(file).data);
        } else {
            EXPECT_TRUE(got == ReadFile(file));
        }
        EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    }
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
}

TEST(Output, KeepsModeOwnerAndLinks) {
    if (!Root()) GTEST_SKIP() << "giving files away needs root";
    const std::string dir = Scratch("keeps");
    const std::string photo = Config().photo;
    const std::string expected = dir + "/expected.png";
    ASSERT_EQ(Tool(WithModule({"render", photo, expected})).status, 0);

    // Mode and owner.
    const std::string own = dir + "/own.png";
    WriteFile(own, kPrecious);
    ASSERT_EQ(chown(own.c_str(), 1234, 2345), 0);
    ASSERT_EQ(chmod(own.c_str(), 0640), 0);
    ASSERT_EQ(Tool(WithModule({"render", photo, own})).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
    EXPECT_TRUE(ReadFile(own) == ReadFile(expected));

    // A symbolic link is written through, relative to its own folder; a
    // dangling one creates the file it names.
    fs::create_directories(dir + "/real");
    WriteFile(dir + "/real/target.png", kPrecious);
    fs::create_symlink("real/target.png", dir + "/link.png");
    fs::create_symlink("real/new.png", dir + "/dangling.png");
    for (const char* link : {"link.png", "dangling.png"}) {
        SCOPED_TRACE(link);
        const Result r = Tool(WithModule({"render", photo, dir + "/" + link}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir + "/" + link));
        EXPECT_TRUE(ReadFile(dir + "/" + link) == ReadFile(expected));
    }
    EXPECT_TRUE(ReadFile(dir + "/real/target.png") == ReadFile(expected));
    EXPECT_TRUE(ReadFile(dir + "/real/new.png") == ReadFile(expected));

    // A hard link: the named file is replaced whole, the other name keeps
    // the earlier contents.
    WriteFile(dir + "/first.png", kPrecious);
    fs::create_hard_link(dir + "/first.png", dir + "/second.png");
    ASSERT_EQ(Tool(WithModule({"render", photo, dir + "/first.png"})).status, 0);
    EXPECT_TRUE(ReadFile(dir + "/first.png") == ReadFile(expected));
    EXPECT_EQ(ReadFile(dir + "/second.png"), kPrecious);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
    EXPECT_EQ(Leftovers(dir + "/real"), std::vector<std::string>());
}

// Whether the unprivileged user can reach a path at all: every folder on
// the way searchable by others (a home folder of mode 0700 is not).
// (Spawn runs the tool's path last: `test -e PATH -a -e TOOL`.)
bool NobodyReaches(const std::string& path) {
    Child c = Spawn({}, -1, -1, "/dev/null",
                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "test", "-e", path, "-a", "-e"});
    return c.pid > 0 && c.Wait() == 0;
}

TEST(Output, UnprivilegedUserIsRefusedWhatOpenWouldRefuse) {
    if (!Root()) GTEST_SKIP() << "setpriv to another user needs root";
    const std::string dir = Scratch("unprivileged");
    for (const std::string& needed : {Config().module, dir})
        if (!NobodyReaches(needed)) GTEST_SKIP() << "the unprivileged user cannot reach " << needed;
    const std::string photo = dir + "/photo.png";
    WriteFile(photo, ReadFile(Config().photo));
    chmod(dir.c_str(), 0777);
    fs::create_directories(dir + "/closed");
    fs::create_directories(dir + "/sticky");
    chmod((dir + "/closed").c_str(), 0555);
    chmod((dir + "/sticky").c_str(), 01777);
    fs::create_directories(dir + "/private/inner");
    chmod((dir + "/private").c_str(), 0700);
    auto file = [&](const std::string& path, uid_t owner, mode_t mode) {
        WriteFile(path, kPrecious);
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
        chmod(path.c_str(), mode);
    };
    file(dir + "/protected.png", 1234, 0444);
    file(dir + "/closed/writable.png", 65534, 0666);
    file(dir + "/sticky/theirs.png", 1234, 0666);
    file(dir + "/mine.png", 65534, 0600);
    file(dir + "/private/theirs.png", 0, 0666);

    struct Case {
        const char* what;
        std::string target, problem;
        int status;
    };
    const Case kCases[] = {
        {"write-protected file of another user", dir + "/protected.png", "cannot be written: Permission denied", 1},
        {"writable file in a closed folder", dir + "/closed/writable.png",
         "cannot write a new file into its folder " + dir + "/closed: Permission denied", 1},
        {"another user's file in a sticky folder", dir + "/sticky/theirs.png",
         "cannot write a new file into its folder " + dir + "/sticky: Operation not permitted", 1},
        {"a file in a folder closed to others", dir + "/private/theirs.png", "cannot be written: Permission denied", 1},
        {"a folder behind one closed to others", dir + "/private/inner/new.png",
         "output folder " + dir + "/private/inner cannot be reached: Permission denied", 1},
        {"own file", dir + "/mine.png", "", 0},
        {"new file", dir + "/new.png", "", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const bool existed = fs::exists(c.target);
        const Result r = AsNobody({"render", photo, c.target}, dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_TRUE(OneLine(r.err)) << r.err;
            EXPECT_NE(r.err.find(c.target + ": " + c.problem), std::string::npos) << r.err;
            if (existed) {
                EXPECT_EQ(ReadFile(c.target), kPrecious);
            } else {
                EXPECT_FALSE(fs::exists(c.target));
            }
            std::cout << "  [" << c.what << "] " << r.err;
        } else {
            struct stat st {};
            ASSERT_EQ(stat(c.target.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 65534u);
            // An existing file keeps its mode; a new one gets 0666 less the umask.
            const mode_t mask = umask(0);
            umask(mask);
            EXPECT_EQ(st.st_mode & 0777, existed ? 0600u : (0666u & ~mask));
        }
    }
    for (const char* sub : {"", "/closed", "/sticky"}) EXPECT_EQ(Leftovers(dir + sub), std::vector<std::string>());
}

TEST(Output, LongNamesWork) {
    const std::string dir = Scratch("long-names");
    for (size_t length : {244u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".png";
        const Result r = Tool(WithModule({"render", Config().photo, dir + "/" + name}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir + "/" + name));
    }
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
}

TEST(Output, FailedWritesToStandardOutputAreReported) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case kCases[] = {{"help", {"--help"}},
                           {"version", {"--version"}},
                           {"info", {"info"}},
                           {"about", {"about"}},
                           {"lut", {"lut", "-", "--size", "9"}},
                           {"raw stream", {"render", "-", "-", "--raw", "64x48"}}};
    const std::string dir = Scratch("stdout");
    WriteFile(dir + "/frames.raw", std::string(64 * 48 * 4 * 3, '\x40'));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const bool options_only = c.args[0][0] == '-' && c.args[0] != "-";
        const Result r = cli_tests::Run(Config().ashgrade, options_only ? c.args : WithModule(c.args),
                                        dir + "/frames.raw", "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ashgrade: standard output: write error: No space left on device\n");
    }
}

}  // namespace
}  // namespace cli_tests
