#include <windows.h>

#include "run.h"

namespace cli_tests {
namespace {

HANDLE Inheritable(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string Quote(const std::string& a) {
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
    std::string q = "\"";
    for (char c : a) q += c == '"' ? std::string("\\\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace

Result Run(const std::string& program, const std::vector<std::string>& args, const std::string& in_path,
           const std::string& out_path) {
    char temp_dir[MAX_PATH], err_path[MAX_PATH];
    GetTempPathA(MAX_PATH, temp_dir);
    GetTempFileNameA(temp_dir, "agt", 0, err_path);
    HANDLE in = Inheritable(in_path.empty() ? "NUL" : in_path, false);
    HANDLE out = Inheritable(out_path.empty() ? "NUL" : out_path, true);
    HANDLE err = Inheritable(err_path, true);
    std::string command = Quote(program);
    for (const std::string& a : args) command += " " + Quote(a);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    Result r;
    if (CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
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
    r.err = ReadFile(err_path);
    DeleteFileA(err_path);
    return r;
}

}  // namespace cli_tests
