// The image library built beside the tool (see image_oiio.cpp for why it is
// separate), opened with the system's loader like every library that comes
// with the tool (base/tool_library_posix.cpp).
#include "base/tool_library.h"
#include "images/image_loader.h"
#include "images/image_support.h"

#ifndef ASHGRADE_IMAGE_LIBRARY
#define ASHGRADE_IMAGE_LIBRARY "ashgrade-images.so"
#endif

namespace ashgrade {

const ImageSupport& ThisBuildsImages() {
    static const ImageSupport support{true, true, true, true, true, true, "exr"};
    return support;
}

const ImageLibrary* OpenImageLibrary(const ToolServices* tool, std::string* failure) {
    return TableOfLibraryFile<ImageLibrary>(ASHGRADE_IMAGE_LIBRARY, kImageLibraryEntry, tool, failure);
}

}  // namespace ashgrade
