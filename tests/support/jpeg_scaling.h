// Whether this system's JPEG decoder decodes at a reduced size, asked of the imaging component
// directly (not through the program) with a small JPEG of the test data: Windows' decoder
// does, down to an eighth per side; Wine's decodes every JPEG whole.
#pragma once
#include <windows.h>
#include <wincodec.h>

#include "tests/support/test_data.h"

#ifdef VELMORA_TEST_DATA
inline bool SystemJpegDecodesReduced() {
    // IWICBitmapSourceTransform, which the MinGW headers lack; only GetClosestSize is called.
    struct SourceTransform : public IUnknown {
        virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect *, UINT, UINT, WICPixelFormatGUID *,
                                                     WICBitmapTransformOptions, UINT, UINT, BYTE *) = 0;
        virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT *width, UINT *height) = 0;
    };
    static const IID kIid = {0x3B16811B, 0x6A43, 0x4EC9, {0xB7, 0x13, 0x3D, 0x5A, 0x0C, 0x13, 0xB9, 0x40}};
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool reduced = false;
    IWICImagingFactory *factory = nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    IWICBitmapFrameDecode *frame = nullptr;
    SourceTransform *transform = nullptr;
    UINT w = 80, h = 60;  // an eighth of 640 x 480
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   (void **)&factory)) &&
        SUCCEEDED(factory->CreateDecoderFromFilename(DataPath("codecs/large-640x480.jpg").c_str(), nullptr,
                                                     GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->QueryInterface(kIid, (void **)&transform)) &&
        transform && SUCCEEDED(transform->GetClosestSize(&w, &h)))
        reduced = w >= 80 && h >= 60 && w < 640 && h < 480;
    if (transform) transform->Release();
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    if (factory) factory->Release();
    if (com == S_OK || com == S_FALSE) CoUninitialize();
    return reduced;
}
#endif
