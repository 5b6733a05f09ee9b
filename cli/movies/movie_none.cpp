// Builds without the movie library (no FFmpeg libraries found, or no image
// library to share the tool's services with): movies are refused by name.
#include "base/failure.h"
#include "movies/movies.h"

namespace ashgrade {
namespace {

[[noreturn]] void Refuse(const std::string& path) {
    throw FileFailure(path,
                      "movie files are not supported by this build of ashgrade (it was built without "
                      "FFmpeg's libraries); decode the movie to images or a raw stream with ffmpeg");
}

}  // namespace

std::unique_ptr<MovieReader> OpenMovie(const std::string& path) { Refuse(path); }
std::unique_ptr<MovieWriter> CreateMovie(const std::string& target, MovieReader*, int32_t, int32_t, bool,
                                         const MovieWriteOptions&) {
    Refuse(target);
}
std::string DescribeMovie(const std::string& path, bool) { Refuse(path); }

}  // namespace ashgrade
