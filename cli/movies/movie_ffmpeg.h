// What the movie library's reader and writer share (inside the library
// only): the opened input with the packets of its other streams, the
// tool's services, FFmpeg's error texts and the colour conversions.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "base/failure.h"
#include "movies/movie_library.h"

namespace ashgrade {
namespace movies {

// The tool's services, kept by the entry point.
const ToolServices& Tool();

// FFmpeg's text for an error code.
std::string ErrorText(int code);

// Owners of FFmpeg's objects.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using AvFrame = std::unique_ptr<AVFrame, FrameFreer>;
using Scaler = std::unique_ptr<SwsContext, ScaleFreer>;

// The colour a stream's YUV samples encode, with what was assumed where the
// stream says nothing.
struct Colour {
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    bool guessed_matrix = false;  // untagged: taken from the picture's size, as players do
};

// The matrix and range to convert `format` pictures of `width` x `height`
// with, from the stream's tags.
Colour ColourOf(AVPixelFormat format, AVColorSpace matrix, AVColorRange range, int width, int height);

// A conversion between `from` and `to` at one size, accurate (rounded,
// every chroma sample interpolated) and with `colour`'s matrix and range on
// the YUV side, on `threads` threads (0: as many as the machine has).
// Throws Failure naming `path`.
Scaler Conversion(const std::string& path, int width, int height, AVPixelFormat from, AVPixelFormat to,
                  const Colour& colour, int threads);

// The conversion of one stream's pictures of one pixel format to 8-bit
// ARGB, accurate as Conversion() is, on the caller's thread; the same
// values as Conversion() to AV_PIX_FMT_ARGB, sooner.
class ToArgb {
public:
    ToArgb(const std::string& path, int width, int height, AVPixelFormat from, const Colour& colour);
    AVPixelFormat from() const { return from_; }
    // `argb` holds the frame's height of rows, `rowbytes` apart; `opaque`
    // sets every alpha to 255 whatever the picture holds.
    void Convert(const AVFrame& frame, uint8_t* argb, int rowbytes, bool opaque);

private:
    Scaler scaler_;
    AVPixelFormat from_;
    int width_, height_;
    bool planar_;  // through planar RGB, interleaved after
    bool alpha_ = false;
    std::vector<uint8_t> planes_;
};

// Interleaves the first pixels of a row of planes (green, blue, red and
// alpha, `a` null for opaque) into ARGB, as many as the build's vector set
// does in whole blocks; returns how many (0 without one).
int InterleaveBlocks(const uint8_t* g, const uint8_t* b, const uint8_t* r, const uint8_t* a, uint8_t* argb, int width);

// "bt709/tv", the matrix and range as FFmpeg names them.
std::string ColourName(const Colour& colour);

// The opened input: its container, its video stream and, for a writer made
// from the reader, the packets of the other streams as the reader demuxes
// them (the reader thread puts, the writer thread takes).
struct Input {
    std::string path;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    int video = -1;  // the video stream's index
    Colour colour;   // what the video's samples encode

    std::mutex mutex;
    std::deque<Packet> others;  // in demuxed order
    bool ended = false;         // every packet is demuxed
    bool copied = false;        // a writer copies the other streams (else they are dropped as read)

    void Keep(Packet packet);
    // The packets demuxed so far, taken from the queue.
    std::deque<Packet> Take();
};

// How a movie's video is timed.
struct VideoTiming {
    bool variable = false;  // its frames' times step by more than one length
    double average = 0.0;   // frames per second on average, 0 where unknown
};

// The timing of stream `video` of `in`, opened from `path` (which is read
// through once more where the container's index does not list every
// frame).
VideoTiming TimingOf(const std::string& path, const AVFormatContext& in, int video);

// The reader's input, for a writer made from it.
std::shared_ptr<Input> InputOf(MovieReader* reader);

std::unique_ptr<MovieReader> OpenReader(const std::string& path);
std::unique_ptr<MovieWriter> CreateWriter(const std::string& target, MovieReader* like, int32_t width, int32_t height,
                                          bool alpha, const MovieWriteOptions& options);
std::string Describe(const std::string& path, bool json);

}  // namespace movies
}  // namespace ashgrade
