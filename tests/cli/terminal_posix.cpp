// Running the tool with standard error on a terminal, where progress and
// notices show.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

extern char** environ;

namespace cli_tests {

// Runs the tool with standard error on a terminal (where notices show) and
// returns what it wrote there.
Result ToolOnATerminal(const std::vector<std::string>& args) {
    Result r;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return r;
    const std::string slave = ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    std::vector<std::string> all{Config().ashgrade};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The child is gone; what it wrote waits in the terminal. A
        // blocking read returns it, once the terminal has passed it on,
        // and then fails (EIO), the other side being closed.
        char buffer[4096];
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) r.err.append(buffer, static_cast<size_t>(n));
    }
    posix_spawn_file_actions_destroy(&actions);
    close(master);
    return r;
}

}  // namespace cli_tests
