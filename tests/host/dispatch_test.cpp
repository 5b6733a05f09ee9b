// The entry point's dispatch table, global setup, parameter setup and About.
#include <cstring>

#include "effect_info.h"
#include "support.h"

using namespace testing_support;

namespace {

// Both records as raw bytes, to show a command touched neither.
struct Snapshot {
    // Drives the effect's entry point through the mini host and checks what each command leaves in
    // the host's records. Most tests build a fresh host, preset a field where a wrong write would
    // show, send one command, then read the records and the host's counters. The selector walk
    // instead keeps one host through the whole life of an instance, where order matters: setup
    // allocates the sequence handle, resetup keeps it and setdown releases it.
    PF_InData in;
    PF_OutData out;
    explicit Snapshot(const minihost::Host& h) : in(h.in_data), out(h.out_data) {}
    bool Same(const minihost::Host& h) const {
        return std::memcmp(&in, &h.in_data, sizeof in) == 0 && std::memcmp(&out, &h.out_data, sizeof out) == 0;
    }
};

TEST(Dispatch, UnknownSelectorsReturnZeroAndTouchNothing) {
    // Negative values and both ends of the 32-bit range are here so that a table lookup checked on
    // one side only would be caught.
    const PF_Cmd kUnknown[] = {2, 3, 7, 9, 10, 12, 13, 100, 0x7FFFFFFF, -1, -11, INT32_MIN};
    minihost::Host host(TestModule());
    // Fill the records with a pattern so that any write shows.
    std::memset(&host.out_data, 0xA5, sizeof host.out_data);
    // The fill would otherwise leave a non-null pointer that refers to no real handle.
    host.out_data.sequence_data = nullptr;
    for (PF_Cmd cmd : kUnknown) {
        SCOPED_TRACE(cmd);
        const Snapshot before(host);
        EXPECT_EQ(host.Call(cmd), 0);
        EXPECT_TRUE(before.Same(host));
        // The host is shared by all the selectors and this counter is cumulative, so zero covers
        // the earlier ones as well.
        EXPECT_EQ(host.handles().allocations(), 0u);
        EXPECT_EQ(host.iterate_calls(), 0);
    }
}

TEST(Dispatch, EveryKnownSelectorReachesItsHandler) {
    minihost::Host host(TestModule());
    std::string about;
    EXPECT_EQ(host.About(&about), 0);
    EXPECT_FALSE(about.empty());
    EXPECT_EQ(host.GlobalSetup(), 0);
    EXPECT_EQ(host.out_data.my_version, 0x80601u);
    EXPECT_EQ(host.ParamsSetup(), 0);
    EXPECT_EQ(host.registered_params().size(), 1u);
    EXPECT_EQ(host.SequenceSetup(), 0);
    // live() falls when a handle is freed, while allocations() counts every one ever made;
    // together they tell a kept handle from one that was freed and replaced.
    EXPECT_EQ(host.handles().live(), 1u);
    EXPECT_EQ(host.SequenceResetup(), 0);
    EXPECT_EQ(host.handles().allocations(), 1u);  // the handle handed back is kept
    minihost::Image in(3, 2), out(3, 2);
    EXPECT_EQ(host.Render(in, out, Fixed(-25)), 0);
    // One render makes three iterate calls, whatever the image height, which is 2 here.
    EXPECT_EQ(host.iterate_calls(), 3);
    EXPECT_EQ(host.SequenceSetdown(), 0);
    EXPECT_EQ(host.handles().live(), 0u);
    EXPECT_EQ(host.out_data.sequence_data, nullptr);
}

TEST(GlobalSetup, StoresVersionAndAddsFlagsKeepingTheHostsBits) {
    struct Case {
        int32_t before, after;
    };
    // The flags 0x440 are OR-ed in: 0x1 becomes 0x441, 0x40 is already part of the mask, and -1
    // has every bit set and stays as it is.
    const Case kCases[] = {{0, 0x440}, {0x1, 0x441}, {0x40, 0x440}, {0x7FFF0000, 0x7FFF0440}, {-1, -1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.before);
        minihost::Host host(TestModule());
        host.out_data.out_flags = c.before;
        EXPECT_EQ(host.Call(PF_Cmd_GLOBAL_SETUP), 0);
        EXPECT_EQ(host.out_data.out_flags, c.after);
        EXPECT_EQ(host.out_data.my_version, 525825u);
    }
}

TEST(About, FormatsTitleVersionCopyrightAndCredit) {
    minihost::Host host(TestModule());
    std::string text;
    ASSERT_EQ(host.About(&text), 0);
    const std::string expected = std::string("ZYR Velmora Ashgrade v1.0\n\n") + effect_info::kCopyright +
                                 "\n\ncreated by " + effect_info::kAuthor + ".";
    EXPECT_EQ(text, expected);
}

TEST(ParamsSetup, RegistersTheSaturationSliderFieldByField) {
    minihost::Host host(TestModule());
    // The stale 7 shows that the count is assigned, not added to. It becomes 2 with one slider
    // registered because After Effects counts the input layer as a parameter.
    host.out_data.num_params = 7;
    ASSERT_EQ(host.Call(PF_Cmd_PARAMS_SETUP), 0);
    EXPECT_EQ(host.out_data.num_params, 2);
    ASSERT_EQ(host.registered_params().size(), 1u);

    // Every byte not set below must be zero, the record having been cleared.
    PF_ParamDef expected;
    std::memset(&expected, 0, sizeof expected);
    expected.uu_id = 1;
    expected.param_type = 2;
    std::strcpy(expected.name, "Saturation");
    expected.flags = 0x40;
    // Values are 16.16 fixed point: -25 * 65536 is -1638400, or 0xFFE70000 as 32 bits, and the
    // limits of -100 and 100 are -6553600 and 6553600.
    expected.u.fd.value = static_cast<PF_Fixed>(0xFFE70000);
    expected.u.fd.valid_min = static_cast<PF_Fixed>(0xFF9C0000);
    expected.u.fd.valid_max = 0x00640000;
    expected.u.fd.slider_min = static_cast<PF_Fixed>(0xFF9C0000);
    expected.u.fd.slider_max = 0x00640000;
    expected.u.fd.dephault = -1638400;
    const PF_ParamDef& got = host.registered_params()[0];
    // The single checks come first so that a failure names its field; the final memcmp then covers
    // the rest, including padding and the bytes after the name's terminator.
    EXPECT_EQ(got.uu_id, 1);
    EXPECT_EQ(got.param_type, PF_Param_FIX_SLIDER);
    EXPECT_STREQ(got.name, "Saturation");
    EXPECT_EQ(got.flags, 0x40);
    EXPECT_EQ(got.u.fd.value, -1638400);
    EXPECT_EQ(got.u.fd.value_str[0], 0);
    EXPECT_EQ(got.u.fd.value_desc[0], 0);
    EXPECT_EQ(got.u.fd.valid_min, -6553600);
    EXPECT_EQ(got.u.fd.valid_max, 6553600);
    EXPECT_EQ(got.u.fd.slider_min, -6553600);
    EXPECT_EQ(got.u.fd.slider_max, 6553600);
    EXPECT_EQ(got.u.fd.dephault, -1638400);
    EXPECT_EQ(got.u.fd.precision, 0);
    EXPECT_EQ(got.u.fd.display_flags, 0);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "a field outside the slider's was set";
}

TEST(ParamsSetup, FailingAddParameterPassesTheCodeAndLeavesTheCount) {
    for (PF_Err code : {1, 4, 516, -7}) {
        SCOPED_TRACE(code);
        minihost::Host host(TestModule());
        host.faults.add_param_result = code;
        // Success would store 2, so starting from 1 makes a write after the failure visible.
        host.out_data.num_params = 1;
        EXPECT_EQ(host.Call(PF_Cmd_PARAMS_SETUP), code);
        EXPECT_EQ(host.out_data.num_params, 1);
    }
}

}  // namespace
