// The macOS deliverable's rules: a double-precision sine, and the Memory
// Manager wherever the host left a handle callback slot empty.
#include "fpmath.h"
#include "memory_manager.h"
#include "platform.h"

double ToneSine(float angle) { return SineDouble(static_cast<double>(angle)); }

PF_Handle NewSequenceHandle(const PF_InData* in_data, size_t bytes) {
    if (in_data->utils->host_new_handle != nullptr) return in_data->utils->host_new_handle(bytes);
    return reinterpret_cast<PF_Handle>(NewHandle(static_cast<Size>(bytes)));
}

void DisposeSequenceHandle(const PF_InData* in_data, PF_Handle handle) {
    if (in_data->utils->host_dispose_handle != nullptr) {
        in_data->utils->host_dispose_handle(handle);
    } else {
        DisposeHandle(reinterpret_cast<Handle>(handle));
    }
}
