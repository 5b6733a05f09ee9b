// How an image file's one to four channels stand for red, green, blue and
// alpha, in both directions: one channel is grey, two are grey and alpha,
// three are colour, four are colour and alpha.
#pragma once

namespace ashgrade {

template <typename T>
struct Rgba {
    T r, g, b, a;
};

// A pixel of `n` channels as colour; without an alpha channel it is `opaque`.
template <typename T>
inline Rgba<T> FromChannels(const T* s, int n, T opaque) {
    switch (n) {
        case 1: return {s[0], s[0], s[0], opaque};
        case 2: return {s[0], s[0], s[0], s[1]};
        case 3: return {s[0], s[1], s[2], opaque};
        default: return {s[0], s[1], s[2], s[3]};
    }
}

// Writes a colour as `n` channels from `d` on (grey takes red); returns
// where the next pixel goes.
template <typename T>
inline T* ToChannels(T* d, int n, const Rgba<T>& c) {
    switch (n) {
        case 1: *d++ = c.r; break;
        case 2:
            *d++ = c.r;
            *d++ = c.a;
            break;
        case 3:
            *d++ = c.r;
            *d++ = c.g;
            *d++ = c.b;
            break;
        default:
            *d++ = c.r;
            *d++ = c.g;
            *d++ = c.b;
            *d++ = c.a;
            break;
    }
    return d;
}

}  // namespace ashgrade
