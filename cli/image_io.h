// Image files through OpenImageIO, as the effect sees them: 8-bit ARGB
// pixels. RGB gets alpha 255, RGBA keeps its alpha, grey is expanded, deeper
// samples are converted to 8 bits (with a notice). Writing keeps the input's
// channel count where the format allows, through the tool's output writer
// (output.h).
#pragma once

#include <string>

#include "minihost.h"

namespace ashgrade {

struct Picture {
    minihost::Image argb;
    int channels = 4;     // of the file: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    std::string profile;  // an embedded ICC profile, carried to the output
    std::string format;   // the file's format, as the image library names it ("png")
};

// Whether this build can read and write image files at all.
bool HaveImageFiles();

// Reads an image file. Throws Failure naming the file: missing, unreadable,
// not an image, unsupported channel layout, beyond the size caps (checked
// from the header, before the pixels), truncated or corrupt.
Picture ReadPicture(const std::string& path);

// Throws Failure unless some image format is known for the path's extension.
// A device or a FIFO needs none ("/dev/null"): it gets the input's format,
// or PNG where there is no input.
void CheckImageFormat(const std::string& path);

// Writes argb with the given channel count (as ReadPicture reported it; grey
// that the render left grey stays grey, otherwise colour is kept). `lossless`
// refuses formats that would change the pixels (JPEG). `like` may carry a
// profile.
void WritePicture(const std::string& path, const minihost::Image& argb, int channels,
                  const Picture* like = nullptr, bool lossless = false);

// The image-file functions as the separately loaded image library
// provides them (see image_oiio.cpp).
struct ImageLibrary {
    Picture (*read)(const std::string& path);
    void (*check_format)(const std::string& path);
    void (*write)(const std::string& path, const minihost::Image& argb, int channels, const Picture* like,
                  bool lossless);
};

}  // namespace ashgrade
