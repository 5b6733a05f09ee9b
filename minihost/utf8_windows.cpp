/*
 * Converts text between UTF-8 and UTF-16 and fetches system error texts through the Win32 calls.
 * The two string conversions ask the system twice, first for the length and then to fill storage
 * of that size, and clear the result on failure; the fixed-buffer form needs one call and no
 * storage of its own. SystemMessage passes the system's wide text through WideToUtf8.
 */
#include "utf8_windows.h"

#include <windows.h>

#include <climits>

namespace minihost {

bool Utf8ToWide(const std::string& text, std::wstring* wide) {
    wide->clear();
    // The system call treats a length of zero as an error, so empty text succeeds here.
    if (text.empty()) return true;
    if (text.size() > INT_MAX) return false;
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) return false;
    wide->resize(static_cast<size_t>(n));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide->data(), n) != n) {
        wide->clear();
        return false;
    }
    return true;
}

bool Utf8ToWide(const char* text, wchar_t* buffer, size_t room) {
    if (room == 0 || room > INT_MAX) return false;
    // -1: the terminating zero is converted too.
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, buffer, static_cast<int>(room)) > 0;
}

bool WideToUtf8(const wchar_t* wide, size_t n, std::string* text) {
    text->clear();
    if (n == 0) return true;
    // One UTF-16 unit becomes at most three UTF-8 bytes, so this bound keeps the byte count within
    // int.
    if (n > INT_MAX / 3) return false;
    const int size = static_cast<int>(n);
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    text->resize(static_cast<size_t>(bytes));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, size, text->data(), bytes, nullptr, nullptr) !=
        bytes) {
        text->clear();
        return false;
    }
    return true;
}

std::string SystemMessage(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (n == 0 || text == nullptr || !WideToUtf8(text, n, &message)) message = "error " + std::to_string(code);
    // The system allocated this buffer, so it is freed even when the conversion failed.
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

}  // namespace minihost
