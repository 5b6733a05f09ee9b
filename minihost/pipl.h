// Reading a plug-in property list: the registration resource a host reads
// before it loads a module.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace minihost {

// The id the registration resource has in a Windows module and in a macOS
// bundle's resource file alike.
constexpr uint16_t kPiplResourceId = 16000;

struct PiplProperty {
    std::string vendor;  // four-character codes in their natural order ("8BIM")
    std::string key;
    uint32_t id = 0;
    uint32_t length = 0;        // as recorded
    std::vector<uint8_t> data;  // the recorded length's bytes
    size_t offset = 0;          // of the property's head in the list
};

struct PiplInfo {
    std::vector<PiplProperty> properties;
    std::string kind;
    std::string name;
    std::string category;
    std::string match_name;
    std::map<std::string, std::string> code;  // code property key ("8664", "mi64", "ma64") -> entry point
    uint16_t pipl_version[2] = {0, 0};
    uint16_t spec_version[2] = {0, 0};
    uint32_t version = 0;
    uint16_t info_flags = 0;
    uint32_t global_out_flags = 0;
    uint32_t reserved_flags = 0;
};

// Parses a property list; big_endian for the macOS form. Throws
// std::runtime_error naming what is malformed.
PiplInfo ParsePipl(const std::vector<uint8_t>& bytes, bool big_endian = false);

// The check every loader makes before it runs any of a module's code: that
// the registration is an effect's, and names an entry point for the
// platform's code key ("8664", "mi64", "ma64") that is not empty, or that is
// `expected` when one is given. Returns that entry point's name; throws
// HostError "<source>: registration resource kind is '...', not an effect",
// or "<source>: " + `missing` when the name is not there.
std::string EffectEntryPoint(const PiplInfo& info, const std::string& source, const char* code_key,
                             const std::string& missing, const std::string* expected = nullptr);

// The host's version word as text: "1.0.0 release build 1".
std::string DescribeVersion(uint32_t version);

}  // namespace minihost
