// Movie files through the movie library built beside the tool, loaded on
// first use (see movie_entry_ffmpeg.cpp for why it is separate) and reached
// only through the tables of movies/movie_library.h.
#include "base/failure.h"
#include "base/tool_files.h"
#include "movies/movies.h"

#ifndef ASHGRADE_MOVIE_LIBRARY
#define ASHGRADE_MOVIE_LIBRARY "ashgrade-movies.so"
#endif

namespace ashgrade {
namespace {

const MovieLibrary& Library(const std::string& path) {
    return LoadedToolLibrary<MovieLibrary>(ASHGRADE_MOVIE_LIBRARY, kMovieLibraryEntry, TheToolServices(),
                                           "movie support", path);
}

}  // namespace

std::unique_ptr<MovieReader> OpenMovie(const std::string& path) { return Library(path).open(path); }
std::unique_ptr<MovieWriter> CreateMovie(const std::string& target, MovieReader* like, int32_t width, int32_t height,
                                         bool alpha, const MovieWriteOptions& options) {
    return Library(target).create(target, like, width, height, alpha, options);
}
std::string DescribeMovie(const std::string& path, bool json) { return Library(path).describe(path, json); }

}  // namespace ashgrade
