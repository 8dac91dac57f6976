// The layered document format: round trips, the bytes of each version, the clamping of what
// is read, and damaged or hostile files.
#include <gtest/gtest.h>

#include "engine/document.h"
#include "engine/links.h"
#include "files/formats/layered.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct DocDeleter {
    void operator()(Document *d) const { DocDestroy(d); }
};
using DocPtr = std::unique_ptr<Document, DocDeleter>;

std::vector<u8> Write(const Document *doc) {
    FILE *f = tmpfile();
    EXPECT_TRUE(f);
    if (!f) return {};
    EXPECT_TRUE(LayeredWriteStream(doc, f));
    fflush(f);
    std::vector<u8> bytes((size_t)ftell(f));
    rewind(f);
    EXPECT_EQ(bytes.size(), fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    return bytes;
}

Document *Read(const std::vector<u8> &b) { return LayeredReadMemory(b.data(), b.size()); }

u32 Word(const std::vector<u8> &b, size_t at) {
    return (u32)b[at] | (u32)b[at + 1] << 8 | (u32)b[at + 2] << 16 | (u32)b[at + 3] << 24;
}
void SetWord(std::vector<u8> &b, size_t at, u32 v) {
    for (int i = 0; i < 4; i++) b[at + i] = (u8)(v >> (8 * i));
}

// A document of `count` transparent layers.
Document *MakeDoc(i32 width, i32 height, i32 count) {
    Document *doc = DocAlloc(width, height, 96);
    for (i32 i = 0; i < count; i++) DocInsertLayer(doc, LayerCreate(width, height, L"Layer"), i);
    return doc;
}

void ExpectBlock(const EffectBlock &a, const EffectBlock &b, const char *what) {
    EXPECT_EQ(a.enabled, b.enabled) << what;
    EXPECT_EQ(a.value1, b.value1) << what;
    EXPECT_EQ(a.value2, b.value2) << what;
    EXPECT_EQ(a.value3, b.value3) << what;
    EXPECT_EQ(a.color, b.color) << what;
    EXPECT_EQ(a.opacity, b.opacity) << what;
    EXPECT_EQ(a.flag, b.flag) << what;
}

void ExpectLayerEqual(const Layer *a, const Layer *b) {
    EXPECT_STREQ(a->name, b->name);
    EXPECT_EQ(a->visible, b->visible);
    EXPECT_EQ(a->opacity, b->opacity);
    EXPECT_EQ(a->blendMode, b->blendMode);
    EXPECT_EQ(a->background, b->background);
    ExpectBlock(a->dropShadow, b->dropShadow, "drop shadow");
    ExpectBlock(a->outerGlow, b->outerGlow, "outer glow");
    ExpectBlock(a->innerGlow, b->innerGlow, "inner glow");
    EXPECT_EQ(a->bevelEnabled, b->bevelEnabled);
    EXPECT_EQ(a->bevelDepth, b->bevelDepth);
    EXPECT_EQ(a->bevelSize, b->bevelSize);
    EXPECT_EQ(a->bevelSoften, b->bevelSoften);
    EXPECT_EQ(a->bevelAngle, b->bevelAngle);
    EXPECT_EQ(a->bevelDirection, b->bevelDirection);
    EXPECT_EQ(a->colorOverlayEnabled, b->colorOverlayEnabled);
    EXPECT_EQ(a->colorOverlayColor, b->colorOverlayColor);
    EXPECT_EQ(a->colorOverlayOpacity, b->colorOverlayOpacity);
    EXPECT_EQ(a->colorOverlayBlend, b->colorOverlayBlend);
    EXPECT_EQ(a->gradientEnabled, b->gradientEnabled);
    EXPECT_EQ(a->gradientColor1, b->gradientColor1);
    EXPECT_EQ(a->gradientColor2, b->gradientColor2);
    EXPECT_EQ(a->gradientOpacity, b->gradientOpacity);
    EXPECT_EQ(a->gradientBlend, b->gradientBlend);
    EXPECT_EQ(a->gradientAngle, b->gradientAngle);
    EXPECT_EQ(a->gradientStyle, b->gradientStyle);
    EXPECT_EQ(a->gradientReverse, b->gradientReverse);
    EXPECT_EQ(a->strokeEnabled, b->strokeEnabled);
    EXPECT_EQ(a->strokeColor, b->strokeColor);
    EXPECT_EQ(a->strokeOpacity, b->strokeOpacity);
    EXPECT_EQ(a->strokeThickness, b->strokeThickness);
    EXPECT_EQ(a->strokeSmoothness, b->strokeSmoothness);
    EXPECT_EQ(a->strokePosition, b->strokePosition);
    EXPECT_EQ(a->bloomEnabled, b->bloomEnabled);
    EXPECT_EQ(a->bloomColor, b->bloomColor);
    EXPECT_EQ(a->bloomSpread, b->bloomSpread);
    EXPECT_EQ(a->bloomIntensity, b->bloomIntensity);
    EXPECT_EQ(a->bloomCore, b->bloomCore);
    EXPECT_EQ(a->bloomSoftness, b->bloomSoftness);
    EXPECT_EQ(a->bloomGlow, b->bloomGlow);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    EXPECT_EQ(0, memcmp(a->pixels, b->pixels, (size_t)a->width * a->height * 4));
}

// Every setting of layer i differs from the defaults and from the other layers.
void Decorate(Layer *l, i32 i) {
    swprintf(l->name, 64, L"Ebene %d \u00fc\u56fe", i);
    l->visible = i % 2;
    l->opacity = 255 - i * 7;
    l->blendMode = i;
    l->dropShadow = EffectBlock{1, -i - 3, i - 7, 40 + i, 0x102030u + i, 50 + i, 0};
    l->outerGlow = EffectBlock{(u8)(i % 2), 0, 0, 20 + i, 0xABCDEFu, 33, 0};
    l->innerGlow = EffectBlock{1, 0, 0, 5 + i, 0x00FF00u, 77, i % 2};
    l->bevelEnabled = 1;
    l->bevelDepth = 10 + i;
    l->bevelSize = 100 + i;
    l->bevelSoften = 3 + i;
    l->bevelAngle = -170 + 25 * i;
    l->bevelDirection = i % 2;
    l->colorOverlayEnabled = 1;
    l->colorOverlayColor = 0x112233u * (u32)(i + 1) & 0xFFFFFF;
    l->colorOverlayOpacity = 90 - i;
    l->colorOverlayBlend = 13 - i;
    l->gradientEnabled = 1;
    l->gradientColor1 = 0x010101u * (u32)i;
    l->gradientColor2 = 0xFEDCBAu;
    l->gradientOpacity = 60 + i;
    l->gradientBlend = (i + 5) % 14;
    l->gradientAngle = 359 - 50 * i;
    l->gradientStyle = i % 5;
    l->gradientReverse = 1 - i % 2;
    l->strokeEnabled = i % 3 == 0;
    l->strokeColor = 0x445566u;
    l->strokeOpacity = 80;
    l->strokeThickness = 2 + i;
    l->strokeSmoothness = i;
    l->strokePosition = i % 3;
    l->bloomEnabled = i == 5;
    l->bloomColor = 0x778899u;
    l->bloomSpread = 1 + i * 30;
    l->bloomIntensity = 250;
    l->bloomCore = 11;
    l->bloomSoftness = 22 + i;
    l->bloomGlow = i % 3;
    // Runs of varied length that cross row ends, and single pixels.
    for (i32 p = 0; p < l->width * l->height; p++)
        l->pixels[p] = p % 11 < 6 ? 0x80000000u + (u32)(p / 11) * 77 + (u32)i : (u32)p * 2654435761u;
}

}  // namespace

// ---- Writing and reading back ----

TEST(LayeredRoundTrip, EveryEffectAndBlendModeSurvives) {
    DocPtr doc(MakeDoc(37, 23, 14));
    for (i32 i = 0; i < 14; i++) Decorate(doc->layers[i], i);
    doc->layers[0]->background = 1;
    doc->activeLayer = 6;
    doc->colorCount = 256;
    doc->dpi = 300;
    std::vector<u8> bytes = Write(doc.get());
    ASSERT_EQ(0, memcmp(bytes.data(), "VLL4", 4)) << "a layer has bloom";
    DocPtr back(Read(bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(37, back->width);
    EXPECT_EQ(23, back->height);
    EXPECT_EQ(300, back->dpi);
    EXPECT_EQ(256, back->colorCount);
    EXPECT_EQ(6, back->activeLayer);
    EXPECT_FALSE(back->modified);
    ASSERT_EQ(14, back->layerCount);
    for (i32 i = 0; i < 14; i++) {
        SCOPED_TRACE(i);
        ExpectLayerEqual(doc->layers[i], back->layers[i]);
        const Rect &dirty = back->layers[i]->fxDirty;
        EXPECT_TRUE(dirty.x0 == 0 && dirty.y0 == 0 && dirty.x1 == 37 && dirty.y1 == 23) << "effects dirty";
    }
    // Writing what was read gives the same bytes.
    EXPECT_EQ(bytes, Write(back.get()));
}

TEST(LayeredRoundTrip, OffCanvasContentIsNotStored) {
    DocPtr doc(MakeDoc(4, 3, 1));
    Layer *l = doc->layers[0];
    for (i32 p = 0; p < 12; p++) l->pixels[p] = 0xFF000000u + (u32)p;
    l->offCanvas = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
    *l->offCanvas = OffCanvasContent{6, 5, (u32 *)XCalloc(30, 4), -1, -1};
    DocPtr back(Read(Write(doc.get())));
    ASSERT_TRUE(back);
    EXPECT_EQ(nullptr, back->layers[0]->offCanvas);
    EXPECT_EQ(0, memcmp(l->pixels, back->layers[0]->pixels, 48));
}

// ---- Versions and bytes ----

TEST(LayeredBytes, VersionAndSizeFollowTheEffectsInUse) {
    struct Case {
        bool stroke, bloom;
        i32 layers;
        const char *magic;
        size_t size;
    } cases[] = {
        // A uniform layer is one run of 8 bytes whatever its size.
        {false, false, 1, "VLL2", 28 + 288 + 8},
        {true, false, 1, "VLL3", 28 + 312 + 8},
        {false, true, 1, "VLL4", 28 + 340 + 8},
        // One stroke layer and one bloom layer: both blocks on every layer.
        {true, true, 2, "VLL4", 28 + 2 * (340 + 8)},
    };
    for (const Case &c : cases) {
        DocPtr doc(DocNew(100, 100, 72, 0xFF336699u, 0));
        if (c.layers == 2) {
            Layer *top = LayerCreate(100, 100, L"Top");
            for (i32 p = 0; p < 10000; p++) top->pixels[p] = 0x00FFFFFFu;
            DocInsertLayer(doc.get(), top, 1);
            top->bloomEnabled = c.bloom;
            doc->layers[0]->strokeEnabled = c.stroke;
        } else {
            doc->layers[0]->strokeEnabled = c.stroke;
            doc->layers[0]->bloomEnabled = c.bloom;
        }
        std::vector<u8> bytes = Write(doc.get());
        ASSERT_EQ(c.size, bytes.size()) << c.magic;
        EXPECT_EQ(0, memcmp(bytes.data(), c.magic, 4));
        EXPECT_EQ(100u, Word(bytes, 4));
        EXPECT_EQ(72u, Word(bytes, 12));
        EXPECT_EQ(10000u, Word(bytes, bytes.size() - 8)) << "run length";
        EXPECT_EQ(c.layers == 2 ? 0x00FFFFFFu : 0xFF336699u, Word(bytes, bytes.size() - 4));
    }
    EXPECT_EQ(2, LayeredFileVersion(DocPtr(DocNew(1, 1, 72, 0, 0)).get()));
}

TEST(LayeredBytes, PackedOffsetsSignExtendAndCarryTheFlag) {
    struct Case {
        i32 value2, flag;
        u32 word;       // as written
        i32 back2, backFlag;
    } cases[] = {
        {-5, 0, 0x0000FFFBu, -5, 0},
        {40000, 0, 0x00009C40u, -25536, 0},  // only the low 16 bits are kept
        {7, 1, 0x00010007u, 7, 1},
        {3, 2, 0x00000003u, 3, 0},  // the flag's lowest bit
    };
    for (const Case &c : cases) {
        DocPtr doc(MakeDoc(1, 1, 1));
        doc->layers[0]->dropShadow.value2 = c.value2;
        doc->layers[0]->dropShadow.flag = c.flag;
        std::vector<u8> bytes = Write(doc.get());
        EXPECT_EQ(c.word, Word(bytes, 28 + 152)) << c.value2;
        DocPtr back(Read(bytes));
        ASSERT_TRUE(back);
        EXPECT_EQ(c.back2, back->layers[0]->dropShadow.value2) << c.value2;
        EXPECT_EQ(c.backFlag, back->layers[0]->dropShadow.flag) << c.value2;
    }
    // Reading: the flag is 1 only when bits 16..31 are exactly 1.
    DocPtr doc(MakeDoc(1, 1, 1));
    std::vector<u8> bytes = Write(doc.get());
    const size_t innerGlowWord2 = 28 + 192 + 8;
    for (u32 high : {1u, 3u, 0x8001u}) {
        SetWord(bytes, innerGlowWord2, high << 16 | 0x7FFF);
        DocPtr back(Read(bytes));
        ASSERT_TRUE(back);
        EXPECT_EQ(high == 1 ? 1 : 0, back->layers[0]->innerGlow.flag) << high;
        EXPECT_EQ(0x7FFF, back->layers[0]->innerGlow.value2);
    }
}

TEST(LayeredBytes, AnglesAreStoredPlus720AndNamesWithZeroPadding) {
    DocPtr doc(MakeDoc(1, 1, 1));
    Layer *l = doc->layers[0];
    l->bevelAngle = -30;
    l->gradientAngle = 45;
    // Stale characters behind the terminator must not reach the file.
    for (i32 i = 0; i < 63; i++) l->name[i] = L'X';
    l->name[2] = 0;
    l->name[0] = L'A';
    l->name[1] = L'\u00e9';
    std::vector<u8> bytes = Write(doc.get());
    EXPECT_EQ(690u, Word(bytes, 28 + 232));
    EXPECT_EQ(765u, Word(bytes, 28 + 276));
    EXPECT_EQ('A', bytes[28]);
    EXPECT_EQ(0, bytes[29]);
    EXPECT_EQ(0xE9, bytes[30]);
    EXPECT_EQ(0, bytes[31]);
    for (i32 i = 4; i < 128; i++) EXPECT_EQ(0, bytes[28 + i]) << i;
    DocPtr back(Read(bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(-30, back->layers[0]->bevelAngle);
    EXPECT_EQ(45, back->layers[0]->gradientAngle);
    EXPECT_STREQ(L"A\u00e9", back->layers[0]->name);
}

// ---- Reading rules ----

TEST(LayeredRead, ValuesAreClampedOnReading) {
    struct Case {
        size_t at;  // offset in the layer record
        u32 stored;
        std::function<i32(const Layer *)> field;
        i32 want;
    } cases[] = {
        {128, 7, [](const Layer *l) { return (i32)l->visible; }, 1},
        {132, 300, [](const Layer *l) { return l->opacity; }, 255},
        {132, (u32)-4, [](const Layer *l) { return l->opacity; }, 0},
        {136, 14, [](const Layer *l) { return l->blendMode; }, 13},
        {136, (u32)-1, [](const Layer *l) { return l->blendMode; }, 0},
        {140, 2, [](const Layer *l) { return (i32)l->background; }, 1},
        {144, 9, [](const Layer *l) { return (i32)l->dropShadow.enabled; }, 1},
        {148, (u32)-123456, [](const Layer *l) { return l->dropShadow.value1; }, -123456},
        {156, 501, [](const Layer *l) { return l->dropShadow.value3; }, 500},
        {180, (u32)-1, [](const Layer *l) { return l->outerGlow.value3; }, 0},
        {164, 101, [](const Layer *l) { return l->dropShadow.opacity; }, 100},
        {184, 0xFFFFFFFFu, [](const Layer *l) { return (i32)l->outerGlow.color; }, -1},
        {220, 101, [](const Layer *l) { return l->bevelDepth; }, 100},
        {224, 201, [](const Layer *l) { return l->bevelSize; }, 200},
        {228, (u32)-5, [](const Layer *l) { return l->bevelSoften; }, 0},
        {232, 0, [](const Layer *l) { return l->bevelAngle; }, -720},
        {236, 5, [](const Layer *l) { return l->bevelDirection; }, 1},
        {248, 150, [](const Layer *l) { return l->colorOverlayOpacity; }, 100},
        {252, 99, [](const Layer *l) { return l->colorOverlayBlend; }, 13},
        {268, (u32)-1, [](const Layer *l) { return l->gradientOpacity; }, 0},
        {272, 20, [](const Layer *l) { return l->gradientBlend; }, 13},
        {280, 5, [](const Layer *l) { return l->gradientStyle; }, 4},
        {284, 9, [](const Layer *l) { return l->gradientReverse; }, 1},
        {296, 101, [](const Layer *l) { return l->strokeOpacity; }, 100},
        {300, 0, [](const Layer *l) { return l->strokeThickness; }, 1},
        {300, 501, [](const Layer *l) { return l->strokeThickness; }, 500},
        {304, 101, [](const Layer *l) { return l->strokeSmoothness; }, 100},
        {308, 3, [](const Layer *l) { return l->strokePosition; }, 2},
        {320, 0, [](const Layer *l) { return l->bloomSpread; }, 1},
        {320, 501, [](const Layer *l) { return l->bloomSpread; }, 500},
        {324, 301, [](const Layer *l) { return l->bloomIntensity; }, 300},
        {328, 101, [](const Layer *l) { return l->bloomCore; }, 100},
        {332, (u32)-1, [](const Layer *l) { return l->bloomSoftness; }, 0},
        {336, 3, [](const Layer *l) { return l->bloomGlow; }, 2},
    };
    DocPtr doc(MakeDoc(2, 1, 1));
    doc->layers[0]->bloomEnabled = 1;
    const std::vector<u8> base = Write(doc.get());
    ASSERT_EQ(0, memcmp(base.data(), "VLL4", 4));
    for (const Case &c : cases) {
        std::vector<u8> bytes = base;
        SetWord(bytes, 28 + c.at, c.stored);
        DocPtr back(Read(bytes));
        ASSERT_TRUE(back) << c.at;
        EXPECT_EQ(c.want, c.field(back->layers[0])) << "offset " << c.at << " stored " << (i32)c.stored;
    }
}

TEST(LayeredRead, ActiveIndexIsClampedIntoTheLayers) {
    DocPtr doc(MakeDoc(2, 2, 3));
    std::vector<u8> bytes = Write(doc.get());
    for (auto [stored, want] : {std::pair<i32, i32>{7, 2}, {-4, 0}, {1, 1}}) {
        SetWord(bytes, 24, (u32)stored);
        DocPtr back(Read(bytes));
        ASSERT_TRUE(back);
        EXPECT_EQ(want, back->activeLayer) << stored;
    }
}

TEST(LayeredRead, OlderVersionsKeepDefaultsForWhatTheyLack) {
    DocPtr doc(MakeDoc(3, 2, 2));
    for (i32 i = 0; i < 2; i++) Decorate(doc->layers[i], i + 4);  // layer 1 has bloom
    std::vector<u8> v4 = Write(doc.get());
    ASSERT_EQ(0, memcmp(v4.data(), "VLL4", 4));
    // Cut each layer record down to the header of an older version.
    auto downgrade = [&](char version, size_t keep) {
        std::vector<u8> out(v4.begin(), v4.begin() + 28);
        out[3] = (u8)version;
        size_t at = 28;
        for (i32 i = 0; i < 2; i++) {
            out.insert(out.end(), v4.begin() + at, v4.begin() + at + keep);
            at += 340;
            size_t missing = 6;
            while (missing) {
                missing -= Word(v4, at);
                out.insert(out.end(), v4.begin() + at, v4.begin() + at + 8);
                at += 8;
            }
        }
        return out;
    };
    Layer *defaults = LayerCreate(3, 2, L"Layer");
    DocPtr v1(Read(downgrade('1', 216)));
    ASSERT_TRUE(v1);
    DocPtr v3(Read(downgrade('3', 312)));
    ASSERT_TRUE(v3);
    for (i32 i = 0; i < 2; i++) {
        const Layer *a = v1->layers[i], *src = doc->layers[i];
        EXPECT_STREQ(src->name, a->name);
        ExpectBlock(src->innerGlow, a->innerGlow, "inner glow");
        EXPECT_EQ(0, memcmp(src->pixels, a->pixels, 24));
        EXPECT_EQ(defaults->bevelEnabled, a->bevelEnabled);
        EXPECT_EQ(defaults->bevelAngle, a->bevelAngle);
        EXPECT_EQ(defaults->gradientColor2, a->gradientColor2);
        EXPECT_EQ(defaults->strokeThickness, a->strokeThickness);
        EXPECT_EQ(defaults->bloomSpread, a->bloomSpread);
        const Layer *b = v3->layers[i];
        EXPECT_EQ(src->bevelAngle, b->bevelAngle);
        EXPECT_EQ(src->strokeThickness, b->strokeThickness);
        EXPECT_EQ(defaults->bloomEnabled, b->bloomEnabled);
        EXPECT_EQ(defaults->bloomSpread, b->bloomSpread);
        EXPECT_EQ(defaults->bloomColor, b->bloomColor);
    }
    LayerDestroy(defaults);
}

i32 gReadNotices;
void CountNotice(Document *, u32, Rect) { gReadNotices++; }

// A document being read is in no tab yet (and may be read by the batch worker): inserting its
// layers notifies nobody.
TEST(LayeredRead, ReadingNotifiesNobody) {
    DocPtr doc(MakeDoc(3, 2, 4));
    const std::vector<u8> bytes = Write(doc.get());
    gReadNotices = 0;
    gEngineLinks.notifyChange = CountNotice;
    DocPtr back(Read(bytes));
    gEngineLinks.notifyChange = nullptr;
    ASSERT_TRUE(back);
    EXPECT_EQ(4, back->layerCount);
    EXPECT_EQ(0, gReadNotices);
    EXPECT_EQ(0, back->shown);
}

// ---- Damaged and hostile files ----

TEST(LayeredHostile, HeaderLimitsAndBadRunsAreRejected) {
    DocPtr doc(MakeDoc(3, 2, 2));
    for (i32 p = 0; p < 6; p++) doc->layers[1]->pixels[p] = (u32)p;
    const std::vector<u8> good = Write(doc.get());
    ASSERT_TRUE(DocPtr(Read(good)));
    const size_t layer2Runs = 28 + 288 + 8 + 288;  // layer 0 is one run
    struct Case {
        const char *what;
        std::function<void(std::vector<u8> &)> damage;
    } cases[] = {
        {"magic VLL5", [](std::vector<u8> &b) { b[3] = '5'; }},
        {"magic VLL0", [](std::vector<u8> &b) { b[3] = '0'; }},
        {"width 30,001", [](std::vector<u8> &b) { SetWord(b, 4, 30001); }},
        {"height 0", [](std::vector<u8> &b) { SetWord(b, 8, 0); }},
        {"20,000 x 20,000 pixels", [](std::vector<u8> &b) { SetWord(b, 4, 20000), SetWord(b, 8, 20000); }},
        {"1001 layers", [](std::vector<u8> &b) { SetWord(b, 20, 1001); }},
        {"no layers", [](std::vector<u8> &b) { SetWord(b, 20, 0); }},
        {"three layers declared, two present", [](std::vector<u8> &b) { SetWord(b, 20, 3); }},
        {"run of length 0", [&](std::vector<u8> &b) { SetWord(b, layer2Runs, 0); }},
        {"run longer than the pixels missing", [&](std::vector<u8> &b) { SetWord(b, layer2Runs, 7); }},
        {"run of 2^32 - 1", [&](std::vector<u8> &b) { SetWord(b, layer2Runs, 0xFFFFFFFFu); }},
        {"last run cut short", [](std::vector<u8> &b) { b.pop_back(); }},
        {"header only", [](std::vector<u8> &b) { b.resize(28); }},
    };
    for (const Case &c : cases) {
        std::vector<u8> b = good;
        c.damage(b);
        EXPECT_EQ(nullptr, Read(b)) << c.what;
    }
    // Trailing bytes after the last layer are not read.
    std::vector<u8> longer = good;
    longer.push_back(0);
    EXPECT_TRUE(DocPtr(Read(longer)));
}

TEST(LayeredHostile, ThousandHugeUniformLayersAreRefusedBeforeAllocating) {
    // A few hundred kilobytes that validly describe 1000 layers of 15,000 x 15,000 pixels
    // (900 GB of pixels): refused without touching memory.
    std::vector<u8> b(28 + 1000 * (340 + 8), 0);
    memcpy(b.data(), "VLL4", 4);
    SetWord(b, 4, 15000);
    SetWord(b, 8, 15000);
    SetWord(b, 12, 72);
    SetWord(b, 16, 16777216);
    SetWord(b, 20, 1000);
    for (size_t i = 0; i < 1000; i++) SetWord(b, 28 + i * 348 + 340, 15000u * 15000u);
    EXPECT_LT(b.size(), 400000u);
    EXPECT_EQ(nullptr, Read(b));
    // The same with two layers of 1000 x 1000 is an ordinary file.
    SetWord(b, 4, 1000);
    SetWord(b, 8, 1000);
    SetWord(b, 20, 2);
    SetWord(b, 28 + 340, 1000000);
    SetWord(b, 28 + 348 + 340, 1000000);
    DocPtr doc(Read(b));
    ASSERT_TRUE(doc);
    EXPECT_EQ(2, doc->layerCount);
}

TEST(LayeredHostile, TruncatedAndCorruptedFilesFailCleanly) {
    DocPtr doc(MakeDoc(5, 4, 3));
    for (i32 i = 0; i < 3; i++) Decorate(doc->layers[i], i + 3);
    const std::vector<u8> good = Write(doc.get());
    for (size_t n = 0; n < good.size(); n++)
        EXPECT_EQ(nullptr, Read(std::vector<u8>(good.begin(), good.begin() + n))) << n;
    for (size_t i = 0; i < good.size(); i++) {
        std::vector<u8> bad = good;
        bad[i] ^= 0x41;
        DocPtr back(Read(bad));
    }
}

// ---- What a layered file can hold ----

size_t WrittenBytes(const Document *doc, bool *ok) {
    FILE *f = tmpfile();
    if (!f) return 0;
    *ok = LayeredWriteStream(doc, f);
    fflush(f);
    size_t n = (size_t)ftell(f);
    fclose(f);
    return n;
}

// Whatever the reader can never take back, the writer refuses before writing a byte.
TEST(LayeredLimits, WriterRefusesWhatTheReaderNeverAccepts) {
    struct Case {
        const char *what;
        i32 width, height, layers;
        LayeredLimits limits;
        bool writable;
    } cases[] = {
        {"1001 layers", 1, 1, 1001, {30000, 250000000.0, 1000, 0}, false},
        {"1000 layers", 1, 1, 1000, {30000, 250000000.0, 1000, 0}, true},
        {"a side of 30,001", 30001, 1, 1, {30000, 250000000.0, 1000, 0}, false},
        {"a side over the limit", 31, 1, 1, {30, 250.0, 3, 0}, false},
        {"more pixels than the limit", 16, 16, 1, {30, 250.0, 3, 0}, false},
        {"more layers than the limit", 2, 2, 4, {30, 250.0, 3, 0}, false},
        {"just within every limit", 25, 10, 3, {30, 250.0, 3, 0}, true},
    };
    for (const Case &c : cases) {
        LayeredSetLimits(&c.limits);
        DocPtr doc(MakeDoc(c.width, c.height, c.layers));
        EXPECT_EQ(c.writable, LayeredCanWrite(doc.get())) << c.what;
        bool ok = !c.writable;
        size_t n = WrittenBytes(doc.get(), &ok);
        EXPECT_EQ(c.writable, ok) << c.what;
        if (!c.writable) {
            EXPECT_EQ(0u, n) << c.what;
            continue;
        }
        {
            FILE *f = tmpfile();
            ASSERT_TRUE(f);
            ASSERT_TRUE(LayeredWriteStream(doc.get(), f));
            fflush(f);
            std::vector<u8> bytes((size_t)ftell(f));
            rewind(f);
            ASSERT_EQ(bytes.size(), fread(bytes.data(), 1, bytes.size(), f));
            fclose(f);
            DocPtr back(Read(bytes));
            ASSERT_TRUE(back) << c.what;
            EXPECT_EQ(c.layers, back->layerCount) << c.what;
        }
    }
    LayeredSetLimits(nullptr);
}

// The file read with that much memory to give through the seam and a headroom of 1,000 bytes
// asked for, then with one byte less.
std::pair<DocPtr, DocPtr> ReadWithMemoryAndOneByteLess(const std::vector<u8> &bytes, u64 memoryBytes) {
    LayeredLimits limits = {30000, 250000000.0, 1000, memoryBytes, 1000};
    LayeredSetLimits(&limits);
    DocPtr enough(Read(bytes));
    limits.memoryBytes = memoryBytes - 1;
    LayeredSetLimits(&limits);
    DocPtr oneLess(Read(bytes));
    LayeredSetLimits(nullptr);
    return {std::move(enough), std::move(oneLess)};
}

// The layers of a saved document together are bounded only by the memory the machine can
// give (here set through the seam), less the headroom the work after an open needs: three
// layers of 100 x 100 and the composite need 160,000 bytes, the top layer's effects (every one
// of them) their under, over and fill buffers and the working planes of a render 280,000, the
// flattened copy that saving or a batch makes 40,000 more, and this test asks for 1,000 of
// headroom.
TEST(LayeredLimits, SavedDocumentReopensWhileMemoryAllows) {
    DocPtr doc(MakeDoc(100, 100, 3));
    Decorate(doc->layers[2], 5);  // with bloom: every block is written
    const std::vector<u8> bytes = Write(doc.get());
    auto [back, refused] = ReadWithMemoryAndOneByteLess(bytes, 481000);
    ASSERT_TRUE(back);
    ExpectLayerEqual(doc->layers[2], back->layers[2]);
    EXPECT_EQ(nullptr, refused);
}

// A file whose layers would take nearly all the memory left is refused: with less than the
// format's own headroom to spare, the flattened copy or the next edit would find none.
TEST(LayeredLimits, FileThatLeavesTooLittleMemoryIsRefused) {
    DocPtr doc(MakeDoc(300, 200, 10));
    const std::vector<u8> bytes = Write(doc.get());
    const u64 layersAndComposite = 11ull * 300 * 200 * 4;
    const u64 mb = 1 << 20;
    struct Case {
        const char *what;
        u64 memoryBytes;
        bool opens;
    } cases[] = {
        {"100 MB to spare", layersAndComposite + 100 * mb, false},
        {"400 MB to spare", layersAndComposite + 400 * mb, false},
        {"2 GB to spare", layersAndComposite + 2048 * mb, true},
    };
    for (const Case &c : cases) {
        // The memory through the seam, the headroom the format's own.
        LayeredLimits limits = {30000, 250000000.0, 1000, c.memoryBytes, 0};
        LayeredSetLimits(&limits);
        DocPtr back(Read(bytes));
        LayeredSetLimits(nullptr);
        EXPECT_EQ(c.opens, back != nullptr) << c.what;
        if (back) {
            EXPECT_EQ(10, back->layerCount) << c.what;
        }
    }
}

// A version 4 file written byte by byte: `layers` uniform layers of width x height, each one
// run, with the effects named in `effects` switched on ("shadow", "outer", "inner", "bevel",
// "color", "gradient", "stroke", "bloom") and `hidden` layers invisible from the bottom.
std::vector<u8> UniformFile(i32 width, i32 height, i32 layers, const std::string &effects, i32 hidden = 0) {
    const size_t header = 340, record = header + 8;
    std::vector<u8> b(28 + (size_t)layers * record, 0);
    memcpy(b.data(), "VLL4", 4);
    SetWord(b, 4, (u32)width);
    SetWord(b, 8, (u32)height);
    SetWord(b, 12, 72);
    SetWord(b, 16, 16777216);
    SetWord(b, 20, (u32)layers);
    const struct {
        const char *name;
        size_t at;  // the enabled word within the layer header
    } flags[] = {{"shadow", 144}, {"outer", 168}, {"inner", 192}, {"bevel", 216}, {"color", 240},
                 {"gradient", 256}, {"stroke", 288}, {"bloom", 312}};
    for (i32 i = 0; i < layers; i++) {
        size_t at = 28 + (size_t)i * record;
        SetWord(b, at + 128, i < hidden ? 0 : 1);  // visible
        SetWord(b, at + 132, 255);                // opacity
        for (const auto &f : flags)
            if (effects.find(f.name) != std::string::npos) SetWord(b, at + f.at, 1);
        SetWord(b, at + 288 + 12, 3);     // stroke thickness
        SetWord(b, at + 312 + 8, 10);     // bloom spread
        SetWord(b, at + header, (u32)width * (u32)height);
        SetWord(b, at + header + 4, 0xFF336699u);
    }
    return b;
}

// What an open holds once the document is shown counts against the memory: beside every
// layer's pixels, the composite (unless the document is one plain layer, which is its own
// composite) and the flattened copy, every layer with effects on (hidden layers too: their
// effects are rendered all the same) holds an under and an over buffer, and a fill buffer when
// bevel, colour or gradient overlay is on; the first render of a whole layer also holds the
// working planes of its effects, up to four canvas buffers. Each case opens with exactly that
// much memory beside a headroom of 1,000 bytes, and is refused with one byte less.
TEST(LayeredLimits, EffectBuffersCountAgainstTheMemory) {
    const u64 canvas = 100ull * 100 * 4;
    struct Case {
        const char *what;
        i32 layers;
        std::string effects;
        i32 hidden;
        u64 buffers;  // canvas-sized buffers the open needs
    } cases[] = {
        {"one plain layer: its own composite", 1, "", 0, 1 + 1},
        {"three plain layers", 3, "", 0, 3 + 1 + 1},
        {"a drop shadow on one layer: its composite, under, over and planes", 1, "shadow", 0, 1 + 1 + 1 + 2 + 4},
        {"a stroke on every one of three layers", 3, "stroke", 0, 3 + 1 + 1 + 3 * 2 + 4},
        {"a colour overlay adds the fill buffer", 2, "color", 0, 2 + 1 + 1 + 2 * 3 + 4},
        {"every effect on hidden layers", 2, "shadow outer inner bevel color gradient stroke bloom", 2,
         2 + 1 + 1 + 2 * 3 + 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<u8> bytes = UniformFile(100, 100, c.layers, c.effects, c.hidden);
        auto [back, refused] = ReadWithMemoryAndOneByteLess(bytes, c.buffers * canvas + 1000);
        ASSERT_TRUE(back);
        EXPECT_EQ(c.layers, back->layerCount);
        EXPECT_EQ(nullptr, refused.get());
    }
}

// A file of under 3 KB declaring eight layers of 16 megapixels with every effect on would hold
// over 2.5 GB once shown (a quarter of it layers, most of the rest their effect buffers): a
// machine with 2 GB to give refuses it before allocating anything.
TEST(LayeredLimits, SmallFileOfLargeLayersWithEveryEffectIsRefused) {
    const std::vector<u8> bytes =
        UniformFile(4000, 4000, 8, "shadow outer inner bevel color gradient stroke bloom");
    EXPECT_LT(bytes.size(), 3000u);
    LayeredLimits limits = {30000, 250000000.0, 1000, 2048ull << 20, 0};
    LayeredSetLimits(&limits);
    DocPtr back(Read(bytes));
    LayeredSetLimits(nullptr);
    EXPECT_EQ(nullptr, back.get());
}

#ifdef _WIN32
// A refused document leaves the file it would have replaced as it was.
TEST(LayeredFiles, RefusedWriteLeavesTheOldFile) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"vly-refused-" + std::to_wstring(GetCurrentProcessId()) + L".vly";
    DocPtr kept(MakeDoc(4, 3, 2));
    Decorate(kept->layers[1], 5);
    ASSERT_TRUE(LayeredWriteFile(kept.get(), path.c_str()));
    DocPtr tooMany(MakeDoc(1, 1, 1001));
    EXPECT_FALSE(LayeredWriteFile(tooMany.get(), path.c_str()));
    DocPtr back(LayeredReadFile(path.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(2, back->layerCount);
    ExpectLayerEqual(kept->layers[1], back->layers[1]);
    DeleteFileW(path.c_str());
}

TEST(LayeredFiles, WriteReplacesTheTargetAndLeavesNoTemporaryFile) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring dir = std::wstring(folder) + L"vly-test-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    std::wstring path = dir + L"\\doc.vly";
    FILE *old = _wfopen(path.c_str(), L"wb");
    ASSERT_TRUE(old);
    fputs("older content", old);
    fclose(old);

    DocPtr doc(MakeDoc(9, 7, 2));
    Decorate(doc->layers[1], 5);
    ASSERT_TRUE(LayeredWriteFile(doc.get(), path.c_str()));
    DocPtr back(LayeredReadFile(path.c_str()));
    ASSERT_TRUE(back);
    ASSERT_EQ(2, back->layerCount);
    ExpectLayerEqual(doc->layers[1], back->layers[1]);

    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    i32 files = 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files++;
    } while (FindNextFileW(h, &found));
    FindClose(h);
    EXPECT_EQ(1, files) << "only the target remains";

    EXPECT_FALSE(LayeredWriteFile(doc.get(), (dir + L"\\missing\\doc.vly").c_str()));
    EXPECT_EQ(nullptr, LayeredReadFile((dir + L"\\none.vly").c_str()));
    DeleteFileW(path.c_str());
    RemoveDirectoryW(dir.c_str());
}
#endif
