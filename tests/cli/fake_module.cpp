// Stand-in modules for the tool's module-failure messages. They carry the
// real registration resource, so the host loads them, and then misbehave:
// FAKE_NO_ENTRY exports no entry point at all; FAKE_RENDER_FAILS sets up as
// the effect does and answers every render with error code 7;
// FAKE_READS_POSITION renders through the iteration suite as the effect
// does, but its one pass lets the pixel's position into the colour (the
// low bit of red flips where x + y is odd), so no table of colours holds it.
#include "effect_info.h"
#include "host_api.h"

#if defined(FAKE_RENDER_FAILS) || defined(FAKE_READS_POSITION)
#include <cstring>

#ifdef FAKE_READS_POSITION
static PF_Err PositionPass(void*, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out) {
    *out = *in;
    out->red = static_cast<uint8_t>(in->red ^ ((x + y) & 1));
    return PF_Err_NONE;
}

static PF_Err Render(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output) {
    const void* suite = nullptr;
    if (in_data->pica_basicP == nullptr ||
        in_data->pica_basicP->AcquireSuite(kPFIterate8Suite, kPFIterate8SuiteVersion1, &suite) != 0 || suite == nullptr)
        return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Err err = static_cast<const PF_Iterate8Suite1*>(suite)->iterate(
        in_data, 0, output->height, &params[0]->u.ld, nullptr, nullptr, &PositionPass, output);
    in_data->pica_basicP->ReleaseSuite(kPFIterate8Suite, kPFIterate8SuiteVersion1);
    return err;
}
#endif

extern "C" PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                           PF_LayerDef* output) {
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
#ifdef FAKE_READS_POSITION
        case PF_Cmd_RENDER: return Render(in_data, params, output);
#else
        case PF_Cmd_RENDER: (void)params, (void)output; return 7;
#endif
        default: return 0;
    }
}
#else
extern "C" PF_EXPORT int SomethingElse() { return 0; }
#endif
