#include "look_workers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <thread>

#include "look_memory.h"
#include "pool.h"

namespace look {

LookWorkers::LookWorkers(int threads) {
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (threads > 1) own_ = std::make_unique<minihost::WorkerPool>(threads - 1);
    pool_ = own_.get();
}

LookWorkers::LookWorkers(minihost::WorkerPool* shared) : pool_(shared) {}

LookWorkers::~LookWorkers() = default;

int LookWorkers::threads() const { return pool_ ? pool_->size() : 1; }

void LookWorkers::Split(size_t n, const std::function<void(size_t, size_t)>& part, size_t slice) {
    if (!pool_ || n <= slice) {
        part(0, n);
        return;
    }
    std::atomic<size_t> next{0};
    const std::function<void()> job = [&] {
        for (;;) {
            const size_t begin = next.fetch_add(slice, std::memory_order_relaxed);
            if (begin >= n) return;
            part(begin, std::min(n, begin + slice));
        }
    };
    pool_->Run(job);
}

Frame Frame::Of(minihost::Image& image) {
    return Frame{image.bytes.data(),
                 image.bytes.data(),
                 static_cast<size_t>(image.width),
                 static_cast<size_t>(image.height),
                 static_cast<size_t>(image.rowbytes),
                 Layout::kArgb};
}

void LookWorkers::Rows(const minihost::Image& image, const std::function<void(size_t, size_t)>& part) {
    Rows(static_cast<size_t>(image.width), static_cast<size_t>(image.height), static_cast<size_t>(image.rowbytes),
         part);
}

void LookWorkers::Rows(size_t width, size_t height, size_t rowbytes, const std::function<void(size_t, size_t)>& part) {
    if (rowbytes == width * 4) {
        Split(width * height, [&](size_t begin, size_t end) { part(4 * begin, end - begin); });
        return;
    }
    // Padded rows: a row at a time, a few rows per slice.
    Split(
        height,
        [&](size_t begin, size_t end) {
            for (size_t y = begin; y < end; ++y) part(y * rowbytes, width);
        },
        std::max<size_t>(1, kSlicePixels / std::max<size_t>(1, width)));
}

minihost::Image LookWorkers::Copy(const minihost::Image& image, minihost::Image&& spare) {
    minihost::Image copy;
    if (spare.bytes.size() == image.bytes.size() && image.rowbytes == image.width * 4) {
        copy = std::move(spare);
        copy.width = image.width;
        copy.height = image.height;
        copy.rowbytes = image.rowbytes;
    } else if (image.rowbytes == image.width * 4) {
        copy = look::NewFrame(image.width, image.height);
    } else {
        copy = minihost::Image(image.width, image.height, image.rowbytes);
    }
    const uint8_t* const from = image.bytes.data();
    uint8_t* const to = copy.bytes.data();
    Split(
        image.bytes.size(), [&](size_t begin, size_t end) { std::memcpy(to + begin, from + begin, end - begin); },
        size_t(1) << 20);
    return copy;
}

minihost::Image LookWorkers::NewFrame(int64_t pixels) {
    minihost::Image image;
    if (pixels <= 0 || pixels > INT32_MAX) return image;
    const size_t bytes = size_t(pixels) * 4;
    image.width = static_cast<int32_t>(pixels);
    image.height = 1;
    image.rowbytes = static_cast<int32_t>(std::min<int64_t>(pixels * 4, INT32_MAX));
    image.bytes.reserve(bytes);
    uint8_t* const block = image.bytes.data();
    Split(
        bytes, [block](size_t begin, size_t end) { ObtainPages(block + begin, end - begin); }, size_t(2) << 20);
    image.bytes.resize(bytes);
    return image;
}

}  // namespace look
