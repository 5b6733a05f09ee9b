// The output writer on Windows: standard output and character devices (NUL,
// CON) are written directly, every other target through a temporary file
// moved into place with the system's write-through flag. Paths are UTF-8
// and reach the system through its wide functions.
#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/failure.h"
#include "output/leftovers.h"
#include "output/output.h"
#include "output/output_internal.h"
#include "utf8_windows.h"

namespace ashgrade {
namespace output_detail {

// Called from the interrupt handler: converted into fixed storage, without
// allocating.
void RemovePathNow(const char* path) {
    wchar_t wide[4096];
    if (minihost::Utf8ToWide(path, wide, sizeof wide / sizeof wide[0])) DeleteFileW(wide);
}
void ExitNow(int status) { std::_Exit(status); }

namespace {

// The path for the wide functions; the tool's paths are UTF-8 by the time
// they get here (arguments are checked on the way in).
std::wstring Wide(const std::string& path) {
    std::wstring wide;
    if (!minihost::Utf8ToWide(path, &wide)) throw FileFailure(path, "the name is not valid UTF-8", kExitUsage);
    return wide;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    // A name in the root ("\name", "C:\name") keeps the root as its folder.
    const bool root = slash == 0 || (slash == 2 && path[1] == ':');
    return path.substr(0, root ? slash + 1 : slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The system's text for an error code, in UTF-8, as the end of a sentence
// of our own (no full stop).
std::string SystemMessage(DWORD code) {
    std::string why = minihost::SystemMessage(code);
    while (!why.empty() && why.back() == '.') why.pop_back();
    return why;
}

}  // namespace

std::string ThisHost() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

uint64_t ThisProcess() { return GetCurrentProcessId(); }

bool ProcessLives(uint64_t pid) {
    if (pid == 0 || pid > 0xFFFFFFFFu) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // A process we may not ask about lives; an id that names none does not.
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool lives = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return lives;
}

// A writer's file is open without sharing its deletion, so removing it
// fails while the writer lives.
bool HeldByWriter(const std::string&) { return false; }

void CheckWritable(const std::string& target) {
    CheckFolderOf(target);
    const DWORD attributes = GetFileAttributesW(Wide(target).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw FileFailure(target, "is a folder, not a file");
    if (attributes & FILE_ATTRIBUTE_READONLY)
        throw FileFailure(target, std::string("cannot be written: ") + std::strerror(EACCES));
}

std::string InFolder(const std::string& folder, const std::string& name) {
    const char last = folder.back();
    return folder + (last == '\\' || last == '/' ? "" : "\\") + name;
}

int CreateExclusive(const std::string& path, bool) {
    return _wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

}  // namespace output_detail

using namespace output_detail;

bool IsDirectTarget(const std::string& target) {
    if (target == "-") return true;
    // Opening an existing file this way neither creates nor truncates it.
    HANDLE h = CreateFileW(Wide(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_CHAR;
}

void InstallInterruptHandlers() {
    for (int s : {SIGINT, SIGTERM}) signal(s, &OnInterrupt);
}

OutputFile::OutputFile(const std::string& target) : target_(target) {
    if (target == "-") {
        // The bytes a file by name would get: standard output starts in
        // text mode, which would turn every newline of an image or a LUT
        // into CR LF.
        _setmode(1, _O_BINARY);
        fd_ = 1;
        direct_ = true;
        return;
    }
    if (IsDirectTarget(target)) {
        fd_ = _wopen(Wide(target).c_str(), _O_WRONLY | _O_BINARY);
        if (fd_ < 0) Throw("cannot be written", errno);
        direct_ = true;
        return;
    }
    CheckWritable(target);
    file_ = target;
    const std::string folder = FolderOf(file_);
    const Temporary made =
        CreateTemporary(folder, NameOf(file_), false, std::random_device{}() ^ GetCurrentProcessId());
    fd_ = made.fd;
    temp_ = made.path;
    slot_ = made.slot;
    if (fd_ < 0) Throw("cannot write a new file into its folder " + folder, made.error);
}

OutputFile::~OutputFile() {
    if (fd_ > 2) _close(fd_);
    if (committed_) return;
    if (!temp_.empty()) {
        std::wstring wide;
        if (minihost::Utf8ToWide(temp_, &wide)) _wunlink(wide.c_str());
        Forget(slot_);
    }
}

bool OutputFile::WriteAt(const void* data, size_t n, uint64_t offset) {
    if (error_ != 0) return false;
    if (offset != position_) {
        if (direct_ || _lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) {
            error_ = direct_ ? ESPIPE : errno;
            return false;
        }
    }
    Hold hold;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t left = n; left > 0;) {
        const unsigned chunk = static_cast<unsigned>(left < kLargestWrite ? left : kLargestWrite);
        const int done = _write(fd_, p, chunk);
        if (done <= 0) {
            error_ = done < 0 ? errno : EIO;
            return false;
        }
        p += done;
        left -= static_cast<size_t>(done);
    }
    if (offset != position_ && _lseeki64(fd_, static_cast<__int64>(position_), SEEK_SET) < 0) {
        error_ = errno;
        return false;
    }
    Wrote(n, offset);
    return true;
}

void OutputFile::CloseDirect() {
    if (fd_ > 2) {
        const int fd = fd_;
        fd_ = -1;
        if (_close(fd) != 0) Throw("write error", errno);
    }
}

void OutputFile::FlushAndClose() {
    if (_commit(fd_) != 0) Throw("cannot be flushed to the disk", errno);
    const int fd = fd_;
    fd_ = -1;
    if (_close(fd) != 0) Throw("write error", errno);
}

void OutputFile::MoveIntoPlace() {
    if (!MoveFileExW(Wide(temp_).c_str(), Wide(file_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw FileFailure(target_, "cannot move the finished file into place: " + SystemMessage(GetLastError()));
}

// MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
void OutputFile::FlushFolder() {}

}  // namespace ashgrade
