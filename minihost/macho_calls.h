// Calling conventions at the boundary of the Mach-O loader (module_macho.cpp). On x86-64 the bundle's code follows
// the same System V convention as this process, so nothing differs. The
// arm64 slice follows Apple's arm64 convention while this process, on
// aarch64 Linux, follows AAPCS64. They differ in five ways; each is met here
// for every function that crosses (the host's callbacks and suites, the
// module's entry point and per-pixel functions, and every import below):
//  - arguments narrower than 32 bits are extended by the caller on Apple's
//    side only: no function crossing takes or returns one;
//  - arguments on the stack are packed at their natural alignment rather
//    than in 8-byte slots: no function crossing takes more than eight
//    integer or pointer arguments, or more than eight floating-point ones,
//    so nothing goes on the stack;
//  - variadic arguments always go on the stack: the one variadic function
//    the module calls, the formatted-print callback, is handed to the arm64
//    slice as a shim that reads them from there (SprintfForMacho, macho_processor.h);
//  - x18 is reserved on Apple's side: the module never uses it, so that
//    this process's code changing it is harmless, and this process keeps
//    nothing in it that the module could break;
//  - plain char is signed on Apple's side, unsigned here: no char crosses
//    by value, only pointers to text.
// CallsMeetBoth below checks the first three for every function type that
// crosses; a callback or import that breaks them fails the build, and
// tests/layout/calls_cross.py fails when the host interface gains a
// function type that is not checked here.
#pragma once

#include <type_traits>

#include "host_api.h"

namespace minihost {

// Whether a function type passes the same way under both arm64 conventions:
// no variadic part, no argument or result narrower than 32 bits, only
// scalars and pointers by value, and at most eight of each register class.
template <typename T>
constexpr bool kScalar = std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>;
template <typename T>
constexpr bool kNarrow = (std::is_integral_v<T> || std::is_enum_v<T>)&&sizeof(T) < 4;
template <>
constexpr bool kNarrow<void> = false;
template <typename T>
constexpr int kGeneral = std::is_floating_point_v<T> ? 0 : 1;

template <typename R, typename... A>
constexpr bool kPassesAlike = (std::is_void_v<R> || (kScalar<R> && !kNarrow<R>)) &&
                              ((kScalar<A> && !kNarrow<A>)&&...) && (0 + ... + kGeneral<A>) <= 8 &&
                              (0 + ... + (1 - kGeneral<A>)) <= 8;

template <typename F>
struct CallsMeetBoth : std::false_type {};
template <typename R, typename... A>
struct CallsMeetBoth<R (*)(A...)> : std::bool_constant<kPassesAlike<R, A...>> {};
template <typename R, typename... A>
struct CallsMeetBoth<R (*)(A...) noexcept> : std::bool_constant<kPassesAlike<R, A...>> {};
// Variadic: never alike.
template <typename R, typename... A>
struct CallsMeetBoth<R (*)(A..., ...)> : std::false_type {};
template <typename R, typename... A>
struct CallsMeetBoth<R (*)(A..., ...) noexcept> : std::false_type {};

template <typename F>
constexpr bool kMeetsBoth = CallsMeetBoth<F>::value;

// The host's side of the boundary.
static_assert(kMeetsBoth<PF_EntryPointFunc>);
static_assert(kMeetsBoth<PF_IteratePixel8Func>);
static_assert(kMeetsBoth<PF_AddParamFunc>);
static_assert(kMeetsBoth<decltype(PF_UtilCallbacks::ansi_strcpy)>);
static_assert(kMeetsBoth<decltype(PF_UtilCallbacks::host_new_handle)>);
static_assert(kMeetsBoth<decltype(PF_UtilCallbacks::host_dispose_handle)>);
static_assert(kMeetsBoth<decltype(PF_UtilCallbacks::host_get_handle_size)>);
static_assert(kMeetsBoth<decltype(SPBasicSuite::AcquireSuite)>);
static_assert(kMeetsBoth<decltype(SPBasicSuite::ReleaseSuite)>);
static_assert(kMeetsBoth<decltype(PF_Iterate8Suite1::iterate)>);
// Variadic, so the arm64 slice gets the shim instead (SprintfForMacho).
static_assert(!kMeetsBoth<decltype(PF_UtilCallbacks::ansi_sprintf)>);
// And the checker itself, on what it must refuse.
static_assert(!kMeetsBoth<void (*)(char)> && !kMeetsBoth<int16_t (*)()> && !kMeetsBoth<void (*)(bool)>);
static_assert(!kMeetsBoth<void (*)(int, int, int, int, int, int, int, int, int)>);
static_assert(kMeetsBoth<void (*)(int, int, int, int, int, int, int, int, double)>);
static_assert(!kMeetsBoth<void (*)(PF_Rect)>);

}  // namespace minihost
