// The boundary between the tool and its image library (ashgrade-images,
// image_oiio.cpp), which the tool loads only when a command reads or writes
// an image file. Each side reaches the other through one table of
// functions: the tool hands the library its services when it loads it, and
// the library returns its own. The library resolves no symbol from the
// executable (it is linked with -z defs, so that a call that slips past the
// table fails the build).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "images/image_io.h"

namespace ashgrade {

// A file being written through the tool's output writer (output/output.h),
// as the library sees it: every call is a virtual one into the tool. The
// functions mean what OutputFile's of the same names mean.
class ImageTarget {
public:
    virtual ~ImageTarget() = default;  // removes the temporary file unless committed
    virtual const std::string& target() const = 0;
    virtual bool direct() const = 0;
    virtual const std::string& temp_path() const = 0;
    virtual bool Write(const void* data, size_t n) = 0;
    virtual bool WriteAt(const void* data, size_t n, uint64_t offset) = 0;
    virtual uint64_t size() const = 0;
    virtual void Commit() = 0;
    virtual void CheckWrites() const = 0;
};

// What the tool does for the library: notices (base/progress.h), the size
// caps (base/limits.h), the embedded host's frames (minihost.h), the
// writer's targets (output/output.h) and the system's files and standard
// error (platform/platform.h). The functions may throw Failure, as their
// originals do.
struct ToolServices {
    minihost::Image (*new_image)(int32_t width, int32_t height);
    void (*notice)(const std::string& text);
    void (*result_notice)(const std::string& text);  // base/progress.h's ResultNotice
    void (*check_frame_size)(const std::string& path, int64_t width, int64_t height);
    bool (*is_direct_target)(const std::string& target);
    std::unique_ptr<ImageTarget> (*open_target)(const std::string& target);
    std::FILE* (*open_file)(const std::string& path, const char* mode);
    int (*memory_file)(std::string* path);
    int (*silence_standard_error)();
    void (*restore_standard_error)(int token);
};

// The image-file functions as the library provides them; they mean what
// image_io.h's of the same names mean.
struct ImageLibrary {
    Picture (*read)(const std::string& path, InputColorSpace colorspace, const std::string& channels,
                    bool keep_other_channels);
    void (*check_format)(const std::string& path, const WriteOptions& options);
    void (*write)(const std::string& path, const minihost::Image& argb, int channels, const Picture* like,
                  const WriteOptions& options);
    bool (*measure_label)(const std::string& text, int size, LabelExtent* extent);
    bool (*draw_label)(minihost::Image& image, int x, int baseline, const std::string& text, int size, PF_Pixel ink,
                       const LabelClip& clip);
    void (*configure_colour)(const ColourSettings& settings);
};

// The tool's services as the tool hands them to its libraries (the image
// library and the movie library alike).
const ToolServices& TheToolServices();

// The library's one exported function, called once: keeps `tool` (which
// outlives it) and returns its own table.
using ImageLibraryEntry = const ImageLibrary* (*)(const ToolServices* tool);
constexpr const char kImageLibraryEntry[] = "AshgradeImageLibrary";

}  // namespace ashgrade
