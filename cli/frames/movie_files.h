// Movie files as the ends of the frame pipeline (pipeline.h): the frames
// of a movie's video stream, decoded one after another, and rendered frames
// encoded into a movie, with every other stream of the input carried over
// (movies/movies.h); and a movie's frames written as a numbered sequence
// of stills.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frames/pipeline.h"
#include "frames/sequence.h"
#include "movies/movies.h"

namespace ashgrade {

// A movie's frames, numbered from 1. With `frames` (--frames), only those
// are handed on; the others are decoded and passed over.
class MovieSource final : public FrameSource {
public:
    explicit MovieSource(const std::string& path, std::vector<int32_t> frames = {});

    int64_t count() const override { return -1; }
    int64_t expected() const override;
    bool parallel() const override { return false; }
    bool Read(Frame& frame) override;
    std::string InputName(const Frame&) const override { return path_; }
    void Recycle(Frame&& frame) override;

    MovieReader& reader() { return *reader_; }
    const MovieFormat& format() const { return reader_->format(); }

private:
    std::string path_;
    std::unique_ptr<MovieReader> reader_;
    std::vector<int32_t> frames_;  // ascending; empty: every frame
    size_t next_ = 0;              // the next of frames_ to hand on
    int32_t decoded_ = 0;          // frames decoded so far
    SampleDepth depth_;            // the movie's samples, as a still's depth

    std::mutex mutex_;
    std::vector<minihost::Image> free_;  // frame buffers back from the writer
};

// Rendered frames into a movie, one after another.
class MovieSink final : public FrameSink {
public:
    MovieSink(const std::string& target, std::unique_ptr<MovieWriter> writer)
        : target_(target), writer_(std::move(writer)) {}

    bool parallel() const override { return false; }
    void Write(Frame& frame) override {
        writer_->Write(frame.picture.argb,
                       MovieTime{frame.time == Frame::kNoTime ? MovieTime::kNone : frame.time, frame.duration});
    }
    std::string OutputName(const Frame&) const override { return target_; }
    void Finish() override { writer_->Finish(); }

private:
    std::string target_;
    std::unique_ptr<MovieWriter> writer_;
};

// Rendered frames as stills, each through the image library's writer: the
// files of a numbered sequence named by the frames' numbers, or one file.
// A frame keeps the movie's depth where the format holds it, as a still's
// does.
class StillsSink final : public FrameSink {
public:
    using Names = std::function<std::string(int32_t number)>;
    StillsSink(Names names, const WriteOptions& options) : names_(std::move(names)), options_(options) {}

    bool parallel() const override { return true; }
    void Write(Frame& frame) override;
    std::string OutputName(const Frame& frame) const override { return names_(frame.number); }

private:
    Names names_;
    WriteOptions options_;
};

}  // namespace ashgrade
