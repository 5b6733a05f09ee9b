// EntryPointFunc: the one function the host calls, for every command.
#include "commands.h"
#include "render.h"
#include "suite_handler.h"

extern "C" PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                           PF_LayerDef* output) {
    // No exception may reach the host: the suite handler's 516 becomes the
    // command's result, and anything else is reported as the host's own
    // out-of-memory code rather than unwinding through a foreign frame.
    try {
        // Compared as unsigned: a negative selector is just an unknown large one.
        switch (static_cast<uint32_t>(cmd)) {
            case PF_Cmd_ABOUT: return About(in_data, out_data);
            case PF_Cmd_GLOBAL_SETUP: return GlobalSetup(out_data);
            case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data, out_data);
            case PF_Cmd_SEQUENCE_SETUP: return SequenceSetup(in_data, out_data, params, output);
            case PF_Cmd_SEQUENCE_RESETUP: return SequenceResetup(in_data, out_data, params, output);
            case PF_Cmd_SEQUENCE_SETDOWN: return SequenceSetdown(in_data, out_data, params, output);
            case PF_Cmd_RENDER: return Render(in_data, out_data, params, output);
            default: return PF_Err_NONE;
        }
    } catch (const SuiteError& e) {
        return e.code;
    } catch (...) {
        return PF_Err_OUT_OF_MEMORY;
    }
}
