/*
 * Starts the program with posix_spawn, its standard streams redirected by file actions, waits for
 * it to end, then reads back what it wrote on standard error from a temporary file. If the start
 * fails, the status stays -1.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "run.h"

extern char** environ;

namespace cli_tests {

Result Run(const std::string& program, const std::vector<std::string>& args, const std::string& in_path,
           const std::string& out_path) {
    char err_template[] = "/tmp/ashgrade-test-stderr-XXXXXX";
    // mkstemp replaces the X's in place, so err_template is the real path from here on.
    const int err_fd = mkstemp(err_template);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.empty() ? "/dev/null" : in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.empty() ? "/dev/null" : out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    // The pointers refer to the strings of program and args, which outlive the call; posix_spawn
    // needs the closing null.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    Result r;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A process ended by a signal has no exit status and is reported as -1.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(err_fd);
    // Read after the wait, when the program's output is complete, and before unlink removes the
    // name.
    r.err = ReadFile(err_template);
    unlink(err_template);
    return r;
}

}  // namespace cli_tests
