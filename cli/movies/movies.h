// Movie files as the tool sees them: which names are movies, and their
// readers and writers (movies/movie_library.h), from the movie library
// loaded on first use. A build without the library refuses movies with a
// message that says so.
#pragma once

#include <memory>
#include <string>

#include "movies/movie_library.h"

namespace ashgrade {

// Whether a file name is a movie's, by its extension (.mov, .mp4, .mkv,
// .mxf, .avi, .webm, ...).
bool IsMovieName(const std::string& path);

std::unique_ptr<MovieReader> OpenMovie(const std::string& path);
std::unique_ptr<MovieWriter> CreateMovie(const std::string& target, MovieReader* like, int32_t width, int32_t height,
                                         bool alpha, const MovieWriteOptions& options);
std::string DescribeMovie(const std::string& path, bool json);

}  // namespace ashgrade
