// Finding the registration resource in a module file's bytes, before the
// file is loaded as code: the ".pipl" section of an ELF module, the "PIPL"
// resource of a PE module. Both readers take the whole file as untrusted
// bytes; every offset and size in it is checked against what remains of the
// file, in 64-bit arithmetic that cannot wrap, before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace minihost {

// Thrown when the file is not what the reader expects; the message says
// what is wrong ("not an ELF module", "section table out of bounds").
class ModuleFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The contents of the named section of a 64-bit little-endian ELF file.
std::vector<uint8_t> ElfSection(const uint8_t* file, size_t size, const char* name);

// The bytes of a resource of a 64-bit PE file (PE32+), found by the
// resource type's name (compared without regard to ASCII case), the
// resource's id and its language.
std::vector<uint8_t> PeResource(const uint8_t* file, size_t size, const char* type, uint16_t id, uint16_t language);

}  // namespace minihost
