// Temporary files a run left behind. A writer's temporary file is named
// ".NAME.partial-HOST.PID-RANDOM" beside its target NAME: the host it runs on
// and its process id. A run that is killed outright (SIGKILL, a lost node,
// the power) cannot remove it; the next run that writes beside the same
// targets finds it and removes it once no live writer can own it:
//
// - written on this host: when the process named is gone and no process
//   holds the file's lock (which a writer takes for as long as it writes, so
//   a writer in another process namespace on the same host is seen too);
// - written on another host, or named the way earlier versions named them
//   (no marker): when it has not changed for an hour. Another machine's
//   processes cannot be asked, and a temporary file lives only while one
//   file is written; the hour also covers clocks that disagree by minutes.
//
// Each file found is named in a notice, removed or left.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ashgrade {

// Removes the temporary files left beside any of `targets` (file names
// with their folders) as above, scanning each folder once. "-" and
// targets whose folder cannot be read are passed over: the run itself then
// says what is wrong with them.
void SweepLeftovers(const std::vector<std::string>& targets);

namespace output_detail {

// What a temporary file's name says about its writer.
struct TemporaryMarker {
    std::string stem;  // the target's name, cut to fit the folder's names
    std::string host;  // empty when the name carries no marker
    uint64_t pid = 0;
};

// The longest file name a folder takes: 255 bytes on POSIX systems, 255
// UTF-16 units on Windows (never more than the UTF-8 bytes).
constexpr size_t kTemporaryNameMax = 255;

// The temporary file name for a target named `name`, for a writer of this
// host and process: at most kTemporaryNameMax bytes, the target's name cut at a
// whole UTF-8 character if need be.
std::string TemporaryName(const std::string& name, std::mt19937_64& random);

// Reads a name made by TemporaryName (or by earlier versions, without the
// marker). False for a name of any other form.
bool ParseTemporaryName(const std::string& file_name, TemporaryMarker* marker);

// Per system: this host's name as the system gives it, and this process's
// id.
std::string ThisHost();
uint64_t ThisProcess();

// Per system: whether a process of this host with the id lives (or may:
// one we may not signal counts as alive).
bool ProcessLives(uint64_t pid);

// Per system: whether a writer holds the temporary file at `path` open
// for writing (on POSIX systems, its lock; Windows refuses to remove a file
// open without sharing its deletion, which the remove then meets).
bool HeldByWriter(const std::string& path);

}  // namespace output_detail
}  // namespace ashgrade
