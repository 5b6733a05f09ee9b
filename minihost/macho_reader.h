// Reading a macOS module (a Mach-O bundle) before it is loaded: the slices
// of a universal file, one slice's segments, the fixups the loader must
// apply to it and the symbols it exports, and the registration resource of
// the bundle's resource file. Like the ELF and PE readers these take the
// whole file as untrusted bytes: every offset, size, count and opcode
// operand is checked against what remains, in 64-bit arithmetic that cannot
// wrap, and anything the loader does not handle is refused by name rather
// than skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module_file.h"

namespace minihost {

// The processor types of the two slices the bundle ships.
constexpr uint32_t kMachoX86_64 = 0x01000007;
constexpr uint32_t kMachoArm64 = 0x0100000C;

// The first four bytes of a file: a thin 64-bit or 32-bit Mach-O file
// (little-endian), a universal file with 32-bit or 64-bit offsets (big-endian).
constexpr uint32_t kMachoMagic64 = 0xFEEDFACF, kMachoMagic32 = 0xFEEDFACE;
constexpr uint32_t kMachoFatMagic = 0xCAFEBABE, kMachoFatMagic64 = 0xCAFEBABF;

// A segment's protection bits (MachoSegment's maxprot and initprot).
constexpr uint32_t kMachoRead = 1, kMachoWrite = 2, kMachoExecute = 4;

// "x86_64", "arm64", or the number in hexadecimal.
std::string MachoArchName(uint32_t cputype);

// One slice of a file: the whole file when it is not universal.
struct MachoSlice {
    uint32_t cputype = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The slices of a universal file, or the one slice of a thin 64-bit file.
// Throws for anything else and for a slice that does not lie in the file.
std::vector<MachoSlice> MachoSlices(const uint8_t* file, size_t size);

// The slice for `cputype`; throws naming the slices the file has otherwise.
MachoSlice MachoSliceFor(const uint8_t* file, size_t size, uint32_t cputype);

struct MachoSegment {
    std::string name;
    uint64_t vmaddr = 0, vmsize = 0;
    uint64_t fileoff = 0, filesize = 0;   // inside the slice, checked
    uint32_t maxprot = 0, initprot = 0;   // kMachoRead, kMachoWrite, kMachoExecute
    bool read_only_after_fixups = false;  // SG_READ_ONLY: made read-only once bound
};

// What one fixup asks: a rebase adds the load's slide to the pointer at
// `address`; a bind stores the symbol's address plus the addend there.
// Addresses are the slice's own (unslid) addresses and lie, with the 8
// bytes written, inside a writable segment.
struct MachoFixup {
    enum Kind { kRebase, kBind, kLazyBind, kWeakBind } kind = kRebase;
    uint64_t address = 0;
    std::string symbol;  // binds only, as the file spells it ("_memcpy")
    int64_t addend = 0;
    int64_t library = 0;  // ordinal: 1.. names libraries[ordinal - 1]; 0, -1, -2 special
    bool weak_import = false;
};

// An export's flags: its kind in the low two bits (0 regular, 1 thread-local,
// 2 absolute), and a weak definition's bit.
constexpr uint64_t kMachoExportKindMask = 0x3, kMachoExportThreadLocal = 0x1, kMachoExportAbsolute = 0x2,
                   kMachoExportWeakDefinition = 0x4;

struct MachoExport {
    std::string name;
    uint64_t offset = 0;  // from the slice's header, as loaded
    uint64_t flags = 0;
};

struct MachoImage {
    uint32_t cputype = 0;
    std::vector<MachoSegment> segments;
    std::vector<std::string> libraries;  // install names, in load-command order
    std::vector<MachoFixup> fixups;      // rebases, binds, lazy binds, weak binds, each in table order
    std::vector<MachoExport> exports;    // the export trie, depth first
    uint64_t header_vmaddr = 0;          // where the header lies: the segment that maps file offset 0
};

// Reads one slice (the bytes of MachoSlice's range): a 64-bit little-endian
// bundle of `cputype` whose fixups are given by LC_DYLD_INFO(_ONLY). Refuses
// chained fixups, initialisers, thread-local sections, old-style
// relocations, text relocations and every load command or opcode it does
// not know, naming it.
MachoImage ReadMacho(const uint8_t* slice, size_t size, uint32_t cputype);

// The bytes of resource `type` `id` of a file in the classic resource-map
// format (the bundle's Contents/Resources/*.rsrc).
std::vector<uint8_t> MacResource(const uint8_t* file, size_t size, const char* type, int16_t id);

}  // namespace minihost
