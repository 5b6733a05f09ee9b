/*
 * Turns the bytes of a property list into a PiplInfo, picks the entry point out of it, and formats
 * a version word as text. ParsePipl walks the list once with Reader to collect the raw properties,
 * then goes over them again to decode the keys it knows. The byte order chosen by the caller
 * applies to both passes. Malformed lists throw std::runtime_error, while EffectEntryPoint, which
 * works on the parsed result, throws HostError with the source in front.
 */
#include "pipl.h"

#include <cstdio>
#include <stdexcept>

#include "host_error.h"

namespace minihost {
namespace {

// A bounds-checked cursor over the caller's vector, which it refers to and does not copy, so the
// vector must outlive it. Every advance is preceded by need(), which keeps pos_ within the size
// and left() from wrapping below zero.
class Reader {
public:
    Reader(const std::vector<uint8_t>& b, bool big) : b_(b), big_(big) {}
    size_t pos() const { return pos_; }
    size_t left() const { return b_.size() - pos_; }
    void need(size_t n, const char* what) const {
        if (left() < n) throw std::runtime_error(std::string("property list truncated in ") + what);
    }
    uint32_t u(int bytes, const char* what) {
        need(bytes, what);
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const uint32_t byte = b_[pos_ + i];
            v |= big_ ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
        }
        pos_ += bytes;
        return v;
    }
    // A four-character code is a 32-bit number whose high byte is the first character.
    std::string code(const char* what) {
        const uint32_t v = u(4, what);
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    }
    // The check comes before the copy, so a huge recorded length throws instead of allocating.
    std::vector<uint8_t> bytes(size_t n, const char* what) {
        need(n, what);
        std::vector<uint8_t> out(b_.begin() + pos_, b_.begin() + pos_ + n);
        pos_ += n;
        return out;
    }
    void skip(size_t n, const char* what) {
        need(n, what);
        pos_ += n;
    }

private:
    const std::vector<uint8_t>& b_;
    bool big_;
    size_t pos_ = 0;
};

// Reads from inside one property's data, where `at` counts from the start of that data; Reader's
// position plays no part.
uint32_t Number(const PiplProperty& p, size_t at, int bytes, bool big) {
    if (p.data.size() < at + bytes) throw std::runtime_error("property " + p.key + " too short");
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint32_t byte = p.data[at + i];
        v |= big ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
    }
    return v;
}

// The first byte is the length: 3 'a' 'b' 'c' gives "abc", and bytes after the counted ones are
// ignored.
std::string PascalString(const PiplProperty& p) {
    if (p.data.empty() || p.data.size() < 1u + p.data[0]) throw std::runtime_error("bad string in property " + p.key);
    return std::string(p.data.begin() + 1, p.data.begin() + 1 + p.data[0]);
}

std::string CString(const PiplProperty& p) {
    std::string s;
    for (uint8_t c : p.data) {
        if (c == 0) return s;
        s += char(c);
    }
    throw std::runtime_error("unterminated string in property " + p.key);
}

}  // namespace

PiplInfo ParsePipl(const std::vector<uint8_t>& bytes, bool big_endian) {
    Reader r(bytes, big_endian);
    PiplInfo info;
    if (r.u(2, "header") != 1) throw std::runtime_error("property list version is not 1");
    // Read only to move past it; the value is not kept.
    r.u(4, "header");
    const uint32_t count = r.u(4, "header");
    // A count larger than the list can hold ends in a truncation error, since each property takes
    // at least its 16-byte head.
    for (uint32_t i = 0; i < count; ++i) {
        PiplProperty p;
        p.offset = r.pos();
        p.vendor = r.code("property head");
        p.key = r.code("property head");
        p.id = r.u(4, "property head");
        p.length = r.u(4, "property head");
        p.data = r.bytes(p.length, "property data");
        // Length 5 skips 3 bytes and length 8 skips none; the outer % 4 turns a fill of 4 into 0.
        // The last property needs its fill too.
        r.skip((4 - p.length % 4) % 4, "property fill");  // each property ends on a 4-byte boundary
        info.properties.push_back(p);
    }
    // Unknown keys stay in info.properties only. When a key occurs twice, the later property
    // overwrites the earlier value.
    for (const PiplProperty& p : info.properties) {
        const bool big = big_endian;
        if (p.key == "kind") {
            // Stored as a number, so in a little-endian list the bytes 54 4B 46 65 (hex) read as
            // "eFKT".
            const uint32_t v = Number(p, 0, 4, big);
            info.kind = std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        } else if (p.key == "name") {
            info.name = PascalString(p);
        } else if (p.key == "catg") {
            info.category = PascalString(p);
        } else if (p.key == "eMNA") {
            info.match_name = PascalString(p);
        } else if (p.key == "8664" || p.key == "mi64" || p.key == "ma64") {
            info.code[p.key] = CString(p);
        } else if (p.key == "ePVR") {
            info.pipl_version[0] = Number(p, 0, 2, big);
            info.pipl_version[1] = Number(p, 2, 2, big);
        } else if (p.key == "eSVR") {
            info.spec_version[0] = Number(p, 0, 2, big);
            info.spec_version[1] = Number(p, 2, 2, big);
        } else if (p.key == "eVER") {
            info.version = Number(p, 0, 4, big);
        } else if (p.key == "eINF") {
            info.info_flags = Number(p, 0, 2, big);
        } else if (p.key == "eGLO") {
            info.global_out_flags = Number(p, 0, 4, big);
        } else if (p.key == "aeFL") {
            info.reserved_flags = Number(p, 0, 4, big);
        }
    }
    return info;
}

std::string EffectEntryPoint(const PiplInfo& info, const std::string& source, const char* code_key,
                             const std::string& missing, const std::string* expected) {
    if (info.kind != "eFKT")
        throw HostError(source + ": registration resource kind is '" + info.kind + "', not an effect");
    auto code = info.code.find(code_key);
    // Without `expected`, any name but an empty one passes; with it, the name must match exactly.
    if (code == info.code.end() || (expected == nullptr ? code->second.empty() : code->second != *expected))
        throw HostError(source + ": " + missing);
    return code->second;
}

std::string DescribeVersion(uint32_t v) {
    static const char* const kStages[] = {"development", "alpha", "beta", "release"};
    // The version word's fields, from the top: major (3 bits), minor and
    // bug fix (4 each), stage (2) and build (9).
    struct Field {
        int shift;
        uint32_t mask;
    };
    // For example, 525825 is 1<<19 | 3<<9 | 1, which gives "1.0.0 release build 1". The 2-bit
    // stage mask keeps the index within the four entries of kStages.
    constexpr Field kMajor{19, 7}, kMinor{15, 15}, kBugFix{11, 15}, kStage{9, 3}, kBuild{0, 511};
    const auto field = [v](Field f) { return (v >> f.shift) & f.mask; };
    char text[96];
    std::snprintf(text, sizeof text, "%u.%u.%u %s build %u", field(kMajor), field(kMinor), field(kBugFix),
                  kStages[field(kStage)], field(kBuild));
    return text;
}

}  // namespace minihost
