// What the tool shows on a terminal while it works: a bar for large frames
// and a frame rate for streams, both on standard error and only when that is
// a terminal and --quiet was not given. Otherwise standard error carries
// nothing but errors.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace ashgrade {

// Whether progress and notices may be shown (set once, from main).
void SetInteractive(bool interactive);
bool Interactive();

// A one-line notice ("8-bit conversion"), shown under the same rule.
void Notice(const std::string& text);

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

// Frames per second over a stream.
class FrameRate {
public:
    FrameRate();
    ~FrameRate();    // ends the line
    void Frame();    // one more frame done

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    int64_t frames_ = 0;
    Clock::time_point start_, last_;
    void Draw();
};

}  // namespace ashgrade
