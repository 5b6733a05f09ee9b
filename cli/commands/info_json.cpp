// info --json: what a run would use, for a farm's pre-flight check and for
// scripts, in one JSON object on standard output.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/failure.h"
#include "base/json_text.h"
#include "base/paths.h"
#include "commands/commands.h"
#include "commands/support.h"
#include "effect/effect.h"

#ifndef VELMORA_VERSION
// Stands in when the build defines no version. It has to stay a string literal: VersionText joins
// it to its neighbours at compile time, which a variable would not allow.
#define VELMORA_VERSION "0"
#endif
#ifndef ASHGRADE_MAC_MODULE_NAME
// Empty means that the build names no second module, and LinuxModule then skips that comparison.
#define ASHGRADE_MAC_MODULE_NAME ""
#endif

namespace ashgrade {
namespace {

// Which of the tool's own Linux modules a file is, in the words its README
// uses: the default one behaves as the Windows deliverable does, the other
// as the macOS one (they differ in the tone curve's last entry). Any other
// module file is a Linux build of unknown behaviour.
std::string LinuxModule(const std::string& path) {
    // The words are only descriptive, so an exception from finding either path ends in the general
    // answer below instead of stopping the report.
    try {
        std::error_code ec;
        const std::filesystem::path file = SystemPath(path);
        const std::filesystem::path own = SystemPath(DefaultModulePath());
        // Compares the files themselves, not their spelling, so a symbolic link or a relative path
        // to the default module still matches. With `ec` given, a missing file counts as no match
        // and does not throw.
        if (std::filesystem::equivalent(file, own, ec)) return "the Windows-behaviour module";
        const std::string mac = ASHGRADE_MAC_MODULE_NAME;
        // The test for an empty name comes first because joining an empty name to the folder would
        // compare the module with the folder itself.
        if (!mac.empty() && std::filesystem::equivalent(file, own.parent_path() / mac, ec))
            return "the macOS-behaviour module";
    } catch (const std::exception&) {
        // no folder of the tool's own to compare with: a build of the module
    }
    return "a Linux build of the module";
}

std::string ModuleForm(const std::string& path) {
    // The read is not checked: a file that cannot be opened leaves these zeros, which match
    // neither signature, and the answer is "unknown".
    char magic[4] = {0, 0, 0, 0};
    std::ifstream in(SystemPath(path), std::ios::binary);
    in.read(magic, sizeof magic);
    if (magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
        return "ELF shared library (" + LinuxModule(path) + ")";
    if (magic[0] == 'M' && magic[1] == 'Z') return "PE32+ DLL (the Windows .aex)";
    return "unknown";
}

// Up to ten significant digits without trailing zeros, so 50.0 becomes "50" and 0.5 stays "0.5".
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// 16.16 fixed point to decimal text: 3276800 / 65536.0 gives "50", 32768 gives "0.5". The divisor
// is a double so that the fraction survives.
std::string Fixed(PF_Fixed v) { return Number(v / 65536.0); }

}  // namespace

// The tool's line is made before the module is touched, so --version still has an answer where the
// module cannot be loaded; the reason then takes the place of the module's line.
std::string VersionText() {
    std::string text = "ashgrade " VELMORA_VERSION "\n";
    std::string source, path;
    try {
        path = ModulePath(ModuleOptions{}, &source);
        Effect effect(path, 1, /*setup=*/false);
        const minihost::PiplInfo& p = effect.module().pipl();
        // The right-hand side is complete before anything is appended, so an exception in it
        // leaves no half-written module line in front of the reason.
        text += "module " + effect.module().path() + " (" + source + "): " + p.name + ", version " +
                minihost::DescribeVersion(p.version) + ", " + ModuleForm(path);
    } catch (const std::exception& e) {
        text += e.what();  // "module PATH: why"
    }
    return text;
}

// The object is gathered in one string and printed at the end, so a module that fails to load
// throws to RunTool with nothing yet on standard output. Text goes through JsonText, which
// supplies the quotes; numbers are written bare.
int InfoJsonCommand(const ModuleOptions& m) {
    std::string source;
    const std::string path = ModulePath(m, &source);
    // One thread is enough to describe the module; the count reported further down comes from
    // ChooseThreads. `p` and `od` refer into this object, which therefore has to outlive them.
    Effect effect(path, 1);
    const minihost::PiplInfo& p = effect.module().pipl();
    const PF_OutData& od = effect.host().out_data;
    const ThreadChoice threads = ChooseThreads(m.threads);
    std::string j = "{\n";
    j += "  \"tool\": {\"name\": \"ashgrade\", \"version\": " + JsonText(VELMORA_VERSION) + "},\n";
    j += "  \"module\": {\"path\": " + JsonText(effect.module().path()) + ", \"chosen_by\": " + JsonText(source) +
         ", \"form\": " + JsonText(ModuleForm(effect.module().path())) + "},\n";
    j += "  \"registration\": {\"kind\": " + JsonText(p.kind) + ", \"name\": " + JsonText(p.name) +
         ", \"category\": " + JsonText(p.category) + ", \"match_name\": " + JsonText(p.match_name) +
         ", \"entry_points\": {";
    bool first = true;
    for (const auto& [key, entry] : p.code) {
        j += std::string(first ? "" : ", ") + JsonText(key) + ": " + JsonText(entry);
        first = false;
    }
    j += "},\n    \"property_list_version\": " +
         JsonText(std::to_string(p.pipl_version[0]) + "." + std::to_string(p.pipl_version[1])) +
         ", \"host_interface_version\": " +
         JsonText(std::to_string(p.spec_version[0]) + "." + std::to_string(p.spec_version[1])) + ",\n";
    j += "    \"version_word\": " + std::to_string(p.version) +
         ", \"version\": " + JsonText(minihost::DescribeVersion(p.version)) +
         ", \"info_flags\": " + std::to_string(p.info_flags) +
         ", \"global_out_flags\": " + std::to_string(p.global_out_flags) +
         ", \"reserved_flags\": " + std::to_string(p.reserved_flags) + "},\n";
    // The flags are printed as unsigned, so a set top bit reads 2147483648 and not -2147483648.
    j += "  \"global_setup\": {\"version_word\": " + std::to_string(od.my_version) +
         ", \"version\": " + JsonText(minihost::DescribeVersion(static_cast<uint32_t>(od.my_version))) +
         ", \"out_flags\": " + std::to_string(static_cast<uint32_t>(od.out_flags)) + "},\n";
    j += "  \"parameters\": [";
    // Counting starts at 1 because the plug-in interface keeps parameter 0 for the input layer.
    int index = 1;
    first = true;
    for (const PF_ParamDef& def : effect.host().registered_params()) {
        j += std::string(first ? "\n" : ",\n") + "    {\"index\": " + std::to_string(index++) +
             ", \"name\": " + JsonText(def.name) + ", \"id\": " + std::to_string(def.uu_id) +
             ", \"type\": " + std::to_string(def.param_type) +
             ", \"flags\": " + std::to_string(static_cast<uint32_t>(def.flags));
        // `u` is a union, so its `fd` member is read for this type alone; a parameter of another
        // type gets just the common fields.
        if (def.param_type == PF_Param_FIX_SLIDER) {
            const PF_FixedSliderDef& fd = def.u.fd;
            j += ", \"kind\": \"fixed-point slider\", \"default\": " + Fixed(fd.dephault) +
                 ", \"valid_min\": " + Fixed(fd.valid_min) + ", \"valid_max\": " + Fixed(fd.valid_max) +
                 ", \"slider_min\": " + Fixed(fd.slider_min) + ", \"slider_max\": " + Fixed(fd.slider_max) +
                 ", \"precision\": " + std::to_string(fd.precision);
        }
        j += "}";
        first = false;
    }
    // `first` is still true when there were no parameters, which closes the list as "[]" on the
    // same line.
    j += std::string(first ? "" : "\n  ") + "],\n";
    j += "  \"threads\": {\"count\": " + std::to_string(threads.threads) + ", \"reason\": " + JsonText(threads.reason) +
         "}\n}\n";
    std::fputs(j.c_str(), stdout);
    FinishStandardOutput();
    return kExitOk;
}

}  // namespace ashgrade
