// POSIX form of the platform layer.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace ashgrade {

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    return std::string(buffer, static_cast<size_t>(n));
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

void PrepareBinaryStream(std::FILE* stream) {
#ifdef F_SETPIPE_SZ
    // The largest pipe buffer the system grants (pipe-max-size, 1 MiB by
    // default, against 64 KiB) means far fewer wake-ups per 4K frame. A
    // refusal (a user's pipe quota, not a pipe) is harmless: the next
    // smaller size is tried, and the pipe keeps what it has.
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    constexpr long kDefaultMost = 1 << 20, kUsual = 1 << 16;  // pipe-max-size by default; a pipe as made
    long size = kDefaultMost;
    if (std::FILE* limit = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
        long max = 0;
        if (std::fscanf(limit, "%ld", &max) == 1 && max > size) size = max;
        std::fclose(limit);
    }
    for (; size >= kUsual; size /= 2) {
        if (fcntl(fileno(stream), F_SETPIPE_SZ, static_cast<int>(size > INT_MAX ? INT_MAX : size)) >= 0) return;
    }
#else
    (void)stream;
#endif
}

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int MemoryFile(std::string* path) {
#ifdef __linux__
    const int fd = memfd_create("ashgrade-output", MFD_CLOEXEC);
    if (fd >= 0) *path = "/proc/self/fd/" + std::to_string(fd);
    return fd;
#else
    (void)path;
    return -1;
#endif
}

namespace {
// Silencing nests: reading and writing threads may each silence codecs at
// once, and the stream comes back when the last of them is done.
std::mutex g_silence;
int g_silenced = 0;
int g_saved = -1;  // the real standard error while silenced
}  // namespace

int SilenceStandardError() {
    std::lock_guard<std::mutex> lock(g_silence);
    std::fflush(stderr);
    if (g_silenced++ == 0) {
        g_saved = dup(2);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (g_saved >= 0 && null >= 0) dup2(null, 2);
        if (null >= 0) close(null);
    }
    return 0;
}

void RestoreStandardError(int) {
    std::lock_guard<std::mutex> lock(g_silence);
    std::fflush(stderr);
    if (g_silenced == 0 || --g_silenced > 0) return;
    if (g_saved >= 0) {
        dup2(g_saved, 2);
        close(g_saved);
    }
    g_saved = -1;
}

void WriteStandardError(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_silence);
    std::fflush(stderr);
    const int fd = g_silenced > 0 && g_saved >= 0 ? g_saved : 2;
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

}  // namespace ashgrade
