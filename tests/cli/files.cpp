// Whole-file reads and writes and test data, the same on every platform.
// Paths are UTF-8 on Windows and the system's bytes elsewhere, as in the tool.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run.h"

namespace cli_tests {

std::string ReadFile(const std::string& path) {
    std::ifstream f(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : v) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x >> 7);
    }
    return v;
}

}  // namespace cli_tests
