// The look tables of one process, one per amount, shared by every run at
// that amount (the instances of a frei0r filter: a host makes one per
// thread, all at the same amount), and at most a fixed number of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "look_table.h"

namespace look {

class SharedTables {
public:
    // At most `most` tables are kept, each of 66 MiB (LookTable).
    explicit SharedTables(size_t most) : most_(most) {}

    // The table for `amount`, made on first use (cleared by `workers`), and
    // kept while there is room after its last run ends, so that an amount
    // that comes back finds its colours learned. Null when `most` tables
    // are kept and every one is in use at another amount; a table given up
    // is never handed out again. Several threads may ask at once. Throws
    // std::bad_alloc.
    std::shared_ptr<LookTable> Get(int32_t amount, LookWorkers& workers);

    size_t kept() const;

private:
    struct Kept {
        int32_t amount;
        std::shared_ptr<LookTable> table;
        uint64_t used;  // when it was last handed out, on clock_
    };
    mutable std::mutex mutex_;
    std::vector<Kept> kept_;
    uint64_t clock_ = 0;
    const size_t most_;
};

}  // namespace look
