// The command handlers behind EntryPointFunc. Each takes the records of one
// host call and returns the command's error code.
#pragma once

#include "host_api.h"

PF_Err About(PF_InData* in_data, PF_OutData* out_data);
PF_Err GlobalSetup(PF_OutData* out_data);
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data);

// Builds the tone table into a fresh 256-byte sequence-data handle in the
// output record (disposing one already there). 0, or 512 with a null slot
// when no handle can be had.
PF_Err SequenceSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
// Keeps a handle the host hands back; builds one as SequenceSetup when there is none.
PF_Err SequenceResetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
// Disposes the instance's handle, if any, and clears the output record's slot.
PF_Err SequenceSetdown(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// The tone table in a sequence-data handle: the handle's block, or null when
// there is no handle, it refers to no block, or its block is shorter than
// the table (as the host's handle-size query tells).
void* ToneTableOf(const PF_InData* in_data, PF_Handle handle);

// Runs the three passes over the frame (render/render.cpp).
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
