// What the commands share.
#pragma once

#include <string>

#include "commands/commands.h"
#include "images/image_io.h"

namespace ashgrade {

// The module a command loads: --module, else the file ASHGRADE_MODULE
// names (when set and not empty), else the tool's own (DefaultModulePath).
// `source` is told which: "--module", "ASHGRADE_MODULE" or "default".
std::string ModulePath(const ModuleOptions& m, std::string* source = nullptr);

// Text commands end by flushing what they printed: a full disk or a closed
// pipe on standard output is a failure like any other write's (throws
// Failure).
void FinishStandardOutput();

// Settles the colour configuration for a command that reads image files
// (images/image_io.h's ConfigureColour), the tool's own configuration
// named for the message that refuses a file.
void SettleColour(ColourSettings colour);

// --depth by oiiotool's name ("uint16"), and --compression, as the writer
// takes them; throws Failure (usage) for a depth without a name.
WriteOptions OutputOptions(const ShotOptions& shot);

}  // namespace ashgrade
