#include "raw_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>

#include "failure.h"
#include "limits.h"
#include "output.h"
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

struct ReadResult {
    size_t bytes = 0;
    int error = 0;   // errno of a failed read, 0 at a clean end
};

// Reads up to n bytes, stopping early only at the end of the stream or on error.
ReadResult ReadFull(std::FILE* f, uint8_t* data, size_t n) {
    ReadResult r;
    while (r.bytes < n) {
        const size_t got = std::fread(data + r.bytes, 1, n - r.bytes, f);
        r.bytes += got;
        if (got == 0) {
            if (std::ferror(f)) r.error = errno != 0 ? errno : EIO;
            break;
        }
    }
    return r;
}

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
        if (!std::filesystem::exists(input, ec)) throw FileFailure(input, "no such file");
        if (std::filesystem::is_directory(input, ec)) throw FileFailure(input, "is a folder, not a raw stream");
        in.reset(OpenFile(input, "rb"));
        if (!in) throw FileFailure(input, std::string("cannot be read: ") + std::strerror(errno));
    }

    if (output == "-") PrepareBinaryStream(stdout);
    OutputFile target(output);

    // Three frames in memory whatever the stream's length, and the pipes
    // kept busy while the module renders: each rendered frame is written
    // and its buffer refilled with the next frame but one on a second
    // thread, while the next frame renders from the third buffer into the
    // one its own input came from.
    const size_t frame = static_cast<size_t>(size.frame_bytes());
    minihost::Image buffers[3] = {minihost::Image(size.width, size.height), minihost::Image(size.width, size.height),
                                  minihost::Image(size.width, size.height)};
    std::FILE* source = in.get();
    OutputFile* sink = &target;
    struct Io {
        ReadResult read;
        int write_error = 0;
    };
    auto read_into = [source, frame](minihost::Image* image) {
        return Io{ReadFull(source, image->bytes.data(), frame), 0};
    };
    auto write_then_read = [source, sink, frame](minihost::Image* image) {
        Io io;
        // One write per frame: a signal lets a frame under way finish.
        if (!sink->Write(image->bytes.data(), frame)) {
            io.write_error = 1;
            return io;
        }
        io.read = ReadFull(source, image->bytes.data(), frame);
        return io;
    };
    auto write_now = [&](minihost::Image* image) {
        sink->Write(image->bytes.data(), frame);
        sink->CheckWrites();
    };
    // A frame that did not arrive whole ends the stream, after the whole
    // frames before it went out.
    auto check_read = [&](const ReadResult& r, int64_t number) {
        if (r.error != 0) throw FileFailure(input, std::string("read error: ") + std::strerror(r.error));
        if (r.bytes != 0 && r.bytes < frame)
            throw FileFailure(input, "stream ends inside frame " + std::to_string(number) + " (" +
                                         std::to_string(r.bytes) + " of its " + std::to_string(frame) +
                                         " bytes); the " + std::to_string(number - 1) + " whole frames before it" +
                                         (output == "-" ? " were written" : " are not kept"));
        return r.bytes == frame;
    };

    FrameRate rate;
    minihost::Image* src = &buffers[0];
    minihost::Image* dst = &buffers[2];
    minihost::Image* spare = &buffers[1];
    int64_t frames = 0;
    if (check_read(read_into(src).read, 1)) {
        std::future<Io> io = std::async(std::launch::async, read_into, spare);
        for (;;) {
            effect.Render(*src, *dst, value);
            ++frames;
            rate.Frame();
            const Io done = io.get();   // the next frame's read, and the write before it
            if (done.write_error != 0) target.CheckWrites();
            if (done.read.error != 0 || done.read.bytes < frame) {
                write_now(dst);
                check_read(done.read, frames + 1);
                break;
            }
            io = std::async(std::launch::async, write_then_read, dst);
            minihost::Image* next_src = spare;
            spare = dst;
            dst = src;
            src = next_src;
        }
    }
    target.Commit();
    return frames;
}

}  // namespace ashgrade
