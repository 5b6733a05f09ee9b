// Runs the host-level tests against one module form, named on the command line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "support.h"
#include "test_options.h"

namespace testing_support {
namespace {
// Holds the module under test and the helpers shared by the host-level tests. main fills both
// globals from the command line before any test runs, and the tests reach them only through the
// accessors. Bad options or a module that fails to load end the run with status 2, while failed
// tests give 1.
Form g_form;
std::unique_ptr<minihost::Module> g_module;
}  // namespace

const Form& TestForm() { return g_form; }
// Valid only once main has loaded the module; a call during static initialisation would
// dereference null.
const minihost::Module& TestModule() { return *g_module; }

std::string Show(const PF_Pixel& p) {
    char s[48];
    std::snprintf(s, sizeof s, "(%d, %d, %d, %d)", p.alpha, p.red, p.green, p.blue);
    return s;
}

minihost::Image AllColours(int32_t rowbytes) {
    minihost::Image img(4096, 4096, rowbytes);
    // 4096 * 4096 is 2^24, so each index has exactly one pixel: 4097 lands at column 1, row 1.
    for (uint32_t i = 0; i < (1u << 24); ++i) img.at(i % 4096, i / 4096) = ColourAt(i);
    return img;
}

void ParallelFor(uint32_t count, const std::function<void(uint32_t, uint32_t)>& body) {
    const uint32_t n = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    // Rounding up leaves no remainder: 10 items on 4 threads give steps of 3 and the ranges 0-3,
    // 3-6, 6-9 and 9-10, ends excluded. A count of 0 starts no thread.
    const uint32_t step = (count + n - 1) / n;
    for (uint32_t begin = 0; begin < count; begin += step)
        threads.emplace_back(body, begin, std::min(count, begin + step));
    for (auto& t : threads) t.join();
}

Instance::Instance() {
    EXPECT_EQ(host.GlobalSetup(), 0);
    EXPECT_EQ(host.ParamsSetup(), 0);
    EXPECT_EQ(host.SequenceSetup(), 0);
}

Instance::~Instance() { host.SequenceSetdown(); }

void OnlyPass(minihost::Host& host, int pass) {
    // The hook keeps a reference to the host, so the host must outlive it. Skipped passes report
    // success, so the render carries on to the chosen one.
    host.set_iterate_hook([&host, pass](const minihost::IterateCall& call) {
        return call.index == pass ? host.Iterate(call) : PF_Err_NONE;
    });
}

}  // namespace testing_support

int main(int argc, char** argv) {
    // This strips GoogleTest's own flags from argv before the remaining options are looked up.
    testing::InitGoogleTest(&argc, argv);
    using testing_support::g_form;
    g_form.module_path = testing_support::TestOption(argc, argv, "module");
    g_form.behaviour = testing_support::TestOption(argc, argv, "behaviour");
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // listing needs no module
    if (g_form.module_path.empty() || (g_form.behaviour != "windows" && g_form.behaviour != "macos")) {
        std::fprintf(stderr, "usage: %s --module=PATH --behaviour=windows|macos [gtest options]\n", argv[0]);
        return 2;
    }
    try {
        testing_support::g_module = std::make_unique<minihost::Module>(g_form.module_path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return RUN_ALL_TESTS();
}
