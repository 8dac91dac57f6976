// Geometric transforms of pixel buffers: quarter and half turns, vertical flip, horizontal
// mirror and free rotation with bilinear sampling. None touches a document.
#pragma once
#include "util.h"

u32 *ImgRotate90(const u32 *pixels, i32 width, i32 height, i32 direction, i32 *outWidth, i32 *outHeight);
void ImgRotate90Into(const u32 *pixels, i32 width, i32 height, i32 direction, u32 *out);
void ImgFlipVertical(u32 *pixels, i32 width, i32 height);
void ImgMirrorHorizontal(u32 *pixels, i32 width, i32 height);
u32 *ImgFreeRotate(const u32 *pixels, i32 width, i32 height, double angle, u32 background, i32 *outWidth,
                   i32 *outHeight, u8 expand);
void ImgRotationCosSin(double angle, double *c, double *s);
void ImgRotatedSize(i32 width, i32 height, double angle, i32 *outWidth, i32 *outHeight);
