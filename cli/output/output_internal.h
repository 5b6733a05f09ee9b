// What the output writer's portable part and its per-system parts share.
#pragma once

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

}  // namespace output_detail
}  // namespace ashgrade
