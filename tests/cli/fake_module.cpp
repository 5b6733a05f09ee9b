// Stand-in modules for the tool's module-failure messages. They carry the
// real registration resource, so the host loads them, and then misbehave:
// FAKE_NO_ENTRY exports no entry point at all; FAKE_RENDER_FAILS sets up as
// the effect does and answers every render with error code 7.
#include "effect_info.h"
#include "host_api.h"

#ifdef FAKE_RENDER_FAILS
#include <cstring>

extern "C" PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[],
                                           PF_LayerDef*) {
    switch (cmd) {
        case PF_Cmd_GLOBAL_SETUP:
            out_data->my_version = effect_info::kVersionWord;
            out_data->out_flags |= effect_info::kGlobalOutFlags;
            return 0;
        case PF_Cmd_PARAMS_SETUP: {
            PF_ParamDef def;
            std::memset(&def, 0, sizeof def);
            def.uu_id = 1;
            def.param_type = PF_Param_FIX_SLIDER;
            std::strcpy(def.name, "Saturation");
            def.u.fd.valid_min = def.u.fd.slider_min = effect_info::kParamValidMin * 65536;
            def.u.fd.valid_max = def.u.fd.slider_max = effect_info::kParamValidMax * 65536;
            def.u.fd.value = def.u.fd.dephault = effect_info::kParamDefault * 65536;
            return in_data->add_param(in_data->effect_ref, -1, &def);
        }
        case PF_Cmd_RENDER: return 7;
        default: return 0;
    }
}
#else
extern "C" PF_EXPORT int SomethingElse() { return 0; }
#endif
