// Image files through the image library, reached only through the tables
// of images/image_library.h, and had once, on first use (base/tool_library.h;
// image_loader.h says how, per system).
#include "images/image_loader.h"

#include "base/failure.h"
#include "base/limits.h"
#include "base/progress.h"
#include "base/tool_library.h"
#include "images/image_io.h"
#include "output/output.h"
#include "platform/platform.h"

namespace ashgrade {
namespace {

// The tool's output writer behind the library's view of it.
class WriterTarget final : public ImageTarget {
public:
    explicit WriterTarget(const std::string& target) : file_(target) {}
    const std::string& target() const override { return file_.target(); }
    bool direct() const override { return file_.direct(); }
    const std::string& temp_path() const override { return file_.temp_path(); }
    bool Write(const void* data, size_t n) override { return file_.Write(data, n); }
    bool WriteAt(const void* data, size_t n, uint64_t offset) override { return file_.WriteAt(data, n, offset); }
    uint64_t size() const override { return file_.size(); }
    void Commit() override { file_.Commit(); }
    void CheckWrites() const override { file_.CheckWrites(); }

private:
    OutputFile file_;
};

// The library owns the returned target through the base pointer. ImageTarget's virtual destructor
// makes deleting it there run OutputFile's destructor, so a write abandoned by an exception still
// cleans up after itself.
std::unique_ptr<ImageTarget> OpenTarget(const std::string& target) { return std::make_unique<WriterTarget>(target); }

minihost::Image NewImage(int32_t width, int32_t height) { return minihost::Image(width, height); }

// Filled by position, so the order must follow ToolServices' fields. Notice and ResultNotice have
// the same signature: swapping them would compile and send each text to the wrong function. The
// table is static because the library keeps its address for later calls, not a copy.
const ToolServices kTool{&NewImage,   &Notice,   &ResultNotice, &CheckFrameSize,       &IsDirectTarget,
                         &OpenTarget, &OpenFile, &MemoryFile,   &SilenceStandardError, &RestoreStandardError};

// The path does not choose a library; it only tells LoadedToolLibrary what the library was wanted
// for. Every forwarding function below goes through here, so whichever is called first does the
// loading.
const ImageLibrary& Library(const std::string& path) {
    return LoadedToolLibrary(&OpenImageLibrary, kTool, "image support", path);
}

}  // namespace

const ToolServices& TheToolServices() { return kTool; }

// The library is obtained before the file is looked at, so a library that cannot be loaded is
// reported ahead of a missing or corrupt image.
Picture ReadPicture(const std::string& path, InputColorSpace colorspace, const std::string& channels,
                    bool keep_other_channels) {
    return Library(path).read(path, colorspace, channels, keep_other_channels);
}
void CheckImageFormat(const std::string& path, const WriteOptions& options) {
    Library(path).check_format(path, options);
}
void WritePicture(const std::string& path, const minihost::Image& argb, int channels, const Picture* like,
                  const WriteOptions& options) {
    Library(path).write(path, argb, channels, like, options);
}
// Settings without a config file have no path to give, so the word "colour" takes its place. Even
// this call loads the library, before any image is opened.
void ConfigureColour(const ColourSettings& settings) {
    Library(settings.config.empty() ? "colour" : settings.config).configure_colour(settings);
}
// Labels involve no file, so "text" is passed where a path would go.
bool MeasureLabel(const std::string& text, int size, LabelExtent* extent) {
    return Library("text").measure_label(text, size, extent);
}
bool DrawLabel(minihost::Image& image, int x, int baseline, const std::string& text, int size, PF_Pixel ink,
               const LabelClip& clip) {
    return Library("text").draw_label(image, x, baseline, text, size, ink, clip);
}

}  // namespace ashgrade
