// The movie library built beside the tool, opened with the system's loader
// like every library that comes with the tool (base/tool_library_posix.cpp).
#include "base/tool_library.h"
#include "movies/movie_loader.h"

#ifndef ASHGRADE_MOVIE_LIBRARY
#define ASHGRADE_MOVIE_LIBRARY "ashgrade-movies.so"
#endif

namespace ashgrade {

const MovieLibrary* OpenMovieLibrary(const ToolServices* tool, std::string* failure) {
    return TableOfLibraryFile<MovieLibrary>(ASHGRADE_MOVIE_LIBRARY, kMovieLibraryEntry, tool, failure);
}

}  // namespace ashgrade
