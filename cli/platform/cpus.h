// How many CPUs this process may use: the slot a scheduler gave it, which
// can be far smaller than the machine. One source file per platform
// implements it (cpus_linux.cpp, cpus_windows.cpp).
#pragma once

#include <string>

namespace ashgrade {

struct CpuSlot {
    int cpus = 1;        // at least 1
    std::string reason;  // why: "the affinity mask allows 2 CPUs", ...
};

// The CPUs of the slot: on Linux, the affinity mask (sched_getaffinity),
// capped by the cgroup CPU quota (v2 cpu.max, v1 cpu.cfs_quota_us over
// cpu.cfs_period_us) of the process's cgroup and of every cgroup above it.
// Worked out once, then remembered.
const CpuSlot& SlotCpus();

}  // namespace ashgrade
