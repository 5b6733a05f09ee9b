// Raw streams: frames of 8-bit ARGB pixels (bytes alpha, red, green, blue,
// rows top to bottom, no padding; ffmpeg's "argb"), one after another, read
// and written frame by frame so that memory does not grow with the stream.
#pragma once

#include <cstdint>
#include <string>

#include "effect/effect.h"

namespace ashgrade {

struct RawSize {
    int32_t width = 0;
    int32_t height = 0;
    int64_t frame_bytes() const { return int64_t(width) * height * 4; }
};

// "1920x1080" -> {1920, 1080}; throws Failure (kExitUsage) for anything else
// or for a frame beyond the caps.
RawSize ParseRawSize(const std::string& text);

// Renders every frame of `input` ("-" for standard input, or a file) into
// `output` ("-" for standard output, or a file written through a temporary
// file). A stream that ends inside a frame fails after the whole frames
// before it are written (to standard output; a file output is then left as
// it was). Returns the number of frames.
int64_t RenderStream(Effect& effect, PF_Fixed value, const std::string& input, const std::string& output, RawSize size);

}  // namespace ashgrade
