// What the Mach-O loader needs to know of the processor it runs on: one
// file per processor (macho_processor_<processor>.cpp) answers.
#pragma once

#include <cstdint>

namespace minihost {

// The Mach-O processor type of the slice this process can run.
uint32_t RunningMachoArch();

// The formatted-print callback to hand a module of `cputype`: the host's own
// where the module's calling convention is the host's, a shim that reads
// Apple arm64's stacked variadic arguments for the arm64 slice.
using AnsiSprintf = int (*)(char* dst, const char* format, ...);
AnsiSprintf SprintfForMacho(uint32_t cputype, AnsiSprintf native);

}  // namespace minihost
