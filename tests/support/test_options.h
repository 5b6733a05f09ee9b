// The test programs' own options, given on the command line beside
// GoogleTest's (--module=PATH, --behaviour=windows|macos, ...).
#pragma once

#include <cstring>
#include <string>

namespace testing_support {

// The value of the last --name=VALUE among the arguments, or `otherwise`
// when none is given.
inline std::string TestOption(int argc, char** argv, const char* name, const std::string& otherwise = "") {
    const std::string prefix = std::string("--") + name + "=";
    std::string value = otherwise;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) value = argv[i] + prefix.size();
    return value;
}

}  // namespace testing_support
