// The macOS Memory Manager's NewHandle, DisposeHandle and GetHandleSize, as the system would
// supply them to a module in the macOS behaviour. Compiled into every
// executable that hosts modules and exported from it, so that the module's
// references to them resolve when it is loaded.
#include "memory_manager.h"
#include "minihost.h"

namespace minihost {
HandleLedger& MemoryManagerLedger() {
    static HandleLedger ledger;
    return ledger;
}
}  // namespace minihost

extern "C" {
__attribute__((visibility("default"))) Handle NewHandle(Size byte_count) {
    if (byte_count < 0) return nullptr;
    return reinterpret_cast<Handle>(minihost::MemoryManagerLedger().Allocate(static_cast<uint64_t>(byte_count)));
}

__attribute__((visibility("default"))) void DisposeHandle(Handle h) {
    minihost::MemoryManagerLedger().Dispose(reinterpret_cast<PF_Handle>(h));
}

__attribute__((visibility("default"))) Size GetHandleSize(Handle h) {
    return static_cast<Size>(minihost::MemoryManagerLedger().size_of(reinterpret_cast<PF_Handle>(h)));
}
}
