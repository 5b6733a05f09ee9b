/*
 * Starts the tool as a child process and watches it from outside. Spawn returns a Child, whose
 * Wait reaps it once and decodes its end. In between, AwaitTemporary polls a folder for a
 * dot-named file, so a test can act mid-write.
 */
#include "running_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "support.h"

extern char** environ;
namespace fs = std::filesystem;

namespace cli_tests {

std::vector<std::string> WithModule(std::vector<std::string> args) {
    args.insert(args.end(), {"--module", Config().module});
    return args;
}

std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> names;
    // The iterator skips . and .., so a folder without hidden files gives an empty list.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
    return names;
}

int Child::Wait() {
    int raw = 0;
    waitpid(pid, &raw, 0);
    // Exit statuses stop at 255, so a signal cannot be mistaken for one: SIGKILL (9) gives 1009.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
    return status;
}

Child Spawn(const std::vector<std::string>& args, int in_fd, int out_fd, const std::string& err_path,
            const std::vector<std::string>& prefix) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = prefix;
    all.push_back(Config().ashgrade);
    all.insert(all.end(), args.begin(), args.end());
    // These pointers borrow the strings in `all`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    if (posix_spawnp(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return c;
}

bool AwaitTemporary(const std::string& dir, uintmax_t min_bytes, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& e : fs::directory_iterator(dir)) {
            std::error_code ec;
            // The file may vanish after being listed; file_size then returns the largest
            // uintmax_t, which passes the size test, so ec decides.
            if (e.path().filename().string()[0] == '.' && fs::file_size(e.path(), ec) >= min_bytes && !ec) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace cli_tests
