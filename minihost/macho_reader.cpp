/*
 * Turns the raw bytes of a macOS bundle into a description of what a loader must map, patch and
 * export, and also pulls single resources out of a resource-map file. A caller picks a slice with
 * MachoSliceFor and hands that slice's bytes to ReadMacho. ReadMacho walks the load commands
 * first, because the opcode tables name segments by index and libraries by ordinal, so both lists
 * must be complete before a fixup is decoded. Rebases, binds and exports are then appended to one
 * MachoImage. A refusal throws ModuleFileError, so the caller gets either a whole result or none,
 * and nothing is kept between calls.
 */
#include "macho_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "byte_view.h"

namespace minihost {
namespace {

// Being noreturn lets functions such as MachoSliceFor and MacResource end in a refusal with no
// return value after it.
[[noreturn]] void Refuse(const std::string& what) { throw ModuleFileError(what); }

// Bounds on what a module this loader is for can need: far above the
// bundle's (a few pages, a few dozen fixups), far below what would exhaust
// the host's memory for a hostile file.
constexpr uint64_t kMaxImage = uint64_t(1) << 30;
// Counts all tables together, since ReadRebases and ReadBinds append to the same vector and test
// its total size.
constexpr size_t kMaxFixups = size_t(1) << 20;
// Applies to a bind's symbol name and to an exported name put together from trie edges.
constexpr size_t kMaxName = 4096;

// An address moved on by an operand from the file; refused where it would wrap.
uint64_t Advance(uint64_t address, uint64_t by, const char* what) {
    // Compares against the room left instead of adding first, because an unsigned sum would
    // already have wrapped by the time it was tested.
    if (by > UINT64_MAX - address) throw ModuleFileError(std::string(what) + ": address wraps");
    return address + by;
}

// The longest result is "0x", 16 digits and the terminator, 19 characters, so the buffer never
// truncates.
std::string Hex(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%llx", static_cast<unsigned long long>(v));
    return s;
}

// A cursor through one opcode table or trie: reads never pass its end.
class Stream {
public:
    // Keeps only pointers to the bytes and the label, so both must outlive the stream. Copies move
    // independently, which is why the readers can take one by value.
    Stream(const uint8_t* data, uint64_t size, const char* what) : data_(data), size_(size), what_(what) {}
    bool done() const { return pos_ >= size_; }
    uint64_t pos() const { return pos_; }
    // A position equal to the size is accepted, and the next Byte() then refuses. ReadExports uses
    // this to follow child offsets taken from the file.
    void Seek(uint64_t pos) {
        if (pos > size_) Refuse(std::string(what_) + ": offset " + Hex(pos) + " past its end");
        pos_ = pos;
    }
    uint8_t Byte() {
        if (pos_ >= size_) Refuse(std::string(what_) + " runs past its end");
        return data_[pos_++];
    }
    // Unsigned LEB128: seven bits per byte, lowest first, with the high bit set while more follow.
    // For example 0x90 0x01 gives 0x10 + (1 << 7) = 144.
    uint64_t Uleb() {
        uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t b = Byte();
            // Bits beyond the 64th would be lost: refuse rather than wrap.
            if (shift >= 64 || (shift == 63 && (b & 0x7E) != 0)) Refuse(std::string(what_) + ": number too large");
            v |= uint64_t(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return v;
        }
    }
    // Signed LEB128: as Uleb, but bit 0x40 of the last byte is the sign and is copied into the
    // bits above. For example the single byte 0x78 leaves shift at 7 and has 0x40 set, so 120
    // becomes -8.
    int64_t Sleb() {
        uint64_t v = 0;
        int shift = 0;
        uint8_t b;
        do {
            b = Byte();
            if (shift >= 64) Refuse(std::string(what_) + ": number too large");
            v |= uint64_t(b & 0x7F) << shift;
            shift += 7;
        } while ((b & 0x80) != 0);
        // After a tenth byte shift is 70 and there are no upper bits left to fill; shifting a
        // 64-bit value that far would be undefined, hence the test.
        if (shift < 64 && (b & 0x40) != 0) v |= ~uint64_t(0) << shift;
        return static_cast<int64_t>(v);
    }
    std::string CString() {
        const uint64_t start = pos_;
        // Byte() refuses at the end of the table, so an unterminated string cannot run on into
        // whatever follows it.
        while (Byte() != 0) {
        }
        // pos_ now stands after the terminator, so one is taken off to leave it out of the string.
        return std::string(reinterpret_cast<const char*>(data_ + start), pos_ - 1 - start);
    }

private:
    const uint8_t* data_;
    uint64_t size_;
    const char* what_;
    uint64_t pos_ = 0;
};

constexpr uint32_t kBundle = 8;  // MH_BUNDLE

// Load commands.
constexpr uint32_t kReqDyld = 0x80000000;
// The kReqDyld bit is part of the command number: 0x22 and 0x80000022 are separate cases, and
// ReadLoadCommands sends both to ReadDyldInfo.
constexpr uint32_t kSegment64 = 0x19, kSymtab = 0x2, kDysymtab = 0xB, kLoadDylib = 0xC, kUuid = 0x1B,
                   kCodeSignature = 0x1D, kDyldInfo = 0x22, kDyldInfoOnly = 0x22 | kReqDyld, kVersionMinMacos = 0x24,
                   kFunctionStarts = 0x26, kDataInCode = 0x29, kSourceVersion = 0x2A, kBuildVersion = 0x32,
                   kLoadWeakDylib = 0x18 | kReqDyld, kDyldExportsTrie = 0x33 | kReqDyld,
                   kDyldChainedFixups = 0x34 | kReqDyld;

// Section types (the low byte of a section's flags) a loader would have to act on.
constexpr uint32_t kModInitPointers = 0x9, kModTermPointers = 0xA, kThreadLocalFirst = 0x11, kThreadLocalLast = 0x15,
                   kInitFuncOffsets = 0x16;

// The one segment flag ReadSegment accepts; it ends up in MachoSegment::read_only_after_fixups.
constexpr uint32_t kSgReadOnly = 0x10;

// A rebase or bind opcode byte: the opcode in the high half, its immediate operand in the low.
constexpr uint8_t kOpcodeMask = 0xF0, kImmediateMask = 0x0F;
// A bind's symbol flags: a weak import, a definition that overrides weak ones.
constexpr uint8_t kBindWeakImport = 0x1, kBindNonWeakDefinition = 0x8;

// A segment by its index in load-command order, as the opcode tables name it.
struct Segments {
    // A reference, so the image's segment list must outlive this and should not change while
    // tables are read. ReadSegment appends empty segments too, which keeps these indexes equal to
    // the file's.
    const std::vector<MachoSegment>& list;
    // Gives a starting position only. Later opcodes may move the address out of the segment again,
    // so CheckTarget tests it afresh at every fixup.
    uint64_t Address(uint64_t index, uint64_t offset, const char* what) const {
        if (index >= list.size()) Refuse(std::string(what) + ": segment " + std::to_string(index) + " does not exist");
        const MachoSegment& s = list[index];
        // An offset equal to vmsize is refused too, so no position can be set in a segment of size
        // zero.
        if (offset >= s.vmsize) Refuse(std::string(what) + ": offset " + Hex(offset) + " beyond segment " + s.name);
        return s.vmaddr + offset;  // vmaddr + vmsize was checked not to wrap
    }
    // Every fixup writes a pointer: all 8 bytes inside one writable segment.
    void CheckTarget(uint64_t address, const char* what) const {
        // CheckSegments has already refused overlapping segments, so at most one can contain the
        // address and the first match decides.
        for (const MachoSegment& s : list) {
            // The subtraction is reached only when address is not below vmaddr, so it cannot go
            // negative.
            if (address < s.vmaddr || address - s.vmaddr >= s.vmsize) continue;
            // In a segment of 0x1000 bytes, a pointer at offset 0xFF8 has exactly 8 bytes left and
            // passes; one at 0xFF9 has 7 and is refused.
            if (s.vmsize - (address - s.vmaddr) < 8)
                Refuse(std::string(what) + ": pointer at " + Hex(address) + " runs past segment " + s.name);
            // Tests the initial protection, not the maximum, so a fixup in a segment mapped as
            // read and execute is refused.
            if ((s.initprot & kMachoWrite) == 0)
                Refuse(std::string(what) + ": fixup at " + Hex(address) + " in segment " + s.name +
                       ", which is not writable");
            return;
        }
        Refuse(std::string(what) + ": fixup at " + Hex(address) + " outside every segment");
    }
};

// The rebase opcodes: every rebase is of a whole pointer.
void ReadRebases(Stream s, const Segments& segs, std::vector<MachoFixup>& out) {
    const char* what = "rebase table";
    uint64_t address = 0;
    bool placed = false;
    // Records a fixup at the current address, then moves on by step. The address may end up
    // outside every segment after the last fixup of a run; that matters only if another one is
    // recorded there.
    auto rebase = [&](uint64_t step) {
        if (!placed) Refuse(std::string(what) + ": rebase before a segment is set");
        segs.CheckTarget(address, what);
        MachoFixup f;
        f.kind = MachoFixup::kRebase;
        f.address = address;
        if (out.size() >= kMaxFixups) Refuse(std::string(what) + ": too many fixups");
        out.push_back(f);
        address = Advance(address, step, what);
    };
    while (!s.done()) {
        const uint8_t byte = s.Byte();
        const uint8_t op = byte & kOpcodeMask, imm = byte & kImmediateMask;
        switch (op) {
            case 0x00: return;  // DONE
            case 0x10:          // SET_TYPE_IMM
                // Type 1 is a whole pointer, the only kind CheckTarget's 8-byte rule fits.
                if (imm != 1) Refuse(std::string(what) + ": rebase type " + std::to_string(imm) + " not handled");
                break;
            case 0x20: {  // SET_SEGMENT_AND_OFFSET_ULEB
                const uint64_t offset = s.Uleb();
                address = segs.Address(imm, offset, what);
                placed = true;
                break;
            }
            case 0x30: address = Advance(address, s.Uleb(), what); break;           // ADD_ADDR_ULEB
            case 0x40: address = Advance(address, uint64_t(imm) * 8, what); break;  // ADD_ADDR_IMM_SCALED
            case 0x50:                                                              // DO_REBASE_IMM_TIMES
                // Byte 0x53 records three pointers, at the address, 8 and 16 bytes on, and leaves
                // the address 24 bytes on.
                for (int i = 0; i < imm; ++i) rebase(8);
                break;
            case 0x60: {  // DO_REBASE_ULEB_TIMES
                const uint64_t count = s.Uleb();
                // Each rebase lands in a segment, so a count beyond the
                // pointers a segment can hold fails on the way.
                for (uint64_t i = 0; i < count; ++i) rebase(8);
                break;
            }
            case 0x70: {  // DO_REBASE_ADD_ADDR_ULEB
                const uint64_t skip = s.Uleb();
                // The operand is the gap after the pointer just recorded, so the 8 bytes of the
                // pointer itself are added to it.
                rebase(Advance(8, skip, what));
                break;
            }
            case 0x80: {  // DO_REBASE_ULEB_TIMES_SKIPPING_ULEB
                // The count comes first in the table, and declarators are evaluated left to right,
                // so swapping the two would swap the operands. With count 2 and skip 8 the step is
                // 16: fixups at A and A + 16, and the address left at A + 32.
                const uint64_t count = s.Uleb(), step = Advance(8, s.Uleb(), what);
                // The step is at least 8, so even a huge count soon leaves the segment or meets
                // kMaxFixups.
                for (uint64_t i = 0; i < count; ++i) rebase(step);
                break;
            }
            default: Refuse(std::string(what) + ": opcode " + Hex(byte) + " not handled");
        }
    }
}

// The bind opcodes, for the three tables that use them. In the lazy table
// DONE only ends one entry.
void ReadBinds(Stream s, MachoFixup::Kind kind, const Segments& segs, size_t libraries, std::vector<MachoFixup>& out) {
    const char* what = kind == MachoFixup::kBind       ? "bind table"
                       : kind == MachoFixup::kLazyBind ? "lazy bind table"
                                                       : "weak bind table";
    // The opcodes edit this one record and each bind stores a copy, so symbol, library, addend and
    // address carry over until an opcode changes them. A lazy table's DONE does not reset them
    // either.
    MachoFixup cur;
    cur.kind = kind;
    bool placed = false, named = false;
    auto bind = [&](uint64_t step) {
        // Without these two tests a table could bind at address 0 or to an empty symbol name,
        // which are merely the initial values.
        if (!placed) Refuse(std::string(what) + ": bind before a segment is set");
        if (!named) Refuse(std::string(what) + ": bind before a symbol is named");
        segs.CheckTarget(cur.address, what);
        if (out.size() >= kMaxFixups) Refuse(std::string(what) + ": too many fixups");
        out.push_back(cur);
        cur.address = Advance(cur.address, step, what);
    };
    // Accepts 1 up to the number of libraries, and the special values 0, -1 and -2. Requires the
    // library list to be complete, which is why ReadMacho reads the load commands first.
    auto ordinal = [&](int64_t n) {
        if (n > 0 && static_cast<uint64_t>(n) > libraries)
            Refuse(std::string(what) + ": library ordinal " + std::to_string(n) + " beyond the " +
                   std::to_string(libraries) + " libraries loaded");
        if (n < -2) Refuse(std::string(what) + ": library ordinal " + std::to_string(n) + " not handled");
        cur.library = n;
    };
    while (!s.done()) {
        const uint8_t byte = s.Byte();
        const uint8_t op = byte & kOpcodeMask, imm = byte & kImmediateMask;
        switch (op) {
            case 0x00:  // DONE
                // The other tables end here even if bytes remain, as DONE may be followed by
                // padding.
                if (kind != MachoFixup::kLazyBind) return;
                break;
            case 0x10: ordinal(imm); break;  // SET_DYLIB_ORDINAL_IMM
            case 0x20: {                     // SET_DYLIB_ORDINAL_ULEB
                const uint64_t n = s.Uleb();
                // Compared while still unsigned, so a value above the signed range is refused
                // before the cast could make it negative.
                if (n > libraries)
                    Refuse(std::string(what) + ": library ordinal " + std::to_string(n) + " beyond the " +
                           std::to_string(libraries) + " libraries loaded");
                cur.library = static_cast<int64_t>(n);
                break;
            }
            case 0x30:
                // Sign-extends the four-bit operand: 0xF becomes 0xFF, or -1, and 0xE becomes -2,
                // while 0xD gives -3 and is refused. Zero is handled apart because 0xF0 alone
                // would read as -16.
                ordinal(imm == 0 ? 0 : static_cast<int64_t>(int8_t(0xF0 | imm)));
                break;  // SET_DYLIB_SPECIAL_IMM
            case 0x40:  // SET_SYMBOL_TRAILING_FLAGS_IMM
                // Both known flags are accepted, but only the weak import is recorded in the
                // fixup.
                if ((imm & ~(kBindWeakImport | kBindNonWeakDefinition)) != 0)
                    Refuse(std::string(what) + ": symbol flags " + Hex(imm) + " not handled");
                cur.weak_import = (imm & kBindWeakImport) != 0;
                cur.symbol = s.CString();
                if (cur.symbol.size() > kMaxName) Refuse(std::string(what) + ": symbol name too long");
                named = true;
                break;
            case 0x50:  // SET_TYPE_IMM
                if (imm != 1) Refuse(std::string(what) + ": bind type " + std::to_string(imm) + " not handled");
                break;
            // Stays in force for every later bind until it is set again.
            case 0x60: cur.addend = s.Sleb(); break;  // SET_ADDEND_SLEB
            case 0x70: {                              // SET_SEGMENT_AND_OFFSET_ULEB
                const uint64_t offset = s.Uleb();
                cur.address = segs.Address(imm, offset, what);
                placed = true;
                break;
            }
            case 0x80: cur.address = Advance(cur.address, s.Uleb(), what); break;  // ADD_ADDR_ULEB
            case 0x90: bind(8); break;                                             // DO_BIND
            case 0xA0: {                                                           // DO_BIND_ADD_ADDR_ULEB
                const uint64_t skip = s.Uleb();
                bind(Advance(8, skip, what));
                break;
            }
            // Byte 0xB2 binds, then moves on 8 + 2 * 8 = 24 bytes, past the pointer and two more.
            case 0xB0: bind(8 + uint64_t(imm) * 8); break;  // DO_BIND_ADD_ADDR_IMM_SCALED
            case 0xC0: {                                    // DO_BIND_ULEB_TIMES_SKIPPING_ULEB
                const uint64_t count = s.Uleb(), step = Advance(8, s.Uleb(), what);
                for (uint64_t i = 0; i < count; ++i) bind(step);
                break;
            }
            default: Refuse(std::string(what) + ": opcode " + Hex(byte) + " not handled");
        }
    }
}

// The export trie, depth first. Each node is visited once, so a trie whose
// edges loop back ends instead of running forever.
void ReadExports(const uint8_t* data, uint64_t size, std::vector<MachoExport>& out) {
    // An absent table has size zero and means no exports; going on would refuse it when reading
    // the root node.
    if (size == 0) return;
    const char* what = "export trie";
    std::set<uint64_t> seen;
    struct Pending {
        uint64_t node;
        std::string prefix;
    };
    // The root is node 0 with an empty name. An explicit stack is used instead of recursion, so a
    // deep trie does not use up the thread's stack.
    std::vector<Pending> stack{{0, ""}};
    while (!stack.empty()) {
        // Copied before the pop, which destroys the element.
        const Pending p = stack.back();
        stack.pop_back();
        // A second arrival is refused outright, whether by a loop or by two edges sharing a child,
        // so the number of nodes handled cannot exceed the table's size.
        if (!seen.insert(p.node).second) Refuse(std::string(what) + ": node " + Hex(p.node) + " reached twice");
        Stream s(data, size, what);
        s.Seek(p.node);
        const uint64_t info = s.Uleb();
        const uint64_t children_at = s.pos();
        // children_at is never past size, so the subtraction holds, and once this passes
        // children_at + info cannot wrap.
        if (info > size - children_at) Refuse(std::string(what) + ": node " + Hex(p.node) + " runs past its end");
        // info is the length of the node's own symbol data. Zero marks a node that only leads to
        // others, so its prefix is not an export.
        if (info != 0) {
            MachoExport e;
            e.name = p.prefix;
            e.flags = s.Uleb();
            // Re-exports and resolver stubs need another library's symbols
            // or code run at load; a regular or absolute symbol does not.
            if ((e.flags & ~(kMachoExportAbsolute | kMachoExportWeakDefinition)) != 0 ||
                (e.flags & kMachoExportKindMask) == kMachoExportThreadLocal)
                Refuse(std::string(what) + ": symbol " + e.name + " has flags " + Hex(e.flags) + ", not handled");
            e.offset = s.Uleb();
            // Flags and offset must fit in the declared length, otherwise they would have been
            // read from the child list.
            if (s.pos() > children_at + info) Refuse(std::string(what) + ": node " + Hex(p.node) + " overruns itself");
            out.push_back(e);
        }
        // Uses the declared length, not where the reads stopped, so leftover bytes in the symbol
        // data are skipped.
        s.Seek(children_at + info);
        const uint8_t children = s.Byte();
        std::vector<Pending> next;
        for (uint8_t c = 0; c < children; ++c) {
            std::string edge = s.CString();
            const uint64_t child = s.Uleb();
            // Names grow along a path; a bound keeps a deep hostile trie
            // from building quadratically many characters.
            if (p.prefix.size() + edge.size() > kMaxName) Refuse(std::string(what) + ": symbol name too long");
            next.push_back({child, p.prefix + edge});
        }
        // Pushed in reverse so that the first child is popped first, which gives the exports in
        // the file's own depth-first order.
        for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(*it);
    }
}

}  // namespace

std::string MachoArchName(uint32_t cputype) {
    if (cputype == kMachoX86_64) return "x86_64";
    if (cputype == kMachoArm64) return "arm64";
    return Hex(cputype);
}

// Reads the first four bytes as big-endian to recognise a universal file, then as little-endian
// for a thin one, since the two kinds store their headers in opposite byte orders.
std::vector<MachoSlice> MachoSlices(const uint8_t* file, size_t size) {
    const ByteView f(file, size);
    if (size < 8) Refuse("not a Mach-O module (file too short)");
    const uint64_t be_magic = f.Be(0, 4, "header");
    if (be_magic == kMachoFatMagic || be_magic == kMachoFatMagic64) {
        const bool wide = be_magic == kMachoFatMagic64;
        const uint64_t count = f.Be(4, 4, "universal header");
        const uint64_t entry = wide ? 32 : 20;
        // Fewer than 2^32 entries of at most 32 bytes: no wrap.
        if (!f.Fits(8, count * entry)) Refuse("universal header's slice table out of bounds");
        std::vector<MachoSlice> slices;
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t at = 8 + i * entry;
            MachoSlice s;
            s.cputype = static_cast<uint32_t>(f.Be(at, 4, "universal header"));
            // Both entry forms start with two 32-bit fields. The narrow one then has its offset at
            // 8 and size at 12, the wide one 64-bit values at 8 and 16.
            s.offset = f.Be(at + 8, wide ? 8 : 4, "universal header");
            s.size = f.Be(at + (wide ? 16 : 12), wide ? 8 : 4, "universal header");
            if (!f.Fits(s.offset, s.size)) Refuse("slice " + MachoArchName(s.cputype) + " out of bounds");
            slices.push_back(s);
        }
        return slices;
    }
    const uint32_t magic = f.U32(0, "header");
    if (magic == kMachoMagic32) Refuse("a 32-bit Mach-O module, not handled");
    if (magic != kMachoMagic64) Refuse("not a Mach-O module");
    // A thin file becomes one slice covering all of it, so callers need not tell the two kinds
    // apart.
    return {MachoSlice{f.U32(4, "header"), 0, size}};
}

// The first matching slice wins. The names of those passed over are gathered on the way, only for
// the message if none matches.
MachoSlice MachoSliceFor(const uint8_t* file, size_t size, uint32_t cputype) {
    const std::vector<MachoSlice> slices = MachoSlices(file, size);
    std::string has;
    for (const MachoSlice& s : slices) {
        if (s.cputype == cputype) return s;
        has += (has.empty() ? "" : ", ") + MachoArchName(s.cputype);
    }
    Refuse("no " + MachoArchName(cputype) + " slice (the file has " + (has.empty() ? "none" : has) + ")");
}

namespace {

constexpr uint32_t kSectionTypeMask = 0xFF;  // SECTION_TYPE: the low byte of a section's flags
// Indexes into DyldTables::at, in the command's order. ReadMacho processes the lazy binds before
// the weak ones, so these are not the order of reading.
constexpr int kRebaseTable = 0, kBindTable = 1, kWeakBindTable = 2, kLazyBindTable = 3, kExportTrie = 4;

// The five tables LC_DYLD_INFO(_ONLY) locates, in its order: offset and size.
struct DyldTables {
    // Tells a missing command from one whose tables are all empty; ReadMacho refuses the first and
    // accepts the second.
    bool found = false;
    uint64_t at[5][2] = {};
};

// LC_SEGMENT_64 and its sections, which must ask nothing of the loader
// beyond mapping (no initialisers, thread-local data or relocations).
void ReadSegment(const ByteView& f, uint64_t at, uint64_t cmdsize, MachoImage& image) {
    // Fixed sizes of the 64-bit segment command and of each section record that follows it.
    constexpr uint64_t kSegmentCommand = 72, kSection = 80;
    if (cmdsize < kSegmentCommand) Refuse("segment command too short");
    MachoSegment s;
    // Read before the checks so that every refusal below can name the segment.
    s.name = f.Name(at + 8, 16, "segment command");
    s.vmaddr = f.U64(at + 24, "segment command");
    s.vmsize = f.U64(at + 32, "segment command");
    s.fileoff = f.U64(at + 40, "segment command");
    s.filesize = f.U64(at + 48, "segment command");
    s.maxprot = f.U32(at + 56, "segment command");
    s.initprot = f.U32(at + 60, "segment command");
    const uint64_t nsects = f.U32(at + 64, "segment command");
    const uint32_t flags = f.U32(at + 68, "segment command");
    // Segments::Address and CheckSegments add these two without checking again.
    if (s.vmsize > UINT64_MAX - s.vmaddr) Refuse("segment " + s.name + " wraps the address space");
    if (!f.Fits(s.fileoff, s.filesize)) Refuse("segment " + s.name + " beyond the file");
    if (s.filesize > s.vmsize) Refuse("segment " + s.name + " holds more file than memory");
    if ((flags & ~kSgReadOnly) != 0) Refuse("segment " + s.name + " has flags " + Hex(flags) + ", not handled");
    s.read_only_after_fixups = (flags & kSgReadOnly) != 0;
    // The initial protection may not hold a bit the maximum lacks: maximum 5 with initial 7 is
    // refused for the write bit. As the maximum is limited to the three known bits, the initial
    // one is too.
    if ((s.initprot & ~s.maxprot) != 0 || (s.maxprot & ~(kMachoRead | kMachoWrite | kMachoExecute)) != 0)
        Refuse("segment " + s.name + " has protections not handled");
    // Divides instead of multiplying by the file's count. A command of 232 bytes has room for (232
    // - 72) / 80 = 2 sections.
    if (nsects > (cmdsize - kSegmentCommand) / kSection) Refuse("segment " + s.name + ": sections out of bounds");
    for (uint64_t k = 0; k < nsects; ++k) {
        const uint64_t sect = at + kSegmentCommand + k * kSection;
        const std::string name = f.Name(sect, 16, "section");
        const uint32_t type = f.U32(sect + 64, "section") & kSectionTypeMask;
        const uint32_t nreloc = f.U32(sect + 60, "section");
        if (type == kModInitPointers || type == kInitFuncOffsets)
            Refuse("section " + name + " holds initialisers, not handled");
        if (type == kModTermPointers) Refuse("section " + name + " holds terminators, not handled");
        if (type >= kThreadLocalFirst && type <= kThreadLocalLast)
            Refuse("section " + name + " is thread-local, not handled");
        if (nreloc != 0) Refuse("section " + name + " has relocations, not handled");
    }
    // A segment without file bytes can also give offset 0, but it maps no header, hence the second
    // condition.
    if (s.fileoff == 0 && s.filesize != 0) image.header_vmaddr = s.vmaddr;
    // Appended even when vmsize is 0, because leaving one out would shift the index of every later
    // segment in the opcode tables.
    image.segments.push_back(s);
}

void ReadDyldInfo(const ByteView& f, uint64_t at, uint64_t cmdsize, DyldTables& tables) {
    // 48 is the 8-byte command prefix plus five pairs of 32-bit offset and size.
    if (cmdsize < 48) Refuse("dyld info command too short");
    if (tables.found) Refuse("two dyld info commands");
    tables.found = true;
    for (int t = 0; t < 5; ++t) {
        // Only copied here; ReadMacho checks the ranges against the slice. Table 1, the binds, has
        // its offset at 16 and its size at 20.
        tables.at[t][0] = f.U32(at + 8 + 8 * t, "dyld info command");
        tables.at[t][1] = f.U32(at + 12 + 8 * t, "dyld info command");
    }
}

void ReadLibrary(const ByteView& f, uint64_t at, uint64_t cmdsize, MachoImage& image) {
    if (cmdsize < 24) Refuse("library command too short");
    const uint64_t name = f.U32(at + 8, "library command");
    // The name's offset counts from the start of the command, so below 24 it would point into the
    // fixed fields. The upper limit leaves at least one byte to search.
    if (name < 24 || name >= cmdsize) Refuse("library name out of bounds");
    const uint8_t* p = f.At(at + name);
    const uint64_t room = cmdsize - name;
    // The string below is built by scanning for a terminator, so one must exist inside this
    // command.
    if (memchr(p, 0, room) == nullptr) Refuse("library name unterminated");
    // Weak and ordinary libraries share one list, because bind ordinals count both in command
    // order, starting at 1.
    image.libraries.emplace_back(reinterpret_cast<const char*>(p));
}

void CheckDynamicSymbols(const ByteView& f, uint64_t at, uint64_t cmdsize) {
    if (cmdsize < 80) Refuse("dynamic symbol table command too short");
    // These two fields are the counts of external and local relocations; the rest of the command
    // is not used.
    if (f.U32(at + 68, "dynamic symbol table command") != 0 || f.U32(at + 76, "dynamic symbol table command") != 0)
        Refuse("old-style relocations, not handled");
}

// The load commands, each checked to lie in the commands' room, read by
// family; what the loader would have to act on but does not is refused.
DyldTables ReadLoadCommands(const ByteView& f, uint64_t at, uint64_t ncmds, uint64_t end, MachoImage& image) {
    DyldTables tables;
    for (uint64_t i = 0; i < ncmds; ++i) {
        // at never passes end, since each step is at most the room left, so this subtraction
        // cannot wrap.
        if (end - at < 8) Refuse("load command " + std::to_string(i) + " out of bounds");
        const uint32_t cmd = f.U32(at, "load command");
        const uint64_t cmdsize = f.U32(at + 4, "load command");
        // The minimum of 8 also guarantees progress: a size of zero would read the same command
        // again, up to ncmds times.
        if (cmdsize < 8 || cmdsize > end - at) Refuse("load command " + std::to_string(i) + " out of bounds");
        switch (cmd) {
            case kSegment64: ReadSegment(f, at, cmdsize, image); break;
            case kDyldInfo:
            case kDyldInfoOnly: ReadDyldInfo(f, at, cmdsize, tables); break;
            case kLoadDylib:
            case kLoadWeakDylib: ReadLibrary(f, at, cmdsize, image); break;
            case kDysymtab: CheckDynamicSymbols(f, at, cmdsize); break;
            // What the loader needs nothing from: symbols for debuggers,
            // identification, versions, the signature (not checked here).
            case kSymtab:
            case kUuid:
            case kCodeSignature:
            case kVersionMinMacos:
            case kFunctionStarts:
            case kDataInCode:
            case kSourceVersion:
            case kBuildVersion: break;
            case kDyldChainedFixups: Refuse("chained fixups (LC_DYLD_CHAINED_FIXUPS), not handled");
            case kDyldExportsTrie: Refuse("an export trie outside dyld info (LC_DYLD_EXPORTS_TRIE), not handled");
            default: Refuse("load command " + Hex(cmd) + ", not handled");
        }
        at += cmdsize;
    }
    return tables;
}

// The segments together: within the image bound, apart, one mapping the header.
void CheckSegments(const MachoImage& image) {
    if (image.segments.empty()) Refuse("no segments");
    uint64_t low = UINT64_MAX, high = 0;
    for (const MachoSegment& s : image.segments) {
        // Empty segments occupy no addresses, so they must not widen the span.
        if (s.vmsize == 0) continue;
        low = std::min(low, s.vmaddr);
        high = std::max(high, s.vmaddr + s.vmsize);
    }
    // low stays above high only when every segment is empty, which leaves nothing to map.
    if (low > high || high - low > kMaxImage) Refuse("segments span more than 1 GiB, not handled");
    for (size_t a = 0; a < image.segments.size(); ++a)
        for (size_t b = a + 1; b < image.segments.size(); ++b) {
            const MachoSegment &x = image.segments[a], &y = image.segments[b];
            // Ranges exclude their end, so neighbours may touch: one ending at 0x1000 and one
            // starting there do not overlap.
            if (x.vmsize != 0 && y.vmsize != 0 && x.vmaddr < y.vmaddr + y.vmsize && y.vmaddr < x.vmaddr + x.vmsize)
                Refuse("segments " + x.name + " and " + y.name + " overlap");
        }
    // Uses the same condition under which ReadSegment sets header_vmaddr. The field's default, 0,
    // is also a possible address, so its value alone could not show that it was set.
    if (std::none_of(image.segments.begin(), image.segments.end(),
                     [](const MachoSegment& s) { return s.fileoff == 0 && s.filesize != 0; }))
        Refuse("no segment maps the header");
}

}  // namespace

MachoImage ReadMacho(const uint8_t* slice, size_t size, uint32_t cputype) {
    const ByteView f(slice, size);
    constexpr uint64_t kHeader = 32;
    if (f.U32(0, "header") != kMachoMagic64) Refuse("not a 64-bit Mach-O slice");
    MachoImage image;
    image.cputype = f.U32(4, "header");
    // The slice's own header is compared as well, since a universal file's table states the
    // processor type separately.
    if (image.cputype != cputype)
        Refuse("slice is " + MachoArchName(image.cputype) + ", not " + MachoArchName(cputype));
    const uint32_t filetype = f.U32(12, "header");
    if (filetype != kBundle) Refuse("file type " + std::to_string(filetype) + " is not a bundle");
    const uint64_t ncmds = f.U32(16, "header"), sizeofcmds = f.U32(20, "header");
    // Must come before ReadLoadCommands, which measures each command only against this end.
    f.Need(kHeader, sizeofcmds, "load commands");

    const DyldTables tables = ReadLoadCommands(f, kHeader, ncmds, kHeader + sizeofcmds, image);
    if (!tables.found) Refuse("no dyld info (LC_DYLD_INFO_ONLY)");
    CheckSegments(image);
    static const char* const kTableNames[5] = {"rebase table", "bind table", "weak bind table", "lazy bind table",
                                               "export trie"};
    // All five ranges are checked before a pointer is formed from any of them.
    for (int t = 0; t < 5; ++t) f.Need(tables.at[t][0], tables.at[t][1], kTableNames[t]);

    const Segments segs{image.segments};
    auto stream = [&](int t) { return Stream(f.At(tables.at[t][0]), tables.at[t][1], kTableNames[t]); };
    // The order of these calls is the order MachoImage::fixups promises, with weak binds last
    // although their table index is lower.
    ReadRebases(stream(kRebaseTable), segs, image.fixups);
    ReadBinds(stream(kBindTable), MachoFixup::kBind, segs, image.libraries.size(), image.fixups);
    ReadBinds(stream(kLazyBindTable), MachoFixup::kLazyBind, segs, image.libraries.size(), image.fixups);
    ReadBinds(stream(kWeakBindTable), MachoFixup::kWeakBind, segs, image.libraries.size(), image.fixups);
    ReadExports(f.At(tables.at[kExportTrie][0]), tables.at[kExportTrie][1], image.exports);
    return image;
}

// Follows three levels of offsets, each with its own base: the type list from the map's start, a
// reference list from the type list's start, and the resource from the data's start. The first
// match is copied out, so the result does not depend on the file buffer. `type` must point to at
// least four bytes, as no terminator is looked for.
std::vector<uint8_t> MacResource(const uint8_t* file, size_t size, const char* type, int16_t id) {
    // Big-endian throughout: a 16-byte header (data offset, map offset,
    // data length, map length); the map's type list, each type's list of
    // references; each reference's 24-bit offset into the data, where the
    // resource is a 32-bit length and its bytes.
    const ByteView f(file, size);
    const uint64_t data = f.Be(0, 4, "resource header"), map = f.Be(4, 4, "resource header");
    const uint64_t data_length = f.Be(8, 4, "resource header"), map_length = f.Be(12, 4, "resource header");
    if (!f.Fits(data, data_length)) Refuse("resource data out of bounds");
    // 28 bytes take in the type list's offset, read below at 24.
    if (!f.Fits(map, map_length) || map_length < 28) Refuse("resource map out of bounds");
    // Separate views limit each later offset to its own area, so a reference cannot reach from the
    // data into the map.
    const ByteView m(f.At(map), map_length);
    const ByteView d(f.At(data), data_length);
    const uint64_t types = m.Be(24, 2, "resource map");
    // The file stores the count less one: 0 means one type, and 0xFFFF wraps to 0, an empty list.
    const uint64_t type_count = (m.Be(types, 2, "resource type list") + 1) & 0xFFFF;
    for (uint64_t t = 0; t < type_count; ++t) {
        // Entries of 8 bytes follow the 2-byte count: four of type, two of reference count less
        // one, two of list offset.
        const uint64_t entry = types + 2 + 8 * t;
        m.Need(entry, 8, "resource type list");
        if (std::memcmp(m.At(entry), type, 4) != 0) continue;
        const uint64_t refs = (m.Be(entry + 4, 2, "resource type list") + 1) & 0xFFFF;
        const uint64_t list = types + m.Be(entry + 6, 2, "resource type list");
        for (uint64_t r = 0; r < refs; ++r) {
            const uint64_t ref = list + 12 * r;
            // Ids are signed, so a stored 0xFFFF must compare as -1.
            if (static_cast<int16_t>(m.Be(ref, 2, "resource reference")) != id) continue;
            // A reference is 12 bytes; the byte before this 24-bit offset holds attributes and is
            // left out.
            const uint64_t offset = m.Be(ref + 5, 3, "resource reference");
            const uint64_t length = d.Be(offset, 4, "resource");
            d.Need(offset + 4, length, "resource");
            return std::vector<uint8_t>(d.At(offset + 4), d.At(offset + 4) + length);
        }
    }
    // Reached both when the type is absent and when it has no resource with this id.
    Refuse(std::string("no registration resource (") + std::string(type, 4) + " " + std::to_string(id) + ")");
}

}  // namespace minihost
