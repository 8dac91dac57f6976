// The program's one pseudo-random generator: a 32-bit xorshift whose state is shared by the
// content-aware fill and Add Noise. Each of them reseeds it at the start of every run, so the
// same input always gives the same output; the two never run at the same time.
#pragma once
#include "util.h"

extern u32 gRandomState;

void RandomSeed(u32 seed);

// One xorshift32 step (shifts 13, 17, 5); returns the new state. A zero state stays zero, so
// seeds are never zero.
inline u32 RandomNext() {
    u32 x = gRandomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    gRandomState = x;
    return x;
}

// A random index into a list of count entries (count > 0): the state after one step, modulo count.
inline u32 RandomIndex(u32 count) { return RandomNext() % count; }
