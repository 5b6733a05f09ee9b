// Which file names are movies'.
#include <algorithm>
#include <array>
#include <cctype>

#include "movies/movies.h"

namespace ashgrade {

// Judges a path by its text alone, never opening the file: the lowercased extension must equal a
// listed one.
bool IsMovieName(const std::string& path) {
    static constexpr std::array<const char*, 14> kExtensions{"mov", "mp4",  "m4v", "mkv",  "mxf", "avi", "webm",
                                                             "mpg", "mpeg", "ts",  "m2ts", "mts", "wmv", "flv"};
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "a.mov/take" has its dot at 1, its slash at
    // 5, so no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    // Without the unsigned cast, a negative char from a non-ASCII name would be undefined
    // behaviour in tolower.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(kExtensions.begin(), kExtensions.end(), [&](const char* e) { return ext == e; });
}

}  // namespace ashgrade
