// A view of a module file's untrusted bytes in which every read is checked,
// shared by the ELF, PE and Mach-O readers. Offsets and lengths come from
// the file and may be anything up to 2^64 - 1, so a range is compared with
// what remains after its start, never by adding the two.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "module_file.h"

namespace minihost {

class ByteView {
public:
    ByteView(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
    uint64_t size() const { return size_; }

    bool Fits(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    // Throws ModuleFileError "<what> out of bounds" unless the range fits.
    void Need(uint64_t offset, uint64_t length, const char* what) const {
        if (!Fits(offset, length)) throw ModuleFileError(std::string(what) + " out of bounds");
    }

    // A little-endian number of `n` bytes at `offset`.
    uint64_t Le(uint64_t offset, int n, const char* what) const {
        Need(offset, static_cast<uint64_t>(n), what);
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint64_t(data_[offset + static_cast<uint64_t>(i)]) << (8 * i);
        return v;
    }
    // A big-endian number of `n` bytes at `offset`.
    uint64_t Be(uint64_t offset, int n, const char* what) const {
        Need(offset, static_cast<uint64_t>(n), what);
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | data_[offset + static_cast<uint64_t>(i)];
        return v;
    }
    uint16_t U16(uint64_t offset, const char* what) const { return static_cast<uint16_t>(Le(offset, 2, what)); }
    uint32_t U32(uint64_t offset, const char* what) const { return static_cast<uint32_t>(Le(offset, 4, what)); }
    uint64_t U64(uint64_t offset, const char* what) const { return Le(offset, 8, what); }

    // A fixed-width name field: up to `width` characters, ended early by a zero.
    std::string Name(uint64_t offset, uint64_t width, const char* what) const {
        Need(offset, width, what);
        const char* p = reinterpret_cast<const char*>(data_ + offset);
        return std::string(p, strnlen(p, width));
    }
    std::vector<uint8_t> Copy(uint64_t offset, uint64_t length, const char* what) const {
        Need(offset, length, what);
        return std::vector<uint8_t>(data_ + offset, data_ + offset + length);
    }
    // Unchecked: for a range Need or Fits has passed.
    const uint8_t* At(uint64_t offset) const { return data_ + offset; }

private:
    const uint8_t* data_;
    uint64_t size_;
};

}  // namespace minihost
