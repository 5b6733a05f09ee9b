// How the tool comes by its image library's table, one source per system:
// image_loader_posix.cpp loads the library built beside the tool,
// image_loader_windows.cpp takes the table of the backend linked in.
#pragma once

#include <string>

#include "images/image_library.h"

namespace ashgrade {

// The library's table, handed `tool`; null with `failure` saying why
// (base/tool_library.h's LoadedToolLibrary has it once and names it).
const ImageLibrary* OpenImageLibrary(const ToolServices* tool, std::string* failure);

}  // namespace ashgrade
