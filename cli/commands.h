// The tool's commands, each taking its parsed arguments and returning the
// exit status. Failures are thrown as Failure and reported by main.
#pragma once

#include <string>

namespace ashgrade {

// What every command that loads the module shares.
struct ModuleOptions {
    std::string module;   // empty: the module built beside the tool
    int threads = 0;      // 0: one per hardware thread
};

// With stats, a last line on standard error tells the frames, the time in
// all and the time spent inside the module's render command.
int RenderCommand(const ModuleOptions& m, const std::string& in, const std::string& out, double saturation,
                  const std::string& raw, bool stats);
int SweepCommand(const ModuleOptions& m, const std::string& in, const std::string& out);
int LutCommand(const ModuleOptions& m, const std::string& out, double saturation, int size, int hald);
int ChromaSmoothCommand(const std::string& in, const std::string& out, int radius, const std::string& channel);
int AboutCommand(const ModuleOptions& m);
int InfoCommand(const ModuleOptions& m);

}  // namespace ashgrade
