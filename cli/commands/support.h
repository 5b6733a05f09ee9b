// What the commands share.
#pragma once

#include <string>

#include "commands/commands.h"

namespace ashgrade {

// The module a command loads: --module, else the one built beside the tool.
std::string ModulePath(const ModuleOptions& m);

// Text commands end by flushing what they printed: a full disk or a closed
// pipe on standard output is a failure like any other write's (throws
// Failure).
void FinishStandardOutput();

}  // namespace ashgrade
