// The Windows deliverable's rules: a single-precision sine, and the host's
// new-handle and dispose-handle callbacks called unconditionally (the host
// always supplies them).
#include "fpmath.h"
#include "platform.h"

double ToneSine(float angle) { return static_cast<double>(SineSingle(angle)); }

PF_Handle NewSequenceHandle(const PF_InData* in_data, size_t bytes) { return in_data->utils->host_new_handle(bytes); }

void DisposeSequenceHandle(const PF_InData* in_data, PF_Handle handle) { in_data->utils->host_dispose_handle(handle); }
