// Image files through OpenImageIO, as the effect sees them: 8-bit ARGB
// pixels. RGB gets alpha 255, RGBA keeps its alpha, grey is expanded, deeper
// samples are rounded to 8 bits. Writing keeps the input's channel count and
// sample depth where the format allows, through the tool's output writer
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

// The samples of a file as it stores them: their type and, for integers,
// the bits each keeps (a 10-bit DPX holds 10 of 16). The names are
// oiiotool's, as --depth takes them.
enum class SampleDepth { kUint8, kUint10, kUint12, kUint16, kHalf, kFloat };

constexpr SampleDepth kSampleDepths[] = {SampleDepth::kUint8,  SampleDepth::kUint10, SampleDepth::kUint12,
                                         SampleDepth::kUint16, SampleDepth::kHalf,   SampleDepth::kFloat};

inline const char* DepthName(SampleDepth d) {
    switch (d) {
        case SampleDepth::kUint8: return "uint8";
        case SampleDepth::kUint10: return "uint10";
        case SampleDepth::kUint12: return "uint12";
        case SampleDepth::kUint16: return "uint16";
        case SampleDepth::kHalf: return "half";
        default: return "float";
    }
}

// The bits of an integer depth; 0 for half and float.
inline int DepthBits(SampleDepth d) {
    switch (d) {
        case SampleDepth::kUint8: return 8;
        case SampleDepth::kUint10: return 10;
        case SampleDepth::kUint12: return 12;
        case SampleDepth::kUint16: return 16;
        default: return 0;
    }
}

// A picture as the image files and the effect pass it along: the pixels,
// and what its file said it held, so that the output says and holds the
// same. A source other than an image file (a movie's frame) fills in what
// it knows and leaves `header` empty.
struct Picture {
    minihost::Image argb;
    int channels = 4;                          // the colour channels of the file: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    std::string profile;                       // an embedded ICC profile, carried to the output
    std::string format;                        // the file's format, as the image library names it ("png")
    InputEncoding encoding;                    // what the samples were taken to encode (colorspace.h)
    SampleDepth depth = SampleDepth::kUint8;   // the file's samples, before they were rounded to 8 bits
    int rate_num = 0, rate_den = 1;            // the frame rate the file states, as a fraction; 0: none
    std::shared_ptr<const FileHeader> header;  // set by ReadPicture
};

// How WritePicture writes a file, beyond its pixels.
struct WriteOptions {
    bool lossless = false;  // refuse formats that would change the pixels (JPEG)
    OutputColorSpace colorspace = OutputColorSpace::kAuto;
    int png_compression = kDefaultPngCompression;  // zlib's level for PNG
    bool depth_given = false;                      // --depth: `depth` rather than the input's
    SampleDepth depth = SampleDepth::kUint8;
    std::string compression;  // --compression, the library's name ("zip"); empty: the input's, else the default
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

// Throws Failure unless some image format is known for the path's extension
// and it holds what `options` ask (a --depth, a --compression).
// A device or a FIFO needs none ("/dev/null"): it gets the input's format,
// or PNG where there is no input.
void CheckImageFormat(const std::string& path, const WriteOptions& options = {});

// Writes argb with the given channel count (as ReadPicture reported it; grey
// that the render left grey stays grey, otherwise colour is kept). `like` may
// carry a profile, and the picture it was made from (the header of its file,
// its depth), which count when the sizes agree.
//
// The samples keep `like`'s depth where the format holds it (a 16-bit TIFF
// stays 16-bit; a deeper input into a format that does not hold its depth
// takes the next depth up it holds, else the deepest), or `options.depth`.
// The look is computed at 8 bits: a deeper integer output holds each 8-bit
// value v scaled exactly, round(v x (2^n - 1) / 255) (v x 257 for 16 bits),
// never smoothed. A floating-point one (EXR) gets floats in the space
// `options.colorspace` chooses (colorspace.h), colour associated with alpha,
// and from `like`'s header the data and display windows and the channels
// beyond colour and alpha. Samples converted on the way in (a log scan) are
// put back into their space unless `options.colorspace` says otherwise.
//
// Every format keeps the input's metadata where it is its own (a DPX's
// transfer, colorimetric and film headers, a TIFF's compression), and says
// what it holds (oiio:ColorSpace, EXR's chromaticities).
//
// A PNG is compressed at zlib's level `png_compression` (0 stores the
// samples as they are, 9 packs tightest and slowest); the pixels are the
// same at every level.
void WritePicture(const std::string& path, const minihost::Image& argb, int channels, const Picture* like = nullptr,
                  const WriteOptions& options = {});

// Settles the colour configuration of a run before any file is read (see
// colorspace.h). Throws Failure for a --colorconfig that cannot be read or
// an --input-colorspace it lacks.
void ConfigureColour(const ColourSettings& settings);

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
