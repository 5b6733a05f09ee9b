// The formatter behind the arm64 slice's formatted-print shim.
#pragma once

#include <cstdint>

// printf rules, each variadic argument read from one 8-byte slot of `slots`
// as Apple's arm64 convention stacks them (integers and pointers whole,
// floating-point values as doubles). Bounded, like the host's own formatted
// print, by the return-message buffer; %n writes nothing. Returns the length
// the whole text would have.
extern "C" int MinihostSprintfFromSlots(char* dst, const char* format, const uint64_t* slots);
