// A module whose code is linked into the host's own binary (the frei0r
// filter carries the effect this way): the registration bytes are handed
// over rather than read from a file, and checked the same way.
#include "minihost.h"

namespace minihost {

Module::Module(const std::string& name, const std::vector<uint8_t>& pipl_bytes, const std::string& entry_name,
               PF_EntryPointFunc entry_point)
    : path_(name), entry_(entry_point), pipl_bytes_(pipl_bytes) {
    try {
        pipl_ = ParsePipl(pipl_bytes_);
    } catch (const std::exception& e) {
        throw HostError(name + ": registration resource: " + e.what());
    }
    if (pipl_.kind != "eFKT")
        throw HostError(name + ": registration resource kind is '" + pipl_.kind + "', not an effect");
    auto code = pipl_.code.find("8664");
    if (code == pipl_.code.end() || code->second != entry_name)
        throw HostError(name + ": registration resource does not name the entry point " + entry_name);
    if (entry_ == nullptr) throw HostError(name + ": no entry point");
}

}  // namespace minihost
