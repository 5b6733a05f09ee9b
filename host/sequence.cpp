// The tone table, the instance's only state, and the life of the
// sequence-data handle that holds it.
#include <cstdint>

#include "commands.h"
#include "platform.h"
#include "render.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// Entry i is (sin(pi * i/255 - pi/2) * 0.5 + 0.5) * 255, truncated: an S-curve
// that fixes 0 and 128 and pulls the quarter tones apart. The angle passes
// through single precision; that rounding, and the platform's sine, decide
// entry 255 (the sine of the rounded angle falls just short of 1 in double).
void FillToneTable(uint8_t* table) {
    for (int i = 0; i < static_cast<int>(kToneTableSize); ++i) {
        const float t = static_cast<float>(i) / 255.0f;
        const float angle = static_cast<float>(static_cast<double>(t) * kPi - kHalfPi);
        const double s = ToneSine(angle);
        const double v = (s * 0.5 + 0.5) * 255.0;
        // v lies in [0, 255]: the sine is within [-1, 1].
        table[i] = static_cast<uint8_t>(static_cast<int>(v));
    }
}

}  // namespace

PF_Err SequenceSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    if (out_data->sequence_data != nullptr) DisposeSequenceHandle(in_data, out_data->sequence_data);
    PF_Handle handle = NewSequenceHandle(in_data, kToneTableSize);
    out_data->sequence_data = handle;  // null too, so that no disposed handle is left in the slot
    if (handle == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    FillToneTable(static_cast<uint8_t*>(*handle));
    return PF_Err_NONE;
}

// A handle handed back is the one sequence setup made: the sequence data is
// never flattened, so it is kept as it is. Render checks its size before the
// tone pass reads the table from it.
PF_Err SequenceResetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output) {
    if (in_data->sequence_data != nullptr) return PF_Err_NONE;
    return SequenceSetup(in_data, out_data, params, output);
}

PF_Err SequenceSetdown(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    if (in_data->sequence_data != nullptr) {
        DisposeSequenceHandle(in_data, in_data->sequence_data);
        out_data->sequence_data = nullptr;
    }
    return PF_Err_NONE;
}
