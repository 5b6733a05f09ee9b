/*
 * Settles what commands need around their real work: which module to load, how colour is
 * configured, how outputs are written, and whether printed text got out. The functions keep no
 * state between calls. A failed flush or an unknown depth leaves as a Failure with an exit code.
 */
#include "commands/support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <system_error>

#include "base/failure.h"
#include "base/paths.h"
#include "base/tool_files.h"
#include "effect/effect.h"

namespace ashgrade {

std::string ModulePath(const ModuleOptions& m, std::string* source) {
    std::string chosen = m.module, from = "--module";
    if (chosen.empty()) {
        // getenv gives null for an unset variable; turning that into empty text lets unset and
        // set-but-empty both fall through to the default.
        const char* named = std::getenv("ASHGRADE_MODULE");
        chosen = named != nullptr ? named : "";
        from = "ASHGRADE_MODULE";
    }
    if (chosen.empty()) {
        chosen = DefaultModulePath();
        from = "default";
    }
    if (source != nullptr) *source = from;
    return chosen;
}

void FinishStandardOutput() {
    // ferror also reports a write that failed earlier, whose errno may be gone; if errno is still
    // 0 after the flush, the message falls back to EIO.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        throw Failure(kExitInput,
                      std::string("standard output: write error: ") + std::strerror(errno != 0 ? errno : EIO));
}

}  // namespace ashgrade

namespace ashgrade {

void SettleColour(ColourSettings colour) {
    // The configuration that comes with the tool, named where a file is
    // refused for a space the run's configuration lacks.
    std::error_code ec;
    const std::string own = ToolFile(kOwnColourConfig, kOwnColourConfig);
    // With ec a failed lookup does not throw; own_config then stays as the caller gave it.
    if (std::filesystem::exists(SystemPath(own), ec)) colour.own_config = own;
    ConfigureColour(colour);
}

WriteOptions OutputOptions(const ShotOptions& shot) {
    WriteOptions options;
    options.colorspace = shot.output_colorspace;
    options.compression = shot.compression;
    if (shot.depth.empty()) return options;
    for (SampleDepth d : kSampleDepths) {
        if (shot.depth == DepthName(d)) {
            options.depth_given = true;
            options.depth = d;
            return options;
        }
    }
    throw Failure(kExitUsage, "--depth " + shot.depth + ": expected uint8, uint10, uint12, uint16, half or float");
}

}  // namespace ashgrade
