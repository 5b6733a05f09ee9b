// Running the tool as a user does: a separate process with its standard
// streams connected to files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli_tests {

struct Result {
    int status = -1;  // exit status; -1 if the process could not be run or was killed
    std::string err;  // what it wrote on standard error
};

// Runs program with args; stdin from in_path ("" for an empty input), stdout
// into out_path ("" to discard).
Result Run(const std::string& program, const std::vector<std::string>& args, const std::string& in_path = "",
           const std::string& out_path = "");

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Deterministic pseudo-random bytes.
std::vector<uint8_t> Noise(size_t n, uint32_t seed);

}  // namespace cli_tests
