// What the tool needs from the operating system and cannot get portably:
// where its own executable lives, whether a stream is a terminal, binary
// standard streams and quieting a codec's own messages. One source file per
// platform implements it (the output writer has its own, output_*.cpp, and
// the spelling of paths too, base/paths_*.cpp).
#pragma once

#include <cstdio>
#include <string>

namespace ashgrade {

// The absolute path of the running executable, or "" when it cannot be told.
// Throws std::runtime_error when there is one but it has no UTF-8 form
// (Windows).
std::string ExecutablePath();

// Whether the stream is connected to a terminal.
bool IsTerminal(std::FILE* stream);

// Switches a standard stream to binary mode (no newline translation) and
// gives pipes a larger buffer where the system allows it.
void PrepareBinaryStream(std::FILE* stream);

// Opens a file with C stdio (a path as paths.h describes).
std::FILE* OpenFile(const std::string& path, const char* mode);

// A file held in memory that a library can open by the returned path, for
// writers that insist on opening a path themselves. Returns its descriptor
// (the caller closes it), or -1 where the system has no such files.
int MemoryFile(std::string* path);

// Silences standard error until the returned token is given back to
// RestoreStandardError: some image codecs print their own diagnostics there,
// which the tool reports itself, once, on one line.
// Silencing nests across threads: the stream comes back when every token
// has been given back.
int SilenceStandardError();
void RestoreStandardError(int token);

// Writes the tool's own text to standard error, even while codecs are
// silenced.
void WriteStandardError(const std::string& text);

}  // namespace ashgrade
