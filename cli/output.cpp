/*
 * Checks an output path up front, then keeps unfinished output under a temporary name in the
 * target's own folder. The constructor creates that file, Commit moves it onto the target, and the
 * destructor deletes it if Commit never succeeded. A failed run therefore leaves an existing
 * target as it was.
 */
#include "output.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "failure.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace ashgrade {

void CheckOutputPath(const std::string& output, const std::string& input) {
    if (output == "-") return;
    std::error_code ec;
    const fs::path out(output);
    fs::path folder = out.parent_path();
    // A bare name such as out.png has an empty parent, which means the current folder.
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) throw FileFailure(output, "output folder " + folder.string() + " does not exist");
    if (fs::is_directory(out, ec)) throw FileFailure(output, "is a folder, not a file");
    if (input.empty() || input == "-") return;
    // Equivalent compares the files themselves, so links and other spellings of the input are
    // caught, but it needs an existing output; otherwise the normalised paths are compared.
    const bool same = fs::exists(out, ec) ? fs::equivalent(out, fs::path(input), ec)
                                          : fs::weakly_canonical(out, ec) == fs::weakly_canonical(input, ec);
    if (same) throw FileFailure(output, "output is the input file; refusing to overwrite it");
}

OutputFile::OutputFile(const std::string& target) : target_(target) {
    const fs::path t(target);
    const fs::path folder = t.parent_path();
    static std::atomic<unsigned> counter{0};
    const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For example, out/frame.png may become out/.frame.partial-123-0.png. The atomic counter
        // keeps names apart between threads and between attempts.
        const std::string name = "." + t.stem().string() + ".partial-" + std::to_string(stamp % 1000000007ull) + "-" +
                                 std::to_string(counter++) + t.extension().string();
        const std::string candidate = (folder / name).string();
        if (CreateExclusive(candidate)) {
            temp_ = candidate;
            return;
        }
    }
    throw FileFailure(target, "cannot create a file in its folder");
}

OutputFile::~OutputFile() {
    if (!committed_ && !temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

void OutputFile::Commit() {
    std::string why;
    if (!MoveIntoPlace(temp_, target_, &why)) throw FileFailure(target_, "cannot move the finished file into place: " + why);
    // Set only after the move succeeded, so a failed one still has its temporary file removed by
    // the destructor.
    committed_ = true;
}

}  // namespace ashgrade
