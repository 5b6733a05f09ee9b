// Image files through the image library built beside the tool, loaded on
// first use (see image_oiio.cpp for why it is separate).
#include <dlfcn.h>

#include <filesystem>

#include "base/failure.h"
#include "images/image_io.h"
#include "platform/platform.h"

#ifndef ASHGRADE_IMAGE_LIBRARY
#define ASHGRADE_IMAGE_LIBRARY "ashgrade-images.so"
#endif

namespace ashgrade {
namespace {

const ImageLibrary& Library(const std::string& path) {
    static const ImageLibrary* library = nullptr;
    static std::string failure;
    if (library == nullptr && failure.empty()) {
        const std::string exe = ExecutablePath();
        const std::filesystem::path file =
            (exe.empty() ? std::filesystem::path(".") : std::filesystem::path(exe).parent_path()) /
            ASHGRADE_IMAGE_LIBRARY;
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        using Get = const ImageLibrary* (*)();
        Get get = handle != nullptr ? reinterpret_cast<Get>(dlsym(handle, "AshgradeImageLibrary")) : nullptr;
        if (get != nullptr) {
            library = get();
        } else {
            const char* why = dlerror();
            failure =
                "image support " + file.string() + " cannot be loaded: " + (why != nullptr ? why : "unknown error");
        }
    }
    if (library == nullptr) throw FileFailure(path, failure);
    return *library;
}

}  // namespace

Picture ReadPicture(const std::string& path, InputColorSpace colorspace) {
    return Library(path).read(path, colorspace);
}
void CheckImageFormat(const std::string& path) { Library(path).check_format(path); }
void WritePicture(const std::string& path, const minihost::Image& argb, int channels, const Picture* like,
                  bool lossless) {
    Library(path).write(path, argb, channels, like, lossless);
}
bool MeasureLabel(const std::string& text, int size, LabelExtent* extent) {
    return Library("text").measure_label(text, size, extent);
}
bool DrawLabel(minihost::Image& image, int x, int baseline, const std::string& text, int size, PF_Pixel ink,
               const LabelClip& clip) {
    return Library("text").draw_label(image, x, baseline, text, size, ink, clip);
}

}  // namespace ashgrade
