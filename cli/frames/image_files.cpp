/*
 * Connects the pipeline's frames to files by index: Read fills a frame from the input at its
 * index, and Write stores that frame's picture under the output at the same index. Both change
 * only the frame handed to them and read the shared list and options, so the setters belong before
 * the run.
 */
#include "frames/image_files.h"

#include "frames/sequence.h"
#include "images/image_io.h"
#include "output/output.h"

namespace ashgrade {
namespace {

// Whether an output by this name keeps channels beyond colour and alpha
// (EXR), so that the input's are worth keeping in memory for it.
bool HoldsOtherChannels(const std::string& output) {
    // Only the text after the last dot counts, with ASCII capitals lowered, so shot.EXR matches.
    const size_t dot = output.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = output.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == "exr" || ext == "sxr";
}

}  // namespace

ImageFiles::ImageFiles(const std::string& input, const std::string& output, InputColorSpace colorspace)
    : files_{File{0, input, output}}, colorspace_(colorspace), sequence_(false) {}

ImageFiles::ImageFiles(std::vector<File> files, InputColorSpace colorspace, bool skip_existing)
    : files_(std::move(files)), colorspace_(colorspace), sequence_(true), skip_existing_(skip_existing) {}

bool ImageFiles::Read(Frame& frame) {
    if (frame.index < 0 || frame.index >= count()) return false;
    const File& file = files_[static_cast<size_t>(frame.index)];
    frame.number = file.number;
    if (skip_existing_ && IsWholeOutput(file.output)) {
        // A skipped frame has its number but no picture read, and still returns true; false means
        // the index lies outside the list.
        frame.skipped = true;
        return true;
    }
    if (sequence_) CheckOutputPath(file.output, file.input);
    frame.picture = ReadPicture(file.input, colorspace_, channels_, HoldsOtherChannels(file.output));
    return true;
}

void ImageFiles::Write(Frame& frame) {
    const File& file = files_.at(static_cast<size_t>(frame.index));
    WritePicture(file.output, frame.picture.argb, frame.picture.channels, &frame.picture, options_);
}

}  // namespace ashgrade
