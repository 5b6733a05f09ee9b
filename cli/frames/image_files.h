// Image files as the ends of the frame pipeline (pipeline.h): one image,
// or the frames of a numbered sequence, each read through the image
// library and written through the one output writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frames/pipeline.h"
#include "images/colorspace.h"
#include "images/image_io.h"

namespace ashgrade {

class ImageFiles final : public FrameSource, public FrameSink {
public:
    struct File {
        int32_t number = 0;  // the frame number (0 for a single image)
        std::string input, output;
    };

    // One image, IN to OUT, its paths checked by the caller.
    ImageFiles(const std::string& input, const std::string& output, InputColorSpace colorspace);

    // The frames of a sequence, in order. Each frame's output is checked
    // against its input as the frame is read; with skip_existing, a frame
    // whose whole output is there already is left alone.
    ImageFiles(std::vector<File> files, InputColorSpace colorspace, bool skip_existing);

    int64_t count() const override { return static_cast<int64_t>(files_.size()); }
    bool parallel() const override { return files_.size() > 1; }
    bool Read(Frame& frame) override;
    void Write(Frame& frame) override;
    std::string InputName(const Frame& frame) const override { return files_.at(frame.index).input; }
    std::string OutputName(const Frame& frame) const override { return files_.at(frame.index).output; }

    // How outputs are written (image_io.h's WritePicture): the space a
    // floating-point output's samples encode, the depth, the compression.
    void set_output_options(const WriteOptions& options) { options_ = options; }
    void set_output_colorspace(OutputColorSpace space) { options_.colorspace = space; }

    // zlib's level for PNG outputs (image_io.h's WritePicture).
    void set_png_compression(int level) { options_.png_compression = level; }

    // The input channels taken for colour (image_io.h's ReadPicture).
    void set_channels(const std::string& channels) { channels_ = channels; }

private:
    std::vector<File> files_;
    InputColorSpace colorspace_;
    bool sequence_;
    bool skip_existing_ = false;
    WriteOptions options_;
    std::string channels_;
};

}  // namespace ashgrade
