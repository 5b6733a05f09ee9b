#include "frame_look.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "pixel_layouts.h"

namespace look {
namespace {

// The table costs a scan of each frame for colours it has not met, a render
// of those, and the proof: the first frame's colours rendered a second
// time, and the frame looked up and compared. It is started once the frames
// so far, the one about to go included, hold 2^21 pixels (at the second
// frame of 1080p and 4K), so that short runs of small frames, where it
// cannot pay, keep to the module.
constexpr int64_t kPays = int64_t(1) << 21;

// The rows of successive checks stand this many rows apart (modulo the
// frame's height, plus the frame's number): a prime, so that over a run
// the checks spread over the frame rather than keep to a few rows.
constexpr int64_t kRowStride = 997;

int64_t Pixels(const minihost::Image& image) { return int64_t(image.width) * image.height; }

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first pixel where two images of one size differ, as "x, y"; empty
// when they are the same.
std::string FirstDifference(const minihost::Image& a, const minihost::Image& b) {
    for (int32_t y = 0; y < a.height; ++y) {
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width) * 4) == 0) continue;
        for (int32_t x = 0; x < a.width; ++x)
            if (std::memcmp(&a.at(x, y), &b.at(x, y), 4) != 0) return std::to_string(x) + ", " + std::to_string(y);
    }
    return "";
}

}  // namespace

FrameLook::FrameLook(LookModule module, std::string direct, int64_t frame_pixels)
    : module_(std::move(module)), direct_(std::move(direct)) {
    if (direct_.empty() && frame_pixels >= kPays) MakeReady(frame_pixels);
}

FrameLook::~FrameLook() {
    if (ready_.valid()) ready_.wait();
}

// Starts the host's workers (which the table's work shares between
// renders), the table's memory (64 MiB) and the memory of the first frame's
// two copies, their pages obtained by all threads, on a thread of their own
// while the first frame is read: each of them took 15 to 30 ms here on the
// first frame's way. The host is not used before Ready().
void FrameLook::MakeReady(int64_t frame_pixels) {
    ready_ = std::async(std::launch::async, [this, frame_pixels] {
        workers_ = std::make_unique<LookWorkers>(module_.pool());
        made_ = std::make_unique<LookTable>(*workers_);
        spare_in_ = workers_->NewFrame(frame_pixels);
        spare_out_ = workers_->NewFrame(frame_pixels);
    });
}

// Waits for what MakeReady started, if it was; false when there was no
// memory for it (the table is then given up).
bool FrameLook::Ready() {
    if (!ready_.valid()) return true;
    try {
        ready_.get();
    } catch (const std::bad_alloc&) {
        made_.reset();
        spare_in_ = minihost::Image();
        spare_out_ = minihost::Image();
        Abandon("no memory for the look table");
        return false;
    }
    return true;
}

void FrameLook::Direct(minihost::Image& image) { module_.render(image); }

// A difference from the module's own render: the table is wrong for every
// run that shares it.
void FrameLook::Disagree(const std::string& why) {
    if (table_) table_->GiveUp();
    Abandon(why);
}

void FrameLook::Abandon(const std::string& why) {
    direct_ = why;
    table_.reset();
    workers_.reset();
    first_in_ = minihost::Image();
    first_out_ = minihost::Image();
    module_.notice(why + "; every frame from here on is rendered by the module");
}

// The colours of the image the table has not met, rendered by the module
// in a frame of their own and learned (the first frame's, a checked row's).
// Throws what the module's render throws, and std::bad_alloc; the image
// itself is left as it is.
// A shared table may hold colours that another run has met and not yet
// learned: those are rendered here too.
void FrameLook::Learn(const minihost::Image& image) {
    RenderColours(workers_->Unmet(*table_, image));
    if (module_.table) RenderColours(workers_->Unlearned(*table_, image));
}

// Colours the table has met and not learned, rendered by the module in a
// frame of their own and learned. Throws what the module's render throws,
// and std::bad_alloc.
void FrameLook::RenderColours(const std::vector<uint32_t>& colours) {
    if (colours.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    minihost::Image frame = ColoursFrame(colours, *workers_);
    module_.render(frame);
    workers_->Learn(*table_, colours, frame);
    ++learnings_;
    learn_seconds_ += Since(start);
}

// Learns `image`'s colours; on a fault, gives the table up, saying why.
bool FrameLook::Learned(const minihost::Image& image) {
    try {
        Learn(image);
        return true;
    } catch (const std::bad_alloc&) {
        Abandon("no memory for the look table's new colours");
    } catch (const std::exception& f) {
        // The frames themselves may still render: they say for themselves.
        Abandon(std::string("the module's render of a frame's new colours failed (") + f.what() + ")");
    }
    return false;
}

void FrameLook::Build(int32_t number) {
    const auto start = std::chrono::steady_clock::now();
    try {
        if (module_.table)
            table_ = module_.table(*workers_);
        else
            table_ = made_ ? std::move(made_) : std::make_unique<LookTable>(*workers_);
    } catch (const std::bad_alloc&) {
        Abandon("no memory for the look table");
        return;
    }
    if (!table_) {
        // Every table the process keeps is in use at other amounts: this
        // run goes through the module, as the frames so far did.
        direct_ = "every look table of the process is in use at another amount";
        first_in_ = minihost::Image();
        first_out_ = minihost::Image();
        return;
    }
    built_at_ = number;
    // The first frame, rendered by the module, again through the table: its
    // colours rendered where they stand in a frame of their own.
    if (!Learned(first_in_)) return;
    // Compared on all threads at once; where they differ, the first
    // difference is found again on one, to be named.
    std::string at;
    if (!workers_->Agrees(*table_, first_in_, first_out_)) {
        workers_->Apply(*table_, first_in_);
        at = FirstDifference(first_out_, first_in_);
    }
    build_seconds_ = Since(start);
    if (!at.empty()) {
        Disagree("the look table disagrees with the module's render of the first frame (at pixel " + at + ")");
        return;
    }
    first_in_ = minihost::Image();
    first_out_ = minihost::Image();
}

void FrameLook::Render(minihost::Image& image, int32_t number) {
    if (!direct_.empty()) {
        Direct(image);
        return;
    }
    if (table_ && table_->given_up()) {
        Abandon("another run sharing the look table found it wrong");
        Direct(image);
        return;
    }
    if (!table_) {
        if (!BuildsNow(Pixels(image))) {
            RenderBeforeTable(image);
            return;
        }
        Build(number);
        if (!table_) {
            Direct(image);
            return;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    if (looked_up_ % kCheckEvery == 0 && image.height > 0) {
        const int32_t y = CheckedRow(image.height, number);
        minihost::Image row(image.width, 1);
        std::memcpy(row.row(0), image.row(y), size_t(image.width) * 4);
        if (!RowAgrees(std::move(row), y, number)) {
            Direct(image);
            return;
        }
        check_seconds_ += Since(start);
    }
    LookUp(Frame::Of(image));
    ++looked_up_;
    lookup_seconds_ += Since(start);
}

// Whether the table is built before a frame of `pixels` pixels.
bool FrameLook::BuildsNow(int64_t pixels) const {
    return direct_.empty() && !table_ && direct_frames_ > 0 && direct_pixels_ + pixels >= kPays;
}

void FrameLook::Rendered(minihost::Image&& in, minihost::Image&& out) {
    if (!direct_.empty() || direct_frames_ > 0 || ready_.valid() || in.bytes.empty()) return;
    try {
        workers_ = std::make_unique<LookWorkers>(module_.pool());
    } catch (const std::bad_alloc&) {
        return;  // the run's own first frame is kept instead
    }
    first_in_ = std::move(in);
    first_out_ = std::move(out);
    ++direct_frames_;
    direct_pixels_ += Pixels(first_in_);
}

bool FrameLook::LookUpRgba(const uint8_t* in, uint8_t* out, int32_t width, int32_t height, int32_t number) {
    if (width <= 0 || height <= 0) return false;
    if (BuildsNow(int64_t(width) * height)) Build(number);
    if (!direct_.empty() || !table_ || table_->given_up()) return false;
    const auto start = std::chrono::steady_clock::now();
    const size_t rowbytes = size_t(width) * 4;
    if (looked_up_ % kCheckEvery == 0) {
        const int32_t y = CheckedRow(height, number);
        minihost::Image row(width, 1);
        std::memcpy(row.row(0), in + size_t(y) * rowbytes, rowbytes);
        RgbaToArgb(row.bytes.data(), size_t(width));
        if (!RowAgrees(std::move(row), y, number)) return false;
        check_seconds_ += Since(start);
    }
    LookUp(Frame{in, out, size_t(width), size_t(height), rowbytes, Layout::kRgba});
    ++looked_up_;
    lookup_seconds_ += Since(start);
    return true;
}

// A frame before the table pays, rendered by the module; the first of them
// kept, its input and the module's render of it, to prove the table on once
// the frames so far hold enough pixels.
void FrameLook::RenderBeforeTable(minihost::Image& image) {
    if (direct_frames_ == 0 && !Ready()) {
        Direct(image);
        return;
    }
    const bool first = direct_frames_ == 0;
    if (first) {
        try {
            if (!workers_) workers_ = std::make_unique<LookWorkers>(module_.pool());
            first_in_ = workers_->Copy(image, std::move(spare_in_));
        } catch (const std::bad_alloc&) {
            direct_ = "no memory to keep the first frame for the look table's proof";
        }
    }
    Direct(image);
    ++direct_frames_;
    direct_pixels_ += Pixels(image);
    if (first && direct_.empty()) {
        try {
            first_out_ = workers_->Copy(image, std::move(spare_out_));
        } catch (const std::bad_alloc&) {
            first_in_ = minihost::Image();
            direct_ = "no memory to keep the first frame for the look table's proof";
        }
    }
}

// The row of a frame of `height` rows that the next check takes.
int32_t FrameLook::CheckedRow(int32_t height, int32_t number) const {
    return static_cast<int32_t>((looked_up_ / kCheckEvery * kRowStride + number) % height);
}

// Row y of this frame (a copy, in the effect's layout) rendered by the
// module, against the table, before the frame is looked up, so that a
// difference still leaves the frame to the module: false when the frame
// must go to the module (the table is given up, or the row's colours could
// not be learned).
bool FrameLook::RowAgrees(minihost::Image row, int32_t y, int32_t number) {
    minihost::Image looked(row.width, 1);
    if (!Learned(row)) return false;
    table_->Apply(row.bytes.data(), looked.bytes.data(), size_t(row.width));
    try {
        Direct(row);
    } catch (const std::bad_alloc&) {
        throw;  // as it would in rendering the frame
    } catch (const std::exception& f) {
        Abandon(std::string("the module's render of one row failed (") + f.what() + ")");
        return false;
    }
    ++rows_checked_;
    const std::string at = FirstDifference(row, looked);
    if (at.empty()) return true;
    Disagree("the look table disagrees with the module's render of frame " + std::to_string(number) + " (row " +
             std::to_string(y) + ", at pixel " + at.substr(0, at.find(',')) + ")");
    return false;
}

// Pixels of learned colours are looked up in one pass; the others wait for
// their colours, which the module renders in a frame of their own. A fault
// of that render ends the run, as the same fault in rendering the frame
// itself would: part of the frame is looked up by then.
void FrameLook::LookUp(const Frame& frame) {
    std::vector<uint32_t> colours;
    const auto start = std::chrono::steady_clock::now();
    LookWorkers::Missed missed = workers_->ApplyLearned(*table_, frame, colours);
    pass_seconds_ += Since(start);
    RenderColours(colours);
    if (!missed.empty()) missed = workers_->ApplyMissed(*table_, frame, missed);
    if (!missed.empty()) {
        // Colours another run sharing the table has met and not learned
        // yet: rendered here as well, after which every pixel is learned.
        RenderColours(LookWorkers::ColoursOf(frame, missed));
        workers_->ApplyMissed(*table_, frame, missed);
    }
}

std::string FrameLook::Describe() const {
    char text[512];
    if (table_) {
        std::snprintf(
            text, sizeof text,
            "the module's look as a table, built at frame %d in %.3f s and proven on the first frame; "
            "%lld frames looked up in %.3f s on %d threads (their passes %.3f s), %lld rows checked against the "
            "module (%.3f s); %lld colours met, each rendered by the module in a frame of new colours (%lld such "
            "frames, %.3f s)",
            built_at_, build_seconds_, static_cast<long long>(looked_up_), lookup_seconds_, workers_->threads(),
            pass_seconds_, static_cast<long long>(rows_checked_), check_seconds_, static_cast<long long>(table_->met()),
            static_cast<long long>(learnings_), learn_seconds_);
        return text;
    }
    if (!direct_.empty() && looked_up_ > 0)
        return "the module's look as a table for " + std::to_string(looked_up_) +
               " frames, then every frame rendered by the module: " + direct_;
    if (!direct_.empty()) return "every frame rendered by the module: " + direct_;
    std::snprintf(text, sizeof text,
                  "every frame rendered by the module: too few pixels for the look table to pay (%lld in %lld "
                  "frame%s)",
                  static_cast<long long>(direct_pixels_), static_cast<long long>(direct_frames_),
                  direct_frames_ == 1 ? "" : "s");
    return text;
}

}  // namespace look
