// The embedded host's own promises, which every other test leans on: the
// iteration suite visits each pixel of the area once, with its coordinates
// and its source pixel, on any number of threads, leaves row padding and
// everything outside the area alone, answers with the code of the earliest
// failing pixel in row-major order, and reports progress over the range it
// was given; the handle ledger accounts for every block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "minihost.h"
#include "test_options.h"

namespace {

// Set by main before any test runs. Fixture loads the module from this path, so a Fixture must not
// be built during static initialisation.
std::string g_module_path;

// What a pixel function sees: the visits it counts and the pixels it writes.
struct Probe {
    int32_t width = 0;
    // One counter per pixel, at y * width + x, all starting at 0. They are atomic because several
    // threads may count at once. Atomics cannot be moved, so the vector gets its size in the
    // constructor and never grows.
    std::vector<std::atomic<int>> visits;
    // Goes from true to false and never back, so it does not matter in which order threads store
    // to it.
    std::atomic<bool> coordinates_ok{true};
    // Failing pixels (x, y) and their codes.
    std::vector<std::pair<std::pair<int32_t, int32_t>, PF_Err>> failures;

    Probe(int32_t w, int32_t h) : width(w), visits(static_cast<size_t>(w) * h) {}
};

// The source pixel carries its own coordinates; the destination gets them
// back in another order, so that a wrong source or destination shows.
PF_Pixel Marker(int32_t x, int32_t y) {
    // Only the low eight bits of a coordinate fit: row 300 is stored as 44. Visit builds its
    // expected pixel the same way, so the two still match.
    return PF_Pixel{0x5A, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y)};
}

// Runs on whichever threads the host uses. That works because the counters and the flag are
// atomic, the failure list is only read during a pass, and each call writes just its own
// destination pixel.
PF_Err Visit(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out) {
    Probe& p = *static_cast<Probe*>(refcon);
    const PF_Pixel want = Marker(x, y);
    if (std::memcmp(in, &want, sizeof want) != 0) p.coordinates_ok = false;
    // The index is not checked, so the Probe must be at least as large as the frame being
    // iterated.
    p.visits[static_cast<size_t>(y) * p.width + x].fetch_add(1);
    *out = PF_Pixel{in->blue, in->green, in->red, in->alpha};
    // The lookup comes after the count and the write, so a failing pixel still counts as visited.
    for (const auto& f : p.failures)
        if (f.first.first == x && f.first.second == y) return f.second;
    return PF_Err_NONE;
}

// Writes pixels only. Any padding at the end of a row keeps the bytes the Image was created with.
minihost::Image Sources(int32_t w, int32_t h, int32_t rowbytes) {
    minihost::Image img(w, h, rowbytes);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) img.at(x, y) = Marker(x, y);
    return img;
}

// The host is built on *module, so module has to be declared first: it is then constructed before
// the host and destroyed after it. No setup call is made, because Visit takes the place of the
// effect's own pixel function.
struct Fixture {
    std::unique_ptr<minihost::Module> module = std::make_unique<minihost::Module>(g_module_path);
    std::unique_ptr<minihost::Host> host = std::make_unique<minihost::Host>(*module);
};

// The call holds pointers to the local worlds s and d, which live until the host returns. A null
// area means the whole frame.
PF_Err Iterate(minihost::Host& host, minihost::Image& src, minihost::Image& dst, const PF_Rect* area, void* refcon,
               A_long base = 0, A_long final_ = 0) {
    PF_LayerDef s = src.world(), d = dst.world();
    const minihost::IterateCall call{0, &host.in_data, base, final_, &s, area, refcon, Visit, &d};
    return host.Iterate(call);
}

TEST(Iterate, VisitsEveryPixelOfTheAreaOnceAndNothingElse) {
    struct Case {
        const char* what;
        int32_t width, height, pad;  // pad: bytes of padding after each row
        int threads;
        bool with_area;
        PF_Rect area;
    };
    // The clipped case works out as left 0, top 30, right 41, bottom 35, so 41 x 5 = 205 pixels
    // must be visited. A thread count of 0 asks for every hardware thread.
    const Case kCases[] = {
        {"one thread, packed", 35, 39, 0, 1, false, {}},
        {"three threads, padded rows", 41, 35, 12, 3, false, {}},
        {"every hardware thread, padded rows", 37, 301, 20, 0, false, {}},
        {"one row on many threads", 97, 1, 4, 0, false, {}},
        {"an area inside the frame", 41, 35, 8, 4, true, {3, 5, 30, 33}},
        {"an area reaching past the frame is clipped", 41, 35, 8, 4, true, {-7, 30, 60, 99}},
    };
    Fixture f;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        f.host->set_threads(c.threads);
        const int32_t rowbytes = c.width * 4 + c.pad;
        minihost::Image src = Sources(c.width, c.height, rowbytes);
        minihost::Image dst(c.width, c.height, rowbytes);
        // A pixel written by Visit ends in the marker's alpha, 0x5A, so it can never equal four
        // 0xEE bytes. A stray write outside the area therefore always shows.
        std::memset(dst.bytes.data(), 0xEE, dst.bytes.size());
        const std::vector<uint8_t> before = dst.bytes;
        Probe probe(c.width, c.height);
        ASSERT_EQ(Iterate(*f.host, src, dst, c.with_area ? &c.area : nullptr, &probe), PF_Err_NONE);
        EXPECT_TRUE(probe.coordinates_ok) << "a pixel function got a source pixel from another position";

        // The expected area, worked out apart from the host. Right and bottom are exclusive, as
        // the comparison in the loop below has it.
        PF_Rect r{0, 0, c.width, c.height};
        if (c.with_area) {
            r.left = std::max(r.left, c.area.left), r.top = std::max(r.top, c.area.top);
            r.right = std::min(r.right, c.area.right), r.bottom = std::min(r.bottom, c.area.bottom);
        }
        int wrong_visits = 0, wrong_bytes = 0;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                if (probe.visits[static_cast<size_t>(y) * c.width + x] != (inside ? 1 : 0)) ++wrong_visits;
                const PF_Pixel m = Marker(x, y);
                const PF_Pixel want =
                    inside ? PF_Pixel{m.blue, m.green, m.red, m.alpha} : PF_Pixel{0xEE, 0xEE, 0xEE, 0xEE};
                if (std::memcmp(&dst.at(x, y), &want, sizeof want) != 0) ++wrong_bytes;
            }
            // Covers the bytes after the last pixel of the row. With a pad of 0 the loop does not
            // run.
            for (int32_t i = c.width * 4; i < rowbytes; ++i)
                if (dst.bytes[static_cast<size_t>(y) * rowbytes + i] != before[static_cast<size_t>(y) * rowbytes + i])
                    ++wrong_bytes;
        }
        EXPECT_EQ(wrong_visits, 0) << "pixels visited other than once inside the area, or at all outside it";
        EXPECT_EQ(wrong_bytes, 0) << "destination bytes wrong inside the area or changed outside it";
    }
}

TEST(Iterate, AnswersWithTheEarliestFailingPixelInRowMajorOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::pair<int32_t, int32_t>, PF_Err>> failures;
        PF_Err want;
    };
    // With rows of 64 pixels, the second case compares 40 * 64 + 60 = 2620 with 250 * 64 = 16000,
    // so code 11 wins although its column is further right.
    const Case kCases[] = {
        {"one failure", {{{20, 100}, 7}}, 7},
        {"the earlier row wins over the earlier column", {{{0, 250}, 9}, {{60, 40}, 11}}, 11},
        {"in one row the earlier column wins", {{{50, 40}, 3}, {{10, 40}, 5}, {{0, 41}, 6}}, 5},
        {"the very first and the very last pixel", {{{0, 0}, 21}, {{63, 299}, 22}}, 21},
    };
    Fixture f;
    for (int threads : {1, 0}) {
        f.host->set_threads(threads);
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + (threads == 1 ? ", one thread" : ", every thread"));
            minihost::Image src = Sources(64, 300, 0), dst(64, 300, 0);
            Probe probe(64, 300);
            // Has to be filled before the pass starts, since the worker threads read the list
            // without a lock.
            probe.failures = c.failures;
            EXPECT_EQ(Iterate(*f.host, src, dst, nullptr, &probe), c.want);
            // Every pixel before the earliest failure was done.
            int64_t first = INT64_MAX;
            // Turns each failing (x, y) into its row-major index and keeps the smallest. For (20,
            // 100) that is 100 * 64 + 20 = 6420.
            for (const auto& fl : c.failures)
                first = std::min<int64_t>(first, int64_t(fl.first.second) * 64 + fl.first.first);
            int missed = 0;
            // Pixels after the first failure may or may not have been visited, depending on the
            // threads, so nothing is expected of them. When pixel (0, 0) fails, the loop has
            // nothing to check.
            for (int64_t i = 0; i < first; ++i) missed += probe.visits[static_cast<size_t>(i)] != 1;
            EXPECT_EQ(missed, 0) << "pixels before the earliest failure were skipped";
        }
    }
}

TEST(Iterate, ReportsProgressOverTheGivenRange) {
    Fixture f;
    for (int threads : {1, 0}) {
        SCOPED_TRACE(threads == 1 ? "one thread" : "every thread");
        f.host->set_threads(threads);
        std::mutex m;
        std::vector<std::pair<int64_t, int64_t>> reports;
        // May be called from several threads at once, hence the lock. It captures m and reports by
        // reference, so it must not stay installed after this round of the loop.
        f.host->set_progress([&](int64_t done, int64_t total) {
            std::lock_guard<std::mutex> lock(m);
            reports.emplace_back(done, total);
        });
        minihost::Image src = Sources(50, 400, 0), dst(50, 400, 0);
        Probe probe(50, 400);
        // The range starts at 1000, so a host that counted from 0 or ignored the base would fail
        // the bounds below.
        ASSERT_EQ(Iterate(*f.host, src, dst, nullptr, &probe, 1000, 1400), PF_Err_NONE);
        ASSERT_FALSE(reports.empty());
        int64_t most = 0;
        // Reports may arrive in any order from several threads, so only their bounds and their
        // maximum are checked. The total must be the end of the range, 1400, and not its length,
        // 400.
        for (const auto& r : reports) {
            EXPECT_GE(r.first, 1000);
            EXPECT_LE(r.first, 1400);
            EXPECT_EQ(r.second, 1400);
            most = std::max(most, r.first);
        }
        EXPECT_EQ(most, 1400) << "progress never reached the end of the range";
        // The host outlives m and reports, so the callback is removed before they go out of scope.
        f.host->set_progress(nullptr);
    }
}

TEST(Iterate, RefusesWorldsItCannotWalk) {
    Fixture f;
    minihost::Image small = Sources(10, 10, 0), big(20, 20, 0);
    Probe probe(20, 20);
    // The worlds point at the pixels of small and big, so both images must outlive them. The
    // value-initialised none has a null pixel pointer.
    PF_LayerDef s = small.world(), d = big.world(), none{};
    struct Case {
        const char* what;
        PF_LayerDef* src;
        PF_LayerDef* dst;
        PF_IteratePixel8Func fn;
        PF_Err want;
    };
    const Case kCases[] = {
        {"no pixel function", &s, &d, nullptr, PF_Err_BAD_CALLBACK_PARAM},
        {"no destination", &s, nullptr, Visit, PF_Err_BAD_CALLBACK_PARAM},
        {"a destination without pixels", &s, &none, Visit, PF_Err_BAD_CALLBACK_PARAM},
        {"a source smaller than the destination", &s, &d, Visit, PF_Err_BAD_CALLBACK_PARAM},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const minihost::IterateCall call{0, &f.host->in_data, 0, 0, c.src, nullptr, &probe, c.fn, c.dst};
        EXPECT_EQ(f.host->Iterate(call), c.want);
    }
    // One Probe serves all four cases, so a single visit in any of them makes this sum non-zero.
    int visited = 0;
    for (auto& v : probe.visits) visited += v;
    EXPECT_EQ(visited, 0);
}

TEST(HandleLedger, AccountsForEveryBlock) {
    minihost::HandleLedger ledger;
    PF_Handle a = ledger.Allocate(256), b = ledger.Allocate(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(*a, nullptr);
    EXPECT_EQ(ledger.size_of(a), 256u);
    EXPECT_EQ(ledger.live(), 2u);
    std::memset(*a, 0xAB, 256);  // the whole block is usable
    ledger.Dispose(a);
    EXPECT_FALSE(ledger.owns(a));
    ledger.Dispose(a);  // twice: counted, nothing freed again
    int local = 0;
    ledger.Dispose(reinterpret_cast<PF_Handle>(&local));  // never allocated here
    EXPECT_EQ(ledger.allocations(), 2u);
    // A refused disposal is counted apart from the real ones: two blocks allocated and one
    // disposed leave one live, whatever the two bad calls did.
    EXPECT_EQ(ledger.disposals(), 1u);
    EXPECT_EQ(ledger.bad_disposals(), 2u);
    EXPECT_EQ(ledger.live(), 1u);
    EXPECT_EQ(ledger.Allocate(UINT64_MAX), nullptr) << "an allocation that cannot succeed returns null";
    ledger.Dispose(b);
    // Also shows that the failed allocation above left no live entry behind.
    EXPECT_EQ(ledger.live(), 0u);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    g_module_path = testing_support::TestOption(argc, argv, "module");
    // Listing the tests works without a module. InitGoogleTest has to come first, because it is
    // what sets this flag from the command line.
    if (!testing::GTEST_FLAG(list_tests) && g_module_path.empty()) {
        std::fprintf(stderr, "usage: %s --module=PATH [gtest options]\n", argv[0]);
        // Differs from the 1 that RUN_ALL_TESTS returns for failed tests, so a caller can tell
        // wrong usage from a failure.
        return 2;
    }
    return RUN_ALL_TESTS();
}
