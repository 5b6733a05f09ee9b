// Labels set in a real typeface through OpenImageIO's text rendering (which
// uses FreeType). Part of the image library.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <filesystem>

#include "images/image_io.h"

namespace ashgrade {
namespace oiio {
namespace {

// DejaVu Sans, as Debian's fonts-dejavu-core installs it; elsewhere the
// library's own search of the usual font folders by name.
const std::string& Typeface() {
    static const std::string face = [] {
        const char* const known[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                     "/usr/share/fonts/TTF/DejaVuSans.ttf", "/usr/share/fonts/dejavu/DejaVuSans.ttf"};
        std::error_code ec;
        for (const char* path : known)
            if (std::filesystem::is_regular_file(path, ec)) return std::string(path);
        return std::string("DejaVuSans");
    }();
    return face;
}

}  // namespace

bool MeasureLabel(const std::string& text, int size, LabelExtent* extent) {
    const OIIO::ROI box = OIIO::ImageBufAlgo::text_size(text, size, Typeface());
    OIIO::geterror();
    if (!box.defined()) return false;
    extent->width = box.xend - box.xbegin;
    extent->ascent = -box.ybegin;
    extent->descent = box.yend;
    return true;
}

bool DrawLabel(minihost::Image& image, int x, int baseline, const std::string& text, int size, PF_Pixel ink,
               const LabelClip& clip) {
    // The picture's own pixels, seen by the library as four plain channels
    // (alpha, red, green, blue) that the text's coverage blends towards the ink.
    OIIO::ImageSpec spec(image.width, image.height, 4, OIIO::TypeDesc::UINT8);
    spec.alpha_channel = -1;
    spec.channelnames = {"A", "R", "G", "B"};
    OIIO::ImageBuf buffer(spec, image.bytes.data(), OIIO::AutoStride, image.rowbytes);
    const float colour[4] = {ink.alpha / 255.0f, ink.red / 255.0f, ink.green / 255.0f, ink.blue / 255.0f};
    const OIIO::ROI roi(clip.x, clip.x + clip.width, clip.y, clip.y + clip.height, 0, 1, 0, 4);
    const bool done = OIIO::ImageBufAlgo::render_text(buffer, x, baseline, text, size, Typeface(), colour,
                                                      OIIO::ImageBufAlgo::TextAlignX::Left,
                                                      OIIO::ImageBufAlgo::TextAlignY::Baseline, 0, roi, 1);
    buffer.geterror();
    OIIO::geterror();
    return done;
}

}  // namespace oiio
}  // namespace ashgrade
