// The formatted print of the arm64 slice's shim (macho_processor_aarch64.cpp),
// built on every platform so that its tests run everywhere.
#include "macho_sprintf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_api.h"

namespace {

// The module's arguments, one 8-byte slot each, in order.
struct Slots {
    const uint64_t* slots;
    size_t next = 0;
    uint64_t Take() { return slots[next++]; }
};

// One conversion of the format: the directive as written up to its length
// modifier, with the values of its '*' width and precision taken already.
struct Directive {
    std::string text;
    int star[2] = {0, 0}, stars = 0;
    std::string length;
    char conversion = '\0';
};

// Reads the directive that starts at `p` (past its '%'); leaves `p` on its
// conversion character, or on the format's end.
Directive ReadDirective(const char* start, const char*& p, Slots& args) {
    Directive d;
    d.text.assign(start, p);
    auto digits_or_star = [&] {
        if (*p == '*') {
            d.star[d.stars++] = static_cast<int>(args.Take());
            d.text += '*';
            ++p;
        }
        while (*p >= '0' && *p <= '9') d.text += *p++;
    };
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) d.text += *p++;
    digits_or_star();
    if (*p == '.') {
        d.text += *p++;
        digits_or_star();
    }
    while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) d.length += *p++;
    d.conversion = *p;
    return d;
}

// The directive through the C library's own formatting, into `piece`, its
// argument taken from the slots as its conversion reads it.
int Convert(const Directive& d, Slots& args, char (&piece)[512]) {
    auto print = [&](auto value, const char* len) {
        const std::string f = d.text + len + d.conversion;
        if (d.stars == 2) return std::snprintf(piece, sizeof piece, f.c_str(), d.star[0], d.star[1], value);
        if (d.stars == 1) return std::snprintf(piece, sizeof piece, f.c_str(), d.star[0], value);
        return std::snprintf(piece, sizeof piece, f.c_str(), value);
    };
    const std::string& length = d.length;
    const bool wide =
        length == "l" || length == "ll" || length == "q" || length == "j" || length == "z" || length == "t";
    const char* narrow = length == "hh" || length == "h" ? length.c_str() : "";
    switch (d.conversion) {
        case 'd':
        case 'i':
            return wide ? print(static_cast<long long>(args.Take()), "ll")
                        : print(static_cast<int>(static_cast<uint32_t>(args.Take())), narrow);
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            return wide ? print(static_cast<unsigned long long>(args.Take()), "ll")
                        : print(static_cast<unsigned>(args.Take()), narrow);
        case 'c': return print(static_cast<int>(static_cast<uint32_t>(args.Take())), "");
        case 's': return print(reinterpret_cast<const char*>(args.Take()), "");
        case 'p': return print(reinterpret_cast<void*>(args.Take()), "");
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            // Apple's long double is double, so every floating argument is 8 bytes.
            const uint64_t bits = args.Take();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return print(value, "");
        }
        default: return 0;  // %n writes through a pointer: never from a module's text
    }
}

}  // namespace

// Conversion by conversion, through the C library's own formatting.
extern "C" int MinihostSprintfFromSlots(char* dst, const char* format, const uint64_t* slots) {
    std::string out;
    Slots args{slots};
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            continue;
        }
        const Directive d = ReadDirective(start, p, args);
        if (*p == '\0') break;
        char piece[512];
        const int n = Convert(d, args, piece);
        if (n > 0) out.append(piece, std::min<size_t>(static_cast<size_t>(n), sizeof piece - 1));
    }
    const size_t kept = std::min<size_t>(out.size(), PF_RETURN_MSG_LEN - 1);
    std::memcpy(dst, out.data(), kept);
    dst[kept] = '\0';
    return static_cast<int>(out.size());
}
