// Writing results so that nothing is lost. Every command writes through
// OutputFile, which picks one of two ways by what the target is:
//
// - A regular file, or nothing yet: the bytes go to a new temporary file in
//   the target's folder, made with the target's mode (and owner, where the
//   system permits). Commit() flushes it to the disk, renames it over the
//   target and flushes the folder, so the target is either the old file or
//   the whole new one. A symbolic link is followed: the file it names is
//   the one replaced, the link stays.
// - A device, a FIFO, a terminal or "-" (standard output): the bytes go
//   straight into it, since there is nothing that could be replaced.
//
// A target the user could not open for writing is refused before anything
// is written, with the reason the system gives (as open() would). Every
// message has the form "<target>: <problem>: <strerror>".
//
// SIGINT, SIGTERM and SIGHUP end the process with status 128 + signal;
// temporary files are removed first. A write into a direct target is never
// cut short by them: the signal takes effect when the Write() call under
// way returns (a second signal ends the process at once), so a stream of
// frames written one Write() per frame stops at a frame boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ashgrade {

// Checks an output path before any work: its folder exists, it is not a
// folder itself, it is not the input (compared as files, so another
// spelling of the same path or a hard link is caught too), and it could be
// written. Throws Failure. "-" passes.
void CheckOutputPath(const std::string& output, const std::string& input = "");

// Whether OutputFile would write straight into `target` (see direct()):
// "-", or a device, a FIFO or a terminal, symbolic links followed.
bool IsDirectTarget(const std::string& target);

// Installs the handlers for SIGINT, SIGTERM and SIGHUP described above, and
// keeps a write to a closed pipe from killing the process (the write then
// fails like any other). Called once, early in main.
void InstallInterruptHandlers();

class OutputFile {
public:
    // Opens the way to `target`. Throws Failure naming the target when it
    // cannot be written (for a FIFO this waits for a reader, as a shell's
    // redirection does).
    explicit OutputFile(const std::string& target);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& target() const { return target_; }

    // True when bytes go straight into the target (standard output, a
    // device, a FIFO, a terminal): they cannot be taken back and the target
    // cannot seek.
    bool direct() const { return direct_; }

    // For a file target, the temporary file's path, for writers that insist
    // on opening a path themselves; the file exists and is empty. Empty for
    // a direct target.
    const std::string& temp_path() const { return temp_; }

    // Appends n bytes. Returns false once any write has failed; the first
    // failure's reason is kept and Commit() reports it. Never throws, so it
    // may be called from a codec's callback or a second thread (one caller
    // at a time).
    bool Write(const void* data, size_t n);

    // Writes n bytes at a byte offset from the start, for writers that go
    // back to patch a header. A direct target takes only the offset that
    // continues what was written. Failure as for Write().
    bool WriteAt(const void* data, size_t n, uint64_t offset);

    // Bytes written so far (the end of the furthest write).
    uint64_t size() const { return size_; }

    // Ends the output. For a file target: the first write failure, if any,
    // is thrown; otherwise the file is flushed to the disk (fsync), renamed
    // over the target and the folder flushed. For a direct target: a
    // failure is thrown. Throws Failure naming the target and the reason.
    void Commit();

    // Throws the first write failure now, if there was one (for callers
    // that stop a long job early).
    void CheckWrites() const;

private:
    [[noreturn]] void Throw(const std::string& problem, int error) const;
    // Moves the append position and the size past n bytes written at offset.
    void Wrote(size_t n, uint64_t offset);
    // The system's steps of Commit(): a direct target's descriptor closed
    // (flushed first where that is the system's way); a temporary file
    // flushed to the disk and closed, moved over the target, and the move
    // itself made durable.
    void CloseDirect();
    void FlushAndClose();
    void MoveIntoPlace();
    void FlushFolder();

    std::string target_;  // as the user gave it
    std::string file_;    // the file finally written (the link's target for a symbolic link)
    std::string temp_;    // the temporary file; empty when direct
    int fd_ = -1;
    bool direct_ = false;
    bool committed_ = false;
    int slot_ = -1;          // the temporary file's place in the list removed on a signal
    int error_ = 0;          // errno of the first failed write
    uint64_t position_ = 0;  // where Write() appends
    uint64_t size_ = 0;
};

}  // namespace ashgrade
