// About, global setup and parameter setup.
#include <cstring>

#include "commands.h"
#include "effect_info.h"

namespace {

constexpr PF_Fixed ToFixed(int32_t whole) { return static_cast<PF_Fixed>(static_cast<uint32_t>(whole) << 16); }

// What the effect declares, by the interface's names; the registration
// resource carries the description's numbers, which must say the same.
constexpr int32_t kGlobalOutFlags = PF_OutFlag_PIX_INDEPENDENT | PF_OutFlag_USE_OUTPUT_EXTENT;
constexpr int32_t kParamFlags = PF_ParamFlag_SUPERVISE;
static_assert(kGlobalOutFlags == effect_info::kGlobalOutFlags, "global out-flags differ from the description");
static_assert(kParamFlags == effect_info::kParamFlags, "slider flags differ from the description");

}  // namespace

PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
    // The callback's own result says nothing the host does not already know.
    in_data->utils->ansi_sprintf(out_data->return_msg, "%s v%d.%d\n\n%s\n\ncreated by %s.", effect_info::kTitle,
                                 effect_info::kMajorVersion, effect_info::kMinorVersion, effect_info::kCopyright,
                                 effect_info::kAuthor);
    return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_OutData* out_data) {
    out_data->my_version = effect_info::kVersionWord;
    out_data->out_flags |= kGlobalOutFlags;  // keep whatever the host already set
    return PF_Err_NONE;
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.uu_id = effect_info::kParamId;
    def.param_type = PF_Param_FIX_SLIDER;
    in_data->utils->ansi_strcpy(def.name, effect_info::kParamName);
    def.flags = kParamFlags;
    PF_FixedSliderDef& fd = def.u.fd;
    fd.value = ToFixed(effect_info::kParamDefault);
    fd.value_str[0] = '\0';
    fd.value_desc[0] = '\0';
    fd.valid_min = ToFixed(effect_info::kParamValidMin);
    fd.valid_max = ToFixed(effect_info::kParamValidMax);
    fd.slider_min = ToFixed(effect_info::kParamSliderMin);
    fd.slider_max = ToFixed(effect_info::kParamSliderMax);
    fd.dephault = ToFixed(effect_info::kParamDefault);
    fd.precision = effect_info::kParamPrecision;
    // display_flags stays 0 from the clearing.

    const PF_Err err = in_data->add_param(in_data->effect_ref, -1, &def);
    if (err == PF_Err_NONE) out_data->num_params = effect_info::kParamCount;
    return err;
}
