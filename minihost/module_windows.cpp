// Loading a module on Windows: the registration bytes (resource type
// "PIPL", id 16000, US English) are read from the module file before the
// library is loaded, so that a file that is not an effect never runs any of
// its code; then the library is loaded with LoadLibrary and the entry point
// the registration names is resolved with GetProcAddress.
#include <windows.h>

#include <string>

#include "minihost.h"
#include "module_file.h"
#include "utf8_windows.h"

namespace minihost {
namespace {

constexpr WORD kPiplLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033

// Module paths arrive as UTF-8; the wide API takes any path Windows can name.
std::wstring Widen(const std::string& path) {
    std::wstring wide;
    if (!Utf8ToWide(path, &wide)) throw HostError(path + ": the module path is not valid UTF-8");
    return wide;
}

std::vector<uint8_t> ReadModuleFile(const std::wstring& wide, const std::string& path) {
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw HostError(path + ": cannot open the module file: " + SystemMessage(GetLastError()));
    std::vector<uint8_t> bytes;
    LARGE_INTEGER size{};
    // Read whole in one ReadFile call; no module file comes near 2 GiB.
    constexpr int64_t kLargestRead = int64_t(1) << 31;
    bool ok = GetFileSizeEx(file, &size) != 0 && size.QuadPart >= 0 && size.QuadPart < kLargestRead;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) != 0 &&
                               got == bytes.size());
    }
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) throw HostError(path + ": cannot read the module file: " + SystemMessage(error));
    return bytes;
}

}  // namespace

Module::Module(const std::string& path) : path_(path) {
    const std::wstring wide = Widen(path);
    {
        const std::vector<uint8_t> file = ReadModuleFile(wide, path);
        try {
            pipl_bytes_ = PeResource(file.data(), file.size(), "PIPL", kPiplResourceId, kPiplLanguage);
            pipl_ = ParsePipl(pipl_bytes_);
        } catch (const ModuleFileError& e) {
            throw HostError(path + ": " + e.what());
        } catch (const std::exception& e) {
            throw HostError(path + ": registration resource: " + e.what());
        }
    }
    const std::string entry_name =
        EffectEntryPoint(pipl_, path, "8664", "registration resource names no x86-64 entry point");

    HMODULE module = LoadLibraryW(wide.c_str());
    if (module == nullptr) throw HostError(path + ": cannot load the module: " + SystemMessage(GetLastError()));
    handle_ = module;
    entry_ =
        reinterpret_cast<PF_EntryPointFunc>(reinterpret_cast<void (*)()>(GetProcAddress(module, entry_name.c_str())));
    if (entry_ == nullptr) {
        FreeLibrary(module);
        handle_ = nullptr;
        throw HostError(path + ": the module does not export its entry point " + entry_name);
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
