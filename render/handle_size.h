// What the two deliverables do differently in rendering: how the size of the
// sequence-data handle's block is learnt before the tone pass reads it. Each
// platform's rule lives in its own file (handle_size_windows.cpp,
// handle_size_macos.cpp); the build picks one.
#pragma once

#include <cstdint>

#include "host_api.h"

// The byte count of a handle's block as the host's handle-size query (or the
// platform's fallback) reports it, or kHandleSizeUnknown where neither can
// be asked.
constexpr uint64_t kHandleSizeUnknown = ~uint64_t(0);
uint64_t SequenceHandleSize(const PF_InData* in_data, PF_Handle handle);
