// A pool of worker threads for the iteration suite.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace minihost {

// Worker threads kept for the host's lifetime, so that no pass pays for
// thread creation. Run(job) is a parallel-for: the job takes pieces of its
// work from a counter of its own until none is left, and returns; the
// calling thread runs it, and so does every worker that joins in time.
//
// Run returns once the work is done, not once every worker has run the job:
// when the caller's own run of the job returns, every piece has been taken,
// so Run closes the job to newcomers and waits only for the workers inside
// it. A worker the scheduler held back wakes to a closed job and goes back
// to sleep without touching it. Which job is open, whether it is open, and
// how many workers are inside it share one word, so that a worker can only
// enter the job that is open at that moment, and reads the job only once
// inside: the job is never replaced while a worker is inside it.
//
// Between jobs a worker spins briefly before it sleeps: the three passes of a
// render follow each other closely, and a sleeping thread is slow to wake.
class WorkerPool {
public:
    // on_wake(i), if given, is called by worker i each time it wakes to a new
    // job, before it tries to enter it: a test's way to hold a worker back.
    explicit WorkerPool(int helpers, std::function<void(int)> on_wake = nullptr) : on_wake_(std::move(on_wake)) {
        for (int i = 0; i < helpers; ++i) workers_.emplace_back([this, i] { Work(i); });
    }
    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_.store(true);
        }
        wake_.notify_all();
        for (auto& t : workers_) t.join();
    }
    int size() const { return static_cast<int>(workers_.size()) + 1; }
    void Run(const std::function<void()>& job) {
        {
            // No worker is inside the previous job (Run waited for them), and
            // none can enter before the store below opens this one.
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            const uint64_t epoch = (state_.load(std::memory_order_relaxed) >> kEpochShift) + 1;
            state_.store(epoch << kEpochShift | kOpen, std::memory_order_release);
        }
        wake_.notify_all();
        job();
        // Every piece is taken: let no one else in, and wait for those inside.
        const uint64_t before = state_.fetch_and(~kOpen, std::memory_order_acq_rel);
        if ((before & kInside) == 0) return;
        if (!SpinUntil([this] { return Inside() == 0; })) {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return Inside() == 0; });
        }
    }

private:
    // The state word: the job's number, whether it is open, and how many
    // workers are inside it.
    static constexpr int kEpochShift = 32;
    static constexpr uint64_t kOpen = uint64_t(1) << 31;
    static constexpr uint64_t kInside = kOpen - 1;
    uint64_t Inside() const { return state_.load(std::memory_order_acquire) & kInside; }

    // How long a thread spins between the passes of a frame before it
    // sleeps on the condition variable.
    static constexpr std::chrono::microseconds kSpin{200};

    // Spins for up to kSpin until ready() holds; false if it never did.
    template <class Ready>
    static bool SpinUntil(Ready ready) {
        const auto until = std::chrono::steady_clock::now() + kSpin;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    }
    void Work(int index) {
        uint64_t seen = 0;  // the number of the last job this worker woke to
        for (;;) {
            auto fresh = [&] {
                return stop_.load() || (state_.load(std::memory_order_acquire) >> kEpochShift) != seen;
            };
            if (!SpinUntil(fresh)) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, fresh);
            }
            if (stop_.load()) return;
            if (on_wake_) on_wake_(index);
            uint64_t state = state_.load(std::memory_order_acquire);
            // Enters whichever job is open now (perhaps a later one than it
            // woke to), or none.
            while ((state & kOpen) != 0 && !state_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel,
                                                                         std::memory_order_acquire)) {
            }
            seen = state >> kEpochShift;
            if ((state & kOpen) == 0) continue;
            (*job_)();
            const uint64_t before = state_.fetch_sub(1, std::memory_order_acq_rel);
            if ((before & kOpen) == 0 && (before & kInside) == 1) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_one();
            }
        }
    }
    std::vector<std::thread> workers_;
    const std::function<void(int)> on_wake_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void()>* job_ = nullptr;  // published by the release of state_
    std::atomic<uint64_t> state_{0};
    std::atomic<bool> stop_{false};
};

}  // namespace minihost
