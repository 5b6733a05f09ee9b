// The largest frames the tool accepts, checked before any pixel is read.
#pragma once

#include <cstdint>
#include <string>

namespace ashgrade {

// The host counts a frame's lines in 16 signed bits.
constexpr int64_t kMaxRows = 32767;
// 2^27 pixels (for instance 16384 x 8192) keep a frame at 512 MiB of ARGB
// pixels. The frame is rendered in place and pixels pass to and from the
// image library in bands, so a render needs the frame and the codec's own
// buffer: about 0.65 GiB at the cap (the README gives the figures).
constexpr int64_t kMaxPixels = int64_t(1) << 27;

// Throws Failure naming `path` if a width x height frame is beyond the caps
// (or has no pixels).
void CheckFrameSize(const std::string& path, int64_t width, int64_t height);

}  // namespace ashgrade
