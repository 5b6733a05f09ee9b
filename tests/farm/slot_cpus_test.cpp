// The slot's CPUs as read from cgroup files, on fake trees: each case
// writes a /proc/self/cgroup and the files under a cgroup root, then reads
// them as the tool does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/cpus_linux.h"

namespace fs = std::filesystem;
using ashgrade::CpuSlot;
using ashgrade::SlotCpusFrom;

namespace {

// Checks how a CPU count and its stated reason are derived from an affinity count and cgroup v1 or
// v2 quota files. Each row of the table becomes one test, which builds a throwaway directory tree,
// passes its paths to SlotCpusFrom and compares the result with the row. Nothing is read from the
// machine's own cgroups, so a row's outcome rests on its own text, except where the mask is
// unknown.
struct Case {
    // Also names the test and its temporary directory, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    const char* self_cgroup;
    std::map<std::string, std::string> files;  // below the root
    int affinity;
    // 0 means no fixed count is expected, only at least one.
    int cpus;
    // A substring of the reason, enough to show which limit decided.
    const char* reason_has;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SlotCpus : public ::testing::TestWithParam<Case> {};

TEST_P(SlotCpus, CpusAndTheirReasonAsTheCgroupFilesSay) {
    const Case& c = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("ashgrade-cpus-" + std::to_string(getpid()) + "-" + c.name);
    // Clears what an interrupted run with the same process id may have left.
    fs::remove_all(dir);
    const fs::path root = dir / "cgroup";
    fs::create_directories(root);
    for (const auto& [name, text] : c.files) {
        // Keys may hold slashes, and ofstream creates no directories. The temporary stream closes
        // at the end of its statement, so the text is on disk before it is read.
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    }
    // A quota outside the root, which no cgroup path may reach.
    std::ofstream(dir / "cpu.max") << "100000 100000\n";
    std::ofstream(dir / "self") << c.self_cgroup;
    const CpuSlot slot = SlotCpusFrom(c.affinity, (dir / "self").string(), root.string());
    if (c.cpus > 0) {
        EXPECT_EQ(slot.cpus, c.cpus);
    } else {
        EXPECT_GE(slot.cpus, 1);  // the machine's count
    }
    EXPECT_NE(slot.reason.find(c.reason_has), std::string::npos) << slot.reason;
    // Reached even after a mismatch, since the checks above are EXPECT and not ASSERT.
    fs::remove_all(dir);
}

// Fractions round up: 250000/100000 is 2.5 and gives 3. The smallest limit along the path wins, so
// a parent's 1 beats its child's 4, and a mask of 2 beats a quota of 8. In dot_dot_refused,
// climbing one level would find the outer cpu.max and give 1 instead of 4.
const Case kCases[] = {
    {"v2_quota",
     "0::/job/step\n",
     {{"cgroup.controllers", "cpu\n"}, {"job/step/cpu.max", "250000 100000\n"}},
     8,
     3,
     "quota 250000/100000"},
    {"v2_no_quota",
     "0::/job\n",
     {{"cgroup.controllers", "cpu\n"}, {"job/cpu.max", "max 100000\n"}},
     8,
     8,
     "affinity mask allows 8 CPUs"},
    {"v2_parent_quota_holds",
     "0::/a/b\n",
     {{"cgroup.controllers", "cpu\n"}, {"a/cpu.max", "100000 100000\n"}, {"a/b/cpu.max", "400000 100000\n"}},
     8,
     1,
     "a/cpu.max"},
    {"quota_above_mask",
     "0::/a\n",
     {{"cgroup.controllers", "cpu\n"}, {"a/cpu.max", "800000 100000\n"}},
     2,
     2,
     "affinity mask allows 2 CPUs"},
    {"v1_quota",
     "4:memory:/x\n3:cpu,cpuacct:/slurm/job1\n",
     {{"cpu,cpuacct/slurm/job1/cpu.cfs_quota_us", "150000\n"},
      {"cpu,cpuacct/slurm/job1/cpu.cfs_period_us", "100000\n"}},
     15,
     2,
     "cpu.cfs_quota_us"},
    {"v1_unlimited",
     "1:cpu:/\n",
     {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
     4,
     4,
     "affinity"},
    {"dot_dot_refused", "0::/../..\n", {{"cgroup.controllers", "cpu\n"}}, 4, 4, "affinity"},
    {"odd_controllers_refused", "1:../..:/\n", {}, 4, 4, "affinity"},
    {"garbage", "0::/a\n", {{"cgroup.controllers", ""}, {"a/cpu.max", "lots 0\n"}}, 4, 4, "affinity"},
    {"no_mask", "", {}, 0, 0, "cannot be read"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SlotCpus, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
