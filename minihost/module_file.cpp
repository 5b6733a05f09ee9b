#include "module_file.h"

#include <cstring>
#include <string>

#include "byte_view.h"

namespace minihost {

std::vector<uint8_t> ElfSection(const uint8_t* file, size_t size, const char* wanted) {
    const ByteView f(file, size);
    constexpr uint64_t kHeader = 64, kSectionHeader = 64;
    constexpr uint32_t kNoBits = 8;  // SHT_NOBITS: a section that takes no room in the file
    if (size < kHeader || std::memcmp(file,
                                      "\x7f"
                                      "ELF",
                                      4) != 0)
        throw ModuleFileError("not an ELF module");
    if (file[4] != 2 || file[5] != 1) throw ModuleFileError("not a 64-bit module");
    const uint64_t table = f.U64(40, "header");
    const uint16_t entry_size = f.U16(58, "header"), count = f.U16(60, "header"), names_index = f.U16(62, "header");
    if (entry_size < kSectionHeader) throw ModuleFileError("section table out of bounds");
    // count * entry_size is below 2^32, so the product cannot wrap; the table
    // must lie wholly inside the file.
    if (!f.Fits(table, uint64_t(count) * entry_size)) throw ModuleFileError("section table out of bounds");
    if (names_index >= count) throw ModuleFileError("no section names");

    struct Section {
        uint32_t name, type;
        uint64_t offset, size;
    };
    auto section = [&](uint64_t i) {
        const uint64_t at = table + i * entry_size;  // inside the table, checked above
        return Section{f.U32(at, "section header"), f.U32(at + 4, "section header"), f.U64(at + 24, "section header"),
                       f.U64(at + 32, "section header")};
    };
    const Section names = section(names_index);
    if (names.type == kNoBits || !f.Fits(names.offset, names.size))
        throw ModuleFileError("section names out of bounds");
    const size_t wanted_length = std::strlen(wanted);
    for (uint64_t i = 0; i < count; ++i) {
        const Section s = section(i);
        if (s.name >= names.size) continue;
        // The name must end, with its zero, inside the names section.
        const uint64_t room = names.size - s.name;
        if (room <= wanted_length) continue;
        const uint8_t* name = f.At(names.offset + s.name);
        if (std::memcmp(name, wanted, wanted_length) != 0 || name[wanted_length] != 0) continue;
        if (s.type == kNoBits || !f.Fits(s.offset, s.size)) throw ModuleFileError("registration section out of bounds");
        return f.Copy(s.offset, s.size, "registration section");
    }
    throw ModuleFileError(std::string("no registration resource (section ") + wanted + ")");
}

namespace {

constexpr uint32_t kPeOptional64 = 0x20B;  // the optional header's magic for PE32+
constexpr uint64_t kPeSectionHeader = 40;
constexpr uint32_t kResourceHigh = 0x80000000u;  // in an entry's key: a name; in its target: a directory

// The PE file's section table: where an address in the loaded image (RVA)
// lies in the file.
struct PeSections {
    const ByteView& f;
    uint64_t table;
    uint64_t count;

    // The file range that holds `rva`: its offset, and the room the
    // section's raw data leaves after it.
    struct Place {
        uint64_t offset, room;
    };
    Place Find(uint64_t rva, const char* what) const {
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t at = table + kPeSectionHeader * i;
            const uint64_t address = f.U32(at + 12, "section header");
            const uint64_t raw_size = f.U32(at + 16, "section header");
            const uint64_t raw = f.U32(at + 20, "section header");
            // All three are 32-bit, so these sums stay far from wrapping.
            if (rva < address || rva - address >= raw_size) continue;
            if (!f.Fits(raw, raw_size)) throw ModuleFileError(std::string(what) + " out of bounds");
            return Place{raw + (rva - address), raw_size - (rva - address)};
        }
        throw ModuleFileError(std::string(what) + " out of bounds");
    }
};

// The resource tree: offsets inside it are from its root, and every read
// stays within the `room` the root's section and size leave.
struct ResourceTree {
    const ByteView& f;
    uint64_t root, room;

    // Whether the counted UTF-16 name at `text` is `name`, without regard
    // to ASCII case.
    bool NameIs(uint64_t text, const char* name) const {
        if (text > room || room - text < 2) throw ModuleFileError("resource name out of bounds");
        const uint64_t length = f.U16(root + text, "resource name");
        if (length * 2 > room - text - 2) throw ModuleFileError("resource name out of bounds");
        bool match = length == std::strlen(name);
        for (uint64_t c = 0; match && c < length; ++c) {
            uint32_t ch = f.U16(root + text + 2 + 2 * c, "resource name");
            if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
            uint32_t want = static_cast<unsigned char>(name[c]);
            if (want >= 'a' && want <= 'z') want -= 'a' - 'A';
            match = ch == want;
        }
        return match;
    }

    // One level of the tree: in the directory at `offset`, the entry with
    // `name` (among the named entries) or else `number`; the offset of what
    // it names, a data entry for a leaf, another directory otherwise;
    // UINT64_MAX when there is none.
    uint64_t Find(uint64_t offset, const char* name, uint32_t number, bool leaf) const {
        if (offset > room || room - offset < 16) throw ModuleFileError("resource directory out of bounds");
        const uint64_t at = root + offset;
        const uint32_t named = f.U16(at + 12, "resource directory"), numbered = f.U16(at + 14, "resource directory");
        const uint64_t entries = uint64_t(named) + numbered;
        if (entries * 8 > room - offset - 16) throw ModuleFileError("resource directory out of bounds");
        for (uint64_t e = 0; e < entries; ++e) {
            const uint32_t key = f.U32(at + 16 + 8 * e, "resource entry");
            const uint32_t target = f.U32(at + 20 + 8 * e, "resource entry");
            bool match = false;
            if (name != nullptr && (key & kResourceHigh) != 0) {
                match = NameIs(key & ~kResourceHigh, name);
            } else if (name == nullptr && (key & kResourceHigh) == 0) {
                match = key == number;
            }
            if (!match) continue;
            if (((target & kResourceHigh) != 0) == leaf) throw ModuleFileError("resource tree malformed");
            return target & ~kResourceHigh;
        }
        return UINT64_MAX;
    }
};

}  // namespace

std::vector<uint8_t> PeResource(const uint8_t* file, size_t size, const char* type, uint16_t id, uint16_t language) {
    const ByteView f(file, size);
    if (size < 64 || file[0] != 'M' || file[1] != 'Z') throw ModuleFileError("not a PE module");
    const uint64_t pe = f.U32(0x3C, "header");
    f.Need(pe, 24, "PE header");
    if (std::memcmp(f.At(pe), "PE\0\0", 4) != 0) throw ModuleFileError("not a PE module");
    const uint16_t sections = f.U16(pe + 6, "PE header");
    const uint16_t optional_size = f.U16(pe + 20, "PE header");
    const uint64_t optional = pe + 24;
    f.Need(optional, optional_size, "optional header");
    if (optional_size < 2 || f.U16(optional, "optional header") != kPeOptional64)
        throw ModuleFileError("not a 64-bit module");
    // PE32+: the data directories start at 112, after their count, and the
    // resource table is the third.
    constexpr uint64_t kDirectories = 112, kDirectoryCount = kDirectories - 4, kResourceEntry = 2;
    if (optional_size < kDirectories + 8 * (kResourceEntry + 1) ||
        f.U32(optional + kDirectoryCount, "optional header") <= kResourceEntry)
        throw ModuleFileError("no registration resource (no resource table)");
    const uint32_t root_rva = f.U32(optional + kDirectories + 8 * kResourceEntry, "optional header");
    const uint32_t root_size = f.U32(optional + kDirectories + 8 * kResourceEntry + 4, "optional header");
    if (root_rva == 0 || root_size == 0) throw ModuleFileError("no registration resource (no resource table)");
    const uint64_t table = optional + optional_size;
    if (!f.Fits(table, uint64_t(sections) * kPeSectionHeader)) throw ModuleFileError("section table out of bounds");
    const PeSections places{f, table, sections};
    const PeSections::Place root = places.Find(root_rva, "resource table");
    const ResourceTree tree{f, root.offset, root.room < root_size ? root.room : root_size};

    // Type by name, then id, then language.
    const uint64_t by_type = tree.Find(0, type, 0, false);
    if (by_type == UINT64_MAX) throw ModuleFileError(std::string("no registration resource (") + type + ")");
    const uint64_t by_id = tree.Find(by_type, nullptr, id, false);
    if (by_id == UINT64_MAX)
        throw ModuleFileError(std::string("no registration resource (") + type + " " + std::to_string(id) + ")");
    const uint64_t data = tree.Find(by_id, nullptr, language, true);
    if (data == UINT64_MAX)
        throw ModuleFileError(std::string("no registration resource (") + type + " " + std::to_string(id) +
                              ", language " + std::to_string(language) + ")");
    if (data > tree.room || tree.room - data < 16) throw ModuleFileError("resource data entry out of bounds");
    const uint32_t data_rva = f.U32(root.offset + data, "resource data entry");
    const uint32_t data_size = f.U32(root.offset + data + 4, "resource data entry");
    const PeSections::Place bytes = places.Find(data_rva, "registration resource");
    if (data_size > bytes.room) throw ModuleFileError("registration resource out of bounds");
    return f.Copy(bytes.offset, data_size, "registration resource");
}

}  // namespace minihost
