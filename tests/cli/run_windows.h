// Running a program under Windows with a command line of one's own making,
// for arguments a UTF-8 string cannot hold (an unpaired surrogate).
#pragma once

#include <string>

#include "run.h"

namespace cli_tests {

// Runs program with the whole wide command line (the program's own name
// first, as Windows expects); standard streams as for Run (UTF-8 paths).
Result RunCommandLine(const std::wstring& program, std::wstring command_line, const std::string& in_path = "",
                      const std::string& out_path = "");

// A UTF-8 text as UTF-16, for the wide functions.
std::wstring Wide(const std::string& text);

}  // namespace cli_tests
