// The Windows build's image files go through the system's own codecs
// (image_wic_windows.cpp), linked into the tool: there is no library of
// codecs to keep off the start of a raw stream, since the system loads its
// codecs only when the first image is opened.
#include "images/image_loader.h"
#include "images/image_support.h"
#include "images/wic_images_windows.h"

namespace ashgrade {

// PNG, JPEG, TIFF and BMP in sRGB, 8 bits a sample (16 too for PNG and
// TIFF); no colour spaces, no choice of compression; the sweep's labels in
// the tool's own font, which every Windows draws alike.
const ImageSupport& ThisBuildsImages() {
    static const ImageSupport support{true, false, false, false, false, false, "png"};
    return support;
}

const ImageLibrary* OpenImageLibrary(const ToolServices* tool, std::string*) { return AshgradeWicImages(tool); }

}  // namespace ashgrade
