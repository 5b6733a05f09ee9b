// Image files through OpenImageIO, as the effect sees them: 8-bit ARGB
// pixels. RGB gets alpha 255, RGBA keeps its alpha, grey is expanded, deeper
// samples are converted to 8 bits (with a notice). Writing keeps the input's
// channel count where the format allows, through the tool's output writer
// (output/output.h). The functions reach the image library, loaded on
// first use, through images/image_library.h.
#pragma once

#include <memory>
#include <string>

#include "images/colorspace.h"
#include "minihost.h"

namespace ashgrade {

// The image library's own record of a file it read: its header (windows,
// metadata, the space its samples were converted from) and the samples of
// the channels beyond colour and alpha (a depth channel "Z", ...), which a
// floating-point output carries through untouched. Opaque to the tool.
struct FileHeader;

// The zlib level of a PNG written when none is asked for: the level
// OpenImageIO writes by default, which is zlib's own default too, so that
// outputs keep the bytes they had before the level could be chosen.
constexpr int kDefaultPngCompression = 6;
constexpr int kMostPngCompression = 9;

struct Picture {
    minihost::Image argb;
    int channels = 4;                          // the colour channels of the file: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    std::string profile;                       // an embedded ICC profile, carried to the output
    std::string format;                        // the file's format, as the image library names it ("png")
    InputEncoding encoding;                    // what the samples were taken to encode (colorspace.h)
    std::shared_ptr<const FileHeader> header;  // set by ReadPicture
};

// Reads an image file. Red, green, blue and alpha are found by their
// channel names (R, G, B, A; Y for grey), other channels are kept aside in
// the header; a file of one to four unnamed channels is taken by position.
// Throws Failure naming the file: missing, unreadable, not an image, no
// colour channels found, beyond the size caps (checked
// from the header, before the pixels), truncated or corrupt. The samples
// are read as 8-bit sRGB as `colorspace` asks (colorspace.h); the picture
// tells what was assumed.
// `channels` names the file's channels for red, green, blue and alpha
// ("diffuse.R,diffuse.G,diffuse.B"; one or two names for grey and alpha)
// where a file uses other names; empty: R, G, B and A. The samples of the
// other channels are kept in the header only with `keep_other_channels`
// (for an output that holds them: they can take more memory than colour).
Picture ReadPicture(const std::string& path, InputColorSpace colorspace = InputColorSpace::kAuto,
                    const std::string& channels = "", bool keep_other_channels = false);

// Throws Failure unless some image format is known for the path's extension.
// A device or a FIFO needs none ("/dev/null"): it gets the input's format,
// or PNG where there is no input.
void CheckImageFormat(const std::string& path);

// Writes argb with the given channel count (as ReadPicture reported it; grey
// that the render left grey stays grey, otherwise colour is kept). `lossless`
// refuses formats that would change the pixels (JPEG). `like` may carry a
// profile, and the header of the file it was read from.
//
// An 8-bit format gets the 8-bit pixels as they are. A floating-point one
// (EXR) gets half floats in the space `colorspace` chooses (colorspace.h),
// colour associated with alpha, and from `like`'s header, when the picture
// is the size of the file it was read from: the data and display windows,
// the metadata and the channels beyond colour and alpha.
//
// A PNG is compressed at zlib's level `png_compression` (0 stores the
// samples as they are, 9 packs tightest and slowest); the pixels are the
// same at every level.
void WritePicture(const std::string& path, const minihost::Image& argb, int channels, const Picture* like = nullptr,
                  bool lossless = false, OutputColorSpace colorspace = OutputColorSpace::kAuto,
                  int png_compression = kDefaultPngCompression);

// Labels set in a real typeface (DejaVu Sans) by the image library's text
// rendering. Sizes are in pixels; an extent is measured from the left end
// of the baseline.
struct LabelExtent {
    int width = 0, ascent = 0, descent = 0;
};
struct LabelClip {
    int x = 0, y = 0, width = 0, height = 0;
};

// Measures text set at `size`. False when no typeface can be found (the
// caller then falls back on the tool's bitmap font).
bool MeasureLabel(const std::string& text, int size, LabelExtent* extent);

// Blends text in `ink` into the image, the left end of its baseline at
// (x, baseline), clipped to `clip`. False when no typeface can be found.
bool DrawLabel(minihost::Image& image, int x, int baseline, const std::string& text, int size, PF_Pixel ink,
               const LabelClip& clip);

}  // namespace ashgrade
