// Inside the image library: what ReadPicture keeps of a file for the
// output made from it (image_io.h's FileHeader), and the channels of a
// file by their names.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

namespace ashgrade {

struct FileHeader {
    OIIO::ImageSpec spec;  // the file's header: windows, metadata, channel names and types
    std::string format;    // the file's format ("openexr")
    bool float_samples = false;
    // The space the samples were converted from to reach sRGB ("linear"),
    // empty when they were taken as sRGB already.
    std::string converted_from;
    // The channels beyond colour and alpha: their indices in the file, and
    // their samples, pixel by pixel over the data window (when kept).
    std::vector<int> extra;
    std::vector<float> extra_samples;
};

namespace oiio {

// Where a file's colour is: R, G, B and A (Y for grey) by name; a file of
// one to four channels without those names by position, as 8-bit formats
// lay them out, except where the format stores names its writer chose
// (`named_format`: EXR), whose other names say the channels are no colour.
struct ChannelMap {
    int layout = 4;               // colour channels taken: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    int index[4] = {0, 1, 2, 3};  // the file's channel for each of them, in that order
    std::vector<int> extra;       // the file's other channels, in the file's order

    // The colour channels are the file's channels, in the file's order.
    bool Identity(int nchannels) const;
};

// False when the file's channels hold no colour this way. `names` (one to
// four, comma-separated) names the colour channels instead: then a name
// the file lacks is the returned text, and "" means found.
bool FindChannels(const OIIO::ImageSpec& spec, bool named_format, ChannelMap* map);
std::string FindNamedChannels(const OIIO::ImageSpec& spec, const std::string& names, ChannelMap* map);

}  // namespace oiio
}  // namespace ashgrade
