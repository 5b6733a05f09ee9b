// How the pipeline's stages hand frames to one another: a gate that limits
// how many are in flight, the read frames put back in order for the render,
// and the rendered frames queued for the writers. Each is closed to end a
// run, which wakes every thread waiting on it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace ashgrade {

// State behind one lock, with the threads that wait for it to change: every
// change is made under the lock and then wakes them.
class Watched {
protected:
    // Runs `change` under the lock, then wakes every waiter.
    template <class Change>
    void Announce(Change change) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
};

// Permits up to a limit that may change while the run goes. After Close()
// every waiter, and every later caller, gets false.
class Gate : Watched {
public:
    explicit Gate(int64_t limit) : limit_(limit) {}
    bool Acquire() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || used_ < limit_; });
        if (closed_) return false;
        ++used_;
        return true;
    }
    void Release() {
        Announce([&] { --used_; });
    }
    void SetLimit(int64_t limit) {
        Announce([&] { limit_ = limit; });
    }
    void Close() {
        Announce([&] { closed_ = true; });
    }

private:
    int64_t limit_, used_ = 0;
    bool closed_ = false;
};

// Read frames on their way to the render, given back in index order
// whatever order the readers finish in (an Item has an int64_t `index`).
template <class Item>
class InOrder : Watched {
public:
    void Put(Item&& frame) {
        Announce([&] {
            const int64_t index = frame.index;
            frames_.emplace(index, std::move(frame));
        });
    }
    // No frame at `index` or after it will come.
    void End(int64_t index) {
        Announce([&] { end_ = std::min(end_, index); });
    }
    void Close() {
        Announce([&] { closed_ = true; });
    }
    // The next frame; false at the end, or once closed.
    bool Take(Item* frame) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || next_ >= end_ || frames_.count(next_) != 0; });
        if (closed_ || next_ >= end_) return false;
        auto it = frames_.find(next_);
        *frame = std::move(it->second);
        frames_.erase(it);
        ++next_;
        return true;
    }

private:
    std::map<int64_t, Item> frames_;
    int64_t next_ = 0, end_ = INT64_MAX;
    bool closed_ = false;
};

// Rendered frames on their way to the writers, first in first out. After
// Close() the writers take what is there and then get false; after Abort()
// they get false at once.
template <class Item>
class Fifo : Watched {
public:
    void Push(Item&& frame) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.push_back(std::move(frame));
        }
        changed_.notify_one();
    }
    bool Pop(Item* frame) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return aborted_ || closed_ || !frames_.empty(); });
        if (aborted_ || frames_.empty()) return false;
        *frame = std::move(frames_.front());
        frames_.pop_front();
        return true;
    }
    void Close() {
        Announce([&] { closed_ = true; });
    }
    void Abort() {
        Announce([&] { aborted_ = true; });
    }

private:
    std::deque<Item> frames_;
    bool closed_ = false, aborted_ = false;
};

}  // namespace ashgrade
