// The walk of a PSD: its fixed header, and what the program's own reader would build of its
// merged image and layers that their data cannot be shown to cover.
#include "files/walk/file_walk_p.h"
#include "files/formats/psd.h"

#include <cstring>

// Version 1 only: channels, height, width and depth sit at fixed places. The program's own
// reader decodes it, within bounds of its own; the pixels its planes would hold without data
// behind them are counted by the reader's own rules (PsdUncoveredPixels), none where its
// sections cannot be followed (the reader then refuses the file as damaged).
bool ReadPsd(Walk *w, ImageHeaderInfo *info) {
    u8 h[26];
    if (!ImageSourceRead(w->s, 0, h, sizeof h) || Be16(h + 4) != 1) return false;
    WalkUncovered(w, PsdUncoveredPixels(w->s));
    return Found(info, w, Be32(h + 18), Be32(h + 14), (i32)(Be16(h + 12) * Be16(h + 22)));
}
