// The Windows deliverable's rule: the host's handle-size query, and a host
// without one leaves the handle to be used as it is.
#include "handle_size.h"

uint64_t SequenceHandleSize(const PF_InData* in_data, PF_Handle handle) {
    if (in_data->utils->host_get_handle_size == nullptr) return kHandleSizeUnknown;
    return in_data->utils->host_get_handle_size(handle);
}
