// The Mach-O loader: its reader on small bundles written by
// tests/fuzz/make_seeds.py (both slices, one rebase, binds with and without
// an addend, a lazy bind, an export trie, and the ways a file can be broken),
// the loader on the same files laid out as bundles, and, given the shipped
// bundle (--bundle=PATH), its fixups against llvm-objdump's independent
// reading (--objdump=PATH) and its import table against the loader's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "macho_reader.h"
#include "minihost.h"
#include "module_macho.h"
#include "test_options.h"

namespace {

// Both are optional. The ShippedBundle tests skip themselves when a path they need is empty; the
// tests on the seeds run without either.
std::string g_bundle, g_objdump;

// A file that cannot be opened is recorded as a failure but does not stop the test; the caller
// gets an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
std::vector<uint8_t> Seed(const std::string& name) { return ReadFile(std::string(SEEDS) + "/macho/" + name); }

// The bytes of one slice of a file.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& file, uint32_t cputype) {
    // Throws ModuleFileError when the file has no such slice, so the copy below works on a range
    // that was found. In the copy the slice starts at offset 0, which is where ReadMacho expects
    // it.
    const minihost::MachoSlice s = minihost::MachoSliceFor(file.data(), file.size(), cputype);
    return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(s.offset),
                                file.begin() + static_cast<std::ptrdiff_t>(s.offset + s.size));
}

// Callers pass a temporary slice and go on using the image after it is gone, so a MachoImage must
// own its names and tables and not point into these bytes.
minihost::MachoImage Read(const std::vector<uint8_t>& slice, uint32_t cputype) {
    return minihost::ReadMacho(slice.data(), slice.size(), cputype);
}

// A bundle folder around an executable's bytes, with the seeds' resource file.
std::string MakeBundle(const std::string& name, const std::vector<uint8_t>& executable, bool with_resource = true) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that overlap in time apart. Within one run the name alone
    // tells bundles apart, so each caller needs its own.
    const fs::path root =
        fs::temp_directory_path() / ("velmora-macho-" + std::to_string(::getpid())) / (name + ".plugin");
    // Clears what an earlier process with the same id may have left, so that a bundle made without
    // a resource file really has none.
    fs::remove_all(root);
    fs::create_directories(root / "Contents" / "MacOS");
    fs::create_directories(root / "Contents" / "Resources");
    // The executable carries the bundle's name. The stream is a temporary, closed at the end of
    // the statement, so the file is complete before anyone loads the bundle.
    std::ofstream((root / "Contents" / "MacOS" / name).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(executable.data()), static_cast<std::streamsize>(executable.size()));
    if (with_resource) {
        const std::vector<uint8_t> rsrc = Seed("registration.rsrc");
        std::ofstream((root / "Contents" / "Resources" / (name + ".rsrc")).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(rsrc.data()), static_cast<std::streamsize>(rsrc.size()));
    }
    return root.string();
}

// The address the loader should write for an import, before any addend. A name missing from the
// table gives null.
const void* Bound(const char* name) {
    for (const minihost::MachoImport& i : minihost::MachoImportTable())
        if (std::strcmp(i.name, name) == 0) return i.address;
    return nullptr;
}

// The reader is tested on both slices whatever the processor; only loading and running is tied to
// the one in use.
constexpr uint32_t kBothSlices[] = {minihost::kMachoX86_64, minihost::kMachoArm64};

TEST(MachoReader, ReadsEachSliceOfTheSeedAsWritten) {
    const std::vector<uint8_t> file = Seed("module");
    ASSERT_EQ(minihost::MachoSlices(file.data(), file.size()).size(), 2u);
    for (uint32_t arch : kBothSlices) {
        SCOPED_TRACE(minihost::MachoArchName(arch));
        const minihost::MachoImage image = Read(Slice(file, arch), arch);
        ASSERT_EQ(image.segments.size(), 3u);
        EXPECT_EQ(image.segments[1].name, "__DATA");
        EXPECT_EQ(image.segments[1].vmaddr, 0x1000u);
        // 3 is read (1) plus write (2) in Mach-O protection bits: the fixups are written into this
        // segment.
        EXPECT_EQ(image.segments[1].initprot, 3u);
        ASSERT_EQ(image.libraries.size(), 2u);
        EXPECT_EQ(image.libraries[1], "/usr/lib/libc++.1.dylib");
        using F = minihost::MachoFixup;
        // The order is that of the tables, not of the addresses: rebases, then binds, then lazy
        // binds, which puts 0x1018 before 0x1010. The addend of 16 steps over the two 8-byte words
        // that precede the first function in a C++ vtable, where an object's vtable pointer has to
        // point.
        const std::vector<std::tuple<F::Kind, uint64_t, std::string, int64_t>> want = {
            {F::kRebase, 0x1000, "", 0},
            {F::kBind, 0x1008, "_memcpy", 0},
            {F::kBind, 0x1018, "__ZTVN10__cxxabiv117__class_type_infoE", 16},
            {F::kLazyBind, 0x1010, "_sin", 0}};
        // Must stop the test on a mismatch, as the loop below indexes both lists with the same i.
        ASSERT_EQ(image.fixups.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const F& f = image.fixups[i];
            EXPECT_EQ(std::make_tuple(f.kind, f.address, f.symbol, f.addend), want[i]) << "fixup " << i;
        }
        ASSERT_EQ(image.exports.size(), 1u);
        EXPECT_EQ(image.exports[0].name, "_EntryPointFunc");
        // Counted from the start of the image; the loader test finds the entry point at base +
        // 0x800.
        EXPECT_EQ(image.exports[0].offset, 0x800u);
    }
}

TEST(MachoReader, BrokenFilesAreRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint32_t arch;
        const char* reason;
    };
    std::vector<uint8_t> truncated = Seed("module");
    // Leaves 4196 bytes: the universal header is whole and still describes slices that now reach
    // past the end of the file.
    truncated.resize(0x1000 + 100);
    const Case kCases[] = {
        {"truncated universal file", truncated, minihost::kMachoX86_64, "slice x86_64 out of bounds"},
        {"a slice missing", Seed("x86_64-only"), minihost::kMachoArm64, "no arm64 slice (the file has x86_64)"},
        {"an opcode running past its table", Seed("opcode-past-table"), minihost::kMachoX86_64,
         "bind table runs past its end"},
        {"a segment beyond the file", Seed("segment-beyond-file"), minihost::kMachoX86_64,
         "segment __LINKEDIT beyond the file"},
        {"chained fixups", Seed("chained-fixups"), minihost::kMachoX86_64,
         "chained fixups (LC_DYLD_CHAINED_FIXUPS), not handled"},
        {"an address operand that wraps", Seed("address-wraps"), minihost::kMachoX86_64, "rebase table: address wraps"},
        {"not a Mach-O file", Seed("registration.rsrc"), minihost::kMachoX86_64, "not a Mach-O module"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        try {
            // A broken file may be refused at either of two steps, when its slice is looked up or
            // when the slice is read, so both calls stand in one try block.
            const minihost::MachoSlice s = minihost::MachoSliceFor(c.file.data(), c.file.size(), c.arch);
            minihost::ReadMacho(c.file.data() + s.offset, s.size, c.arch);
            ADD_FAILURE() << "accepted";
        } catch (const minihost::ModuleFileError& e) {
            // The whole text must match here. LoadMacho puts more in front of the reason, which is
            // why its test compares only the end.
            EXPECT_EQ(std::string(e.what()), c.reason);
        }
    }
}

TEST(MachoReader, EveryShorterPrefixIsRefused) {
    const std::vector<uint8_t> file = Seed("module");
    for (uint32_t arch : kBothSlices) {
        const std::vector<uint8_t> slice = Slice(file, arch);
        // Stops one byte short of the full slice, which is valid. Even the loss of the last byte
        // must be noticed, so a seed with unused bytes at its end would fail this test.
        for (size_t n = 0; n < slice.size(); ++n) {
            try {
                minihost::ReadMacho(slice.data(), n, arch);
                ADD_FAILURE() << minihost::MachoArchName(arch) << " cut to " << n << " bytes was accepted";
            } catch (const minihost::ModuleFileError&) {
            }
        }
    }
    const std::vector<uint8_t> rsrc = Seed("registration.rsrc");
    // The same rule for the resource file: no cut, not even to zero bytes, may yield a resource.
    for (size_t n = 0; n < rsrc.size(); ++n) {
        try {
            minihost::MacResource(rsrc.data(), n, "PiPL", 16000);
            ADD_FAILURE() << "resource file cut to " << n << " bytes was accepted";
        } catch (const minihost::ModuleFileError&) {
        }
    }
}

TEST(MachoReader, TheResourceFileGivesTheRegistrationOfBothSlices) {
    const std::vector<uint8_t> rsrc = Seed("registration.rsrc");
    const minihost::PiplInfo info =
        minihost::ParsePipl(minihost::MacResource(rsrc.data(), rsrc.size(), "PiPL", 16000), true);
    EXPECT_EQ(info.kind, "eFKT");
    // One name serves both processors. It has no leading underscore, while the export trie lists
    // the same function as _EntryPointFunc, the way Mach-O spells C symbols.
    EXPECT_EQ(info.code.at("mi64"), "EntryPointFunc");
    EXPECT_EQ(info.code.at("ma64"), "EntryPointFunc");
    // A resource number that is not in the file throws; it does not come back as an empty
    // resource.
    EXPECT_THROW(minihost::MacResource(rsrc.data(), rsrc.size(), "PiPL", 16001), minihost::ModuleFileError);
}

// The seed bundle loaded for this processor: every pointer as the fixups
// say, and its entry point runs (it returns 0).
TEST(MachoLoader, MapsFixesAndBindsTheSeedAndItsEntryPointRuns) {
    const std::string bundle = MakeBundle("Seed", Seed("module"));
    // The loader takes either the bundle folder or the executable inside it, and both must give
    // the same result.
    for (const std::string& path : {bundle, bundle + "/Contents/MacOS/Seed"}) {
        SCOPED_TRACE(path);
        const minihost::LoadedMacho m = minihost::LoadMacho(path);
        const uint8_t* base = static_cast<const uint8_t*>(m.base);
        uint64_t p[4];
        // The four pointers lie side by side at 0x1000, 0x1008, 0x1010 and 0x1018, so here they
        // are in address order and _sin comes before the vtable.
        std::memcpy(p, base + 0x1000, sizeof p);
        // The rebased pointer follows the image to wherever it was mapped, so it is compared with
        // base and not with a fixed address.
        EXPECT_EQ(p[0], reinterpret_cast<uint64_t>(base + 0x800));
        EXPECT_EQ(p[1], reinterpret_cast<uint64_t>(Bound("_memcpy")));
        // The lazy bind is already resolved when LoadMacho returns; it does not wait for a first
        // call.
        EXPECT_EQ(p[2], reinterpret_cast<uint64_t>(Bound("_sin")));
        EXPECT_EQ(p[3], reinterpret_cast<uint64_t>(Bound("__ZTVN10__cxxabiv117__class_type_infoE")) + 16);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(m.entry), base + 0x800);
        EXPECT_EQ(m.cputype, minihost::RunningMachoArch());
        EXPECT_EQ(m.entry(0, nullptr, nullptr, nullptr, nullptr), 0);
        // Ends the life of the mapping, so base and entry must not be used after it.
        minihost::UnloadMacho(m);
    }
}

TEST(MachoLoader, RefusesWithTheReason) {
    const bool x86 = minihost::RunningMachoArch() == minihost::kMachoX86_64;
    struct Case {
        const char* what;
        std::string path;
        std::string reason;  // the end of the message
    };
    // The seed for the missing slice is chosen as the opposite of the running processor, so the
    // case is refused on both. The last case shows that the reader's own reasons also reach the
    // caller, here as a HostError.
    const Case kCases[] = {
        {"an unknown import", MakeBundle("Unknown", Seed("unknown-import")),
         ": imports this host does not provide: _fopen"},
        {"an import from another library than the table's", MakeBundle("Wrong", Seed("wrong-library")),
         ": imports _memcpy from /usr/lib/libc++.1.dylib, not from libSystem"},
        {"no slice for this processor", MakeBundle("Other", Seed(x86 ? "arm64-only" : "x86_64-only")),
         x86 ? ": no x86_64 slice (the file has arm64)" : ": no arm64 slice (the file has x86_64)"},
        {"no resource file", MakeBundle("Bare", Seed("module"), false),
         ": the bundle holds 0 resource (.rsrc) files, not one"},
        {"a segment beyond the file", MakeBundle("Short", Seed("segment-beyond-file")),
         ": segment __LINKEDIT beyond the file"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        try {
            minihost::LoadMacho(c.path);
            ADD_FAILURE() << "accepted";
        } catch (const minihost::HostError& e) {
            const std::string m = e.what();
            // The size is checked first: without it a message shorter than the reason would make
            // the subtraction wrap round.
            EXPECT_TRUE(m.size() >= c.reason.size() &&
                        m.compare(m.size() - c.reason.size(), c.reason.size(), c.reason) == 0)
                << m;
        }
    }
}

// The formatter behind the arm64 slice's formatted-print callback, on
// arguments laid out as Apple's arm64 convention stacks variadic ones.
TEST(MachoLoader, FormatsFromStackedVariadicSlots) {
    // Gives the raw 64 bits of a double, since a floating-point argument fills one 8-byte slot
    // just as an integer or a pointer does.
    auto bits = [](double d) {
        uint64_t u;
        std::memcpy(&u, &d, sizeof u);
        return u;
    };
    const char* title = "ZYR";
    struct Case {
        const char* format;
        std::vector<uint64_t> slots;
        const char* want;
    };
    // %d reads the low 32 bits as signed, so 0xFFFFFFFF prints as -1, while %ld needs all 64 bits
    // set for the same text. %*d uses two slots, the width 4 and then the value 7. %n prints
    // nothing and must not store anything either: its slot holds a null pointer.
    const Case kCases[] = {
        {"%s v%d.%d", {reinterpret_cast<uint64_t>(title), 1, 0}, "ZYR v1.0"},
        {"%d %u %x %c", {0xFFFFFFFFu, 0xFFFFFFFFu, 255, 'A'}, "-1 4294967295 ff A"},
        {"%ld|%5.2f|%%|%*d", {~uint64_t(0), bits(3.14159), 4, 7}, "-1| 3.14|%|   7"},
        {"%lld %llx", {uint64_t(1) << 40, uint64_t(1) << 40}, "1099511627776 10000000000"},
        {"%n stays", {0}, " stays"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.format);
        char out[PF_RETURN_MSG_LEN];
        const int n = MinihostSprintfFromSlots(out, c.format, c.slots.data());
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.want)));
    }
    // Longer text is cut at the buffer, terminated, and its full length returned.
    const std::string wide(400, 'x');
    char out[PF_RETURN_MSG_LEN];
    const uint64_t slot = reinterpret_cast<uint64_t>(wide.c_str());
    // As with snprintf, the result is the length the text would have had, so a caller can tell
    // that it was cut.
    EXPECT_EQ(MinihostSprintfFromSlots(out, "%s", &slot), 400);
    EXPECT_EQ(std::strlen(out), size_t(PF_RETURN_MSG_LEN - 1));
}

// Needs g_bundle to be set; the tests that use it skip before they get here when it is empty.
std::string Executable() { return g_bundle + "/Contents/MacOS/ZYR_Velmora_Ashgrade_Mac"; }

// Every symbol either slice binds is in the loader's table, and the table
// holds nothing neither slice asks for: it is the bundle's list of imports.
TEST(ShippedBundle, ImportsExactlyTheLoadersTable) {
    if (g_bundle.empty()) GTEST_SKIP() << "no --bundle given";
    const std::vector<uint8_t> file = ReadFile(Executable());
    std::map<std::string, int> used;
    // The loop keeps the image alive while it walks the fixups, but the slice it was read from is
    // already gone. Rebases are left out because they name no symbol.
    for (uint32_t arch : kBothSlices)
        for (const minihost::MachoFixup& f : Read(Slice(file, arch), arch).fixups)
            if (f.kind != minihost::MachoFixup::kRebase) ++used[f.symbol];
    for (const minihost::MachoImport& i : minihost::MachoImportTable()) {
        std::printf("import %-42s from %-12s -> %s\n", i.name, i.library, i.bound_to);
        // Erasing does two jobs: it returns 0 for a name neither slice uses, or one the table
        // lists twice, and it leaves behind just the imports the table lacks.
        EXPECT_EQ(used.erase(i.name), 1u) << i.name << " is in the table but neither slice imports it";
    }
    for (const auto& u : used) ADD_FAILURE() << u.first << " is imported but not in the table";
}

// The fixups and exports of each slice as llvm-objdump lists them, one line
// each: "rebase ADDRESS", "bind ADDRESS ADDEND SYMBOL", "lazy ADDRESS
// SYMBOL", "weak ADDRESS ADDEND SYMBOL", "export OFFSET SYMBOL".
std::vector<std::string> ObjdumpReading(const std::string& arch) {
    // The command goes through a shell, so the quotes keep a bundle path with spaces in one piece.
    const std::string command = g_objdump + " --macho --rebase --bind --lazy-bind --weak-bind --exports-trie --arch " +
                                arch + " '" + Executable() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    // ASSERT_NE cannot be used in a function that returns a value, so the null pipe is handled by
    // hand.
    if (pipe == nullptr) return lines;
    std::string section;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        const std::string line = buffer;
        // A heading decides how the rows after it are read, up to the next heading.
        if (line.rfind("Exports trie:", 0) == 0 || line.rfind("Rebase table:", 0) == 0 ||
            line.rfind("Bind table:", 0) == 0 || line.rfind("Lazy bind table:", 0) == 0 ||
            line.rfind("Weak bind table:", 0) == 0) {
            section = line.substr(0, line.find(':'));
            continue;
        }
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string word; in >> word;) w.push_back(word);
        // Skips blank lines and the row of column titles, which begins with the word segment.
        if (w.empty() || w[0] == "segment") continue;
        // Base 0 accepts the 0x prefix, and the result is written in decimal to match OurReading:
        // 0x1008 becomes 4104.
        auto number = [](const std::string& s) { return std::to_string(std::stoull(s, nullptr, 0)); };
        if (section == "Exports trie" && w.size() == 2) lines.push_back("export " + number(w[0]) + " " + w[1]);
        if (section == "Rebase table" && w.size() == 4) lines.push_back("rebase " + number(w[2]));
        // A row such as "__DATA __data 0x1008 pointer 0 libSystem _memcpy" has seven words and
        // becomes "bind 4104 0 _memcpy". Rows with another number of words are dropped, and would
        // then show up as a difference between the two lists.
        if (section == "Bind table" && w.size() == 7) lines.push_back("bind " + number(w[2]) + " " + w[4] + " " + w[6]);
        if (section == "Lazy bind table" && w.size() == 5) lines.push_back("lazy " + number(w[2]) + " " + w[4]);
        if (section == "Weak bind table" && w.size() == 6)
            lines.push_back("weak " + number(w[2]) + " " + w[4] + " " + w[5]);
    }
    // Also catches a tool that could not be started, since the shell then returns a non-zero
    // status.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return lines;
}

// Writes the same line formats as ObjdumpReading. The two lists are compared element by element,
// so the order counts: exports first, then the fixups as the reader listed them.
std::vector<std::string> OurReading(const minihost::MachoImage& image) {
    std::vector<std::string> lines;
    for (const minihost::MachoExport& e : image.exports)
        lines.push_back("export " + std::to_string(e.offset) + " " + e.name);
    for (const minihost::MachoFixup& f : image.fixups) {
        const std::string at = std::to_string(f.address);
        switch (f.kind) {
            case minihost::MachoFixup::kRebase: lines.push_back("rebase " + at); break;
            case minihost::MachoFixup::kBind:
                lines.push_back("bind " + at + " " + std::to_string(f.addend) + " " + f.symbol);
                break;
            // Carries no addend, because the lazy table prints none and ObjdumpReading has none to
            // compare.
            case minihost::MachoFixup::kLazyBind: lines.push_back("lazy " + at + " " + f.symbol); break;
            case minihost::MachoFixup::kWeakBind:
                lines.push_back("weak " + at + " " + std::to_string(f.addend) + " " + f.symbol);
                break;
        }
    }
    return lines;
}

TEST(ShippedBundle, FixupsAndExportsAgreeWithLlvmObjdump) {
    if (g_bundle.empty() || g_objdump.empty()) GTEST_SKIP() << "no --bundle or --objdump given";
    const std::vector<uint8_t> file = ReadFile(Executable());
    for (uint32_t arch : kBothSlices) {
        const std::string name = minihost::MachoArchName(arch);
        SCOPED_TRACE(name);
        const std::vector<std::string> theirs = ObjdumpReading(name);
        const std::vector<std::string> ours = OurReading(Read(Slice(file, arch), arch));
        // Keeps the comparison below from passing on two empty or nearly empty lists.
        EXPECT_GT(ours.size(), 20u);
        EXPECT_EQ(ours, theirs);
        std::printf("%s slice: %zu fixups and exports read alike\n", name.c_str(), ours.size());
    }
}

}  // namespace

// Has no usage check, unlike a test program that needs its module: with no options given, the seed
// tests run and the ShippedBundle tests are skipped.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    g_bundle = testing_support::TestOption(argc, argv, "bundle");
    g_objdump = testing_support::TestOption(argc, argv, "objdump");
    return RUN_ALL_TESTS();
}
