#include "commands/support.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/failure.h"
#include "effect/effect.h"

namespace ashgrade {

std::string ModulePath(const ModuleOptions& m) { return m.module.empty() ? DefaultModulePath() : m.module; }

void FinishStandardOutput() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        throw Failure(kExitInput,
                      std::string("standard output: write error: ") + std::strerror(errno != 0 ? errno : EIO));
}

}  // namespace ashgrade
