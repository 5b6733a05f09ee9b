// Loading a module on Linux: the registration bytes come from the module
// file's ".pipl" section, read before the library is mapped, and the entry
// point they name is resolved with dlsym.
#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "minihost.h"

namespace minihost {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError(path + ": cannot open the module file");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The contents of the named section of a 64-bit little-endian ELF file.
std::vector<uint8_t> ElfSection(const std::string& path, const char* wanted) {
    const std::vector<uint8_t> file = ReadFile(path);
    auto fail = [&](const std::string& why) { return HostError(path + ": " + why); };
    if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        throw fail("not an ELF module");
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB) throw fail("not a 64-bit module");
    auto header = [&](size_t i) {
        const uint64_t at = eh.e_shoff + i * uint64_t(eh.e_shentsize);
        if (eh.e_shentsize < sizeof(Elf64_Shdr) || at + sizeof(Elf64_Shdr) > file.size())
            throw fail("section table out of bounds");
        Elf64_Shdr sh;
        std::memcpy(&sh, file.data() + at, sizeof sh);
        return sh;
    };
    if (eh.e_shstrndx >= eh.e_shnum) throw fail("no section names");
    const Elf64_Shdr names = header(eh.e_shstrndx);
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = header(i);
        if (sh.sh_name >= names.sh_size || names.sh_offset + names.sh_size > file.size()) continue;
        const char* name = reinterpret_cast<const char*>(file.data() + names.sh_offset + sh.sh_name);
        const size_t room = names.sh_size - sh.sh_name;
        if (strnlen(name, room) == room || std::strcmp(name, wanted) != 0) continue;
        if (sh.sh_offset + sh.sh_size > file.size()) throw fail("registration section out of bounds");
        return std::vector<uint8_t>(file.begin() + sh.sh_offset, file.begin() + sh.sh_offset + sh.sh_size);
    }
    throw fail("no registration resource (section .pipl)");
}

}  // namespace

Module::Module(const std::string& path) : path_(path) {
    pipl_bytes_ = ElfSection(path, ".pipl");
    try {
        pipl_ = ParsePipl(pipl_bytes_);
    } catch (const std::exception& e) {
        throw HostError(path + ": registration resource: " + e.what());
    }
    if (pipl_.kind != "eFKT") throw HostError(path + ": registration resource kind is '" + pipl_.kind + "', not an effect");
    auto code = pipl_.code.find("8664");
    if (code == pipl_.code.end() || code->second.empty())
        throw HostError(path + ": registration resource names no x86-64 entry point");

    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw HostError(path + ": cannot load the module: " + dlerror());
    entry_ = reinterpret_cast<PF_EntryPointFunc>(dlsym(handle_, code->second.c_str()));
    if (entry_ == nullptr) {
        dlclose(handle_);
        throw HostError(path + ": the module does not export its entry point " + code->second);
    }
}

Module::~Module() {
    if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace minihost
