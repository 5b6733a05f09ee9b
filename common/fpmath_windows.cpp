// The C library's sine and power functions with the x87 unit pinned.
//
// mingw-w64's runtime computes double sin, pow and exp on the x87, and an
// x87 result depends on the precision-control field of the control word. A
// DLL inherits that word from whatever process loaded it: Windows starts a
// process at 53-bit precision (0x027F), a mingw-built executable switches to
// 64-bit (0x037F) before main, and a host may set anything. Under 0x027F,
// pow(c, 2.4) differs from the 0x037F result for about a third of its
// inputs, by up to several units in the last place. The runtime's functions
// are faithfully rounded only with the extended precision they were written
// for, so each call here runs under 0x037F: 64-bit precision, round to
// nearest, every exception masked.
//
// The host's x87 environment is saved in full before and put back after,
// control word and status flags alike, so the host sees its floating-point
// state exactly as it left it, and no exception flag raised in here can
// fault later under a host's unmasked exceptions. _controlfp cannot do this:
// it ignores precision control on x64.
#include <cmath>
#include <cstdint>

#include "fpmath.h"

namespace {

// The x87 environment as FNSTENV stores it in 64-bit mode (28 bytes).
struct X87Environment {
    uint16_t words[14];
};

constexpr uint16_t kExtendedPrecision = 0x037F;

// An empty asm statement that claims to change v in its register: code that
// uses v cannot be moved before it, nor code that made v after it.
template <typename T>
inline void Bind(T& v) {
    __asm__ __volatile__("" : "+x"(v));
}

// Runs f(x...) with the x87 control word at 0x037F and restores the caller's
// environment afterwards. Empty asm statements bind the arguments and the
// result to the two switches (Bind), so the compiler cannot move the library call
// out from between them.
template <typename R, typename... A>
R Pinned(R (*f)(A...), A... x) {
    X87Environment saved;
    uint16_t control = kExtendedPrecision;
    // FNSTENV also masks every exception, so the FLDCW that follows cannot
    // trip over a flag the host left pending.
    __asm__ __volatile__("fnstenv %0\n\tfldcw %1" : "=m"(saved) : "m"(control) : "memory");
    (Bind(x), ...);
    R r = f(x...);
    Bind(r);
    __asm__ __volatile__("fldenv %0" : : "m"(saved) : "memory");
    return r;
}

float LibSinf(float x) { return std::sin(x); }
double LibSin(double x) { return std::sin(x); }
double LibPow(double x, double y) { return std::pow(x, y); }

}  // namespace

float SineSingle(float x) { return Pinned(LibSinf, x); }
double SineDouble(double x) { return Pinned(LibSin, x); }
double PowDouble(double x, double y) { return Pinned(LibPow, x, y); }
