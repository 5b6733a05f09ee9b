// The tool's one kind of failure: a message that already names the file or
// the module it is about, and the exit status it ends the process with.
#pragma once

#include <stdexcept>
#include <string>

namespace ashgrade {

enum ExitStatus : int {
    kExitOk = 0,
    kExitInput = 1,   // a file or stream that cannot be read, written or accepted
    kExitUsage = 2,   // arguments the tool refuses
    kExitModule = 3,  // the module failed to load, or returned an error code
};

class Failure : public std::runtime_error {
public:
    Failure(ExitStatus status, const std::string& message) : std::runtime_error(OneLine(message)), status_(status) {}
    ExitStatus status() const { return status_; }

    // Messages from libraries may carry line breaks; the tool reports on one line.
    static std::string OneLine(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        std::string out;
        for (char c : text) {
            if (c == '\n') {
                out += "; ";
            } else if (c != '\r') {
                out += c;
            }
        }
        return out;
    }

private:
    ExitStatus status_;
};

// "path: problem", the form of every message about a file.
inline Failure FileFailure(const std::string& path, const std::string& problem, ExitStatus status = kExitInput) {
    return Failure(status, (path == "-" ? std::string("standard stream") : path) + ": " + problem);
}

}  // namespace ashgrade
