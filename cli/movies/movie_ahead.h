// Work on successive frames (the conversions between a movie's samples and
// 8-bit ARGB), several frames at once, each on a thread of its own, the
// results taken in the order the work was started. One conversion on one
// thread keeps each frame's work free of the waits of a conversion split
// across all threads, which loses its turn to the codecs' threads at every
// band of rows; the frames in flight keep the codecs fed meanwhile.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <future>
#include <stdexcept>
#include <utility>

extern "C" {
#include <libavutil/cpu.h>
}

namespace ashgrade {
namespace movies {

// How many frames are converted at once at each end: a quarter of the CPUs
// this process may use, from 2 (so that one frame is converted while the
// next is decoded or the last encoded) to 4.
inline size_t ConversionsAtOnce() {
    const int cpus = av_cpu_count();
    return static_cast<size_t>(cpus / 4 < 2 ? 2 : cpus / 4 > 4 ? 4 : cpus / 4);
}

template <class Result>
class Ahead {
public:
    explicit Ahead(size_t most) : most_(most) {}
    // Waits for the work under way, whose results are dropped.
    ~Ahead() {
        for (std::future<Result>& f : pending_) f.wait();
    }

    size_t most() const { return most_; }
    bool full() const { return pending_.size() >= most_; }
    bool empty() const { return pending_.empty(); }

    // Starts `work(slot)` on a thread of its own; `slot`, below most(), is
    // the work's alone among the work under way (its scaler). Not when full.
    template <class Work>
    void Start(Work&& work) {
        if (full()) throw std::logic_error("more conversions at once than their slots");
        const size_t slot = started_++ % most_;
        pending_.push_back(std::async(std::launch::async, std::forward<Work>(work), slot));
    }

    // Whether the earliest work not yet taken is done. Not when empty.
    bool Ready() const { return pending_.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    // The result of the earliest work not yet taken, waited for; rethrows
    // what it threw. Not when empty.
    Result Take() {
        std::future<Result> first = std::move(pending_.front());
        pending_.pop_front();
        return first.get();
    }

private:
    size_t most_;
    size_t started_ = 0;
    std::deque<std::future<Result>> pending_;
};

}  // namespace movies
}  // namespace ashgrade
