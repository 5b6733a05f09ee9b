// libFuzzer target: the Mach-O reader (the slices of a universal file, each
// slice's segments, fixup opcodes and export trie) and the resource-file
// reader with the property-list parser behind it, on arbitrary bytes.
// Refusals are expected; anything else the sanitizers see (a read outside
// the input, a wrap, a leak) is a finding.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "macho_reader.h"
#include "pipl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        for (const minihost::MachoSlice& s : minihost::MachoSlices(data, size)) {
            try {
                minihost::ReadMacho(data + s.offset, s.size, s.cputype);
            } catch (const std::runtime_error&) {
            }
        }
    } catch (const std::runtime_error&) {
    }
    try {
        minihost::ParsePipl(minihost::MacResource(data, size, "PiPL", 16000), true);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
