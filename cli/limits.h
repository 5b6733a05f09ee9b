// The largest frames the tool accepts, checked before any pixel is read.
#pragma once

#include <cstdint>
#include <string>

namespace ashgrade {

// The host counts a frame's lines in 16 signed bits.
constexpr int64_t kMaxRows = 32767;
// 2^27 pixels (for instance 16384 x 8192) keep a frame at 512 MiB of ARGB
// pixels, and the input, the output and the file's own buffer under 1.5 GiB.
constexpr int64_t kMaxPixels = int64_t(1) << 27;

// Throws Failure naming `path` if a width x height frame is beyond the caps
// (or has no pixels).
void CheckFrameSize(const std::string& path, int64_t width, int64_t height);

}  // namespace ashgrade
