// The macOS deliverable's rule: the host's handle-size query, or the Memory
// Manager's where the host left that slot empty.
#include "handle_size.h"
#include "memory_manager.h"

uint64_t SequenceHandleSize(const PF_InData* in_data, PF_Handle handle) {
    if (in_data->utils->host_get_handle_size != nullptr) return in_data->utils->host_get_handle_size(handle);
    const Size size = GetHandleSize(reinterpret_cast<Handle>(handle));
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}
