// Copies standard input to standard output in whole frames and nothing
// else, the way ashgrade moves a raw stream: each frame read whole into one
// of three buffers on one thread and written whole from it on another, the
// pipes enlarged to 1 MiB. The least any tool that reads and writes whole
// frames can take, beside pipe_copy.py, which moves 1 MiB at a time.
//
//   velmora_frame_copy BYTES_PER_FRAME < in > out
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kSetPipeSize = 1031;  // F_SETPIPE_SZ
constexpr int kBuffers = 3;

size_t ReadFrame(char* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(0, p + got, n - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

bool WriteFrame(const char* p, size_t n) {
    for (size_t done = 0; done < n;) {
        const ssize_t w = write(1, p + done, n - done);
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const long long frame = argc == 2 ? std::atoll(argv[1]) : 0;
    if (frame <= 0) {
        std::fprintf(stderr, "usage: velmora_frame_copy BYTES_PER_FRAME < in > out\n");
        return 2;
    }
    for (int fd : {0, 1}) fcntl(fd, kSetPipeSize, 1 << 20);
    const size_t size = static_cast<size_t>(frame);
    std::vector<std::vector<char>> buffers(kBuffers, std::vector<char>(size));
    std::vector<bool> full(kBuffers, false);
    bool ended = false, failed = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread writer([&] {
        for (int i = 0;; i = (i + 1) % kBuffers) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return full[i] || ended; });
            if (!full[i]) return;
            lock.unlock();
            const bool ok = WriteFrame(buffers[i].data(), size);
            lock.lock();
            full[i] = false;
            failed = failed || !ok;
            changed.notify_all();
            if (!ok) return;
        }
    });
    for (int i = 0;; i = (i + 1) % kBuffers) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return !full[i] || failed; });
            if (failed) break;
        }
        if (ReadFrame(buffers[i].data(), size) < size) break;  // whole frames only
        std::lock_guard<std::mutex> lock(mutex);
        full[i] = true;
        changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    changed.notify_all();
    writer.join();
    return failed ? 1 : 0;
}
