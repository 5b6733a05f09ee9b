// A pool of worker threads for the iteration suite.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace minihost {

// Worker threads kept for the host's lifetime, so that no pass pays for
// thread creation. Run() hands the same job to every worker and to the
// calling thread, which takes its share, and returns when all are done.
// Between jobs a worker spins briefly before it sleeps: the three passes of a
// render follow each other closely, and a sleeping thread is slow to wake.
class WorkerPool {
public:
    explicit WorkerPool(int helpers) {
        for (int i = 0; i < helpers; ++i) workers_.emplace_back([this] { Work(); });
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
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            pending_.store(static_cast<int>(workers_.size()));
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        job();
        if (!SpinUntil([this] { return pending_.load(std::memory_order_acquire) == 0; })) {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return pending_.load() == 0; });
        }
    }

private:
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
    void Work() {
        uint64_t seen = 0;
        for (;;) {
            auto fresh = [&] { return stop_.load() || generation_.load(std::memory_order_acquire) != seen; };
            if (!SpinUntil(fresh)) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, fresh);
            }
            if (stop_.load()) return;
            seen = generation_.load(std::memory_order_acquire);
            (*job_)();
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_one();
            }
        }
    }
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void()>* job_ = nullptr;  // published by the release of generation_
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> pending_{0};
    std::atomic<bool> stop_{false};
};

}  // namespace minihost
