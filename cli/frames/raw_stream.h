// Raw streams: frames of 8-bit pixels (ffmpeg's "argb" unless --pix-fmt
// says otherwise: frames/pixel_formats.h; rows top to bottom, no padding),
// one after another, read and written frame by frame so that memory does
// not grow with the stream. They are the ends of the frame pipeline
// (pipeline.h) for render --raw.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frames/frame_io.h"
#include "frames/pipeline.h"
#include "frames/pixel_formats.h"
#include "output/output.h"

namespace ashgrade {

struct RawSize {
    int32_t width = 0;
    int32_t height = 0;
    int64_t frame_bytes() const { return int64_t(width) * height * 4; }  // of the ARGB frame
    int64_t stream_bytes(PixelFormat format) const { return int64_t(width) * height * BytesPerPixel(format); }
};

// "1920x1080" -> {1920, 1080}; throws Failure (kExitUsage) for anything else
// or for a frame beyond the caps.
RawSize ParseRawSize(const std::string& text);

// The frames of `input` ("-" for standard input, or a file), read one after
// another straight into frame buffers, which come back for later frames.
// A stream that ends inside a frame, or a read that fails, ends it: the
// whole frames before go through, then Finish() throws, naming how many
// they were and whether they were written (to standard output, when
// `written_out`) or not kept. An empty stream, and an image file's
// signature where the first frame's pixels should be, are reported too.
class RawSource final : public FrameSource {
public:
    // Opens the input; throws Failure naming it.
    RawSource(const std::string& input, RawSize size, bool written_out, PixelFormat format = PixelFormat::kArgb);
    ~RawSource() override;

    int64_t count() const override { return -1; }
    bool parallel() const override { return false; }
    bool Read(Frame& frame) override;
    std::string InputName(const Frame&) const override { return input_; }
    void Recycle(Frame&& frame) override;
    void Stop() override;
    void Finish(int64_t frames) override;

private:
    minihost::Image Buffer();

    std::string Layout() const;  // "frames of 4x3 argb are 48 bytes"

    std::string input_;
    RawSize size_;
    bool written_out_;
    PixelFormat format_;
    std::string first_bytes_;  // the stream's first bytes, to name what it is when it is no stream
    std::FILE* in_ = nullptr;
    FrameRead last_;  // the read that ended the stream

    // Frame buffers: made as the pipeline asks for them; without memory for
    // another, the stream goes on with those it has.
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<minihost::Image> free_;
    int made_ = 0;
    bool stopped_ = false;
};

// Rendered frames into `output` ("-" for standard output, or a file written
// through a temporary file and moved into place by Finish), one Write() per
// frame so that a signal lets a frame under way finish.
class RawSink final : public FrameSink {
public:
    explicit RawSink(const std::string& output, PixelFormat format = PixelFormat::kArgb);

    bool parallel() const override { return false; }
    void Write(Frame& frame) override;
    std::string OutputName(const Frame&) const override { return target_.target(); }
    void Finish() override { target_.Commit(); }

private:
    static const std::string& Prepared(const std::string& output);
    OutputFile target_;
    PixelFormat format_;
};

}  // namespace ashgrade
