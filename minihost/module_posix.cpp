// Loading a module on Linux: the registration bytes come from the module
// file's ".pipl" section, read before the library is mapped, and the entry
// point they name is resolved with dlsym. The macOS bundle goes to the
// Mach-O loader instead, which reads its registration from the bundle's
// resource file first in the same way.
#include <dlfcn.h>

#include <fstream>
#include <iterator>

#include "minihost.h"
#include "module_file.h"
#include "module_macho.h"

namespace minihost {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError(path + ": cannot open the module file");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

Module::Module(const std::string& path) : path_(path) {
    if (IsMachoModule(path)) {
        const LoadedMacho loaded = LoadMacho(path);
        handle_ = loaded.base;
        macho_size_ = loaded.size;
        macho_cputype_ = loaded.cputype;
        entry_ = loaded.entry;
        pipl_bytes_ = loaded.pipl;
        pipl_ = ParsePipl(pipl_bytes_, true);
        return;
    }
    const std::vector<uint8_t> file = ReadFile(path);
    try {
        pipl_bytes_ = ElfSection(file.data(), file.size(), ".pipl");
    } catch (const ModuleFileError& e) {
        throw HostError(path + ": " + e.what());
    }
    try {
        pipl_ = ParsePipl(pipl_bytes_);
    } catch (const std::exception& e) {
        throw HostError(path + ": registration resource: " + e.what());
    }
    const std::string entry_name =
        EffectEntryPoint(pipl_, path, "8664", "registration resource names no x86-64 entry point");

    // A name without a '/' would be looked for on the library search path
    // by dlopen, and could load another file than the one read above.
    const std::string load = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(load.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw HostError(path + ": cannot load the module: " + dlerror());
    entry_ = reinterpret_cast<PF_EntryPointFunc>(dlsym(handle_, entry_name.c_str()));
    if (entry_ == nullptr) {
        dlclose(handle_);
        throw HostError(path + ": the module does not export its entry point " + entry_name);
    }
}

Module::~Module() {
    if (macho_cputype_ != 0) {
        LoadedMacho loaded;
        loaded.base = handle_;
        loaded.size = macho_size_;
        UnloadMacho(loaded);
    } else if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

}  // namespace minihost
