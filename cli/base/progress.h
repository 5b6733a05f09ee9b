// What the tool shows on a terminal while it works: a bar for large frames
// and for sequences, and a frame rate for streams, all on standard error and
// only when that is a terminal and --quiet was not given. Otherwise standard error carries
// nothing but errors.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace ashgrade {

// Whether progress and notices may be shown (set once, from main).
void SetInteractive(bool interactive);

// A one-line notice ("8-bit conversion"), shown under the same rule.
void Notice(const std::string& text);

// A notice about what changes the result (the colour space an input was
// taken as): shown off a terminal too, unless --quiet was given.
void ResultNotice(const std::string& text);

// While a filter is set, every notice passes through it first: it may
// rewrite the text, or return false to drop it (a sequence shows each kind
// of notice once, not once per frame). Any thread may call Notice.
void SetNoticeFilter(std::function<bool(std::string&)> filter);

// An error about one part of a longer job (one frame of a sequence) that
// does not end it: "ashgrade: <text>" on standard error whatever --quiet
// says, on a line of its own above a sequence's bar.
void ReportError(const std::string& text);

// The one line a run leaves on the terminal after its bar is cleared
// ("ashgrade: 12 frames in 3.1 s (3.87 frames per second), 0 failed"),
// shown under the same rule as notices, past any notice filter.
void TerminalSummary(const std::string& text);

// A line of the tool's log (base/log.h): "ashgrade: <text>" on a line of
// its own above a sequence's bar, whatever --quiet says.
void ShowAbove(const std::string& text);

// A bar over one frame. Update() may be called from any thread.
class ProgressBar {
public:
    ProgressBar(std::string label, int64_t pixels);
    ~ProgressBar();  // clears the line
    void Update(double fraction);

private:
    std::mutex mutex_;
    std::string label_;
    bool shown_;
    int drawn_ = -1;
};

// A bar over a sequence of frames: frames done of all, frames per second
// rendered, and the time left at that rate. Frames left alone (already
// there) count as done but not in the rate. One thread calls Done().
class SequenceBar {
public:
    SequenceBar(std::string label, int64_t frames);
    ~SequenceBar();  // clears the line
    void Done(bool rendered);

private:
    using Clock = std::chrono::steady_clock;
    friend void RedrawSequenceBar();
    void Draw();
    std::string label_;
    bool shown_;
    int64_t total_, done_ = 0, rendered_ = 0;
    Clock::time_point start_, last_;
};

// Frames per second over a stream.
class FrameRate {
public:
    FrameRate();
    ~FrameRate();  // ends the line
    void Frame();  // one more frame done

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    int64_t frames_ = 0;
    Clock::time_point start_, last_;
    void Draw();
};

}  // namespace ashgrade
