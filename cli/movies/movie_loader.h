// How the tool comes by its movie library's table, one source per system
// that has one: movie_loader_posix.cpp loads the library built beside the
// tool. Windows has no movie library: its build, like every build without
// FFmpeg's libraries, refuses movies by name (movie_none.cpp).
#pragma once

#include <string>

#include "movies/movie_library.h"

namespace ashgrade {

// The library's table, handed `tool`; null with `failure` saying why
// (base/tool_library.h's LoadedToolLibrary has it once and names it).
const MovieLibrary* OpenMovieLibrary(const ToolServices* tool, std::string* failure);

}  // namespace ashgrade
