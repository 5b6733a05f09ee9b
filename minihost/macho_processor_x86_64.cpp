// On x86-64 the bundle's slice follows this process's own calling
// convention: its formatted print is the host's.
#include "macho_processor.h"
#include "macho_reader.h"

namespace minihost {

uint32_t RunningMachoArch() { return kMachoX86_64; }

AnsiSprintf SprintfForMacho(uint32_t, AnsiSprintf native) { return native; }

}  // namespace minihost
