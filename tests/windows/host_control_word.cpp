// Linked into the Windows host-level test executable: before main, puts the
// x87 control word back to 0x027F (53-bit precision), the word Windows gives
// a new process and so the one the module inherits inside a real host.
// mingw's start-up code sets 0x037F before static constructors run; without
// this the suite would test the module in a state no host hands it.
#include <cstdint>

namespace {

struct HostControlWord {
    HostControlWord() {
        const uint16_t cw = 0x027F;
        __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(cw) : "memory");
    }
} const g_host_control_word;

}  // namespace
