// chroma-smooth: one chroma channel of an image smoothed by the colour
// utilities, without the module.
#include <new>
#include <string>

#include "base/failure.h"
#include "colour.h"
#include "commands/commands.h"
#include "commands/support.h"
#include "images/image_io.h"
#include "output/output.h"

namespace ashgrade {

int ChromaSmoothCommand(const std::string& in, const std::string& out, int radius, const std::string& channel,
                        InputColorSpace colorspace, const ColourSettings& colour) {
    CheckOutputPath(out, in);
    CheckImageFormat(out);
    SettleColour(colour);
    Picture picture = ReadPicture(in, colorspace);
    minihost::Image& image = picture.argb;
    const int byte = channel == "cb" ? 2 : 3;  // blue difference in byte 2, red difference in byte 3
    bool done = false;
    try {
        done = ChromaBlur2(image.bytes.data(), image.width, image.height, image.rowbytes, radius, byte);
    } catch (const std::bad_alloc&) {
        throw FileFailure(in, "not enough memory for chroma smoothing");
    }
    if (!done)
        throw FileFailure(in, "chroma smoothing refused the image (" + std::to_string(image.width) + " x " +
                                  std::to_string(image.height) + ", radius " + std::to_string(radius) + ")");
    WritePicture(out, image, picture.channels, &picture);
    return kExitOk;
}

}  // namespace ashgrade
