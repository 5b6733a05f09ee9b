// The worker pool's parallel-for: every piece of a job runs once, Run returns
// only when they have all run, and it does not wait for a worker that has not
// woken: a worker held back wakes to a finished job and leaves it alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pool.h"

namespace {

// A job of `pieces` pieces, taken from its own counter as the host's are;
// each piece counts its runs, and the job counts the pieces finished.
struct Pieces {
    explicit Pieces(size_t n, std::function<void(size_t)> each = nullptr) : runs(n), each(std::move(each)) {}
    std::vector<std::atomic<int>> runs;
    std::atomic<size_t> next{0}, finished{0};
    std::function<void(size_t)> each;

    std::function<void()> Job() {
        return [this] {
            for (;;) {
                const size_t i = next.fetch_add(1);
                if (i >= runs.size()) return;
                if (each) each(i);
                runs[i].fetch_add(1);
                finished.fetch_add(1);
            }
        };
    }
    // Every piece ran exactly once.
    bool Once() const {
        for (const auto& r : runs)
            if (r.load() != 1) return false;
        return true;
    }
};

// A gate a thread waits at until it is opened.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }
    bool WaitFor(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

TEST(Pool, RunsEveryPieceOnceAndReturnsWhenAllHaveRun) {
    for (const int helpers : {0, 1, 3, 7}) {
        minihost::WorkerPool pool(helpers);
        EXPECT_EQ(pool.size(), helpers + 1);
        for (const size_t n : {size_t(1), size_t(2), size_t(9), size_t(64)}) {
            for (int round = 0; round < 50; ++round) {
                // Pieces that take a moment, so that workers are still inside
                // the job when the caller runs out of pieces.
                Pieces pieces(n, [](size_t i) {
                    if (i % 3 == 0) std::this_thread::yield();
                });
                pool.Run(pieces.Job());
                ASSERT_EQ(pieces.finished.load(), n) << helpers << " helpers, " << n << " pieces, round " << round;
                ASSERT_TRUE(pieces.Once()) << helpers << " helpers, " << n << " pieces, round " << round;
            }
        }
    }
}

TEST(Pool, FinishesAJobWhileAWorkerIsHeldBack) {
    Gate held, release;
    std::atomic<bool> first{true};
    std::thread::id held_thread;
    minihost::WorkerPool pool(3, [&](int worker) {
        if (worker != 0 || !first.exchange(false)) return;
        held_thread = std::this_thread::get_id();
        held.Open();
        release.Wait();
    });
    std::vector<std::thread::id> ran_by(200);

    {
        // The first piece waits until worker 0 has woken and is held, so the
        // job is surely running while that worker is late.
        Pieces pieces(ran_by.size(), [&](size_t i) {
            if (i == 0) held.Wait();
            ran_by[i] = std::this_thread::get_id();
        });
        const std::function<void()> job = pieces.Job();
        auto run = std::async(std::launch::async, [&] { pool.Run(job); });
        if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            release.Open();
            run.wait();
            FAIL() << "the job waited for the worker held back";
        }
        EXPECT_TRUE(pieces.Once());
        for (const auto& id : ran_by) EXPECT_NE(id, held_thread) << "a held worker ran a piece";
    }

    // Another job while the worker is still held, then one that lets it go
    // while the job is open: it may join that job, and only that one.
    Pieces second(100);
    pool.Run(second.Job());
    EXPECT_TRUE(second.Once());
    Pieces third(100, [&](size_t i) {
        if (i == 0) release.Open();
        std::this_thread::yield();
    });
    pool.Run(third.Job());
    EXPECT_TRUE(third.Once());
    EXPECT_TRUE(second.Once()) << "a job that was over ran again";

    // The pool goes on as before with all its workers.
    for (int round = 0; round < 100; ++round) {
        Pieces more(16);
        pool.Run(more.Job());
        ASSERT_TRUE(more.Once()) << "round " << round;
    }
    EXPECT_TRUE(release.WaitFor(std::chrono::seconds(0)));
}

}  // namespace
