// The render command: the three per-pixel passes over one frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_api.h"

// Runs pass 1 from the input layer (params[0]) into the output, then passes 2
// and 3 in place on the output, through the host's 8-bit iteration suite;
// params[1] is the Saturation slider and the output record's sequence data
// holds the tone table. Returns 0 or the first failing pass's code (516
// without the suite broker or the suite, before any pass runs).
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// The record whose address passes 1 and 2 receive as their context pointer.
// Filled once per render before the passes run and never written while they do.
struct PassContext {
    int32_t width;  // of the input layer
    int32_t height;
    int32_t saturation;  // the slider as a whole number, truncated toward zero
};

// The tone table's size: the sequence data is this many bytes, one entry per
// channel value, and the tone pass reads all of them.
constexpr size_t kToneTableSize = 256;
