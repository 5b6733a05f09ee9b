// How a path the tool holds is spelled for the system, and back. Paths
// inside the tool are text in one encoding: on Windows UTF-8, turned into
// UTF-16 for the wide functions at every call into the system; on POSIX
// systems the bytes the system gives, whatever they are, passed on as they
// are. One source file per platform implements it.
#pragma once

#include <filesystem>
#include <string>

namespace ashgrade {

// A path as the system's functions take it. On Windows, throws Failure
// (usage) naming it when the text is not valid UTF-8.
std::filesystem::path SystemPath(const std::string& path);

// A path the system gave (a folder's entry, say) as the tool's text. False
// when it has no such form: a Windows name with an unpaired surrogate, which
// UTF-8 cannot carry and which no name the tool was given can equal.
bool PathText(const std::filesystem::path& path, std::string* text);

}  // namespace ashgrade
