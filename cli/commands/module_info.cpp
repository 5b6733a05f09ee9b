// about and info: what the module says of itself.
#include <cstdio>
#include <string>

#include "base/failure.h"
#include "commands/commands.h"
#include "commands/support.h"
#include "effect/effect.h"

namespace ashgrade {
namespace {

// Prints what the plug-in module states about itself to standard output: its About text, or a
// report for info. The report sets the registration resource, read from the module, beside what
// the host holds for it: the global setup's answer and the registered parameters. Neither command
// renders a frame, so both open the effect with one thread. Flag words are printed in hexadecimal
// by the two helpers.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// Splits a flag word into its set bits, lowest first: 0x2000400 becomes "0x400 | 0x2000000", and 0
// becomes "none". The shifted 1 is unsigned so that bit 31 is well defined.
std::string Bits(uint32_t v) {
    std::string s;
    for (int b = 0; b < 32; ++b)
        if (v & (1u << b)) s += (s.empty() ? "" : " | ") + Hex(1u << b);
    return s.empty() ? "none" : s;
}

}  // namespace

int AboutCommand(const ModuleOptions& m) {
    // Setup is turned off here because only the text is wanted; InfoCommand leaves it at its
    // default, since it prints the setup's results.
    Effect effect(ModulePath(m), 1, /*setup=*/false);
    std::printf("%s\n", effect.About().c_str());
    FinishStandardOutput();
    return kExitOk;
}

int InfoCommand(const ModuleOptions& m) {
    Effect effect(ModulePath(m), 1);
    const minihost::PiplInfo& p = effect.module().pipl();
    std::printf("module:            %s\n", effect.module().path().c_str());
    // Works out what a render with the same --threads value would use, independent of the single
    // thread given to the effect above.
    const ThreadChoice threads = ChooseThreads(m.threads);
    std::printf("threads:           %d (%s)\n", threads.threads, threads.reason.c_str());
    std::printf("registration resource (%zu properties):\n", p.properties.size());
    for (const minihost::PiplProperty& prop : p.properties)
        std::printf("  %s %s  id %u  %u bytes\n", prop.vendor.c_str(), prop.key.c_str(), prop.id, prop.length);
    std::printf("kind:              %s\n", p.kind.c_str());
    std::printf("name:              %s\n", p.name.c_str());
    std::printf("category:          %s\n", p.category.c_str());
    std::printf("match name:        %s\n", p.match_name.c_str());
    for (const auto& [key, entry] : p.code) std::printf("entry point (%s):  %s\n", key.c_str(), entry.c_str());
    std::printf("property list:     version %u.%u\n", p.pipl_version[0], p.pipl_version[1]);
    std::printf("host interface:    version %u.%u\n", p.spec_version[0], p.spec_version[1]);
    std::printf("version word:      %s = %s\n", Hex(p.version).c_str(), minihost::DescribeVersion(p.version).c_str());
    std::printf("info flags:        %s\n", Hex(p.info_flags).c_str());
    std::printf("global out-flags:  %s (%s)\n", Hex(p.global_out_flags).c_str(), Bits(p.global_out_flags).c_str());
    std::printf("reserved flags:    %s\n", Hex(p.reserved_flags).c_str());
    const PF_OutData& od = effect.host().out_data;
    std::printf("global setup:      version %s, out-flags %s\n", Hex(od.my_version).c_str(),
                Hex(static_cast<uint32_t>(od.out_flags)).c_str());
    // num_params counts the input layer, the registered list does not: a module with one slider
    // shows 2 and 1.
    std::printf("parameters:        %d (the input layer and %zu registered)\n", od.num_params,
                effect.host().registered_params().size());
    // Numbering starts at 1 because index 0 belongs to the input layer.
    int index = 1;
    for (const PF_ParamDef& def : effect.host().registered_params()) {
        std::printf("  %d: \"%s\"  id %d  type %d%s  flags %s\n", index++, def.name, def.uu_id, def.param_type,
                    def.param_type == PF_Param_FIX_SLIDER ? " (fixed-point slider)" : "",
                    Hex(static_cast<uint32_t>(def.flags)).c_str());
        // The definition's u is a union, so its slider member may be read only for this parameter
        // type. The limits are 16.16 fixed-point numbers, 3276800 being 50, hence FixedText.
        if (def.param_type == PF_Param_FIX_SLIDER) {
            const PF_FixedSliderDef& fd = def.u.fd;
            std::printf("     value %s, default %s, valid %s to %s, slider %s to %s, precision %d\n",
                        FixedText(fd.value).c_str(), FixedText(fd.dephault).c_str(), FixedText(fd.valid_min).c_str(),
                        FixedText(fd.valid_max).c_str(), FixedText(fd.slider_min).c_str(),
                        FixedText(fd.slider_max).c_str(), fd.precision);
        }
    }
    FinishStandardOutput();
    return kExitOk;
}

}  // namespace ashgrade
