#include "shared_tables.h"

#include <algorithm>

namespace look {

std::shared_ptr<LookTable> SharedTables::Get(int32_t amount, LookWorkers& workers) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++clock_;
    // A table given up is forgotten; the runs still holding it let it go
    // at their next frame.
    kept_.erase(std::remove_if(kept_.begin(), kept_.end(), [](const Kept& k) { return k.table->given_up(); }),
                kept_.end());
    for (Kept& k : kept_)
        if (k.amount == amount) {
            k.used = clock_;
            return k.table;
        }
    if (kept_.size() >= most_) {
        // Room is made by the table handed out longest ago of those no run
        // holds (the count is only this list's own reference then).
        auto idle = kept_.end();
        for (auto k = kept_.begin(); k != kept_.end(); ++k)
            if (k->table.use_count() == 1 && (idle == kept_.end() || k->used < idle->used)) idle = k;
        if (idle == kept_.end()) return nullptr;
        kept_.erase(idle);
    }
    kept_.push_back({amount, std::make_shared<LookTable>(workers), clock_});
    return kept_.back().table;
}

size_t SharedTables::kept() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_.size();
}

}  // namespace look
