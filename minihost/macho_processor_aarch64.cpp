// On 64-bit Arm the bundle's arm64 slice passes variadic arguments on the
// stack, as Apple's convention does, where this process's would take them in
// registers: its formatted print is a shim over MinihostSprintfFromSlots.
#include "macho_processor.h"
#include "macho_reader.h"
#include "macho_sprintf.h"

// Entered from the arm64 slice with the destination and format in x0 and
// x1 and the variadic arguments at the stack pointer: hands their address on
// as the third argument and lets the formatter return to the module.
extern "C" int MinihostAppleArm64Sprintf(char* dst, const char* format, ...);
asm(R"(
    .text
    .p2align 2
    .globl MinihostAppleArm64Sprintf
    .hidden MinihostAppleArm64Sprintf
    .type MinihostAppleArm64Sprintf, %function
MinihostAppleArm64Sprintf:
    mov x2, sp
    b MinihostSprintfFromSlots
    .size MinihostAppleArm64Sprintf, . - MinihostAppleArm64Sprintf
)");

namespace minihost {

uint32_t RunningMachoArch() { return kMachoArm64; }

AnsiSprintf SprintfForMacho(uint32_t cputype, AnsiSprintf native) {
    return cputype == kMachoArm64 ? &MinihostAppleArm64Sprintf : native;
}

}  // namespace minihost
