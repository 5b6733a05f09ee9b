// Windows form of the platform layer.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform.h"

namespace ashgrade {

std::string ExecutablePath() {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A return equal to the buffer size means the path was cut short, so it gives "" instead of a
    // truncated name.
    if (n == 0 || n >= sizeof buffer) return "";
    return std::string(buffer, n);
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void PrepareBinaryStream(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

bool CreateExclusive(const std::string& path) {
    // _O_EXCL with _O_CREAT makes the existence check and the creation one step: a file already
    // there gives false and is left untouched.
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    _close(fd);
    return true;
}

bool MoveIntoPlace(const std::string& from, const std::string& to, std::string* why) {
    // Write-through makes the call return only once the move has reached the disk.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    char* text = nullptr;
    const DWORD code = GetLastError();
    // The system allocates the message, hence the cast pointer to a pointer and the LocalFree
    // below. Its text ends in a line break, which the loop trims.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    *why = text != nullptr ? text : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!why->empty() && (why->back() == '\n' || why->back() == '\r' || why->back() == ' ')) why->pop_back();
    return false;
}

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// Nothing is silenced here, so the token carries no state.
int SilenceStandardError() { return -1; }
void RestoreStandardError(int) {}

void IgnoreBrokenPipes() {}

}  // namespace ashgrade
