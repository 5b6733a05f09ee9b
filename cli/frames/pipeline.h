// The one way a frame travels through the tool, for a single image, a
// numbered sequence and a raw stream alike:
//
//   source (readers) --> render (this thread, the one module) --> sink (writers)
//
// joined by bounded ordered hand-overs, so that the next frames are read
// and the last ones written while the module renders. The ends differ (a
// file, a numbered sequence, a pipe; the output writer or a pipe); what
// happens between them, and what is decided about a run as a whole, is
// decided here once:
//
// - Order: frames are rendered and written in the source's order, however
//   many readers and writers work at once.
// - Memory: at most 2w + 1 frames are in flight (read ahead, under render
//   and being written), with up to w read and up to 2w written at once
//   (codecs encode more slowly than they decode). w is 1 for a stream and
//   a single image, with one writer; for image files it is a quarter of
//   the slot's CPUs (platform/cpus.h), from 1 to 4, once the first frame
//   shows it is no larger than 4K UHD (codecs take far longer over a frame
//   than the module does), and 1 until then. A movie's run, w 1, has up
//   to 8 in flight where its frames are no larger than 4K UHD, so that its
//   stages, each on one frame at a time, seldom wait for one another.
// - Faults: in a sequence, a fault of one frame alone (its input cannot be
//   read, its output cannot be written, not enough memory for it) is
//   reported by name and the run goes on; the exit status and the last
//   line tell which frames failed. Anywhere else, and for every other
//   fault (the module's, the arguments'), the first fault ends the run: the
//   stages stop and it is thrown, after the frames before it are written.
// - Progress on a terminal: a bar over a single image's render, a bar over
//   a sequence's or a movie's frames, a frame rate for a stream.
// - The look: a stream's or a sequence's frames go through the module's
//   look tabulated once for the run where that pays and the module's own
//   render proves it (frame_look.h); a single image goes through the module.
// - The end-of-run summary (--stats, and a sequence's failed frames).
// - Signals: SIGINT, SIGTERM and SIGHUP end the run through the output
//   writer (output/output.h), which removes its temporary files and lets a
//   frame under way into a pipe or device finish first, so that a stream
//   stops at a frame boundary.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "images/image_io.h"

namespace ashgrade {

// One frame on its way. For image files the picture carries what the file
// said (channels, profile, encoding); a raw frame has pixels only.
struct Frame {
    int64_t index = 0;   // place in the run, from 0
    int32_t number = 0;  // the frame's number: a sequence's frame number, else the index
    Picture picture;
    // Where the source keeps time (a movie), the frame's own time and how
    // long it shows, in the source's units, for a sink that keeps time.
    static constexpr int64_t kNoTime = INT64_MIN;
    int64_t time = kNoTime;
    int64_t duration = 0;  // 0: none stated
    bool skipped = false;  // left alone (--skip-existing): neither rendered nor written
    std::string error;     // the fault of this frame alone, naming its file; empty when none
};

// Where frames come from.
class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The number of frames, or -1 when only the end of the input tells.
    virtual int64_t count() const = 0;

    // The frames the progress bar expects: count(), or what the input's
    // header states where only its end tells (-1: nothing known).
    virtual int64_t expected() const { return count(); }

    // Whether several frames may be read at once (files), or only one after
    // another (a stream).
    virtual bool parallel() const = 0;

    // Reads frame `frame.index` into `frame` (sets its number, and may mark
    // it skipped). Returns false when the source has no such frame: its end.
    // Throws Failure for a fault; the pipeline decides whether it is the
    // frame's alone. Called from reader threads, one frame per call.
    virtual bool Read(Frame& frame) = 0;

    // The file a frame is read from, for messages about it.
    virtual std::string InputName(const Frame& frame) const = 0;

    // A frame done with: its pixels may serve a later read.
    virtual void Recycle(Frame&& frame) { (void)frame; }

    // Wakes a reader waiting inside Read for pixels to come back, when the
    // run stops early.
    virtual void Stop() {}

    // After every frame is written: throws the fault that ended the input,
    // if any (a stream that ends inside a frame), given the frames done.
    virtual void Finish(int64_t frames) { (void)frames; }
};

// Where rendered frames go.
class FrameSink {
public:
    virtual ~FrameSink() = default;

    // Whether several frames may be written at once (files), or only one
    // after another (a stream).
    virtual bool parallel() const = 0;

    // Writes one rendered frame. Throws Failure for a fault. Called from
    // writer threads; for a sink that is not parallel, one frame at a time
    // in order.
    virtual void Write(Frame& frame) = 0;

    // The file a frame is written to, for messages about it.
    virtual std::string OutputName(const Frame& frame) const = 0;

    // After every frame is written and the source has finished: completes
    // the output (a stream's file is moved into place). Throws Failure.
    virtual void Finish() {}
};

// What kind of run it is: the ends and what the user was promised of them.
enum class RunKind {
    kImage,     // one image file to one image file
    kSequence,  // a numbered sequence, frame by frame, faults per frame
    kStream,    // a raw stream
    kMovie,     // a movie's frames or into a movie: a bar and a line per frame, the first fault ends it
};

struct RunOptions {
    RunKind kind = RunKind::kImage;
    bool stats = false;  // the summary lines of --stats
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool direct = false;       // every frame through the module, never the look table (--direct)
    int64_t frame_pixels = 0;  // each frame's pixels when known before the first (a raw stream, a movie), else 0
};

// What a run did.
struct RunSummary {
    int64_t frames = 0;                        // frames that went through, whatever became of them
    int64_t rendered = 0;                      // rendered and written
    int64_t skipped = 0;                       // left alone
    std::vector<int32_t> failed;               // numbers of the frames that failed, ascending
    std::map<std::string, int64_t> encodings;  // what the inputs were taken to encode, and how often
};

// Renders one picture (input and output may be the same image) with a bar
// over it on a terminal, for a single image here and for the commands that
// render pictures of their own making (sweep, lut).
void RenderOne(Effect& effect, minihost::Image& input, minihost::Image& output, PF_Fixed value,
               const std::string& label);

// Runs every frame of `source` through the effect into `sink`, then prints
// the summary the run's kind promises (on standard error). Returns the exit
// status: kExitOk, or kExitInput when frames of a sequence failed. Throws
// Failure (or std::bad_alloc outside a sequence) for a fault that ends the
// run.
int RunFrames(Effect& effect, PF_Fixed value, FrameSource& source, FrameSink& sink, const RunOptions& options);

// Before a run: with --stats or --verbose, a line on the threads chosen
// and why ("ashgrade: threads: 2 (the affinity mask allows 2 CPUs)"), so
// that a farm task's log says it before its first frame.
void SayThreads(const Effect& effect, bool stats);

}  // namespace ashgrade
