// The module-file readers on their fuzz seeds: the well-formed files give
// the registration resource byte for byte, and each broken one is refused
// with the reason that names what is out of bounds (offsets that wrap past
// 2^64 when added to a size, sizes beyond the end of the file).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module_file.h"
#include "pipl.h"

namespace {

// Runs the ELF and PE readers on seed files from the SEEDS directory, comparing parsed fields for
// good files and exact error texts for broken ones. Elf and Pe give both readers one signature, so
// the tests can hold them in tables beside a seed name. A seed that cannot be opened is recorded
// as a failure here and yields an empty vector, which is still passed on to the reader.
std::vector<uint8_t> Read(const std::string& name) {
    std::ifstream in(std::string(SEEDS) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Elf(const std::vector<uint8_t>& f) { return minihost::ElfSection(f.data(), f.size(), ".pipl"); }
std::vector<uint8_t> Pe(const std::vector<uint8_t>& f) {
    return minihost::PeResource(f.data(), f.size(), "PIPL", 16000, 1033);
}

TEST(ModuleFile, WellFormedSeedsGiveTheResource) {
    // The pair decays each literal to a const char*, so names of different lengths still give one
    // element type for the list.
    for (auto [name, read] : {std::pair{"elf/module", &Elf}, std::pair{"pe/module", &Pe}}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = read(Read(name));
        const minihost::PiplInfo info = minihost::ParsePipl(bytes);
        EXPECT_EQ(info.name, "Velmora Ashgrade v1.0");
        EXPECT_EQ(info.code.at("8664"), "EntryPointFunc");
    }
}

TEST(ModuleFile, BrokenSeedsAreRefusedWithTheReason) {
    struct Case {
        const char* seed;
        std::vector<uint8_t> (*read)(const std::vector<uint8_t>&);
        const char* reason;
    };
    const Case kCases[] = {
        {"elf/names-offset-wraps", &Elf, "section names out of bounds"},
        {"elf/pipl-offset-wraps", &Elf, "registration section out of bounds"},
        {"elf/pipl-past-end", &Elf, "registration section out of bounds"},
        {"elf/table-offset-wraps", &Elf, "section table out of bounds"},
        {"pe/other-language", &Pe, "no registration resource (PIPL 16000, language 1033)"},
        {"pe/size-past-end", &Pe, "registration resource out of bounds"},
        {"pe/name-outside-tree", &Pe, "resource name out of bounds"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.seed);
        // Loading stays outside the try block, so what is caught below comes from the reader
        // alone.
        const std::vector<uint8_t> file = Read(c.seed);
        try {
            c.read(file);
            ADD_FAILURE() << "accepted";
        } catch (const minihost::ModuleFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.reason);
        }
    }
}

TEST(ModuleFile, EveryShorterPrefixIsRefused) {
    for (auto [name, read] : {std::pair{"elf/module", &Elf}, std::pair{"pe/module", &Pe}}) {
        const std::vector<uint8_t> file = Read(name);
        const size_t needed = read(file).size();
        // With an empty resource, a prefix that yielded nothing would pass as a match below.
        ASSERT_GT(needed, 0u);
        for (size_t n = 0; n < file.size(); ++n) {
            // The prefix is a buffer of its own, not the whole file with a smaller size, so a read
            // past n leaves the buffer instead of quietly finding the real tail.
            const std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
            try {
                // A cut file may still be accepted if the resource has its full size; any other
                // size is a failure, and so is an exception of another type.
                if (read(prefix).size() == needed) continue;  // the tail held only padding
                ADD_FAILURE() << name << " cut to " << n << " bytes gave a different resource";
            } catch (const minihost::ModuleFileError&) {
            }
        }
    }
}

}  // namespace
