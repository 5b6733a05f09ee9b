// Windows form of the platform layer. The system names files in UTF-16; the
// tool holds every path as UTF-8 and goes through the wide functions with it
// (utf8_windows.h converts), so that a name in any script works whatever the
// ANSI code page of the machine.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "utf8_windows.h"

namespace ashgrade {

std::string ExecutablePath() {
    // Paths may be longer than MAX_PATH; the wide limit is 32767 characters.
    constexpr size_t kLongestPath = 32768;  // that limit and the terminator
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return "";
        if (n < buffer.size()) {
            std::string path;
            if (!minihost::WideToUtf8(buffer.data(), n, &path))
                throw std::runtime_error(
                    "the path of ashgrade.exe holds an unpaired UTF-16 surrogate, so the module beside it "
                    "cannot be named; give it with --module");
            return path;
        }
        if (buffer.size() >= kLongestPath) return "";
        buffer.resize(buffer.size() * 2);
    }
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void PrepareBinaryStream(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

std::FILE* OpenFile(const std::string& path, const char* mode) {
    std::wstring wide;
    if (!minihost::Utf8ToWide(path, &wide)) {
        errno = EILSEQ;
        return nullptr;
    }
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));  // ASCII
    return _wfopen(wide.c_str(), wide_mode.c_str());
}

int MemoryFile(std::string*) { return -1; }

int SilenceStandardError() { return -1; }
void RestoreStandardError(int) {}
void WriteStandardError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace ashgrade
