// Running the tool with standard error on a terminal, where progress and
// notices show.
#include <fcntl.h>
#include <poll.h>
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
    // This side keeps the terminal open too, so that the child's exit does
    // not hang it up: reading after a hang-up may fail before the last of
    // what the child wrote has reached this side.
    const int held = open(slave.c_str(), O_RDWR | O_NOCTTY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    std::vector<std::string> all{Config().ashgrade};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (held >= 0 && posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        // Read while the child runs (a full terminal would stop it), then
        // until nothing more has come for a while after it ended.
        bool running = true;
        int idle = 0;
        char buffer[4096];
        while (running || idle < 4) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) {
                    r.err.append(buffer, static_cast<size_t>(n));
                    idle = 0;
                    continue;
                }
            }
            if (running) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    running = false;
                    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                }
            } else {
                ++idle;
            }
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    if (held >= 0) close(held);
    close(master);
    return r;
}

}  // namespace cli_tests
