// The parts of the output writer that do not depend on the system: the
// list of temporary files a signal removes, the holding back of a signal
// while a direct write is under way, and the messages. The system's side is
// in output_posix.cpp and output_windows.cpp.
#include "output/output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

#include "base/failure.h"
#include "base/paths.h"
#include "output/leftovers.h"
#include "output/output_internal.h"

namespace fs = std::filesystem;

namespace ashgrade {
namespace output_detail {
namespace {

// Temporary files in progress, by path, in fixed storage: the signal
// handler reads them and may not allocate. A slot's path is written only
// while the slot is free and is published by `used`.
constexpr int kSlots = 32;
constexpr size_t kPathBytes = 4096;
char g_paths[kSlots][kPathBytes];
std::atomic<bool> g_used[kSlots];

std::atomic<int> g_holding{0};  // sections during which a signal waits
std::atomic<int> g_pending{0};  // the signal that waits, 0 for none

// A run ended by a signal exits as a shell reports it: 128 + the signal.
constexpr int kSignalExit = 128;
// Attempts at a temporary name no other file has, each with new random
// letters, before the folder is given up on.
constexpr int kCreateAttempts = 100;

}  // namespace

Temporary CreateTemporary(const std::string& folder, const std::string& name, bool replacing, uint64_t seed) {
    std::mt19937_64 random(seed);
    Temporary made;
    made.error = EEXIST;
    for (int attempt = 0; attempt < kCreateAttempts && made.error == EEXIST; ++attempt) {
        const std::string candidate = InFolder(folder, TemporaryName(name, random));
        // The file is created and listed for removal as one step as far as
        // signals go.
        Hold hold;
        made.fd = CreateExclusive(candidate, replacing);
        if (made.fd < 0) {
            made.error = errno;
            continue;
        }
        made.path = candidate;
        made.slot = Remember(made.path);
        made.error = 0;
    }
    return made;
}

int Remember(const std::string& path) {
    static std::mutex claiming;
    if (path.size() >= kPathBytes) return -1;
    std::lock_guard<std::mutex> lock(claiming);
    for (int i = 0; i < kSlots; ++i) {
        if (g_used[i].load()) continue;
        std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
        g_used[i].store(true);
        return i;
    }
    return -1;
}

void Forget(int slot) {
    if (slot >= 0 && slot < kSlots) g_used[slot].store(false);
}

void RemoveAllTemporaries() {
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i].load()) RemovePathNow(g_paths[i]);
}

void OnInterrupt(int signal) {
    // A direct write under way finishes first, so that its reader sees a
    // whole frame; a second signal does not wait.
    int none = 0;
    if (g_holding.load() > 0 && g_pending.compare_exchange_strong(none, signal)) return;
    RemoveAllTemporaries();
    ExitNow(kSignalExit + signal);
}

Hold::Hold() { g_holding.fetch_add(1); }

Hold::~Hold() {
    if (g_holding.fetch_sub(1) == 1) {
        const int signal = g_pending.load();
        if (signal != 0) {
            RemoveAllTemporaries();
            ExitNow(kSignalExit + signal);
        }
    }
}

void CheckFolderOf(const std::string& target) {
    std::error_code ec;
    const fs::path out = SystemPath(target);
    fs::path folder = out.parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) {
        std::string shown;
        PathText(folder, &shown);  // a part of the output's own name, so it has one
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            throw FileFailure(target, "output folder " + shown + " cannot be reached: " + ec.message());
        throw FileFailure(target, "output folder " + shown + " does not exist");
    }
    if (fs::is_directory(out, ec)) throw FileFailure(target, "is a folder, not a file");
}

}  // namespace output_detail

void CheckOutputPath(const std::string& output, const std::string& input) {
    if (output == "-") return;
    if (!input.empty() && input != "-") {
        std::error_code ec;
        const fs::path out = SystemPath(output);
        const fs::path in = SystemPath(input);
        const bool same = fs::exists(out, ec) ? fs::equivalent(out, in, ec)
                                              : fs::weakly_canonical(out, ec) == fs::weakly_canonical(in, ec);
        if (same) throw FileFailure(output, "output is the input file; refusing to overwrite it");
    }
    // The rest is the writer's one check of a target, the one OutputFile
    // makes again when it opens it.
    output_detail::CheckWritable(output);
}

void OutputFile::Throw(const std::string& problem, int error) const {
    throw FileFailure(target_ == "-" ? "standard output" : target_,
                      error != 0 ? problem + ": " + std::strerror(error) : problem);
}

void OutputFile::CheckWrites() const {
    if (error_ != 0) Throw("write error", error_);
}

bool OutputFile::Write(const void* data, size_t n) { return WriteAt(data, n, position_); }

void OutputFile::Wrote(size_t n, uint64_t offset) {
    if (offset == position_) position_ += n;
    if (offset + n > size_) size_ = offset + n;
}

void OutputFile::Commit() {
    CheckWrites();
    if (direct_) {
        committed_ = true;
        CloseDirect();
        return;
    }
    FlushAndClose();
    {
        output_detail::Hold hold;  // a signal waits until the file is in place
        MoveIntoPlace();
        output_detail::Forget(slot_);
        committed_ = true;
    }
    FlushFolder();
}

}  // namespace ashgrade
