/*
 * Reads a stream of fixed-size raw frames into ARGB buffers and writes rendered ones out in the
 * stream's layout. RawSource::Read() takes a buffer from Buffer(), fills its tail, converts it in
 * place and hands it on inside the frame; Recycle() brings it back for a later read. The free
 * list, the count of buffers made and the stop flag are shared between threads under one mutex.
 * Read() only records how the stream ended; Finish(), called after the last frame is written,
 * turns that record into an error or accepts the end.
 */
#include "frames/raw_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "base/failure.h"
#include "base/limits.h"
#include "base/paths.h"
#include "look_memory.h"
#include "platform/platform.h"

namespace ashgrade {

RawSize ParseRawSize(const std::string& text) {
    RawSize size;
    long long w = 0, h = 0;
    char x = 0, extra = 0;
    // Exactly three conversions must succeed: "1920x1080" gives three, while "1920x1080p" fills
    // `extra` as well and gives four. The character test then refuses what %lld would accept by
    // itself, such as signs and leading spaces.
    if (std::sscanf(text.c_str(), "%lld%c%lld%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') ||
        text.find_first_not_of("0123456789xX") != std::string::npos)
        throw Failure(kExitUsage, "--raw " + text + ": expected WIDTHxHEIGHT, for example 1920x1080");
    try {
        CheckFrameSize("--raw " + text, w, h);
    } catch (const Failure& f) {
        // Thrown again with the same text, so that a bad size always ends with the usage status,
        // whatever status the check itself gave.
        throw Failure(kExitUsage, f.what());
    }
    size.width = static_cast<int32_t>(w);
    size.height = static_cast<int32_t>(h);
    return size;
}

namespace {
const char* Article(const char* kind) { return kind[0] == 'E' ? "an " : "a "; }
}  // namespace

RawSource::RawSource(const std::string& input, RawSize size, bool written_out, PixelFormat format)
    : input_(input), size_(size), written_out_(written_out), format_(format) {
    if (input == "-") {
        PrepareBinaryStream(stdin);
        in_ = stdin;
        return;
    }
    std::error_code ec;
    const std::filesystem::path path = SystemPath(input);
    if (!std::filesystem::exists(path, ec)) throw FileFailure(input, "no such file");
    if (std::filesystem::is_directory(path, ec)) throw FileFailure(input, "is a folder, not a raw stream");
    in_ = OpenFile(input, "rb");
    if (in_ == nullptr) throw FileFailure(input, std::string("cannot be read: ") + std::strerror(errno));
}

RawSource::~RawSource() {
    // Standard input was not opened here, so it is left open.
    if (in_ != nullptr && in_ != stdin) std::fclose(in_);
}

// A free buffer, a new one, or, when there is no memory for another, the
// next one to come back.
minihost::Image RawSource::Buffer() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (free_.empty()) {
        try {
            minihost::Image made = look::NewFrame(size_.width, size_.height);
            ++made_;
            return made;
        } catch (const std::bad_alloc&) {
            // With no buffer made yet, none can ever come back, and waiting would never end; the
            // failure has to go to the caller.
            if (made_ == 0) throw;
        }
        // At least one buffer exists by now, so the reader sleeps until Recycle() returns one or
        // Stop() is called. The wait releases the mutex, which both of them need.
        returned_.wait(lock, [this] { return stopped_ || !free_.empty(); });
        // An empty image tells Read() that the run has stopped, since its size cannot match a
        // frame's.
        if (free_.empty()) return minihost::Image();
    }
    minihost::Image image = std::move(free_.back());
    free_.pop_back();
    return image;
}

bool RawSource::Read(Frame& frame) {
    frame.picture.argb = Buffer();
    minihost::Image& image = frame.picture.argb;
    const size_t bytes = static_cast<size_t>(size_.frame_bytes());
    if (image.bytes.size() != bytes) return false;  // stopped
    // The stream's pixels go into the tail of the frame's buffer and are
    // converted to ARGB there.
    const size_t packed = static_cast<size_t>(size_.stream_bytes(format_));
    // A 4x3 rgb24 frame has 36 packed bytes in a buffer of 48, so they start at offset 12; for the
    // 4-byte layouts the offset is 0.
    uint8_t* at = image.bytes.data() + (bytes - packed);
    const FrameRead r = ReadFrame(in_, at, packed);
    // Kept before the length is checked, so that Finish() can still name an image file that is
    // smaller than one frame.
    if (frame.index == 0) first_bytes_.assign(reinterpret_cast<const char*>(at), std::min<size_t>(r.bytes, 16));
    if (r.bytes < packed || r.error != 0) {
        // A short read and a failed one both end the stream here without throwing, so that the
        // frames already read still go through; the buffer goes back to the free list.
        last_ = r;
        Recycle(std::move(frame));
        return false;
    }
    if (frame.index == 0) {
        // Tested before ToArgb(), which overwrites the bytes the signature is looked for in.
        if (const char* kind = ImageSignature(at, packed))
            throw FileFailure(input_ == "-" ? std::string("standard input") : input_,
                              std::string("starts with ") + Article(kind) + kind +
                                  " file's signature, not raw pixels: give an image file as IN without "
                                  "--raw, or decode it to a raw stream first");
    }
    ToArgb(format_, image.bytes.data(), static_cast<size_t>(size_.width) * size_.height);
    return true;
}

std::string RawSource::Layout() const {
    return "frames of " + std::to_string(size_.width) + "x" + std::to_string(size_.height) + " " +
           PixelFormatName(format_) + " are " + std::to_string(size_.stream_bytes(format_)) + " bytes";
}

void RawSource::Recycle(Frame&& frame) {
    // Takes back only buffers of this stream's frame size; a frame whose pixels were never filled
    // in or have been moved away adds nothing to the list.
    if (frame.picture.argb.bytes.size() != static_cast<size_t>(size_.frame_bytes())) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(frame.picture.argb));
    }
    returned_.notify_one();
}

void RawSource::Stop() {
    {
        // Set under the mutex, so that a reader cannot test the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    returned_.notify_all();
}

void RawSource::Finish(int64_t frames) {
    // A frame that did not arrive whole ends the stream, after the whole
    // frames before it went out.
    const size_t frame = static_cast<size_t>(size_.stream_bytes(format_));
    // The order of the tests matters: a read error goes first, since it also leaves a short or
    // empty frame that the later tests would blame on the stream.
    if (last_.error != 0)
        throw FileFailure(input_ == "-" ? std::string("standard input") : input_,
                          std::string("read error: ") + std::strerror(last_.error));
    const auto* first = reinterpret_cast<const uint8_t*>(first_bytes_.data());
    if (frames == 0 && ImageSignature(first, first_bytes_.size()) != nullptr)
        throw FileFailure(input_ == "-" ? std::string("standard input") : input_,
                          std::string("starts with ") + Article(ImageSignature(first, first_bytes_.size())) +
                              ImageSignature(first, first_bytes_.size()) +
                              " file's signature, not raw pixels: give an image file as IN without --raw, "
                              "or decode it to a raw stream first");
    // An empty input is most often a program before this one in a pipe
    // that failed: say so, and say it in the status.
    if (frames == 0 && last_.bytes == 0)
        throw FileFailure(input_ == "-" ? std::string("standard input") : input_,
                          "empty stream, no frames to render (" + Layout() + ")");
    // With 4x3 argb, a frame is 48 bytes: a stream of 100 gives two whole frames and leaves 4
    // bytes, reported as inside frame 3. An end exactly between frames leaves 0 and passes.
    if (last_.bytes != 0 && last_.bytes < frame)
        throw FileFailure(
            input_, "stream ends inside frame " + std::to_string(frames + 1) + " (" + std::to_string(last_.bytes) +
                        " of its " + std::to_string(frame) + " bytes); the " + std::to_string(frames) + " whole " +
                        (frames == 1 ? "frame" : "frames") + " before it" +
                        (written_out_ ? (frames == 1 ? " was written" : " were written") : " are not kept") + " (" +
                        Layout() + ": check --raw and --pix-fmt)");
}

const std::string& RawSink::Prepared(const std::string& output) {
    if (output == "-") PrepareBinaryStream(stdout);
    return output;
}

// Prepared() runs inside the initializer, so that standard output is in binary mode before the
// output file object is built on it.
RawSink::RawSink(const std::string& output, PixelFormat format) : target_(Prepared(output)), format_(format) {}

void RawSink::Write(Frame& frame) {
    // The frame is done with once written: converted in place.
    minihost::Image& image = frame.picture.argb;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    // Only the bytes at the front change meaning; the buffer keeps its full ARGB size, which is
    // what RawSource::Recycle() checks for.
    FromArgb(format_, image.bytes.data(), pixels);
    if (!target_.Write(image.bytes.data(), pixels * BytesPerPixel(format_))) target_.CheckWrites();
}

}  // namespace ashgrade
