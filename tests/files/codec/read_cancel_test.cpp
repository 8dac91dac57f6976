// Abandoning reads part-way: each reader that takes a cancel (PSD merged image and layers,
// layered, Radiance HDR) stops at the poll that first sees it, returns nothing and frees what
// it built (the sanitizer build watches for leaks); a cancel that never comes changes nothing.
#include <gtest/gtest.h>

#include "engine/document.h"
#include "files/formats/hdr.h"
#include "files/formats/layered.h"
#include "files/formats/psd.h"
#include "files/codec/read_cancel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<u8> LoadData(const char *name) {
    std::string path = std::string(VELMORA_TEST_DATA) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A layered file of three 40 x 30 layers, written here.
std::vector<u8> LayeredBytes() {
    Document *doc = DocAlloc(40, 30, 72);
    for (i32 i = 0; i < 3; i++) {
        Layer *l = LayerCreate(40, 30, L"Layer");
        for (i32 p = 0; p < 40 * 30; p++) l->pixels[p] = 0xFF000000u | (u32)(p * 2654435761u >> 8);
        DocInsertLayer(doc, l, doc->layerCount);
    }
    FILE *f = tmpfile();
    EXPECT_TRUE(LayeredWriteStream(doc, f));
    DocDestroy(doc);
    std::vector<u8> bytes((size_t)ftell(f));
    rewind(f);
    EXPECT_EQ(bytes.size(), fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    return bytes;
}

// Counts polls and asks for the stop from poll number `at` on (0 never).
struct Countdown {
    i32 polls = 0, at = 0;
    static bool Requested(const void *c) {
        Countdown *d = (Countdown *)c;
        d->polls++;
        return d->at && d->polls >= d->at;
    }
};

Document *ReadPsd(const std::vector<u8> &bytes, const ReadCancel *cancel) {
    u8 *copy = (u8 *)malloc(bytes.size());
    memcpy(copy, bytes.data(), bytes.size());
    PsdFile f;
    if (!PsdOpenBytes(&f, copy, bytes.size())) return nullptr;
    f.cancel = cancel;
    return PsdReadOpened(&f);
}

}  // namespace

TEST(ReadCancel, EachReaderStopsAtThePollThatSeesIt) {
    struct Case {
        const char *what;
        std::vector<u8> bytes;
        std::function<Document *(const std::vector<u8> &, const ReadCancel *)> read;
    } cases[] = {
        {"PSD merged image", LoadData("psd/im-rgb-rle.psd"), ReadPsd},
        {"PSD layers", LoadData("psd/blend-modes.psd"), ReadPsd},
        {"layered", LayeredBytes(),
         [](const std::vector<u8> &b, const ReadCancel *c) { return LayeredReadMemory(b.data(), b.size(), c); }},
        {"Radiance HDR", LoadData("hdr/im-rle.hdr"),
         [](const std::vector<u8> &b, const ReadCancel *c) { return HdrReadMemory(b.data(), b.size(), 0.0f, c); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Countdown never;
        ReadCancel cancel = {Countdown::Requested, &never};
        Document *whole = c.read(c.bytes, &cancel);
        ASSERT_TRUE(whole);
        DocDestroy(whole);
        ASSERT_GE(never.polls, 3) << "a read of several rows polls between them";
        for (i32 at : {1, 2, never.polls / 2, never.polls}) {
            Countdown d;
            d.at = at;
            ReadCancel stop = {Countdown::Requested, &d};
            EXPECT_EQ(nullptr, c.read(c.bytes, &stop)) << "stop at poll " << at;
            // The poll that saw the stop, and at most the one that chooses what to open.
            EXPECT_GE(d.polls, at);
            EXPECT_LE(d.polls, at + 1);
        }
    }
}
