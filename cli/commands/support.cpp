/*
 * Picks the module file a command loads and turns lost standard output into a Failure.
 */
#include "commands/support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/failure.h"
#include "effect/effect.h"

namespace ashgrade {

std::string ModulePath(const ModuleOptions& m, std::string* source) {
    std::string chosen = m.module, from = "--module";
    if (chosen.empty()) {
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
    // Cleared so that no stale code is reported: ferror also catches a write that failed before
    // this flush, when errno may still be 0 and EIO stands in.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        throw Failure(kExitInput,
                      std::string("standard output: write error: ") + std::strerror(errno != 0 ? errno : EIO));
}

}  // namespace ashgrade
