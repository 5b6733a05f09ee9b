/*
 * Draws progress on standard error and fits notices, errors and log lines around it. A SequenceBar
 * registers itself in g_bar for its lifetime; text lines go through Above, which wipes a drawn
 * bar, and notices and errors then have it drawn again beneath them. The mutex g_line guards that
 * shared state, while ProgressBar and FrameRate write without it. The displays copy g_interactive
 * when constructed, so SetInteractive has to run before them.
 */
#include "base/progress.h"

#include <cstdio>
#include <mutex>

#include "base/log.h"
#include "platform/platform.h"

namespace ashgrade {
namespace {
bool g_interactive = false;
// Frames smaller than this render too fast for a bar to mean anything.
constexpr int64_t kBarPixels = 1 << 20;
constexpr int kBarWidth = 40;
// How often a bar is drawn again at most: a sequence's as frames finish,
// a stream's frame rate.
constexpr std::chrono::milliseconds kSequenceRedraw{200}, kRateRedraw{500};
}  // namespace

void SetInteractive(bool interactive) { g_interactive = interactive; }

// Declared outside the unnamed namespace so that it is the function SequenceBar names as a friend,
// which gives it access to Draw and the counts.
void RedrawSequenceBar();

namespace {
// Notices, errors and a sequence's bar share the line; the bar is drawn
// again under whatever was written above it.
std::mutex g_line;
SequenceBar* g_bar = nullptr;
bool g_bar_drawn = false;
std::function<bool(std::string&)> g_filter;

// Needs g_line held, since it reads and clears g_bar_drawn. The erase sequence is sent only when a
// bar is on the line, so output without one gets no control codes.
void Above(const char* kind, const std::string& text) {
    WriteStandardError(std::string(g_bar_drawn ? "\r\033[K" : "") + "ashgrade: " + kind + text + "\n");
    g_bar_drawn = false;
}
}  // namespace

namespace {
void ShowNotice(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_line);
    std::string shown = text;
    // The filter runs with g_line held, so it must not call Notice or ReportError itself: the
    // mutex is not recursive.
    if (g_filter && !g_filter(shown)) return;
    Above("note: ", shown);
    if (g_bar != nullptr) RedrawSequenceBar();
}
}  // namespace

void Notice(const std::string& text) {
    if (g_interactive || LogsVerbose()) ShowNotice(text);
}

void ResultNotice(const std::string& text) {
    if (g_interactive || LogsNotices()) ShowNotice(text);
}

void TerminalSummary(const std::string& text) {
    if (!g_interactive) return;
    std::lock_guard<std::mutex> lock(g_line);
    Above("", text);
}

void SetNoticeFilter(std::function<bool(std::string&)> filter) {
    std::lock_guard<std::mutex> lock(g_line);
    g_filter = std::move(filter);
}

void ReportError(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_line);
    Above("", text);
    if (g_bar != nullptr) RedrawSequenceBar();
}

void ShowAbove(const std::string& text) { ReportError(text); }

// Called with g_line held.
void RedrawSequenceBar() {
    if (g_bar != nullptr && g_bar->shown_ && g_bar->done_ > 0) g_bar->Draw();
}

SequenceBar::SequenceBar(std::string label, int64_t frames)
    : label_(std::move(label)), shown_(g_interactive), total_(frames), start_(Clock::now()), last_(start_) {
    std::lock_guard<std::mutex> lock(g_line);
    g_bar = this;
}

SequenceBar::~SequenceBar() {
    std::lock_guard<std::mutex> lock(g_line);
    if (g_bar_drawn) WriteStandardError("\r\033[K");
    g_bar_drawn = false;
    // Unregistering under the lock keeps a notice from another thread from drawing through a
    // dangling pointer.
    g_bar = nullptr;
}

void SequenceBar::Done(bool rendered) {
    std::lock_guard<std::mutex> lock(g_line);
    ++done_;
    if (rendered) ++rendered_;
    if (!shown_) return;
    const auto now = Clock::now();
    // The last frame skips the throttle, so the bar reaches its full count.
    if (done_ < total_ && now - last_ < kSequenceRedraw) return;
    last_ = now;
    Draw();
}

// Called with g_line held.
void SequenceBar::Draw() {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double fps = seconds > 0 ? static_cast<double>(rendered_) / seconds : 0.0;
    // With 30 of 120 frames done, 30 * 40 / 120 fills 10 cells; a total of zero shows a full bar
    // instead of dividing by it.
    const int filled = total_ > 0 ? static_cast<int>(done_ * kBarWidth / total_) : kBarWidth;
    char left[32] = "";
    if (fps > 0 && done_ < total_) {
        // 90 frames left at 4 fps is 22.5 s, which the added half turns into 23, shown as "0:23
        // left". Until a frame has been rendered there is no rate, and no estimate is shown.
        const long long s = static_cast<long long>(static_cast<double>(total_ - done_) / fps + 0.5);
        if (s >= 3600) {
            std::snprintf(left, sizeof left, "  %lld:%02lld:%02lld left", s / 3600, s / 60 % 60, s % 60);
        } else {
            std::snprintf(left, sizeof left, "  %lld:%02lld left", s / 60, s % 60);
        }
    }
    char line[256];
    std::snprintf(line, sizeof line, "\r\033[K%s [%.*s%*s] %lld/%lld frames  %.2f fps%s", label_.c_str(), filled,
                  "########################################", kBarWidth - filled, "", static_cast<long long>(done_),
                  static_cast<long long>(total_), fps, left);
    WriteStandardError(line);
    g_bar_drawn = true;
}

ProgressBar::ProgressBar(std::string label, int64_t pixels)
    : label_(std::move(label)), shown_(g_interactive && pixels >= kBarPixels) {}

ProgressBar::~ProgressBar() {
    if (shown_ && drawn_ >= 0) std::fprintf(stderr, "\r\033[K");
}

void ProgressBar::Update(double fraction) {
    if (!shown_) return;
    // The fraction runs from 0 to 1 and is truncated: 0.256 gives 25 percent, which fills 25 * 40
    // / 100 = 10 cells. As drawn_ starts at -1, 0 percent is drawn too.
    const int percent = static_cast<int>(fraction * 100.0);
    std::lock_guard<std::mutex> lock(mutex_);
    if (percent <= drawn_) return;  // workers report out of order; draw only forward
    drawn_ = percent;
    const int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled, "########################################",
                 kBarWidth - filled, "", percent);
    std::fflush(stderr);
}

FrameRate::FrameRate() : shown_(g_interactive), start_(Clock::now()), last_(start_) {}

FrameRate::~FrameRate() {
    if (shown_ && frames_ > 0) {
        // Drawn once more past the throttle, so the line left behind carries the final count.
        Draw();
        std::fprintf(stderr, "\n");
    }
}

void FrameRate::Frame() {
    ++frames_;
    if (!shown_) return;
    const auto now = Clock::now();
    if (now - last_ < kRateRedraw) return;
    last_ = now;
    Draw();
}

void FrameRate::Draw() {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fprintf(stderr, "\rframe %lld  %.2f fps", static_cast<long long>(frames_),
                 seconds > 0 ? static_cast<double>(frames_) / seconds : 0.0);
    std::fflush(stderr);
}

}  // namespace ashgrade
