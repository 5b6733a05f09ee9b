/*
 * Draws progress on standard error, gated by one process-wide flag. The bar and the frame counter
 * copy that flag when constructed, so SetInteractive must run before them, while Notice reads it
 * at each call. Both redraw a single line in place after a carriage return; at the end the bar
 * erases its line and the counter keeps its last one.
 */
#include "progress.h"

#include <cstdio>

namespace ashgrade {
namespace {
bool g_interactive = false;
// Frames smaller than this render too fast for a bar to mean anything.
constexpr int64_t kBarPixels = 1 << 20;
constexpr int kBarWidth = 40;
}  // namespace

void SetInteractive(bool interactive) { g_interactive = interactive; }
bool Interactive() { return g_interactive; }

void Notice(const std::string& text) {
    if (g_interactive) std::fprintf(stderr, "ashgrade: note: %s\n", text.c_str());
}

ProgressBar::ProgressBar(std::string label, int64_t pixels)
    : label_(std::move(label)), shown_(g_interactive && pixels >= kBarPixels) {}

ProgressBar::~ProgressBar() {
    if (shown_ && drawn_ >= 0) std::fprintf(stderr, "\r\033[K");
}

void ProgressBar::Update(double fraction) {
    if (!shown_) return;
    const int percent = static_cast<int>(fraction * 100.0);
    std::lock_guard<std::mutex> lock(mutex_);
    // Starting from -1 lets 0% draw; a repeated percentage is skipped too.
    if (percent <= drawn_) return;   // workers report out of order; draw only forward
    drawn_ = percent;
    // At 50 percent this is 20: the precision prints 20 marks and the empty string is padded to
    // the other 20 columns.
    const int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled, "########################################",
                 kBarWidth - filled, "", percent);
    std::fflush(stderr);
}

FrameRate::FrameRate() : shown_(g_interactive), start_(Clock::now()), last_(start_) {}

FrameRate::~FrameRate() {
    if (shown_ && frames_ > 0) {
        Draw();
        std::fprintf(stderr, "\n");
    }
}

void FrameRate::Frame() {
    ++frames_;
    if (!shown_) return;
    const auto now = Clock::now();
    // Limits drawing to twice a second; the destructor draws the final count.
    if (now - last_ < std::chrono::milliseconds(500)) return;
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
