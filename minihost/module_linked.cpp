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
    EffectEntryPoint(pipl_, name, "8664", "registration resource does not name the entry point " + entry_name,
                     &entry_name);
    if (entry_ == nullptr) throw HostError(name + ": no entry point");
}

}  // namespace minihost
