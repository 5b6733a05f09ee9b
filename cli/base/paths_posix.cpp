// POSIX paths are the system's bytes: nothing to convert either way.
#include "base/paths.h"

namespace ashgrade {

std::filesystem::path SystemPath(const std::string& path) { return std::filesystem::path(path); }

bool PathText(const std::filesystem::path& path, std::string* text) {
    *text = path.native();
    return true;
}

}  // namespace ashgrade
