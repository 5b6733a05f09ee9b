// Linux: the affinity mask, capped by the CPU quota of the process's
// cgroups. A scheduler's slot is usually both (Slurm's task/affinity binds
// the mask; container runtimes and systemd set a quota): whichever allows
// fewer CPUs wins.
//
// The cgroup files are the kernel's, read with a small bound. The only path
// taken from outside the tool is the process's own cgroup in
// /proc/self/cgroup, and it is resolved under the cgroup mount only after
// every component is checked (no "..", no "."), so that nothing there can
// point the tool at another file.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/cpus_linux.h"

namespace ashgrade {
namespace {

// The files read here are a line or a few dozen; anything longer is cut.
constexpr size_t kMostBytes = 64 * 1024;

bool ReadSmall(const std::string& path, std::string* text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    text->clear();
    char buffer[4096];
    while (text->size() < kMostBytes) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text->append(buffer, static_cast<size_t>(n));
    }
    if (text->size() > kMostBytes) text->resize(kMostBytes);
    close(fd);
    return true;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A cgroup's path ("/a/b") as its components; false for anything that is
// not a plain absolute path below the mount.
bool Components(const std::string& path, std::vector<std::string>* parts) {
    parts->clear();
    if (path.empty() || path[0] != '/') return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == ".." || part.find('\0') != std::string::npos) return false;
        if (part.empty() && end != path.size()) return false;  // "//"
        if (!part.empty()) parts->push_back(part);
        start = end + 1;
    }
    return true;
}

// A v1 hierarchy's controller list, which names its mount's folder
// ("cpu,cpuacct"): letters, digits, '_', ',' and '=' only.
bool PlainControllers(const std::string& list) {
    if (list.empty()) return false;
    for (char c : list)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ',' || c == '=')) return false;
    return true;
}

bool HasController(const std::string& list, const std::string& name) {
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        if (list.substr(start, comma == std::string::npos ? std::string::npos : comma - start) == name) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

bool WholeNumber(const std::string& text, long long* value) {
    constexpr size_t kMostDigits = 18;  // so many always fit a long long
    if (text.empty() || text.size() > kMostDigits) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// One cgroup's quota in microseconds per period; false when it has none
// (or the files are not there, or say something unexpected).
bool QuotaOf(const std::string& dir, bool v2, long long* quota, long long* period, std::string* file) {
    std::string text;
    if (v2) {
        *file = dir + "/cpu.max";
        if (!ReadSmall(*file, &text)) return false;
        text = Trimmed(text);
        const size_t space = text.find(' ');
        if (space == std::string::npos) return false;  // "max" alone is no quota either
        return WholeNumber(text.substr(0, space), quota) && WholeNumber(text.substr(space + 1), period) && *quota > 0 &&
               *period > 0;
    }
    *file = dir + "/cpu.cfs_quota_us";
    std::string period_text;
    if (!ReadSmall(*file, &text) || !ReadSmall(dir + "/cpu.cfs_period_us", &period_text)) return false;
    // -1 is "no quota", which WholeNumber refuses.
    return WholeNumber(Trimmed(text), quota) && WholeNumber(Trimmed(period_text), period) && *quota > 0 && *period > 0;
}

struct Quota {
    long long cpus = 0;  // 0: none found
    long long quota = 0, period = 0;
    std::string file;
};

// The smallest quota on the way from the cgroup up to the mount's root: a
// parent's quota holds for everything below it.
void SmallestQuota(const std::string& mount, const std::vector<std::string>& parts, bool v2, Quota* best) {
    for (size_t depth = parts.size() + 1; depth-- > 0;) {
        std::string dir = mount;
        for (size_t i = 0; i < depth; ++i) dir += "/" + parts[i];
        long long quota = 0, period = 0;
        std::string file;
        if (!QuotaOf(dir, v2, &quota, &period, &file)) continue;
        // A quota of 1.5 CPUs keeps two threads busy three quarters of the time.
        const long long cpus = (quota + period - 1) / period;
        if (best->cpus == 0 || cpus < best->cpus) *best = Quota{cpus, quota, period, file};
    }
}

std::string CpusText(long long n) { return std::to_string(n) + (n == 1 ? " CPU" : " CPUs"); }

int AffinityCpus() {
    // The kernel refuses a set smaller than its own: try from the C
    // library's fixed size (CPU_SETSIZE) up to far beyond any machine's.
    constexpr int kMostCpus = 1 << 16;
    for (int size = CPU_SETSIZE; size <= kMostCpus; size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const int got = sched_getaffinity(0, bytes, set);
        const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0) return count;
        if (errno != EINVAL) break;  // EINVAL: more CPUs than the set holds
    }
    return 0;
}

}  // namespace

CpuSlot SlotCpusFrom(int affinity, const std::string& self_cgroup, const std::string& cgroup_root) {
    CpuSlot slot;
    if (affinity > 0) {
        slot.cpus = affinity;
        slot.reason = "the affinity mask allows " + CpusText(affinity);
    } else {
        const unsigned n = std::thread::hardware_concurrency();
        slot.cpus = n > 0 ? static_cast<int>(n) : 1;
        slot.reason = "the machine has " + CpusText(slot.cpus) + " (the affinity mask cannot be read)";
    }

    std::string lines;
    if (!ReadSmall(self_cgroup, &lines)) return slot;
    Quota best;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(start, end - start);
        start = end + 1;
        // "ID:CONTROLLERS:PATH"; the path may itself hold ':'.
        const size_t a = line.find(':');
        const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos || !Components(line.substr(b + 1), &parts)) continue;
        const std::string id = line.substr(0, a), controllers = line.substr(a + 1, b - a - 1);
        if (id == "0" && controllers.empty()) {
            // The unified hierarchy: the mount itself where it is the only
            // one, else beside the v1 hierarchies.
            const std::string mount =
                Exists(cgroup_root + "/cgroup.controllers") ? cgroup_root : cgroup_root + "/unified";
            SmallestQuota(mount, parts, true, &best);
        } else if (PlainControllers(controllers) && HasController(controllers, "cpu")) {
            std::string mount = cgroup_root + "/" + controllers;
            if (!Exists(mount)) mount = cgroup_root + "/cpu";
            SmallestQuota(mount, parts, false, &best);
        }
    }
    if (best.cpus > 0 && best.cpus < slot.cpus) {
        slot.reason = "the cgroup CPU quota " + std::to_string(best.quota) + "/" + std::to_string(best.period) + " (" +
                      best.file + ") allows " + CpusText(best.cpus) + " of the " + CpusText(slot.cpus) +
                      " the affinity mask allows";
        slot.cpus = static_cast<int>(best.cpus);
    }
    return slot;
}

const CpuSlot& SlotCpus() {
    static const CpuSlot slot = SlotCpusFrom(AffinityCpus(), "/proc/self/cgroup", "/sys/fs/cgroup");
    return slot;
}

}  // namespace ashgrade
