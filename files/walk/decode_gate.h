// The decode gate: whether a file's bytes may be handed to the platform's decoders, decided from
// the walk of its structure (file_walk.cpp) against the limits (image_limits.h). Every path
// that gives bytes to a platform decoder asks here first: opening, batch conversion, the
// clipboard's encoded images, Browse thumbnails and previews.
#pragma once
#include "files/walk/image_header.h"

enum DecodeVerdict : i32 {
    DecodeAllowed,     // walked: within the size limits and what its decode may cost
    DecodeUnknown,     // of no format the walk knows: left to the decoders, held to the size they report
    DecodeTooCostly,   // walked: beyond the size limits or what its decode may cost
    DecodeUnreadable,  // of a known format whose structure the walk cannot follow: its cost is not known
};

DecodeVerdict DecodeGateCheck(const ImageHeaderInfo *info, bool walked);
