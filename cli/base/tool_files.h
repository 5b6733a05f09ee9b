// The files that come with the tool (its image library, the plug-in
// modules), found relative to the executable's real location, so that an
// installed tree works wherever it is copied and through a symbolic link
// to the executable. An installed tree keeps them in lib/ashgrade/ beside
// bin/; a build tree has them where the build puts them.
#pragma once

#include <string>

#include "base/failure.h"

namespace ashgrade {

// The folder below the prefix that an installed tree keeps them in.
constexpr const char* kInstalledLibraries = "lib/ashgrade";

// The tool's own colour configuration (OpenColorIO), with the look's .cube
// beside it, in both trees.
constexpr const char* kOwnColourConfig = "colour/ashgrade.ocio";

// `installed` (relative to lib/ashgrade of the executable's prefix) where
// that file exists, else `built` (relative to the executable's folder).
// Throws Failure (module) when the executable's folder has no UTF-8 form.
std::string ToolFile(const std::string& installed, const std::string& built);

}  // namespace ashgrade
