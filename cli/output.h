// Writing results so that nothing is lost: every output goes to a new file
// beside its target, which replaces the target in one step only once it is
// complete. A failure at any point leaves the target as it was.
#pragma once

#include <string>

namespace ashgrade {

// Checks an output path before any work: its folder exists, it is not a
// folder itself, and it is not the input (compared as files, so another
// spelling of the same path or a hard link is caught too). Throws Failure.
void CheckOutputPath(const std::string& output, const std::string& input = "");

class OutputFile {
public:
    // Reserves a temporary file in the target's folder, keeping the target's
    // extension so that format choice by extension still works on it.
    explicit OutputFile(const std::string& target);
    ~OutputFile();   // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return temp_; }
    const std::string& target() const { return target_; }

    // Moves the finished temporary file over the target.
    void Commit();

private:
    std::string target_;
    std::string temp_;
    bool committed_ = false;
};

}  // namespace ashgrade
