#include "raw_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "failure.h"
#include "frame_io.h"
#include "limits.h"
#include "output.h"
#include "paths.h"
#include "platform.h"
#include "progress.h"

namespace ashgrade {
namespace {

struct Closer {
    void operator()(std::FILE* f) const {
        if (f != nullptr && f != stdin && f != stdout) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, Closer>;

// Frames handed from one stage of the stream to the next: the reader fills
// free buffers, the render turns filled ones into rendered ones in place,
// the writer sends rendered ones out and frees them again. Close() wakes
// every waiting stage; Pop() then gives null once the queue is empty.
class FrameQueue {
public:
    void Push(minihost::Image* frame) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.push_back(frame);
        }
        ready_.notify_one();
    }
    minihost::Image* Pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return closed_ || !frames_.empty(); });
        if (frames_.empty()) return nullptr;
        minihost::Image* frame = frames_.front();
        frames_.pop_front();
        return frame;
    }
    void Close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<minihost::Image*> frames_;
    bool closed_ = false;
};

}  // namespace

RawSize ParseRawSize(const std::string& text) {
    RawSize size;
    long long w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%lld%c%lld%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') ||
        text.find_first_not_of("0123456789xX") != std::string::npos)
        throw Failure(kExitUsage, "--raw " + text + ": expected WIDTHxHEIGHT, for example 1920x1080");
    try {
        CheckFrameSize("--raw " + text, w, h);
    } catch (const Failure& f) {
        throw Failure(kExitUsage, f.what());
    }
    size.width = static_cast<int32_t>(w);
    size.height = static_cast<int32_t>(h);
    return size;
}

int64_t RenderStream(Effect& effect, PF_Fixed value, const std::string& input, const std::string& output,
                     RawSize size) {
    File in;
    if (input == "-") {
        PrepareBinaryStream(stdin);
        in.reset(stdin);
    } else {
        std::error_code ec;
        const std::filesystem::path path = SystemPath(input);
        if (!std::filesystem::exists(path, ec)) throw FileFailure(input, "no such file");
        if (std::filesystem::is_directory(path, ec)) throw FileFailure(input, "is a folder, not a raw stream");
        in.reset(OpenFile(input, "rb"));
        if (!in) throw FileFailure(input, std::string("cannot be read: ") + std::strerror(errno));
    }

    if (output == "-") PrepareBinaryStream(stdout);
    OutputFile target(output);

    // Three frames in memory whatever the stream's length, one per stage:
    // while frame n renders on this thread (in place: each pass reads only
    // the pixel it writes), frame n + 1 is read into the second buffer on
    // the reader's thread and frame n - 1 goes out of the third on the
    // writer's. The host's worlds are the stream buffers themselves.
    const size_t frame = static_cast<size_t>(size.frame_bytes());
    // Only the first buffer is made here; the reader makes the other two
    // as it needs them, while the first frames render. Without memory for
    // them the stream goes on with the buffers it has.
    std::unique_ptr<minihost::Image> buffers[3];
    buffers[0] = std::make_unique<minihost::Image>(size.width, size.height);
    std::FILE* source = in.get();
    FrameQueue free_frames, filled, rendered;
    free_frames.Push(buffers[0].get());
    auto next_buffer = [&, made = 1, first = true]() mutable -> minihost::Image* {
        if (!first && made < 3) {
            try {
                buffers[made] = std::make_unique<minihost::Image>(size.width, size.height);
                return buffers[made++].get();
            } catch (const std::bad_alloc&) {
                made = 3;
            }
        }
        first = false;
        return free_frames.Pop();
    };

    FrameRead last_read;  // the read that ended the stream
    std::atomic<bool> write_failed{false};
    std::thread reader([&] {
        while (minihost::Image* image = next_buffer()) {
            const FrameRead r = ReadFrame(source, image->bytes.data(), frame);
            if (r.bytes < frame || r.error != 0) {
                last_read = r;
                break;
            }
            filled.Push(image);
        }
        filled.Close();
    });
    std::thread writer([&] {
        while (minihost::Image* image = rendered.Pop()) {
            // One Write() per frame: a signal lets a frame under way finish.
            if (!target.Write(image->bytes.data(), frame)) {
                write_failed.store(true);
                free_frames.Close();  // the reader stops at its next frame
                break;
            }
            free_frames.Push(image);
        }
    });
    // Every way out of the loop, a failing render included, ends both
    // stages before the buffers go.
    struct Stages {
        FrameQueue& free_frames;
        FrameQueue& rendered;
        std::thread& reader;
        std::thread& writer;
        ~Stages() {
            rendered.Close();
            if (writer.joinable()) writer.join();
            free_frames.Close();
            if (reader.joinable()) reader.join();
        }
    } stages{free_frames, rendered, reader, writer};

    FrameRate rate;
    int64_t frames = 0;
    while (minihost::Image* image = filled.Pop()) {
        if (write_failed.load()) break;
        effect.Render(*image, *image, value);
        ++frames;
        rate.Frame();
        rendered.Push(image);
    }
    // The writer sends what is rendered and stops; then the reader.
    rendered.Close();
    writer.join();
    free_frames.Close();
    reader.join();
    if (write_failed.load()) target.CheckWrites();
    // A frame that did not arrive whole ends the stream, after the whole
    // frames before it went out.
    if (last_read.error != 0) throw FileFailure(input, std::string("read error: ") + std::strerror(last_read.error));
    if (last_read.bytes != 0 && last_read.bytes < frame)
        throw FileFailure(input, "stream ends inside frame " + std::to_string(frames + 1) + " (" +
                                     std::to_string(last_read.bytes) + " of its " + std::to_string(frame) +
                                     " bytes); the " + std::to_string(frames) + " whole frames before it" +
                                     (output == "-" ? " were written" : " are not kept"));
    target.Commit();
    return frames;
}

}  // namespace ashgrade
