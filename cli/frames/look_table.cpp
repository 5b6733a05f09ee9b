#include "frames/look_table.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "pool.h"

namespace ashgrade {
namespace {

// A pixel's four bytes (alpha, red, green, blue) read as one word: alpha is
// its low byte, and the colour above it is the table's index.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the table indexes pixel words of a little-endian machine");
constexpr uint32_t kAlpha = 0xFFu;

inline uint32_t Load(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// How far ahead the lookup asks for a table entry: far enough to cover a
// miss to memory on content whose colours jump about (noise), and cheap
// where neighbours share entries (photographs).
constexpr size_t kAhead = 32;

// A slice of the frame per grab: small enough that it is still in the
// cache when it is written back, large enough that grabs are rare.
constexpr size_t kSlicePixels = 64 * 1024;

constexpr size_t kTableBytes = size_t(4) << 24;

#ifdef __linux__
// Aligned to a huge page and advised to use them: measured, it takes the
// lookup of a 4K frame of noise on one thread from 62 to 48 ms, and of a
// photograph from 16 to 12 ms.
uint8_t* NewTable() {
    void* p = nullptr;
    if (posix_memalign(&p, size_t(2) << 20, kTableBytes) != 0) throw std::bad_alloc();
    madvise(p, kTableBytes, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
}
void FreeTable(uint8_t* p) { std::free(p); }

// The whole pages of [begin, end) of the rendered frame, copied into the
// table, go back to the system at once, so that the frame and the table
// are not both held whole (it is freed as a whole right after, and never
// read again).
void ReleaseCopied(const uint8_t* begin, const uint8_t* end) {
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}
#else
void ReleaseCopied(const uint8_t*, const uint8_t*) {}
uint8_t* NewTable() { return new uint8_t[kTableBytes]; }
void FreeTable(uint8_t* p) { delete[] p; }
#endif

}  // namespace

LookWorkers::LookWorkers(int threads) {
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (threads > 1) pool_ = std::make_unique<minihost::WorkerPool>(threads - 1);
}

LookWorkers::~LookWorkers() = default;

int LookWorkers::threads() const { return pool_ ? pool_->size() : 1; }

void LookWorkers::Split(size_t n, const std::function<void(size_t, size_t)>& part) {
    if (!pool_ || n <= kSlicePixels) {
        part(0, n);
        return;
    }
    std::atomic<size_t> next{0};
    const std::function<void()> job = [&] {
        for (;;) {
            const size_t begin = next.fetch_add(kSlicePixels, std::memory_order_relaxed);
            if (begin >= n) return;
            part(begin, std::min(n, begin + kSlicePixels));
        }
    };
    pool_->Run(job);
}

void LookWorkers::Apply(const LookTable& table, minihost::Image& image) {
    const size_t width = static_cast<size_t>(image.width);
    const size_t rowbytes = static_cast<size_t>(image.rowbytes);
    uint8_t* const data = image.bytes.data();
    if (rowbytes != width * 4) {
        // Padded rows: a row at a time.
        Split(static_cast<size_t>(image.height), [&](size_t begin, size_t end) {
            for (size_t y = begin; y < end; ++y) table.Apply(data + y * rowbytes, data + y * rowbytes, width);
        });
        return;
    }
    Split(width * static_cast<size_t>(image.height),
          [&](size_t begin, size_t end) { table.Apply(data + 4 * begin, data + 4 * begin, end - begin); });
}

minihost::Image AllColoursFrame(LookWorkers& workers) {
    minihost::Image image(kAllColoursSide, kAllColoursSide);
    uint8_t* const p = image.bytes.data();
    workers.Split(size_t(1) << 24, [p](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const uint32_t w = static_cast<uint32_t>(i) << 8 | kAlpha;
            std::memcpy(p + 4 * i, &w, 4);
        }
    });
    return image;
}

LookTable::LookTable(minihost::Image&& rendered, LookWorkers& workers) : entries_(NewTable()) {
    const uint8_t* const from = rendered.bytes.data();
    uint8_t* const to = entries_;
    workers.Split(size_t(1) << 24, [from, to](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const uint32_t w = Load(from + 4 * i) & ~kAlpha;
            std::memcpy(to + 4 * i, &w, 4);
        }
        ReleaseCopied(from + 4 * begin, from + 4 * end);
    });
    rendered = minihost::Image();
}

LookTable::~LookTable() { FreeTable(entries_); }

void LookTable::Apply(const uint8_t* in, uint8_t* out, size_t pixels) const {
    const uint8_t* const table = entries_;
    auto one = [&](size_t i) {
        const uint32_t w = Load(in + 4 * i);
        const uint32_t o = Load(table + 4 * size_t(w >> 8)) | (w & kAlpha);
        std::memcpy(out + 4 * i, &o, 4);
    };
    size_t i = 0;
    // Each pixel is read before it is written, and the pixel read ahead is
    // one not yet written, so `in` may be `out`.
    for (; i + kAhead < pixels; ++i) {
        __builtin_prefetch(table + 4 * size_t(Load(in + 4 * (i + kAhead)) >> 8));
        one(i);
    }
    for (; i < pixels; ++i) one(i);
}

}  // namespace ashgrade
