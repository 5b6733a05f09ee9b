// The output writer on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include "base/failure.h"
#include "base/progress.h"
#include "output/leftovers.h"
#include "output/output.h"
#include "output/output_internal.h"

namespace ashgrade {
namespace output_detail {

void RemovePathNow(const char* path) { unlink(path); }
void ExitNow(int status) { _exit(status); }

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a path finally names: symbolic links are followed, to a file that
// may not exist yet (a dangling link names the file it would create).
struct Target {
    std::string file;  // the path after following links
    bool exists = false;
    struct stat st {};
    int error = 0;  // errno from looking, other than "does not exist"
};

Target Examine(const std::string& path) {
    Target t;
    t.file = path;
    // What the system itself finds at the path decides; links are then
    // followed by hand only to learn which file a rename must replace or a
    // dangling link must create. (Some links, such as /dev/stdout, name no
    // path at all, but a device or pipe is opened through the link anyway.)
    if (stat(path.c_str(), &t.st) == 0 && !S_ISREG(t.st.st_mode)) {
        t.exists = true;
        return t;
    }
    constexpr int kMostLinks = 40;  // followed before ELOOP, as the kernel's own limit
    for (int hops = 0;; ++hops) {
        if (lstat(t.file.c_str(), &t.st) != 0) {
            // A folder on the way that is a file is a folder that does not exist.
            if (errno != ENOENT && errno != ENOTDIR) t.error = errno;
            return t;
        }
        if (!S_ISLNK(t.st.st_mode)) {
            t.exists = true;
            return t;
        }
        if (hops == kMostLinks) {
            t.error = ELOOP;
            return t;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = readlink(t.file.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) {
            t.error = n < 0 ? errno : ENAMETOOLONG;
            return t;
        }
        link.resize(static_cast<size_t>(n));
        t.file = link[0] == '/' ? link : FolderOf(t.file) + "/" + link;
    }
}

bool IsDirect(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISBLK(st.st_mode); }

// Whether a file in `folder` with the given owner could be replaced by a
// rename: the folder must let us add and remove names, and in a sticky
// folder (such as /tmp) only the file's or the folder's owner may.
int CanReplaceIn(const std::string& folder, const Target& t) {
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
    struct stat dir {};
    if (t.exists && stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0) {
        const uid_t me = geteuid();
        if (me != 0 && t.st.st_uid != me && dir.st_uid != me) return EPERM;
    }
    return 0;
}

void Check(const std::string& target, const Target& t) {
    const std::string folder = FolderOf(t.file);
    if (t.error != 0) {
        // A folder on the way that cannot be searched says more than the
        // target's own error.
        struct stat dir {};
        if (stat(folder.c_str(), &dir) != 0 && errno != ENOENT && errno != ENOTDIR)
            throw FileFailure(target, "output folder " + folder + " cannot be reached: " + std::strerror(errno));
        throw FileFailure(target, std::string("cannot be written: ") + std::strerror(t.error));
    }
    if (!t.exists) {
        struct stat dir {};
        const bool found = stat(folder.c_str(), &dir) == 0;
        if (!found && errno != ENOENT && errno != ENOTDIR)
            throw FileFailure(target, "output folder " + folder + " cannot be reached: " + std::strerror(errno));
        if (!found || !S_ISDIR(dir.st_mode)) throw FileFailure(target, "output folder " + folder + " does not exist");
    } else if (S_ISDIR(t.st.st_mode)) {
        throw FileFailure(target, "is a folder, not a file");
    } else if (S_ISSOCK(t.st.st_mode)) {
        throw FileFailure(target, "is a socket, which cannot be written as a file");
    }
    // The answer open(O_WRONLY) would give, without opening.
    if (t.exists && faccessat(AT_FDCWD, t.file.c_str(), W_OK, AT_EACCESS) != 0)
        throw FileFailure(target, std::string("cannot be written: ") + std::strerror(errno));
    if (t.exists && IsDirect(t.st)) return;
    if (const int error = CanReplaceIn(folder, t))
        throw FileFailure(target, "cannot write a new file into its folder " + folder + ": " + std::strerror(error));
}

bool WriteAllAt(int fd, const uint8_t* p, size_t n, uint64_t offset, bool seekable, int* error) {
    while (n > 0) {
        const size_t chunk = n < kLargestWrite ? n : kLargestWrite;
        const ssize_t done = seekable ? pwrite(fd, p, chunk, static_cast<off_t>(offset)) : write(fd, p, chunk);
        if (done < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return false;
        }
        if (done == 0) {
            *error = EIO;
            return false;
        }
        p += done;
        n -= static_cast<size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
    return true;
}

}  // namespace

void CheckWritable(const std::string& target) { Check(target, Examine(target)); }

std::string InFolder(const std::string& folder, const std::string& name) { return folder + "/" + name; }

int CreateExclusive(const std::string& path, bool replacing) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
    // Held while the file is written, so that a run beside it never takes
    // it for one an interrupted run left (output/leftovers.h); a folder
    // whose system has no locks still has the process marker.
    if (fd >= 0) (void)flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

std::string ThisHost() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

uint64_t ThisProcess() { return static_cast<uint64_t>(getpid()); }

bool ProcessLives(uint64_t pid) {
    // 0 and what no pid_t holds would name a process group or nothing.
    if (pid == 0 || pid > static_cast<uint64_t>(INT_MAX)) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool HeldByWriter(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

}  // namespace output_detail

using namespace output_detail;

bool IsDirectTarget(const std::string& target) {
    if (target == "-") return true;
    const Target t = Examine(target);
    return t.exists && IsDirect(t.st);
}

void InstallInterruptHandlers() {
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

OutputFile::OutputFile(const std::string& target) : target_(target) {
    if (target == "-") {
        fd_ = STDOUT_FILENO;
        direct_ = true;
        return;
    }
    const Target t = Examine(target);
    Check(target, t);
    file_ = t.file;
    if (t.exists && IsDirect(t.st)) {
        fd_ = open(file_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) Throw("cannot be written", errno);
        direct_ = true;
        return;
    }

    const std::string folder = FolderOf(file_);
    const Temporary made =
        CreateTemporary(folder, NameOf(file_), t.exists, std::random_device{}() ^ (uint64_t(getpid()) << 32));
    fd_ = made.fd;
    temp_ = made.path;
    slot_ = made.slot;
    if (fd_ < 0) Throw("cannot write a new file into its folder " + folder, made.error);
    if (t.exists) {
        // The replacement keeps the owner where the system lets us give it
        // away (root), else at least the group, and the mode bits.
        if (fchown(fd_, t.st.st_uid, t.st.st_gid) != 0) (void)!fchown(fd_, static_cast<uid_t>(-1), t.st.st_gid);
        fchmod(fd_, t.st.st_mode & 07777);
        if (t.st.st_nlink > 1)
            Notice(target_ + ": has " + std::to_string(t.st.st_nlink - 1) +
                   " other hard link(s), which keep the earlier contents");
    }
}

OutputFile::~OutputFile() {
    if (committed_) return;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        Forget(slot_);
    }
    if (fd_ > STDERR_FILENO) close(fd_);
}

bool OutputFile::WriteAt(const void* data, size_t n, uint64_t offset) {
    if (error_ != 0) return false;
    if (direct_ && offset != position_) {
        error_ = ESPIPE;
        return false;
    }
    bool ok;
    if (direct_) {
        Hold hold;  // a signal waits for the whole write
        ok = WriteAllAt(fd_, static_cast<const uint8_t*>(data), n, offset, false, &error_);
    } else {
        ok = WriteAllAt(fd_, static_cast<const uint8_t*>(data), n, offset, true, &error_);
    }
    if (!ok) return false;
    Wrote(n, offset);
    return true;
}

void OutputFile::CloseDirect() {
    struct stat st {};
    // Only a disk takes a flush; pipes and terminals refuse it.
    if (fstat(fd_, &st) == 0 && S_ISBLK(st.st_mode) && fsync(fd_) != 0) Throw("cannot be flushed to the disk", errno);
    if (fd_ > STDERR_FILENO) {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0 && errno != EINTR) Throw("write error", errno);
    }
}

void OutputFile::FlushAndClose() {
    if (fsync(fd_) != 0) Throw("cannot be flushed to the disk", errno);
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) Throw("write error", errno);
}

void OutputFile::MoveIntoPlace() {
    if (rename(temp_.c_str(), file_.c_str()) != 0) Throw("cannot move the finished file into place", errno);
}

// The rename is durable only once the folder is on the disk too.
void OutputFile::FlushFolder() {
    const int dir = open(FolderOf(file_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

}  // namespace ashgrade
