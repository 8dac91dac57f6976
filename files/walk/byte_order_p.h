// The byte order of file fields, for the walk and for the program's own readers and writers:
// loads of little- and big-endian values at a byte pointer, and the one store the writers need.
#pragma once
#include "engine/util.h"

inline u32 Le16(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8; }
inline u32 Be16(const u8 *p) { return (u32)p[0] << 8 | (u32)p[1]; }
inline u32 Le32(const u8 *p) { return Le16(p) | Le16(p + 2) << 16; }
inline u32 Be32(const u8 *p) { return Be16(p) << 16 | Be16(p + 2); }
inline void StoreLe32(u8 *p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}
