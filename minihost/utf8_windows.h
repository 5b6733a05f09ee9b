// Windows names files, and hands over a program's arguments, in UTF-16;
// inside the host and the tool every path is UTF-8 text. These are the
// conversions between the two, made where a path meets the system's wide
// functions and nowhere else.
#pragma once

#include <cstddef>
#include <string>

namespace minihost {

// UTF-8 to UTF-16. False, with `wide` left empty, when the text is not valid
// UTF-8 (stray bytes, overlong forms, encoded surrogates).
bool Utf8ToWide(const std::string& text, std::wstring* wide);

// The same into fixed storage, for a signal handler that may not allocate:
// false unless the text is valid UTF-8 and fits, with its terminating zero,
// in `room` characters.
bool Utf8ToWide(const char* text, wchar_t* buffer, size_t room);

// UTF-16 to UTF-8. False, with `text` left empty, when the wide text holds
// an unpaired surrogate: Windows allows one in a name, UTF-8 cannot carry it.
bool WideToUtf8(const wchar_t* wide, size_t n, std::string* text);
inline bool WideToUtf8(const std::wstring& wide, std::string* text) {
    return WideToUtf8(wide.data(), wide.size(), text);
}

// The system's text for an error code (GetLastError's), in UTF-8, without
// the trailing line break: asked for in UTF-16, since the narrow form would
// be in the ANSI code page. "error N" where the system has no text.
std::string SystemMessage(unsigned long code);

}  // namespace minihost
