// render over a numbered sequence: one module and one host for the whole
// shot, frames rendered in order, the next frames read and the last ones
// written on threads of their own while the module renders. A frame that cannot be read
// or written is reported by name and the others go on; the exit status and
// the last line tell which failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>

#include "commands/commands.h"
#include "effect/effect.h"
#include "base/failure.h"
#include "images/image_io.h"
#include "output/output.h"
#include "base/progress.h"
#include "frames/sequence.h"

namespace ashgrade {
namespace {

struct Loaded {
    std::optional<Picture> picture;
    std::string error;  // why the frame failed, already naming its file
    bool skipped = false;
};

// The faults that belong to one frame (its input, its output) rather than
// to the run; the others (usage, the module) end it.
std::string FrameFault(const Failure& f) {
    if (f.status() != kExitInput) throw f;
    return f.what();
}

// A sequence shows each notice once, naming the pattern instead of a frame.
std::function<bool(std::string&)> OncePerSequence(const FramePattern& in, const FramePattern& out) {
    auto seen = std::make_shared<std::set<std::string>>();
    return [&in, &out, seen](std::string& text) {
        const size_t colon = text.find(": ");
        if (colon == std::string::npos) return seen->insert(text).second;
        const std::string path = text.substr(0, colon);
        const std::string rest = text.substr(colon);
        const FramePattern* pattern = in.FrameOf(path) >= 0 ? &in : out.FrameOf(path) >= 0 ? &out : nullptr;
        if (pattern == nullptr) return seen->insert(text).second;
        if (!seen->insert(pattern->text() + rest).second) return false;
        text = pattern->text() + rest + " (first at frame " + std::to_string(pattern->FrameOf(path)) + ")";
        return true;
    };
}

}  // namespace

int SequenceCommand(const ModuleOptions& m, const std::string& in_text, const std::string& out_text, double saturation,
                    bool stats, const ShotOptions& shot) {
    const auto start = std::chrono::steady_clock::now();
    if (!FramePattern::Names(in_text) || !FramePattern::Names(out_text))
        throw Failure(kExitUsage, (FramePattern::Names(in_text) ? out_text : in_text) +
                                      ": names one file, but the other of IN and OUT names a sequence; give both "
                                      "with a frame number placeholder (%04d or ####)");
    const FramePattern in = FramePattern::Parse(in_text);
    const FramePattern out = FramePattern::Parse(out_text);
    const std::vector<int32_t> frames = shot.frames.empty() ? in.FramesOnDisk() : ParseFrames(shot.frames);
    if (frames.empty()) throw Failure(kExitInput, in_text + ": no frames of this sequence found on disk");

    // What applies to every frame is settled before any work.
    CheckImageFormat(out.Path(frames.front()));
    CheckOutputPath(out.Path(frames.front()), in.Path(frames.front()));
    Effect effect(m.module.empty() ? DefaultModulePath() : m.module, m.threads);
    const PF_Fixed value = effect.SliderValue(saturation);

    SetNoticeFilter(OncePerSequence(in, out));
    struct Restore {
        ~Restore() { SetNoticeFilter(nullptr); }
    } restore;

    auto load = [&](int32_t frame) {
        Loaded l;
        const std::string source = in.Path(frame), target = out.Path(frame);
        if (shot.skip_existing && IsWholeOutput(target)) {
            l.skipped = true;
            return l;
        }
        try {
            CheckOutputPath(target, source);
            l.picture = ReadPicture(source, shot.colorspace);
        } catch (const Failure& f) {
            l.error = FrameFault(f);
        } catch (const std::bad_alloc&) {
            l.error = source + ": not enough memory for this frame";
        }
        return l;
    };
    // Returns the failure, "" when written.
    auto write = [&](int32_t frame, std::shared_ptr<const minihost::Image> result,
                     std::shared_ptr<const Picture> like) -> std::string {
        try {
            WritePicture(out.Path(frame), *result, like->channels, like.get());
            return "";
        } catch (const Failure& f) {
            return FrameFault(f);
        } catch (const std::bad_alloc&) {
            return out.Path(frame) + ": not enough memory to write this frame";
        }
    };

    std::vector<int32_t> failed;
    int64_t rendered = 0, skipped = 0;
    std::map<std::string, int64_t> encodings;  // what the inputs were taken to encode, and how often
    auto bar = std::make_unique<SequenceBar>("render", static_cast<int64_t>(frames.size()));

    // Frames in flight on each side of the render: read ahead, and being
    // written. PNG and EXR codecs take far longer over a frame than the
    // module does, so a machine with cores to spare reads and writes a few
    // frames at once; frames larger than 4K UHD keep to one each way, to
    // bound the memory.
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t most = static_cast<size_t>(std::clamp<int64_t>(cores / 4, 1, 4));
    size_t window = 1;  // until the first frame tells the size
    bool sized = false;
    constexpr int64_t kLargeFrame = int64_t(3840) * 2160;

    struct Writing {
        int32_t frame;
        std::future<std::string> done;
    };
    std::deque<Writing> writing;
    auto finish_write = [&]() {
        const std::string error = writing.front().done.get();
        if (error.empty()) {
            ++rendered;
            bar->Done(true);
        } else {
            ReportError(error);
            failed.push_back(writing.front().frame);
            bar->Done(false);
        }
        writing.pop_front();
    };
    std::deque<std::future<Loaded>> reading;
    size_t next_read = 0;
    auto read_ahead = [&]() {
        while (reading.size() < window && next_read < frames.size())
            reading.push_back(std::async(std::launch::async, load, frames[next_read++]));
    };

    read_ahead();
    for (size_t i = 0; i < frames.size(); ++i) {
        const int32_t frame = frames[i];
        Loaded current = reading.front().get();
        reading.pop_front();
        if (current.picture && !sized) {
            sized = true;
            if (int64_t(current.picture->argb.width) * current.picture->argb.height <= kLargeFrame) window = most;
        }
        read_ahead();
        if (current.skipped) {
            ++skipped;
            bar->Done(false);
            continue;
        }
        if (!current.picture) {
            ReportError(current.error);
            failed.push_back(frame);
            bar->Done(false);
            continue;
        }
        auto like = std::make_shared<Picture>(std::move(*current.picture));
        ++encodings[like->encoding.Describe()];
        auto result = std::make_shared<minihost::Image>(like->argb.width, like->argb.height);
        effect.Render(like->argb, *result, value);
        while (writing.size() >= window) finish_write();
        writing.push_back(Writing{frame, std::async(std::launch::async, write, frame, result, like)});
    }
    while (!writing.empty()) finish_write();
    bar.reset();

    std::sort(failed.begin(), failed.end());
    if (stats) {
        for (const auto& [encoding, count] : encodings)
            std::fprintf(stderr, "ashgrade: input: %s: %lld frames\n", encoding.c_str(), static_cast<long long>(count));
        const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr,
                     "ashgrade: %zu frames (%lld rendered, %lld left as they were, %zu failed), %.3f s in all, "
                     "%.2f frames per second, %.3f s in the module's render (%.1f%% outside it)\n",
                     frames.size(), static_cast<long long>(rendered), static_cast<long long>(skipped), failed.size(),
                     total, total > 0 ? static_cast<double>(rendered) / total : 0.0, effect.render_seconds(),
                     total > 0 ? 100.0 * (total - effect.render_seconds()) / total : 0.0);
    }
    if (failed.empty()) return kExitOk;
    std::fprintf(stderr, "ashgrade: %zu of %zu frames failed: %s\n", failed.size(), frames.size(),
                 FramesText(failed).c_str());
    return kExitInput;
}

}  // namespace ashgrade
