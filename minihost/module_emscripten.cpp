// Modules in a WebAssembly page: the page's own file carries the module's
// code, linked in (module_linked.cpp), and there is no file system to load
// a module file from, so only the linked form is offered, and no Mach-O
// slice ever needs its formatter shim.
#include "macho_processor.h"
#include "minihost.h"

namespace minihost {

Module::Module(const std::string& path) : path_(path) {
    throw HostError(path + ": module files cannot be loaded here; the module is linked into the page");
}

Module::~Module() = default;

AnsiSprintf SprintfForMacho(uint32_t, AnsiSprintf native) { return native; }

}  // namespace minihost
