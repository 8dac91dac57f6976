/*
 * Holds the generator's shared state, which callers reseed before each run.
 */
#include "random.h"

u32 gRandomState = 0x92d68ca2u;

void RandomSeed(u32 seed) { gRandomState = seed; }
