#include "frames/pipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "base/failure.h"
#include "base/log.h"
#include "base/progress.h"
#include "effect_info.h"
#include "frame_look.h"
#include "frames/handover.h"
#include "frames/sequence.h"
#include "platform/cpus.h"

namespace ashgrade {
namespace {

// Frames larger than 4K UHD keep to one in flight on each side of the render.
constexpr int64_t kLargeFrame = int64_t(3840) * 2160;

// A movie's frames in flight, where they are no larger than 4K UHD: its
// stages work on one frame each, one after another, while the codecs'
// threads hold the CPUs; frames to spare between them let the reader and
// the look run on while the writer waits for the encoder, and the other way
// round.
constexpr int64_t kMovieFrames = 8;

// What became of a frame, kept until its turn in the summary comes.
struct Outcome {
    int32_t number = 0;
    bool skipped = false;
    std::string error;
    std::string output;    // the file written, for the log
    double seconds = 0.0;  // from the start of its read to the end of its write
};

// The look's way to the one loaded module, at the run's amount.
look::LookModule LookOf(Effect& effect, PF_Fixed value) {
    look::LookModule m;
    m.render = [&effect, value](minihost::Image& image) { effect.Render(image, image, value); };
    m.pool = [&effect] { return effect.host().pool(); };
    m.notice = [](const std::string& why) { Notice(why); };
    return m;
}

// Why every frame of the run goes through the module; empty when the look
// table may be taken.
std::string WhyDirect(const Effect& effect, const RunOptions& options) {
    if (options.kind == RunKind::kImage) return "a single image";
    if (options.direct) return "--direct";
    const std::string& match = effect.module().pipl().match_name;
    if (match != effect_info::kMatchName)
        return "the module registers as '" + match + "', not as this effect (" + effect_info::kMatchName + ")";
    return "";
}

class Run {
public:
    Run(Effect& effect, PF_Fixed value, FrameSource& source, FrameSink& sink, const RunOptions& options)
        : effect_(effect),
          value_(value),
          source_(source),
          sink_(sink),
          options_(options),
          look_(LookOf(effect, value), WhyDirect(effect, options), options.frame_pixels) {}

    RunSummary Go();
    const look::FrameLook& look() const { return look_; }

private:
    void Reader();
    void Writer();
    void Render(Frame& frame);
    bool OwnFault(Frame& frame, const std::string& name, const char* memory);
    void Fail(std::exception_ptr fault, bool drain);
    void Collect();
    void LogFrame(const Outcome& o);
    void RenderInTurn(int64_t most, int64_t writers, FrameRate* rate);
    std::exception_ptr TurnFault(int64_t index);

    Effect& effect_;
    const PF_Fixed value_;
    FrameSource& source_;
    FrameSink& sink_;
    const RunOptions options_;
    look::FrameLook look_;

    // Frames in flight in all (read, under render, being written), and
    // being read and being written at once: 2w + 1, w and 2w.
    Gate budget_{3}, reading_{1}, writing_{1};
    InOrder<Frame> read_;
    Fifo<Frame> rendered_;

    std::mutex claim_;  // the next frame to read, and when each began
    int64_t next_read_ = 0, read_end_ = INT64_MAX;
    std::map<int64_t, std::chrono::steady_clock::time_point> started_;

    std::mutex fault_mutex_;
    std::exception_ptr fault_;  // the first fault that ends the run
    // Faults met in reading that end the run when their frame's turn comes.
    std::map<int64_t, std::exception_ptr> turn_faults_;

    std::mutex outcomes_mutex_;
    std::map<int64_t, Outcome> outcomes_;  // written, failed or skipped, not yet counted
    int64_t counted_ = 0;

    RunSummary summary_;
    std::unique_ptr<SequenceBar> bar_;
};

// Called inside a catch block: whether the fault is the frame's alone (in a
// sequence, a file that cannot be read or written, or no memory for the
// frame), recorded on it; otherwise it is the run's.
bool Run::OwnFault(Frame& frame, const std::string& name, const char* memory) {
    if (options_.kind != RunKind::kSequence) return false;
    try {
        throw;
    } catch (const Failure& f) {
        if (f.status() != kExitInput) return false;
        frame.error = f.what();
    } catch (const std::bad_alloc&) {
        frame.error = name + memory;
    } catch (...) {
        return false;
    }
    frame.picture = Picture();
    return true;
}

// A fault from the render's side lets the frames rendered before it be
// written (drain); a fault in writing stops the writers too.
void Run::Fail(std::exception_ptr fault, bool drain) {
    {
        std::lock_guard<std::mutex> lock(fault_mutex_);
        if (!fault_) fault_ = fault;
    }
    budget_.Close();
    reading_.Close();
    read_.Close();
    source_.Stop();
    if (!drain) {
        writing_.Close();
        rendered_.Abort();
    }
}

void Run::Reader() {
    while (budget_.Acquire()) {
        if (!reading_.Acquire()) break;
        Frame frame;
        {
            std::lock_guard<std::mutex> lock(claim_);
            if (next_read_ >= read_end_) {
                reading_.Release();
                break;
            }
            frame.index = next_read_++;
            started_[frame.index] = std::chrono::steady_clock::now();
        }
        frame.number = static_cast<int32_t>(frame.index);
        bool got = true;
        try {
            got = source_.Read(frame);
        } catch (...) {
            if (!OwnFault(frame, source_.InputName(frame), ": not enough memory for this frame")) {
                // The fault takes its turn: the frames before it are
                // rendered and written first.
                const std::exception_ptr fault = std::current_exception();
                reading_.Release();
                {
                    std::lock_guard<std::mutex> lock(claim_);
                    read_end_ = std::min(read_end_, frame.index + 1);
                }
                frame.error.clear();
                frame.picture = Picture();
                frame.skipped = false;
                std::lock_guard<std::mutex> lock(fault_mutex_);
                turn_faults_.emplace(frame.index, fault);
                read_.Put(std::move(frame));
                return;
            }
        }
        reading_.Release();
        if (!got) {
            {
                std::lock_guard<std::mutex> lock(claim_);
                read_end_ = std::min(read_end_, frame.index);
            }
            budget_.Release();
            read_.End(frame.index);
            return;
        }
        read_.Put(std::move(frame));
    }
}

void Run::Writer() {
    Frame frame;
    while (rendered_.Pop(&frame)) {
        Outcome outcome{frame.number, frame.skipped, frame.error, "", 0.0};
        if (!frame.skipped && frame.error.empty()) {
            if (!writing_.Acquire()) return;
            try {
                sink_.Write(frame);
            } catch (...) {
                if (!OwnFault(frame, sink_.OutputName(frame), ": not enough memory to write this frame")) {
                    writing_.Release();
                    Fail(std::current_exception(), false);
                    return;
                }
                outcome.error = frame.error;
            }
            writing_.Release();
        }
        const int64_t index = frame.index;
        {
            std::lock_guard<std::mutex> lock(claim_);
            const auto it = started_.find(index);
            if (it != started_.end()) {
                outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - it->second).count();
                started_.erase(it);
            }
        }
        if (LogsFrames() && outcome.error.empty()) outcome.output = sink_.OutputName(frame);
        source_.Recycle(std::move(frame));
        budget_.Release();
        std::lock_guard<std::mutex> lock(outcomes_mutex_);
        outcomes_.emplace(index, std::move(outcome));
    }
}

void Run::Render(Frame& frame) {
    // In place, which keeps one frame in memory instead of two: every pass
    // reads a pixel before it writes the same pixel.
    minihost::Image& image = frame.picture.argb;
    if (options_.kind == RunKind::kImage) {
        RenderOne(effect_, image, image, value_, "render");
        return;
    }
    // Streams name their frames from 1, as their messages do.
    look_.Render(image, options_.kind == RunKind::kStream ? static_cast<int32_t>(frame.index + 1) : frame.number);
}

// The log's line for a frame written or left alone (a failed one is
// reported as an error): a sequence's frames by number, a single image by
// its file; a stream's frames have no file of their own.
void Run::LogFrame(const Outcome& o) {
    if (!LogsFrames() || options_.kind == RunKind::kStream) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f s", o.seconds);
    const std::string what = o.skipped ? "there already, left as it is" : seconds;
    if (options_.kind == RunKind::kSequence || options_.kind == RunKind::kMovie) {
        LogLine("frame " + std::to_string(o.number) + ": " + o.output + ", " + what);
    } else {
        LogLine(o.output + ": " + what);
    }
}

// Counts the outcomes whose turn has come, in the source's order; the
// sequence's bar and its errors follow that order too.
void Run::Collect() {
    std::lock_guard<std::mutex> lock(outcomes_mutex_);
    for (auto it = outcomes_.find(counted_); it != outcomes_.end(); it = outcomes_.find(counted_)) {
        const Outcome& o = it->second;
        ++summary_.frames;
        if (o.skipped) {
            ++summary_.skipped;
        } else if (!o.error.empty()) {
            ReportError(o.error);
            summary_.failed.push_back(o.number);
        } else {
            ++summary_.rendered;
        }
        if (o.error.empty()) LogFrame(o);
        if (bar_) bar_->Done(!o.skipped && o.error.empty());
        outcomes_.erase(it);
        ++counted_;
    }
}

// The frames in the source's order, each rendered (unless skipped or
// failed in reading) and handed to the writers, until the last or a fault
// that ends the run.
void Run::RenderInTurn(int64_t most, int64_t writers, FrameRate* rate) {
    bool sized = false;
    Frame frame;
    while (read_.Take(&frame)) {
        if (const std::exception_ptr turn = TurnFault(frame.index)) {
            Fail(turn, true);
            break;
        }
        const bool whole = !frame.skipped && frame.error.empty();
        if (whole && !sized) {
            // The first frame tells the size, and so how many frames may be
            // in flight.
            sized = true;
            const minihost::Image& image = frame.picture.argb;
            if (most > 1 && int64_t(image.width) * image.height <= kLargeFrame) {
                reading_.SetLimit(most);
                writing_.SetLimit(writers);
                budget_.SetLimit(2 * most + 1);
            }
        }
        if (whole) {
            if (!frame.picture.encoding.space.empty()) ++summary_.encodings[frame.picture.encoding.Describe()];
            try {
                Render(frame);
            } catch (...) {
                Fail(std::current_exception(), true);
                break;
            }
            if (rate) rate->Frame();
        }
        rendered_.Push(std::move(frame));
        Collect();
    }
}

// The fault met in reading frame `index` that ends the run at its turn;
// null when there is none.
std::exception_ptr Run::TurnFault(int64_t index) {
    std::lock_guard<std::mutex> lock(fault_mutex_);
    const auto it = turn_faults_.find(index);
    return it != turn_faults_.end() ? it->second : nullptr;
}

RunSummary Run::Go() {
    const int64_t cores = SlotCpus().cpus;
    const int64_t most = source_.parallel() && sink_.parallel() ? std::clamp<int64_t>(cores / 4, 1, 4) : 1;
    if (options_.kind == RunKind::kSequence || options_.kind == RunKind::kMovie)
        bar_ = std::make_unique<SequenceBar>("render", source_.expected());
    std::optional<FrameRate> rate;
    if (options_.kind == RunKind::kStream) rate.emplace();
    {
        std::lock_guard<std::mutex> lock(claim_);
        if (source_.count() >= 0) read_end_ = source_.count();
    }
    if (source_.count() >= 0) read_.End(source_.count());
    if (options_.kind == RunKind::kMovie && options_.frame_pixels <= kLargeFrame) budget_.SetLimit(kMovieFrames);

    // Every way out, a fault included, ends every stage before the frames
    // go: the writers send what is rendered and stop, then the readers.
    struct Stages {
        Run& run;
        std::vector<std::thread> readers, writers;
        void End() {
            run.rendered_.Close();
            for (std::thread& t : writers) t.join();
            writers.clear();
            run.budget_.Close();
            run.reading_.Close();
            run.read_.Close();
            run.source_.Stop();
            for (std::thread& t : readers) t.join();
            readers.clear();
        }
        ~Stages() { End(); }
    } stages{*this, {}, {}};
    // Encoding a frame takes a codec several times as long as decoding it
    // (PNG at zlib's default level: about 0.45 s against 0.1 s for 1080p),
    // so twice as many writers as readers share the same 2w + 1 frames.
    const int64_t writers = most > 1 ? 2 * most : 1;
    for (int64_t i = 0; i < most; ++i) stages.readers.emplace_back([this] { Reader(); });
    for (int64_t i = 0; i < writers; ++i) stages.writers.emplace_back([this] { Writer(); });

    RenderInTurn(most, writers, rate ? &*rate : nullptr);
    stages.End();
    Collect();
    bar_.reset();
    if (fault_) std::rethrow_exception(fault_);
    source_.Finish(summary_.frames);
    sink_.Finish();
    std::sort(summary_.failed.begin(), summary_.failed.end());
    return summary_;
}

// "1 frame", "2 frames".
std::string Count(int64_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

}  // namespace

void RenderOne(Effect& effect, minihost::Image& input, minihost::Image& output, PF_Fixed value,
               const std::string& label) {
    ProgressBar bar(label, int64_t(input.width) * input.height);
    effect.set_progress([&bar](double f) { bar.Update(f); });
    struct Quiet {
        Effect& effect;
        ~Quiet() { effect.set_progress(nullptr); }
    } quiet{effect};
    effect.Render(input, output, value);
}

void SayThreads(const Effect& effect, bool stats) {
    if (stats || LogsVerbose())
        LogLine("threads: " + std::to_string(effect.threads().threads) + " (" + effect.threads().reason + ")");
}

int RunFrames(Effect& effect, PF_Fixed value, FrameSource& source, FrameSink& sink, const RunOptions& options) {
    Run run(effect, value, source, sink, options);
    const RunSummary s = run.Go();
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - options.start).count();
    const double outside = total > 0 ? 100.0 * (total - effect.render_seconds()) / total : 0.0;
    if (options.kind != RunKind::kSequence && options.kind != RunKind::kMovie) {
        // A single image's line is its summary; a stream, the middle of a
        // pipe, keeps its standard error for errors unless asked.
        if (options.stats || (options.kind == RunKind::kStream && LogsVerbose())) {
            for (const auto& [encoding, count] : s.encodings)
                std::fprintf(stderr, "ashgrade: input: %s\n", encoding.c_str());
            std::fprintf(stderr, "ashgrade: look: %s\n", run.look().Describe().c_str());
            std::fprintf(stderr, "ashgrade: %s, %.3f s in all, %.3f s in the module's render (%.1f%% outside it)\n",
                         Count(s.frames, "frame").c_str(), total, effect.render_seconds(), outside);
        }
        return kExitOk;
    }
    if (options.stats || LogsFrames()) {
        for (const auto& [encoding, count] : s.encodings)
            std::fprintf(stderr, "ashgrade: input: %s: %s\n", encoding.c_str(), Count(count, "frame").c_str());
        std::fprintf(stderr, "ashgrade: look: %s\n", run.look().Describe().c_str());
        std::fprintf(stderr,
                     "ashgrade: %s (%lld rendered, %lld left as they were, %zu failed), %.3f s in all, "
                     "%.2f frames per second, %.3f s in the module's render (%.1f%% outside it)\n",
                     Count(s.frames, "frame").c_str(), static_cast<long long>(s.rendered),
                     static_cast<long long>(s.skipped), s.failed.size(), total,
                     total > 0 ? static_cast<double>(s.rendered) / total : 0.0, effect.render_seconds(), outside);
    }
    if (!options.stats && !LogsFrames()) {
        // What the bar said, left on the terminal once it is cleared (the
        // log's summary above says it otherwise).
        char rate[64];
        std::snprintf(rate, sizeof rate, " in %.1f s (%.2f frames per second)", total,
                      total > 0 ? static_cast<double>(s.rendered) / total : 0.0);
        std::string line = Count(s.rendered, "frame") + " rendered" + rate;
        if (s.skipped != 0) line += ", " + std::to_string(s.skipped) + " left as they were";
        line += ", " + std::to_string(s.failed.size()) + " failed";
        TerminalSummary(line);
    }
    if (s.failed.empty()) return kExitOk;
    std::fprintf(stderr, "ashgrade: %zu of %s failed: %s\n", s.failed.size(), Count(s.frames, "frame").c_str(),
                 FramesText(s.failed).c_str());
    return kExitInput;
}

}  // namespace ashgrade
