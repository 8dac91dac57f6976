// The full-screen view and the slideshow: open documents shown alone on a black, borderless,
// topmost window over the main window's monitor, with a message loop of their own.
#pragma once
#include <windows.h>

#include "engine/util.h"

struct Document;

enum SlideTransition : i32 {
    SlideTransitionNone = 0,
    SlideTransitionSlide = 1,
    SlideTransitionFade = 2,
};

void FullViewShow();
void SlideshowStart();
HBITMAP FullViewRenderDocument(Document *doc, i32 maxWidth, i32 maxHeight, i32 *outWidth, i32 *outHeight);
void FullViewDrawCentered(HDC dc, HBITMAP bitmap, i32 width, i32 height, i32 areaWidth, i32 areaHeight, i32 xOffset,
                          i32 alpha);
// How far right the incoming image of a Slide transition stands at t (0..1 of its duration)
// on a screen `width` pixels wide.
i32 FullViewSlideOffset(double t, i32 width);
