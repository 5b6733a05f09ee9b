// Movie files through the movie library, reached only through the tables
// of movies/movie_library.h, and had once, on first use (base/tool_library.h;
// movie_loader.h says how, per system; see movie_entry_ffmpeg.cpp for why
// the library is separate).
#include "movies/movie_loader.h"

#include "base/tool_library.h"
#include "movies/movies.h"

namespace ashgrade {
namespace {

const MovieLibrary& Library(const std::string& path) {
    return LoadedToolLibrary(&OpenMovieLibrary, TheToolServices(), "movie support", path);
}

}  // namespace

bool ThisBuildReadsMovies() { return true; }
std::unique_ptr<MovieReader> OpenMovie(const std::string& path) { return Library(path).open(path); }
std::unique_ptr<MovieWriter> CreateMovie(const std::string& target, MovieReader* like, int32_t width, int32_t height,
                                         bool alpha, const MovieWriteOptions& options) {
    return Library(target).create(target, like, width, height, alpha, options);
}
std::string DescribeMovie(const std::string& path, bool json) { return Library(path).describe(path, json); }

}  // namespace ashgrade
