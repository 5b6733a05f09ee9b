// Loading a module on Windows: the library is loaded with LoadLibrary, its
// registration bytes are read from the loaded image with the resource API
// (type "PIPL", id 16000, US English), and the entry point they name is
// resolved with GetProcAddress.
#include <windows.h>

#include <string>

#include "minihost.h"

namespace minihost {
namespace {

constexpr WORD kPiplLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033
constexpr WORD kPiplId = 16000;

// The system's text for an error code, without the trailing line break.
std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n != 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

// Module paths arrive as UTF-8; the wide API takes any path Windows can name.
std::wstring Widen(const std::string& path) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                                      nullptr, 0);
    if (n <= 0 && !path.empty()) throw HostError(path + ": the module path is not valid UTF-8");
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
    return wide;
}

std::vector<uint8_t> PiplResource(HMODULE module, const std::string& path) {
    HRSRC info = FindResourceExA(module, "PIPL", MAKEINTRESOURCEA(kPiplId), kPiplLanguage);
    if (info == nullptr) throw HostError(path + ": no registration resource (PIPL 16000, language 1033)");
    const DWORD size = SizeofResource(module, info);
    HGLOBAL loaded = LoadResource(module, info);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) throw HostError(path + ": cannot read the registration resource: " + SystemMessage(GetLastError()));
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace

Module::Module(const std::string& path) : path_(path) {
    HMODULE module = LoadLibraryW(Widen(path).c_str());
    if (module == nullptr) throw HostError(path + ": cannot load the module: " + SystemMessage(GetLastError()));
    handle_ = module;
    // From here on a failure must unload the library again.
    try {
        pipl_bytes_ = PiplResource(module, path);
        try {
            pipl_ = ParsePipl(pipl_bytes_);
        } catch (const std::exception& e) {
            throw HostError(path + ": registration resource: " + e.what());
        }
        if (pipl_.kind != "eFKT")
            throw HostError(path + ": registration resource kind is '" + pipl_.kind + "', not an effect");
        auto code = pipl_.code.find("8664");
        if (code == pipl_.code.end() || code->second.empty())
            throw HostError(path + ": registration resource names no x86-64 entry point");
        entry_ = reinterpret_cast<PF_EntryPointFunc>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, code->second.c_str())));
        if (entry_ == nullptr) throw HostError(path + ": the module does not export its entry point " + code->second);
    } catch (...) {
        FreeLibrary(module);
        handle_ = nullptr;
        throw;
    }
}

Module::~Module() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

// Windows has no Memory Manager and a module in the Windows behaviour never
// asks for one, so nothing supplies NewHandle here and this ledger stays
// empty; it exists so that code written for both behaviours links.
HandleLedger& MemoryManagerLedger() {
    static HandleLedger ledger;
    return ledger;
}

}  // namespace minihost
