// The walk of a PSD: its fixed header.
#include "files/file_walk_p.h"

#include <cstring>

// Version 1 only: channels, height, width and depth sit at fixed places. The program's own
// reader decodes it, within bounds of its own.
bool ReadPsd(Walk *w, ImageHeaderInfo *info) {
    u8 h[26];
    if (!ImageSourceRead(w->s, 0, h, sizeof h) || Be16(h + 4) != 1) return false;
    return Found(info, w, Be32(h + 18), Be32(h + 14), (i32)(Be16(h + 12) * Be16(h + 22)));
}
