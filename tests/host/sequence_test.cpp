// The tone table and the life of the sequence-data handle that holds it.
#include <cmath>
#include <cstring>
#include <numeric>

#include "support.h"
#include "tone_entries.h"

using namespace testing_support;

namespace {

std::array<uint8_t, 256> TableIn(PF_Handle h) {
    std::array<uint8_t, 256> t{};
    std::memcpy(t.data(), *h, t.size());
    return t;
}

TEST(ToneTable, EqualsThePlainFormulationOfThisBehaviour) {
    minihost::Host host(TestModule());
    ASSERT_EQ(host.SequenceSetup(), 0);
    ASSERT_NE(host.out_data.sequence_data, nullptr);
    EXPECT_EQ(host.handles().size_of(host.out_data.sequence_data), 256u);
    const auto table = TableIn(host.out_data.sequence_data);
    EXPECT_EQ(table, plain::ToneTable(TestForm().macos()));

    for (const ToneEntry& e : kSharedToneEntries) EXPECT_EQ(table[e.i], e.value) << "entry " << e.i;
    // The one entry in which the two platforms' sines differ.
    EXPECT_EQ(table[255], ToneEntry255(TestForm().macos()));
    EXPECT_EQ(std::accumulate(table.begin(), table.end(), 0), ToneTableSum(TestForm().macos()));
    host.SequenceSetdown();
}

TEST(ToneTable, TruncatesRatherThanRounds) {
    // The module's own table: rounding would move roughly half of its
    // entries; the count depends on the sine.
    minihost::Host host(TestModule());
    ASSERT_EQ(host.SequenceSetup(), 0);
    const auto table = TableIn(host.out_data.sequence_data);
    host.SequenceSetdown();
    int differ = 0;
    for (int i = 0; i < 256; ++i) {
        const float angle =
            static_cast<float>(static_cast<float>(i) / 255.0f * 3.141592653589793 - 3.141592653589793 / 2);
        const double s = TestForm().macos() ? std::sin(double(angle)) : double(std::sin(angle));
        differ += table[i] != static_cast<int>(std::lround((s * 0.5 + 0.5) * 255.0));
    }
    EXPECT_EQ(differ, TestForm().macos() ? 128 : 127);
}

TEST(SequenceSetup, ReplacesAHandleAlreadyInTheSlot) {
    minihost::Host host(TestModule());
    ASSERT_EQ(host.SequenceSetup(), 0);
    ASSERT_EQ(host.SequenceSetup(), 0);
    EXPECT_EQ(host.handles().live(), 1u);
    EXPECT_EQ(host.handles().disposals(), 1u);
    EXPECT_TRUE(host.handles().owns(host.out_data.sequence_data));
    host.SequenceSetdown();
    EXPECT_EQ(host.handles().live(), 0u);
    EXPECT_EQ(host.handles().bad_disposals(), 0u);
}

TEST(SequenceSetup, FailingAllocationGives512AndANullSlot) {
    minihost::Host host(TestModule());
    ASSERT_EQ(host.SequenceSetup(), 0);
    host.faults.new_handle_fails = true;
    EXPECT_EQ(host.SequenceSetup(), 512);
    EXPECT_EQ(host.out_data.sequence_data, nullptr);
    // The handle that was there has been disposed, not leaked.
    EXPECT_EQ(host.handles().live(), 0u);
    EXPECT_EQ(host.handles().disposals(), 1u);
    // Resetup without a handle builds, and fails alike.
    host.in_data.sequence_data = nullptr;
    EXPECT_EQ(host.SequenceResetup(), 512);
    EXPECT_EQ(host.out_data.sequence_data, nullptr);
}

TEST(SequenceResetup, KeepsAHandleItIsHandedWhateverItHolds) {
    minihost::Host host(TestModule());
    PF_Handle foreign = host.handles().Allocate(16);
    std::memset(*foreign, 0x5A, 16);
    host.in_data.sequence_data = foreign;
    host.out_data.sequence_data = foreign;
    const PF_InData in_before = host.in_data;
    const PF_OutData out_before = host.out_data;
    EXPECT_EQ(host.Call(PF_Cmd_SEQUENCE_RESETUP), 0);
    EXPECT_EQ(std::memcmp(&in_before, &host.in_data, sizeof in_before), 0);
    EXPECT_EQ(std::memcmp(&out_before, &host.out_data, sizeof out_before), 0);
    EXPECT_EQ(static_cast<uint8_t*>(*foreign)[0], 0x5A);
    EXPECT_EQ(host.handles().allocations(), 1u);
    host.handles().Dispose(foreign);
}

TEST(SequenceResetup, BuildsTheTableWhenHandedNoHandle) {
    minihost::Host host(TestModule());
    host.in_data.sequence_data = nullptr;
    host.out_data.sequence_data = nullptr;
    ASSERT_EQ(host.SequenceResetup(), 0);
    ASSERT_NE(host.out_data.sequence_data, nullptr);
    EXPECT_EQ(TableIn(host.out_data.sequence_data), plain::ToneTable(TestForm().macos()));
    host.SequenceSetdown();
}

TEST(SequenceSetdown, DisposesOnceAndClearsTheSlot) {
    minihost::Host host(TestModule());
    ASSERT_EQ(host.SequenceSetup(), 0);
    EXPECT_EQ(host.SequenceSetdown(), 0);
    EXPECT_EQ(host.out_data.sequence_data, nullptr);
    EXPECT_EQ(host.handles().disposals(), 1u);
    // Again, with nothing in the input record: nothing is touched.
    PF_Handle marker = reinterpret_cast<PF_Handle>(&host);
    host.in_data.sequence_data = nullptr;
    host.out_data.sequence_data = marker;
    EXPECT_EQ(host.Call(PF_Cmd_SEQUENCE_SETDOWN), 0);
    EXPECT_EQ(host.out_data.sequence_data, marker);
    EXPECT_EQ(host.handles().disposals(), 1u);
    EXPECT_EQ(host.handles().bad_disposals(), 0u);
}

// Where a callback slot is empty the two platforms part: macOS falls back on
// the Memory Manager, Windows relies on the host's callbacks being there.
TEST(SequenceHandles, EmptyCallbackSlotsUseTheMemoryManagerOnMacOS) {
    if (!TestForm().macos()) GTEST_SKIP() << "the Windows rules call the host's callbacks unconditionally";
    minihost::HandleLedger& mm = minihost::MemoryManagerLedger();
    const uint64_t allocated = mm.allocations(), disposed = mm.disposals();
    {
        minihost::Host host(TestModule());
        host.faults.no_new_handle = true;
        ASSERT_EQ(host.SequenceSetup(), 0);
        const PF_Handle h = host.out_data.sequence_data;
        EXPECT_TRUE(mm.owns(h));
        EXPECT_EQ(mm.size_of(h), 256u);
        EXPECT_EQ(TableIn(h), plain::ToneTable(true));
        EXPECT_EQ(host.handles().allocations(), 0u);
        // Both slots empty: the Memory Manager disposes what it made.
        host.faults.no_dispose_handle = true;
        EXPECT_EQ(host.SequenceSetdown(), 0);
        EXPECT_FALSE(mm.owns(h));
    }
    {
        // Only the dispose slot empty: the Memory Manager is asked to dispose the
        // host's handle, which it does not know (the host's ledger keeps it).
        minihost::Host host(TestModule());
        ASSERT_EQ(host.SequenceSetup(), 0);
        host.faults.no_dispose_handle = true;
        const uint64_t bad_before = mm.bad_disposals();
        EXPECT_EQ(host.SequenceSetdown(), 0);
        EXPECT_EQ(mm.bad_disposals(), bad_before + 1);  // the Memory Manager was asked
        EXPECT_EQ(host.handles().disposals(), 0u);
    }
    EXPECT_EQ(mm.allocations(), allocated + 1);
    EXPECT_EQ(mm.disposals(), disposed + 1);
    EXPECT_EQ(mm.live(), 0u);
}

}  // namespace
