// What the output writer's portable part and its per-system parts share.
#pragma once

#include <cstdint>
#include <string>

namespace ashgrade {
namespace output_detail {

// Adds a temporary file to the list a signal removes; returns its slot, or
// -1 when the list is full or the path too long (the file is then not
// removed on a signal, only by its owner).
int Remember(const std::string& path);
void Forget(int slot);

// While a Hold lives, SIGINT, SIGTERM and SIGHUP wait; when the last Hold
// ends, a signal that came meanwhile ends the process (status 128 +
// signal) after the temporary files are removed.
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// The handler's work: removes the temporary files and ends the process,
// unless a Hold makes the signal wait.
void OnInterrupt(int signal);

// Per system: removes a file from within a signal handler, and ends the
// process at once, without running exit handlers.
void RemovePathNow(const char* path);
[[noreturn]] void ExitNow(int status);

// Per system: the one check of a target, made by CheckOutputPath before
// any work and by OutputFile when it opens the target: its folder exists,
// it is not a folder, and the system would let it be written (or replaced
// through a file beside it). Throws Failure naming the target.
void CheckWritable(const std::string& target);

// The part of the check that needs no more than std::filesystem: the
// target's folder exists and the target is not a folder (for systems whose
// own check does not follow links by hand).
void CheckFolderOf(const std::string& target);

// The most bytes one system write is handed: Windows' _write counts in an
// unsigned int, and Linux writes no more than about 2 GiB at once.
constexpr size_t kLargestWrite = size_t(1) << 30;

// Per system: `name` in `folder`, as a path.
std::string InFolder(const std::string& folder, const std::string& name);

// Per system: creates the file at `path` for writing, only if no file has
// that name (a file that replaces one keeps to its owner until the modes
// are copied: `replacing`). The descriptor, or -1 with errno set.
int CreateExclusive(const std::string& path, bool replacing);

// A new temporary file in `folder` for a target named `name`, listed for
// removal on a signal as it is created (under a Hold).
struct Temporary {
    int fd = -1;  // -1: none could be made, for `error`
    std::string path;
    int slot = -1;
    int error = 0;
};
// Tries names from TemporaryName (random from `seed`) while they are taken.
Temporary CreateTemporary(const std::string& folder, const std::string& name, bool replacing, uint64_t seed);

}  // namespace output_detail
}  // namespace ashgrade
