#include "look_table.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "colour_ranks.h"
#include "look_memory.h"
#include "pixel_words.h"

namespace look {
namespace {

// A pixel's four bytes (alpha, red, green, blue) read as one word: alpha is
// its low byte, and the colour above it is the table's index.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the table indexes pixel words of a little-endian machine");
constexpr uint32_t kAlpha = 0xFFu;
// In an entry, where the pixel's alpha goes: 1 once the colour is learned.
constexpr uint32_t kLearned = 1u;

inline uint32_t Load(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// An entry read and written as one word, atomically: where several runs
// share a table, one may read an entry that another is learning, and two
// may learn one colour (with the same value). A relaxed word access is a
// plain load or store on every processor the table is built for.
inline uint32_t LoadEntry(const uint8_t* table, uint32_t colour) {
    return __atomic_load_n(reinterpret_cast<const uint32_t*>(table) + colour, __ATOMIC_RELAXED);
}
inline void StoreEntry(uint8_t* table, uint32_t colour, uint32_t entry) {
    __atomic_store_n(reinterpret_cast<uint32_t*>(table) + colour, entry, __ATOMIC_RELAXED);
}

// How far ahead the lookup asks for a table entry: far enough to cover a
// miss to memory on content whose colours jump about (noise), and cheap
// where neighbours share entries (photographs).
constexpr size_t kAhead = 32;

constexpr size_t kTableBytes = size_t(4) << 24;
constexpr size_t kMetWords = (size_t(1) << 24) / 64;

// Marks colour c met; true for the one caller that met it first. The bit
// is tested before it is set, so that a colour met before costs a read;
// the setting is one atomic operation, so that of threads meeting a colour
// at once exactly one lists it (and then owns its entry, which only that
// thread writes), and no thread's bit in the same word is lost.
inline bool Meet(uint64_t* bits, uint32_t c) {
    uint64_t* const word = bits + (c >> 6);
    const uint64_t bit = uint64_t(1) << (c & 63);
    if ((__atomic_load_n(word, __ATOMIC_RELAXED) & bit) != 0) return false;
    return (__atomic_fetch_or(word, bit, __ATOMIC_RELAXED) & bit) == 0;
}

uint32_t ColourIn(Layout layout, uint32_t w) {
    return layout == Layout::kRgba ? PixelWords<Layout::kRgba>::Colour(w) : PixelWords<Layout::kArgb>::Colour(w);
}

// A pixel ApplyLearnedAs leaves out, its colour not learned: its place
// listed, and its colour too if no one has met it before. Out of the loop,
// so that the loop over learned pixels, nearly all of them, stays tight.
__attribute__((noinline)) void LeaveOut(uint64_t* bits, uint32_t c, size_t i, std::vector<uint32_t>& missed,
                                        std::vector<uint32_t>& colours) {
    missed.push_back(static_cast<uint32_t>(i));
    if (Meet(bits, c)) colours.push_back(c);
}

// LookTable::ApplyLearned in one layout; returns how many colours it met.
// The loop keeps the pointers in registers and calls out only for a pixel
// left out: measured, a 4K frame of a grainy stream took 2.1 ms on 15
// threads with each pixel a call, 1.4 ms so.
template <Layout layout>
size_t ApplyLearnedAs(const uint8_t* const table, uint64_t* const bits, const uint8_t* const in, uint8_t* const out,
                      const size_t n, std::vector<uint32_t>& missed, std::vector<uint32_t>& colours) {
    using W = PixelWords<layout>;
    const size_t before = colours.size();
    // Each pixel is read before it is written, and the pixel read ahead is
    // one not yet written, so `in` may be `out`.
    const size_t ahead = n > kAhead ? n - kAhead : 0;
    for (size_t i = 0; i < n; ++i) {
        if (i < ahead) __builtin_prefetch(table + 4 * size_t(W::Colour(Load(in + 4 * (i + kAhead)))));
        const uint32_t w = Load(in + 4 * i);
        const uint32_t c = W::Colour(w);
        const uint32_t e = LoadEntry(table, c);
        if (__builtin_expect((e & kLearned) != 0, 1)) {
            const uint32_t o = W::Looked(e, w);
            std::memcpy(out + 4 * i, &o, 4);
        } else {
            LeaveOut(bits, c, i, missed, colours);
        }
    }
    return colours.size() - before;
}

// The colours of a list, each once, in increasing order.
std::vector<uint32_t> Distinct(std::vector<uint32_t> colours) {
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    return colours;
}

// A new block cleared by the workers together, so that the system's page
// faults are taken on all threads at once rather than one at a time where
// the block is first used.
void Clear(LookWorkers& workers, uint8_t* block, size_t bytes) {
    workers.Split(
        bytes, [block](size_t begin, size_t end) { std::memset(block + begin, 0, end - begin); }, size_t(1) << 20);
}

}  // namespace

std::vector<uint32_t> LookWorkers::Unmet(LookTable& table, const minihost::Image& image) {
    // Each slice lists its colours apart, and the lists are put together
    // afterwards, by all threads: a frame of noise has millions.
    const uint8_t* const data = image.bytes.data();
    std::mutex mutex;
    std::vector<std::pair<size_t, std::vector<uint32_t>>> found;
    Rows(image, [&](size_t at, size_t n) {
        std::vector<uint32_t> colours;
        table.Unmet(data + at, n, colours);
        if (colours.empty()) return;
        std::lock_guard<std::mutex> lock(mutex);
        found.emplace_back(at, std::move(colours));
    });
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<size_t> at(found.size() + 1, 0);
    for (size_t k = 0; k < found.size(); ++k) at[k + 1] = at[k] + found[k].second.size();
    std::vector<uint32_t> all;
    all.reserve(at.back());
    all.resize(at.back());
    Split(
        found.size(),
        [&](size_t begin, size_t end) {
            for (size_t k = begin; k < end; ++k)
                std::memcpy(all.data() + at[k], found[k].second.data(), found[k].second.size() * 4);
        },
        1);
    return all;
}

void LookWorkers::Learn(LookTable& table, const std::vector<uint32_t>& colours, const minihost::Image& rendered) {
    const uint8_t* const from = rendered.bytes.data();
    Split(colours.size(),
          [&](size_t begin, size_t end) { table.Learn(colours.data() + begin, from + 4 * begin, end - begin); });
}

LookWorkers::Missed LookWorkers::ApplyLearned(LookTable& table, const Frame& frame, std::vector<uint32_t>& colours) {
    std::mutex mutex;
    Missed missed;
    Rows(frame.width, frame.height, frame.rowbytes, [&](size_t at, size_t n) {
        std::vector<uint32_t> here, found;
        table.ApplyLearned(frame.in + at, frame.out + at, n, frame.layout, here, found);
        if (here.empty()) return;
        std::lock_guard<std::mutex> lock(mutex);
        missed.emplace_back(at, std::move(here));
        colours.insert(colours.end(), found.begin(), found.end());
    });
    return missed;
}

LookWorkers::Missed LookWorkers::ApplyMissed(const LookTable& table, const Frame& frame, const Missed& missed) {
    // The pixels left are few once the table has learned a run's colours
    // (thousands of a 4K frame's millions): then they are looked up on the
    // calling thread, which does not wait for the pool's threads to wake.
    size_t places = 0;
    for (const auto& slice : missed) places += slice.second.size();
    std::mutex mutex;
    Missed left;
    Split(
        missed.size(),
        [&](size_t begin, size_t end) {
            for (size_t k = begin; k < end; ++k) {
                const size_t at = missed[k].first;
                std::vector<uint32_t> here;
                for (const uint32_t i : missed[k].second)
                    if (!table.ApplyOne(frame.in + at + 4 * size_t(i), frame.out + at + 4 * size_t(i), frame.layout))
                        here.push_back(i);
                if (here.empty()) continue;
                std::lock_guard<std::mutex> lock(mutex);
                left.emplace_back(missed[k].first, std::move(here));
            }
        },
        places < kSlicePixels ? std::max<size_t>(1, missed.size()) : 1);
    return left;
}

std::vector<uint32_t> LookWorkers::Unlearned(const LookTable& table, const minihost::Image& image) {
    const uint8_t* const data = image.bytes.data();
    std::mutex mutex;
    std::vector<uint32_t> all;
    Rows(image, [&](size_t at, size_t n) {
        std::vector<uint32_t> colours;
        table.Unlearned(data + at, n, colours);
        if (colours.empty()) return;
        std::lock_guard<std::mutex> lock(mutex);
        all.insert(all.end(), colours.begin(), colours.end());
    });
    return Distinct(std::move(all));
}

std::vector<uint32_t> LookWorkers::ColoursOf(const Frame& frame, const Missed& missed) {
    std::vector<uint32_t> all;
    for (const auto& [at, places] : missed)
        for (const uint32_t i : places) all.push_back(ColourIn(frame.layout, Load(frame.in + at + 4 * size_t(i))));
    return Distinct(std::move(all));
}

void LookWorkers::Apply(const LookTable& table, minihost::Image& image) {
    uint8_t* const data = image.bytes.data();
    Rows(image, [&](size_t at, size_t n) { table.Apply(data + at, data + at, n); });
}

bool LookWorkers::Agrees(const LookTable& table, const minihost::Image& image, const minihost::Image& expected) {
    if (expected.width != image.width || expected.height != image.height || expected.rowbytes != image.rowbytes)
        return false;
    const uint8_t* const in = image.bytes.data();
    const uint8_t* const want = expected.bytes.data();
    std::atomic<bool> agree{true};
    Rows(image, [&](size_t at, size_t n) {
        if (agree.load(std::memory_order_relaxed) && !table.Agrees(in + at, want + at, n))
            agree.store(false, std::memory_order_relaxed);
    });
    return agree.load();
}

minihost::Image ColoursFrame(const std::vector<uint32_t>& colours, LookWorkers& workers) {
    const size_t n = colours.size();
    int32_t width, height;
    ColourRanks::FrameSize(n, width, height);
    minihost::Image image(width, height);
    uint8_t* const p = image.bytes.data();
    workers.Split(size_t(width) * size_t(height), [&](size_t begin, size_t end) {
        for (size_t j = begin; j < end; ++j) {
            const uint32_t w = (n == 0 ? 0 : colours[j < n ? j : 0]) << 8 | kAlpha;
            std::memcpy(p + 4 * j, &w, 4);
        }
    });
    return image;
}

LookTable::LookTable(LookWorkers& workers) : entries_(NewTableBlock(kTableBytes)) {
    met_bits_ = static_cast<uint64_t*>(std::calloc(kMetWords, sizeof(uint64_t)));
    if (met_bits_ == nullptr) {
        FreeTableBlock(entries_);
        throw std::bad_alloc();
    }
    Clear(workers, entries_, kTableBytes);  // no colour learned
    Clear(workers, reinterpret_cast<uint8_t*>(met_bits_), kMetWords * sizeof(uint64_t));
}

LookTable::~LookTable() {
    std::free(met_bits_);
    FreeTableBlock(entries_);
}

void LookTable::Unmet(const uint8_t* in, size_t pixels, std::vector<uint32_t>& colours) {
    uint64_t* const bits = met_bits_;
    const size_t before = colours.size();
    uint32_t last = ~0u;  // no colour
    for (size_t i = 0; i < pixels; ++i) {
        if (i + kAhead < pixels) __builtin_prefetch(bits + (Load(in + 4 * (i + kAhead)) >> 14));
        const uint32_t c = Load(in + 4 * i) >> 8;
        if (c == last) continue;
        last = c;
        if (Meet(bits, c)) colours.push_back(c);
    }
    met_.fetch_add(static_cast<int64_t>(colours.size() - before), std::memory_order_relaxed);
}

void LookTable::Learn(const uint32_t* colours, const uint8_t* rendered, size_t n) {
    uint8_t* const to = entries_;
    for (size_t j = 0; j < n; ++j) {
        StoreEntry(to, colours[j], (Load(rendered + 4 * j) & ~kAlpha) | kLearned);
    }
}

void LookTable::Apply(const uint8_t* in, uint8_t* out, size_t pixels) const {
    const uint8_t* const table = entries_;
    auto one = [&](size_t i) {
        const uint32_t w = Load(in + 4 * i);
        const uint32_t o = PixelWords<Layout::kArgb>::Looked(LoadEntry(table, w >> 8), w);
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

bool LookTable::Agrees(const uint8_t* in, const uint8_t* expected, size_t pixels) const {
    const uint8_t* const table = entries_;
    for (size_t i = 0; i < pixels; ++i) {
        if (i + kAhead < pixels) __builtin_prefetch(table + 4 * size_t(Load(in + 4 * (i + kAhead)) >> 8));
        const uint32_t w = Load(in + 4 * i);
        if (PixelWords<Layout::kArgb>::Looked(LoadEntry(table, w >> 8), w) != Load(expected + 4 * i)) return false;
    }
    return true;
}

bool LookTable::ApplyOne(const uint8_t* in, uint8_t* out, Layout layout) const {
    const uint32_t w = Load(in);
    const uint32_t e = LoadEntry(entries_, ColourIn(layout, w));
    if ((e & kLearned) == 0) return false;
    const uint32_t o =
        layout == Layout::kRgba ? PixelWords<Layout::kRgba>::Looked(e, w) : PixelWords<Layout::kArgb>::Looked(e, w);
    std::memcpy(out, &o, 4);
    return true;
}

void LookTable::Unlearned(const uint8_t* in, size_t pixels, std::vector<uint32_t>& colours) const {
    uint32_t last = ~0u;  // no colour
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t c = Load(in + 4 * i) >> 8;
        if (c == last) continue;
        last = c;
        if ((LoadEntry(entries_, c) & kLearned) == 0) colours.push_back(c);
    }
}

void LookTable::ApplyLearned(const uint8_t* in, uint8_t* out, size_t n, Layout layout, std::vector<uint32_t>& missed,
                             std::vector<uint32_t>& colours) {
    const size_t met = layout == Layout::kRgba
                           ? ApplyLearnedAs<Layout::kRgba>(entries_, met_bits_, in, out, n, missed, colours)
                           : ApplyLearnedAs<Layout::kArgb>(entries_, met_bits_, in, out, n, missed, colours);
    met_.fetch_add(static_cast<int64_t>(met), std::memory_order_relaxed);
}

}  // namespace look
