// libFuzzer target: the ELF module reader and the property-list parser
// behind it, on arbitrary bytes. Refusals are expected; anything else the
// sanitizers see (a read outside the input, a wrap, a leak) is a finding.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "module_file.h"
#include "pipl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const std::vector<uint8_t> pipl = minihost::ElfSection(data, size, ".pipl");
        minihost::ParsePipl(pipl, false);
        minihost::ParsePipl(pipl, true);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
