// Inside the image library: the frame rate a file's header states, and the
// rate written into a file whose format holds one, so that a sequence made
// from a movie keeps the movie's rate and a movie made from the sequence
// takes it back.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>

namespace ashgrade {
namespace oiio {

// The rate, in frames per second as a fraction in lowest terms, that the
// header states: OpenImageIO's FramesPerSecond (EXR), else DPX's film
// header rate, else its television header's. False where it states none,
// or none above 0 and up to 1000.
bool StatedFrameRate(const OIIO::ImageSpec& spec, int* num, int* den);

// Writes the rate into `spec` where `format` holds one (openexr, dpx) and
// `spec` states none yet.
void StampFrameRate(const std::string& format, int num, int den, OIIO::ImageSpec* spec);

}  // namespace oiio
}  // namespace ashgrade
