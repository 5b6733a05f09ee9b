// The boundary between the tool and its movie library (ashgrade-movies,
// the files movie_*_ffmpeg.cpp), which the tool loads only when a command
// reads or writes a movie file. As with the image library, each side
// reaches the other through one table of functions: the tool hands the
// library its services (images/image_library.h's ToolServices, the same
// table the image library gets) and the library returns its own. The
// library resolves no symbol from the executable (-z defs).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "images/image_library.h"
#include "minihost.h"

namespace ashgrade {

// What the tool learns of a movie's picture before its first frame.
struct MovieFormat {
    int32_t width = 0, height = 0;
    int64_t frames = -1;             // the frame count the container states, -1 when it states none
    int64_t estimated_frames = -1;   // that, or the duration times the rate, for progress only
    int rate_num = 0, rate_den = 1;  // frames per second, as a fraction (the average, where it varies)
    bool alpha = false;              // the pictures carry alpha
    int bits = 8;                    // bits per sample of the stream's pictures
    std::string description;         // "prores (HQ), yuv422p10le, bt709/tv, 1920x1080, 25 fps"
};

// A frame's place in its movie's time, in the units of the movie's video
// stream (its time base): when it is shown and for how long.
struct MovieTime {
    static constexpr int64_t kNone = INT64_MIN;
    int64_t pts = kNone;   // kNone: the movie states none
    int64_t duration = 0;  // 0: the movie states none
};

// The frames of a movie's video stream, in presentation order, each
// converted to 8-bit ARGB with the stream's own matrix and range. The
// packets of the other streams are kept, as they are demuxed, for a writer
// made from this reader to copy.
class MovieReader {
public:
    virtual ~MovieReader() = default;
    virtual const MovieFormat& format() const = 0;
    // Decodes the next frame into `argb` (made or reused at the movie's
    // size) and its time into `time`. Returns false at the end of the
    // stream. Throws Failure naming the movie and the frame for a truncated
    // or corrupt movie.
    virtual bool Read(minihost::Image& argb, MovieTime* time) = 0;
};

// What the user chose of the output's video (--codec, --crf,
// --encoder-options); empty: what the input had.
struct MovieWriteOptions {
    std::string codec;                // an encoder's name ("prores_ks", "libx264") or a codec's ("h264")
    int crf = -1;                     // the encoder's constant-rate factor, -1: its default here
    std::string encoder_options;      // "key=value:key=value", passed to the encoder as they stand
    int rate_num = 24, rate_den = 1;  // the frame rate where there is no input movie
};

// Frames into a movie file, written through the tool's output writer.
class MovieWriter {
public:
    virtual ~MovieWriter() = default;  // a writer not finished leaves no file
    // Encodes the next frame (the size the writer was made for), taking its
    // pixels: `argb` is left holding another buffer of the same size for
    // the caller to reuse, or none. A writer made like a movie puts the
    // frame at `time`, its time in that movie, so that a variable rate is
    // kept; frames of stills, or of no stated time, follow one another at
    // the writer's rate.
    virtual void Write(minihost::Image& argb, const MovieTime& time) = 0;
    // Flushes the encoder, copies the input's remaining packets, writes
    // the trailer and moves the file into place.
    virtual void Finish() = 0;
};

struct MovieLibrary {
    // Opens a movie for reading; throws Failure naming it (no such file, no
    // video stream, no decoder, an impossible size, rate or frame count).
    std::unique_ptr<MovieReader> (*open)(const std::string& path);
    // Makes a writer of `target` for pictures like `like`'s (same codec,
    // profile, pixel format, tags; every other stream copied) or, without
    // one, for 8-bit RGB frames of `width` x `height`. Everything the
    // container and the encoder refuse is refused here, before any frame.
    std::unique_ptr<MovieWriter> (*create)(const std::string& target, MovieReader* like, int32_t width, int32_t height,
                                           bool alpha, const MovieWriteOptions& options);
    // The streams of a movie described for `info`, as text or as JSON.
    std::string (*describe)(const std::string& path, bool json);
};

// The library's one exported function, called once: keeps `tool` (which
// outlives it) and returns its own table.
using MovieLibraryEntry = const MovieLibrary* (*)(const ToolServices* tool);
constexpr const char kMovieLibraryEntry[] = "AshgradeMovieLibrary";

}  // namespace ashgrade
