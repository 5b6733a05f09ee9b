/*
 * Joins two candidate paths to the executable's folder and returns the installed one if it exists
 * on disk, else the built one.
 */
#include "base/tool_files.h"

#include <filesystem>
#include <system_error>

#include "base/failure.h"
#include "base/paths.h"
#include "platform/platform.h"

namespace ashgrade {

std::string ToolFile(const std::string& installed, const std::string& built) {
    // ExecutablePath is the real file (/proc/self/exe resolves links).
    const std::string exe = ExecutablePath();
    const std::filesystem::path folder = exe.empty() ? std::filesystem::current_path() : SystemPath(exe).parent_path();
    // With the executable in /opt/bin, this gives /opt/lib/ashgrade/NAME once the ".." is folded
    // away.
    const std::filesystem::path in_tree =
        (folder / ".." / kInstalledLibraries / SystemPath(installed)).lexically_normal();
    // With an error_code, exists does not throw, and a lookup that fails counts as absent.
    std::error_code ec;
    const std::filesystem::path chosen =
        std::filesystem::exists(in_tree, ec) ? in_tree : (folder / SystemPath(built)).lexically_normal();
    std::string text;
    if (!PathText(chosen, &text))
        throw Failure(kExitModule, "the tool's folder has no UTF-8 name; give the module with --module");
    return text;
}

}  // namespace ashgrade
