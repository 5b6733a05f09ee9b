// Movie files through the movie library built beside the tool, loaded on
// first use (see movie_entry_ffmpeg.cpp for why it is separate) and reached
// only through the tables of movies/movie_library.h.
#include <dlfcn.h>

#include <filesystem>

#include "base/failure.h"
#include "base/tool_files.h"
#include "movies/movies.h"

#ifndef ASHGRADE_MOVIE_LIBRARY
#define ASHGRADE_MOVIE_LIBRARY "ashgrade-movies.so"
#endif

namespace ashgrade {
namespace {

struct Loaded {
    const MovieLibrary* library = nullptr;
    std::string failure;  // why it could not be loaded
};

// Loaded once, by whichever thread asks first (a function-local static is
// initialised exactly once).
const MovieLibrary& Library(const std::string& path) {
    static const Loaded loaded = [] {
        Loaded l;
        const std::filesystem::path file = ToolFile(ASHGRADE_MOVIE_LIBRARY, ASHGRADE_MOVIE_LIBRARY);
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto entry =
            handle != nullptr ? reinterpret_cast<MovieLibraryEntry>(dlsym(handle, kMovieLibraryEntry)) : nullptr;
        if (entry != nullptr) l.library = entry(&TheToolServices());
        if (l.library == nullptr) {
            const char* why = dlerror();
            l.failure =
                "movie support " + file.string() + " cannot be loaded: " + (why != nullptr ? why : "unknown error");
        }
        return l;
    }();
    if (loaded.library == nullptr) throw FileFailure(path, loaded.failure);
    return *loaded.library;
}

}  // namespace

std::unique_ptr<MovieReader> OpenMovie(const std::string& path) { return Library(path).open(path); }
std::unique_ptr<MovieWriter> CreateMovie(const std::string& target, MovieReader* like, int32_t width, int32_t height,
                                         bool alpha, const MovieWriteOptions& options) {
    return Library(target).create(target, like, width, height, alpha, options);
}
std::string DescribeMovie(const std::string& path, bool json) { return Library(path).describe(path, json); }

}  // namespace ashgrade
