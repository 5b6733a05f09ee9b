// Builds without an image library read and write raw streams only.
#include "base/failure.h"
#include "images/image_io.h"

namespace ashgrade {
namespace {
// Returns the Failure instead of throwing it, so that each caller has its own throw statement and
// ReadPicture needs no Picture to return.
Failure NoImages(const std::string& path) {
    return FileFailure(path, "this build of ashgrade reads and writes raw ARGB streams only (--raw WxH)", kExitUsage);
}
}  // namespace

Picture ReadPicture(const std::string& path, InputColorSpace, const std::string&, bool) { throw NoImages(path); }
void CheckImageFormat(const std::string& path, const WriteOptions&) { throw NoImages(path); }
void WritePicture(const std::string& path, const minihost::Image&, int, const Picture*, const WriteOptions&) {
    throw NoImages(path);
}
// Accepts the settings and ignores them instead of throwing, so setting up colour does not by
// itself stop a raw stream.
void ConfigureColour(const ColourSettings&) {}
// False means nothing was measured: the extent is left untouched and must not be read.
bool MeasureLabel(const std::string&, int, LabelExtent*) { return false; }
bool DrawLabel(minihost::Image&, int, int, const std::string&, int, PF_Pixel, const LabelClip&) { return false; }

}  // namespace ashgrade
