// What the tool's tests share: where the tool, the module form and the
// fixtures are, image files read through OpenImageIO, and running the tool.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reference.h"
#include "run.h"

namespace cli_tests {

struct Paths {
    std::string ashgrade, module, behaviour, work, photo, fakes;
    bool macos() const { return behaviour == "macos"; }
};
const Paths& Config();

// An image file's pixels as 8-bit samples.
struct Samples {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> data;
};
Samples ReadSamples(const std::string& path);
void WriteSamples(const std::string& path, const Samples& s, const std::string& compression = "");

// Samples expanded to ARGB as the tool expands them (grey to three equal
// channels, missing alpha as 255).
std::vector<uint8_t> ToArgb(const Samples& s);

// Runs the tool with the given arguments.
Result Tool(const std::vector<std::string>& args, const std::string& in = "", const std::string& out = "");

// Runs the tool with standard error on a terminal (where notices show) and
// returns what it wrote there.
Result ToolOnATerminal(const std::vector<std::string>& args);

// Runs a command line in bash, a failure of any stage of a pipeline
// reported as the test's; returns its status.
int Shell(const std::string& command);

// ffmpeg as the tests run it: quiet, never asking, overwriting.
std::string Ffmpeg();

// A fresh folder for one test under the work folder.
std::string Scratch(const std::string& name);

// The name of a numbered sequence's frame: dir/stem.0007.png.
std::string Frame(const std::string& dir, const char* stem, int frame);

// Compares two ARGB buffers and describes the differences (count per
// channel, first few pixels) rather than only the first.
::testing::AssertionResult SameArgb(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual,
                                    int width);

}  // namespace cli_tests
