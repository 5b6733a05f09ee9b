// The image library built beside the tool (see image_oiio.cpp for why it is
// separate), loaded with the dynamic loader.
#include <dlfcn.h>

#include <filesystem>

#include "base/tool_files.h"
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
    const std::filesystem::path file = ToolFile(ASHGRADE_IMAGE_LIBRARY, ASHGRADE_IMAGE_LIBRARY);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = handle != nullptr ? reinterpret_cast<ImageLibraryEntry>(dlsym(handle, kImageLibraryEntry)) : nullptr;
    const ImageLibrary* library = entry != nullptr ? entry(tool) : nullptr;
    if (library == nullptr) {
        const char* why = dlerror();
        *failure = "image support " + file.string() + " cannot be loaded: " + (why != nullptr ? why : "unknown error");
    }
    return library;
}

}  // namespace ashgrade
