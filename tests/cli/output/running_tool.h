// What the output tests share: the tool run with the standard streams the
// test holds, the earlier result a target holds, and the temporary files a
// folder is left with.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace cli_tests {

// What a target holds before the tool writes it, which a failed or stopped
// write must leave as it was.
constexpr const char* kPrecious = "an earlier result that must survive\n";

// The arguments with the module under test.
std::vector<std::string> WithModule(std::vector<std::string> args);

// Hidden names left in a folder: temporary files that were not removed.
std::vector<std::string> Leftovers(const std::string& dir);

// A running tool whose standard streams the test holds.
struct Child {
    pid_t pid = -1;
    int status = -1;  // after Wait: the exit status, or 1000 + signal when killed
    int Wait();
};

// Starts the tool with `args`, standard input and output from the given
// descriptors (-1: the test's own), standard error into `err_path`, behind
// the `prefix` command when one is given.
Child Spawn(const std::vector<std::string>& args, int in_fd, int out_fd, const std::string& err_path = "/dev/null",
            const std::vector<std::string>& prefix = {});

// Waits until a hidden temporary file appears in dir (and, with min_bytes,
// has grown to that size); false after the timeout.
bool AwaitTemporary(const std::string& dir, uintmax_t min_bytes, std::chrono::milliseconds timeout);

}  // namespace cli_tests
