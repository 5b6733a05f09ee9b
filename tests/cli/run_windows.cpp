// Running the tool under Windows: arguments and paths are UTF-8 here and go
// to the system through its wide functions.
#include "run_windows.h"

#include <windows.h>

#include <string>

namespace cli_tests {
namespace {

HANDLE Inheritable(const std::wstring& path, bool write) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One argument as the C runtime splits a command line: quoted when it has
// blanks or quotes, a quote escaped, and the backslashes before a quote
// (or before the closing one) doubled.
std::wstring Quote(const std::wstring& a) {
    if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            ++backslashes;
            q += c;
            continue;
        }
        if (c == L'"') q.append(backslashes + 1, L'\\');
        backslashes = 0;
        q += c;
    }
    q.append(backslashes, L'\\');
    return q + L"\"";
}

}  // namespace

std::wstring Wide(const std::string& text) {
    if (text.empty()) return L"";
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

Result RunCommandLine(const std::wstring& program, std::wstring command_line, const std::string& in_path,
                      const std::string& out_path) {
    wchar_t temp_dir[MAX_PATH], err_path[MAX_PATH];
    GetTempPathW(MAX_PATH, temp_dir);
    GetTempFileNameW(temp_dir, L"agt", 0, err_path);
    HANDLE in = Inheritable(in_path.empty() ? L"NUL" : Wide(in_path), false);
    HANDLE out = Inheritable(out_path.empty() ? L"NUL" : Wide(out_path), true);
    HANDLE err = Inheritable(err_path, true);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    Result r;
    // Under wine on a loaded machine, starting a process now and then fails
    // for a moment; a few more tries tell that apart from a tool that cannot
    // be started, whose reason then goes where the test prints the output.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(200 * attempt);
        started =
            CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        if (!started) error = GetLastError();
    }
    if (started) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        r.status = static_cast<int>(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    char narrow[4 * MAX_PATH];
    WideCharToMultiByte(CP_UTF8, 0, err_path, -1, narrow, sizeof narrow, nullptr, nullptr);
    r.err = ReadFile(narrow);
    DeleteFileW(err_path);
    if (!started) r.err += "(the test could not start the process: error " + std::to_string(error) + ")\n";
    return r;
}

Result Run(const std::string& program, const std::vector<std::string>& args, const std::string& in_path,
           const std::string& out_path) {
    const std::wstring wide = Wide(program);
    std::wstring command = Quote(wide);
    for (const std::string& a : args) command += L" " + Quote(Wide(a));
    return RunCommandLine(wide, command, in_path, out_path);
}

}  // namespace cli_tests
