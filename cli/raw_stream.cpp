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

    std::unique_ptr<OutputFile> target;
    File out;
    if (output == "-") {
        PrepareBinaryStream(stdout);
        out.reset(stdout);
    } else {
        target = std::make_unique<OutputFile>(output);
        out.reset(OpenFile(target->path(), "wb"));
        if (!out) throw FileFailure(output, std::string("cannot be written: ") + std::strerror(errno));
    }

    // Three frames in memory whatever the stream's length: the next frame
    // is read while the current one renders and goes out.
    const size_t frame = static_cast<size_t>(size.frame_bytes());
    minihost::Image inputs[2] = {minihost::Image(size.width, size.height), minihost::Image(size.width, size.height)};
    minihost::Image rendered(size.width, size.height);
    FrameRate rate;
    std::FILE* source = in.get();
    auto read_into = [source, frame](minihost::Image* image) { return ReadFull(source, image->bytes.data(), frame); };

    std::future<ReadResult> pending = std::async(std::launch::async, read_into, &inputs[0]);
    int64_t frames = 0;
    for (;; ++frames) {
        const ReadResult got = pending.get();
        if (got.error != 0) throw FileFailure(input, std::string("read error: ") + std::strerror(got.error));
        if (got.bytes == 0) break;
        if (got.bytes < frame) {
            if (std::fflush(out.get()) != 0)
                throw FileFailure(output, std::string("write error: ") + std::strerror(errno));
            throw FileFailure(input, "stream ends inside frame " + std::to_string(frames + 1) + " (" +
                                         std::to_string(got.bytes) + " of its " + std::to_string(frame) +
                                         " bytes); the " + std::to_string(frames) + " whole frames before it" +
                                         (output == "-" ? " were written" : " are not kept"));
        }
        minihost::Image& current = inputs[frames % 2];
        pending = std::async(std::launch::async, read_into, &inputs[(frames + 1) % 2]);
        effect.Render(current, rendered, value);
        if (std::fwrite(rendered.bytes.data(), 1, frame, out.get()) != frame)
            throw FileFailure(output, std::string("write error: ") + std::strerror(errno));
        rate.Frame();
    }
    if (std::fflush(out.get()) != 0) throw FileFailure(output, std::string("write error: ") + std::strerror(errno));
    if (target) {
        if (std::fclose(out.release()) != 0)
            throw FileFailure(output, std::string("write error: ") + std::strerror(errno));
        target->Commit();
    }
    return frames;
}

}  // namespace ashgrade
