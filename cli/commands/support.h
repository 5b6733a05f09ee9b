// What the commands share.
#pragma once

#include <string>

#include "commands/commands.h"

namespace ashgrade {

// The module a command loads: --module, else the file ASHGRADE_MODULE
// names (when set and not empty), else the tool's own (DefaultModulePath).
// `source` is told which: "--module", "ASHGRADE_MODULE" or "default".
std::string ModulePath(const ModuleOptions& m, std::string* source = nullptr);

// Text commands end by flushing what they printed: a full disk or a closed
// pipe on standard output is a failure like any other write's (throws
// Failure).
void FinishStandardOutput();

}  // namespace ashgrade
