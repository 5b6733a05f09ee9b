// Loading the macOS bundle on Linux, as a test host: its slice for the
// running processor is mapped, fixed up and bound by this loader itself,
// every import resolved from a table it owns. Used by Module (module_posix.cpp)
// for a bundle folder or a Mach-O file; nothing ships through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_api.h"
#include "macho_processor.h"
#include "macho_sprintf.h"

namespace minihost {

// True for a bundle folder (…/X.plugin, or any folder with Contents/MacOS)
// and for a file that starts like a Mach-O or universal file.
bool IsMachoModule(const std::string& path);

struct LoadedMacho {
    void* base = nullptr;  // the mapping, released by UnloadMacho
    size_t size = 0;
    PF_EntryPointFunc entry = nullptr;
    std::vector<uint8_t> pipl;  // the registration resource's bytes
    std::string executable;     // the Mach-O file inside the bundle
    uint32_t cputype = 0;       // of the slice loaded
};

// Loads the bundle (its folder or the executable inside) for the running
// processor; throws HostError saying what refused the load.
LoadedMacho LoadMacho(const std::string& path);
void UnloadMacho(const LoadedMacho& loaded);

// One entry of the loader's import table: the name as the bundle spells it,
// the library the bundle expects it from, and what this host binds it to.
struct MachoImport {
    const char* name;
    const char* library;
    const char* bound_to;
    const void* address;
};
const std::vector<MachoImport>& MachoImportTable();

// The code property naming the entry point of a `cputype` slice in the
// registration resource.
const char* MachoCodeKey(uint32_t cputype);

}  // namespace minihost
