// Linux's reading of the slot's CPUs, open to tests: the same reading as
// SlotCpus() (cpus.h), from files under other roots.
#pragma once

#include <string>

#include "platform/cpus.h"

namespace ashgrade {

// `self_cgroup` in place of /proc/self/cgroup, `cgroup_root` in place of
// /sys/fs/cgroup, and `affinity` CPUs in the mask.
CpuSlot SlotCpusFrom(int affinity, const std::string& self_cgroup, const std::string& cgroup_root);

}  // namespace ashgrade
