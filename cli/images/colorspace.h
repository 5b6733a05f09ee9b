// What the samples of an input file encode, and how they become the 8-bit
// sRGB pixels the effect works on.
//
// The effect's look is made for display-referred 8-bit pictures. Samples in
// sRGB are converted to 8 bits as they stand (for 8-bit files, not at all).
// Samples in another space (scene-linear, a log scan, video range) are first
// converted to sRGB with the image library's colour processing (the
// configuration --colorconfig or $OCIO names, or the library's built-in
// one), then quantised; they are never quantised as if they were already
// display-referred. A file whose metadata names a space the configuration
// cannot convert is refused, never graded as if it held sRGB.
#pragma once

#include <string>

namespace ashgrade {

enum class InputColorSpace {
    kAuto,  // the file's own colour-space metadata where the image library
            // reports one it can convert; otherwise scene-linear for float
            // EXR and sRGB for everything else
    kSrgb,
    kLinear,
    kNamed,  // a space of the colour configuration, by name (ColourSettings)
};

// "auto", "srgb" or "linear", as --input-colorspace takes them; any other
// name is a space of the colour configuration.
InputColorSpace ParseInputColorSpace(const std::string& text);

// The colour configuration of a run, settled before any work.
struct ColourSettings {
    std::string config;       // --colorconfig FILE; empty: $OCIO's, else the image library's built-in one
    std::string input_space;  // for InputColorSpace::kNamed, the space of it the inputs are taken as
    std::string own_config;   // the tool's own configuration, named in the message that refuses a file
};

// What an output's samples encode. The 8-bit result goes back through the
// inverse of an input conversion:
enum class OutputColorSpace {
    kAuto,  // for EXR, what a floating-point input was taken to encode
            // (scene-linear for a float EXR), scene-linear for an integer
            // input, since every EXR reader takes EXR's samples as
            // scene-linear; for other formats, the space an integer input
            // came in (a log scan goes back to log) unless scene-linear,
            // else sRGB
    kSrgb,  // the sRGB code values as they are, 0..1
    kLinear,
};

// "auto", "srgb" or "linear", as --output-colorspace takes them.
OutputColorSpace ParseOutputColorSpace(const std::string& text);

// What a file's samples were taken to encode, as ReadPicture reports it.
struct InputEncoding {
    std::string space;       // "sRGB", "scene-linear", or the configuration's name the samples came from
    std::string reason;      // "the file's metadata oiio:ColorSpace \"Linear\"", "--input-colorspace linear", ...
    bool converted = false;  // went through the colour conversion
    std::string converter;   // for converted samples: the library and its configuration

    // "scene-linear (float EXR without colour-space metadata), converted to sRGB by ..."
    std::string Describe() const;
};

}  // namespace ashgrade
