// Windows: the process's affinity mask (one processor group; a job object's
// CPU rate limit is not read).
#include <windows.h>

#include <bitset>
#include <thread>

#include "platform/cpus.h"

namespace ashgrade {

const CpuSlot& SlotCpus() {
    static const CpuSlot slot = [] {
        CpuSlot s;
        DWORD_PTR process = 0, system = 0;
        if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
            s.cpus = static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
            s.reason = "the affinity mask allows " + std::to_string(s.cpus) + (s.cpus == 1 ? " CPU" : " CPUs");
        } else {
            const unsigned n = std::thread::hardware_concurrency();
            s.cpus = n > 0 ? static_cast<int>(n) : 1;
            s.reason = "the machine has " + std::to_string(s.cpus) + " hardware threads";
        }
        return s;
    }();
    return slot;
}

}  // namespace ashgrade
