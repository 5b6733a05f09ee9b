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
// The host's control word is put back after each call, and where the host
// unmasked an x87 exception its status flags are put back too, so that no
// flag raised in here can fault later in the host. _controlfp cannot do any
// of this: it ignores precision control on x64.
#include <cmath>
#include <cstdint>

#include "fpmath.h"

namespace {

// The x87 environment as FNSTENV stores it in 64-bit mode (28 bytes).
struct X87Environment {
    uint16_t words[14];
};

constexpr uint16_t kExtendedPrecision = 0x037F;
constexpr uint16_t kExceptionMasks = 0x003F;  // invalid, denormal, zero divide, overflow, underflow, precision

// An empty asm statement that claims to change v in its register: code that
// uses v cannot be moved before it, nor code that made v after it.
template <typename T>
inline void Bind(T& v) {
    __asm__ __volatile__("" : "+x"(v));
}

// Runs f(x...) with the x87 control word at 0x037F and gives the caller its
// own word back afterwards. Empty asm statements bind the arguments and the
// result to the two switches (Bind), so the compiler cannot move the library
// call out from between them.
template <typename R, typename... A>
R Pinned(R (*f)(A...), A... x) {
    uint16_t saved;
    __asm__ __volatile__("fnstcw %0" : "=m"(saved) : : "memory");
    if (saved == kExtendedPrecision) return f(x...);  // nothing to change
    const uint16_t control = kExtendedPrecision;
    if ((saved & kExceptionMasks) == kExceptionMasks) {
        // Every exception masked, the usual case: the flags the call raises
        // stay set, as after any x87 arithmetic of the host's own.
        __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
        (Bind(x), ...);
        R r = f(x...);
        Bind(r);
        __asm__ __volatile__("fldcw %0" : : "m"(saved) : "memory");
        return r;
    }
    // The host unmasked an exception. Restoring its word with a flag pending
    // that the call raised (inexact, nearly always) would make the host's
    // next x87 instruction fault, so the whole environment, status flags
    // included, is saved and put back. FNSTENV also masks every exception,
    // so the FLDCW after it cannot trip over a flag the host left pending.
    X87Environment env;
    __asm__ __volatile__("fnstenv %0\n\tfldcw %1" : "=m"(env) : "m"(control) : "memory");
    (Bind(x), ...);
    R r = f(x...);
    Bind(r);
    __asm__ __volatile__("fldenv %0" : : "m"(env) : "memory");
    return r;
}

float LibSinf(float x) { return std::sin(x); }
double LibSin(double x) { return std::sin(x); }
double LibPow(double x, double y) { return std::pow(x, y); }

}  // namespace

float SineSingle(float x) { return Pinned(LibSinf, x); }
double SineDouble(double x) { return Pinned(LibSin, x); }
double PowDouble(double x, double y) { return Pinned(LibPow, x, y); }
