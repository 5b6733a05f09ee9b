// The registration resource the module carries, checked against the layout
// property by property.
#include "effect_info.h"
#include "support.h"

using namespace testing_support;

namespace {

// Checks the registration data from three sides: the parsed properties, the raw bytes and what
// global setup reports to the host. The parsed view and the bytes belong to the same TestModule,
// so a property's offset from the one indexes into the other. Version and flags must agree between
// the resource and global setup.
TEST(Registration, PropertiesInOrderWithTheirValues) {
    const minihost::PiplInfo& p = TestModule().pipl();
    const char* const kKeys[] = {"kind", "name", "catg", "8664", "ePVR", "eSVR",
                                 "eVER", "eINF", "eGLO", "eMNA", "aeFL"};
    const uint32_t kLengths[] = {4, 24, 4, 16, 4, 4, 4, 2, 4, 16, 4};
    ASSERT_EQ(p.properties.size(), 11u);
    size_t offset = 10;  // the header: 16-bit version, 32-bit zero, 32-bit count
    for (size_t i = 0; i < 11; ++i) {
        SCOPED_TRACE(kKeys[i]);
        EXPECT_EQ(p.properties[i].vendor, "8BIM");
        EXPECT_EQ(p.properties[i].key, kKeys[i]);
        EXPECT_EQ(p.properties[i].id, 0u);
        EXPECT_EQ(p.properties[i].length, kLengths[i]);
        EXPECT_EQ(p.properties[i].offset, offset);
        // A property takes 16 bytes of vendor, key, id and length, then its data rounded up to a
        // multiple of 4. The recorded length excludes that fill: eINF records 2 but advances the
        // offset by 16 + 4 = 20.
        offset += 16 + ((p.properties[i].length + 3) & ~3u);
    }
    // No bytes may follow the last property: 10 + 11 * 16 + 88 bytes of filled data = 274.
    EXPECT_EQ(offset, TestModule().pipl_bytes().size());
    EXPECT_EQ(p.kind, "eFKT");
    EXPECT_EQ(p.name, "Velmora Ashgrade v1.0");
    EXPECT_EQ(p.category, "ZYR");
    EXPECT_EQ(p.code.at("8664"), "EntryPointFunc");
    EXPECT_EQ(p.pipl_version[0], 2);
    EXPECT_EQ(p.pipl_version[1], 0);
    EXPECT_EQ(p.spec_version[0], 13);
    EXPECT_EQ(p.spec_version[1], 0);
    EXPECT_EQ(p.version, 0x00080601u);
    EXPECT_EQ(p.info_flags, 0);
    EXPECT_EQ(p.global_out_flags, 0x440u);
    EXPECT_EQ(p.match_name, "ZYRASHGRADE10");
    EXPECT_EQ(p.reserved_flags, 0u);
    EXPECT_EQ(minihost::DescribeVersion(p.version), "1.0.0 release build 1");
}

TEST(Registration, RawBytesReverseFourCharacterCodesAndZeroFill) {
    const std::vector<uint8_t>& b = TestModule().pipl_bytes();
    const std::vector<uint8_t> head(b.begin(), b.begin() + 10);
    // Little-endian throughout: version 1 in two bytes, four zero bytes, then the count 11.
    EXPECT_EQ(head, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 11, 0, 0, 0}));
    EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 18), "MIB8dnik");
    // The first property starts at 10, so its data starts at 10 + 16 = 26.
    EXPECT_EQ(std::string(b.begin() + 26, b.begin() + 30), "TKFe");
    // The code property: the name, its terminator and one zero of fill.
    const minihost::PiplProperty& code = TestModule().pipl().properties[3];
    const std::string data(code.data.begin(), code.data.end());
    // The explicit length keeps the two trailing zeros, which a plain literal conversion would cut
    // off.
    EXPECT_EQ(data, std::string("EntryPointFunc\0\0", 16));
    // The info flags: recorded length 2, then two zero bytes before the next property.
    const minihost::PiplProperty& inf = TestModule().pipl().properties[7];
    EXPECT_EQ(b[inf.offset + 16 + 2], 0);
    EXPECT_EQ(b[inf.offset + 16 + 3], 0);
}

TEST(Registration, GlobalSetupAgreesWithTheResource) {
    minihost::Host host(TestModule());
    EXPECT_NO_THROW(host.GlobalSetup());
    EXPECT_EQ(host.out_data.my_version, TestModule().pipl().version);
    EXPECT_EQ(static_cast<uint32_t>(host.out_data.out_flags), TestModule().pipl().global_out_flags);
    EXPECT_EQ(effect_info::kVersionWord, TestModule().pipl().version);
}

}  // namespace
