// Windows paths: UTF-8 inside the tool, UTF-16 for the system.
#include "base/paths.h"

#include "base/failure.h"
#include "utf8_windows.h"

namespace ashgrade {

std::filesystem::path SystemPath(const std::string& path) {
    std::wstring wide;
    if (!minihost::Utf8ToWide(path, &wide)) throw FileFailure(path, "the name is not valid UTF-8", kExitUsage);
    return std::filesystem::path(wide);
}

bool PathText(const std::filesystem::path& path, std::string* text) {
    return minihost::WideToUtf8(path.native(), text);
}

}  // namespace ashgrade
