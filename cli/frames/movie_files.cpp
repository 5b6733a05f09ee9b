// Movie files as the ends of the frame pipeline.
#include "frames/movie_files.h"

#include <algorithm>

#include "base/failure.h"
#include "images/image_io.h"

namespace ashgrade {

// Decodes a movie front to back into frames for the pipeline, and writes rendered frames out as
// stills. Read moves the decoder and the frame counters on without a lock, so it needs one caller
// at a time; the spare buffers that Recycle brings back from the writer's thread are shared under
// mutex_.
MovieSource::MovieSource(const std::string& path, std::vector<int32_t> frames)
    : path_(path), reader_(OpenMovie(path)), frames_(std::move(frames)) {
    const int bits = reader_->format().bits;
    // Rounds up to the next depth listed: 9 bits give kUint10, 14 give kUint16.
    depth_ = bits <= 8    ? SampleDepth::kUint8
             : bits <= 10 ? SampleDepth::kUint10
             : bits <= 12 ? SampleDepth::kUint12
                          : SampleDepth::kUint16;
}

int64_t MovieSource::expected() const {
    if (!frames_.empty()) return static_cast<int64_t>(frames_.size());
    return reader_->format().estimated_frames;
}

bool MovieSource::Read(Frame& frame) {
    minihost::Image buffer;
    MovieTime time;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!free_.empty()) {
            buffer = std::move(free_.back());
            free_.pop_back();
        }
    }
    for (;;) {
        // Ends after the last wanted frame without decoding the rest of the movie.
        if (!frames_.empty() && next_ >= frames_.size()) return false;
        if (!reader_->Read(buffer, &time)) {
            if (!frames_.empty())
                throw FileFailure(path_, "has " + std::to_string(decoded_) + " frames; --frames asks for frame " +
                                             std::to_string(frames_[next_]));
            return false;
        }
        ++decoded_;
        // With frames_ {3, 7}, the first call decodes 1 to 3 and stops, the second goes on to 7. A
        // repeated or descending number could no longer match, and the read would run to the end
        // and throw.
        if (frames_.empty() || frames_[next_] == decoded_) break;
    }
    if (!frames_.empty()) ++next_;
    // Replaces the pipeline's number, which counts from 0.
    frame.number = decoded_;
    frame.picture.argb = std::move(buffer);
    frame.time = time.pts == MovieTime::kNone ? Frame::kNoTime : time.pts;
    frame.duration = time.duration;
    frame.picture.channels = reader_->format().alpha ? 4 : 3;
    frame.picture.format = "movie";
    frame.picture.depth = depth_;
    frame.picture.rate_num = reader_->format().rate_num;
    frame.picture.rate_den = reader_->format().rate_den;
    return true;
}

void MovieSource::Recycle(Frame&& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    // At most four spares are kept; a buffer of another width stays with the frame.
    if (frame.picture.argb.width == reader_->format().width && free_.size() < 4)
        free_.push_back(std::move(frame.picture.argb));
}

void StillsSink::Write(Frame& frame) {
    WritePicture(names_(frame.number), frame.picture.argb, frame.picture.channels, &frame.picture, options_);
}

}  // namespace ashgrade
