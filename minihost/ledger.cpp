// Images and handle ledgers.
#include <cstdlib>
#include <new>

#include "minihost.h"

namespace minihost {

Image::Image(int32_t w, int32_t h, int32_t row_bytes) : width(w), height(h) {
    if (w < 0 || h < 0) throw HostError("image dimensions must not be negative");
    // Passing zero asks for tightly packed rows of 4 bytes a pixel: width 10 gives 40. An explicit
    // 48 leaves 8 bytes of padding on each row, and 32 is refused.
    rowbytes = row_bytes != 0 ? row_bytes : w * 4;
    if (rowbytes < w * 4) throw HostError("image rows shorter than their pixels");
    bytes.assign(static_cast<size_t>(rowbytes) * h, 0);
}

// The returned world borrows the pixel buffer, so this Image must outlive it and bytes must not be
// resized meanwhile.
PF_LayerDef Image::world() {
    PF_LayerDef w{};
    w.width = width;
    w.height = height;
    w.rowbytes = rowbytes;
    w.data = reinterpret_cast<PF_Pixel*>(bytes.data());
    w.extent_hint = PF_Rect{0, 0, width, height};
    return w;
}

PF_Handle HandleLedger::Allocate(uint64_t size) {
    // The extra byte below must not wrap a huge request round to a tiny block.
    if (size >= SIZE_MAX) return nullptr;
    Block* block = new (std::nothrow) Block{nullptr, size};
    if (block == nullptr) return nullptr;
    // One extra byte keeps a zero-size block distinct from a null pointer.
    block->data = std::calloc(1, size + 1);
    if (block->data == nullptr) {
        delete block;
        return nullptr;
    }
    // The handle is the address of the block's own data field, so the Block has to stay at one
    // heap address until it is disposed.
    PF_Handle h = &block->data;
    std::lock_guard<std::mutex> lock(mutex_);
    live_[h] = block;
    ++allocations_;
    return h;
}

void HandleLedger::Dispose(PF_Handle h) {
    Block* block = nullptr;
    {
        // Lookup and removal share one lock, so of two threads disposing the same handle one frees
        // it and the other is counted as bad.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = live_.find(h);
        if (it == live_.end()) {
            ++bad_disposals_;  // never ours, or already disposed: nothing to free
            return;
        }
        block = it->second;
        live_.erase(it);
        ++disposals_;
    }
    std::free(block->data);
    delete block;
}

size_t HandleLedger::live() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
}
uint64_t HandleLedger::allocations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return allocations_;
}
uint64_t HandleLedger::disposals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return disposals_;
}
uint64_t HandleLedger::bad_disposals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bad_disposals_;
}
bool HandleLedger::owns(PF_Handle h) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.count(h) != 0;
}
uint64_t HandleLedger::size_of(PF_Handle h) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(h);
    // An unknown handle and a zero-size block both give 0; owns() tells them apart.
    return it == live_.end() ? 0 : it->second->size;
}

// Blocks still live are freed without locking, so no other thread may be using the ledger by now.
HandleLedger::~HandleLedger() {
    for (auto& entry : live_) {
        std::free(entry.second->data);
        delete entry.second;
    }
}

}  // namespace minihost
