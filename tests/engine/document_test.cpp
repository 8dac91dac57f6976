/*
 * Tests the document and layer engine through its free functions: creating documents, naming,
 * inserting and removing layers, replacing the layer list, invalidating regions, duplicating
 * layers, rendering off-canvas content and setting paths. SetUp installs Record as the
 * change-notification link and points the untitled counter at the fixture's counter, so every
 * notice the engine sends is appended to gNotices. TearDown resets the links. Documents only
 * notify while their shown flag is set, so tests set it where notices are checked and clear
 * gNotices after setup steps. A separate death test checks that a notice sent from a thread other
 * than the UI thread stops the program.
 */
#include "engine/document.h"
#include "engine/effects.h"
#include "engine/links.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One captured change notification: the document, its change flags and the rectangle passed.
struct Notice {
    Document *doc;
    u32 flags;
    Rect r;
};
// Filled by Record in sending order, so index 0 is the first notice of the checked step.
std::vector<Notice> gNotices;
void Record(Document *doc, u32 flags, Rect r) { gNotices.push_back({doc, flags, r}); }

class DocTest : public ::testing::Test {
  protected:
    // The untitled counter the engine reads and increments through gEngineLinks; it restarts at 0
    // for each test.
    i32 counter = 0;
    void SetUp() override {
        // The whole links struct is reset before the two links are installed, so nothing set by an
        // earlier test survives.
        gEngineLinks = EngineLinks{};
        gEngineLinks.notifyChange = Record;
        gEngineLinks.untitledCounter = &counter;
        gNotices.clear();
    }
    void TearDown() override { gEngineLinks = EngineLinks{}; }
};

// Shown in a tab, so that its changes are notified.
Document *DocWithNames(std::initializer_list<const wchar_t *> names) {
    // Each layer is inserted at -1, just above the active layer, and becomes active. The names
    // therefore end up bottom to top in list order, with the last one active.
    Document *doc = DocAlloc(4, 4, 72);
    doc->shown = 1;
    for (const wchar_t *n : names) DocInsertLayer(doc, LayerCreate(4, 4, n), -1);
    return doc;
}

// out holds 64 wide characters, the same as the default cap.
std::wstring Unique(const Document *doc, const Layer *ignore, const wchar_t *base, size_t cap = 64) {
    wchar_t out[64];
    LayerUniqueName(doc, ignore, base, out, cap);
    return out;
}

// DocNew increments the counter before numbering, so 6 becomes 7 and the title is Untitled-7. A
// dpi of 0 gives 72 and a colour count of 0 gives 16777216. A fill with alpha 0xFF makes the
// single layer a background; 0xFE does not.
TEST_F(DocTest, NewDocumentBackgroundFlagCountsAndTitle) {
    counter = 6;
    Document *opaque = DocNew(3, 2, 0, 0xFF102030, 0);
    EXPECT_EQ(counter, 7);
    EXPECT_EQ(opaque->untitledNumber, 7);
    EXPECT_STREQ(opaque->title, L"Untitled-7");
    EXPECT_EQ(opaque->dpi, 72);
    EXPECT_EQ(opaque->colorCount, 16777216);
    EXPECT_EQ(opaque->modified, 0);
    ASSERT_EQ(opaque->layerCount, 1);
    EXPECT_STREQ(opaque->layers[0]->name, L"Background");
    EXPECT_EQ(opaque->layers[0]->background, 1);
    // Pixel 5 is the last of the 3 x 2 layer, so the fill reaches the end of the buffer.
    EXPECT_EQ(opaque->layers[0]->pixels[5], 0xFF102030u);
    EXPECT_TRUE(gNotices.empty());

    Document *glass = DocNew(3, 2, 300, 0xFE102030, 256);
    EXPECT_EQ(glass->layers[0]->background, 0);
    EXPECT_EQ(glass->colorCount, 256);
    EXPECT_EQ(glass->dpi, 300);
    DocDestroy(opaque);
    DocDestroy(glass);
}

// The document takes the caller's array itself, not a copy. Only the last pixel varies, so the
// background flag shows that the alpha check reaches the final pixel. The counter stays at 0 while
// the title still reads Untitled-1.
TEST_F(DocTest, FromPixelsTakesTheArrayAndChecksEveryAlpha) {
    for (u32 last : {0xFF000000u, 0xFE000000u}) {
        u32 *px = (u32 *)XMalloc(6 * sizeof(u32));
        for (int i = 0; i < 6; i++) px[i] = 0xFFABCDEF;
        px[5] = last;
        Document *doc = DocFromPixels(3, 2, px, 96);
        EXPECT_EQ(doc->layers[0]->pixels, px);
        EXPECT_EQ(doc->layers[0]->background, last == 0xFF000000u);
        EXPECT_EQ(doc->untitledNumber, 0);
        EXPECT_STREQ(doc->title, L"Untitled-1");
        EXPECT_EQ(counter, 0);
        DocDestroy(doc);
    }
}

// The title is the part of the path after the last backslash. A 120-character file name is cut to
// 95 characters.
TEST_F(DocTest, TitleIsTheFileNamePart) {
    Document *doc = DocAlloc(1, 1, 72);
    CopyWide(doc->path, 260, L"D:\\pics\\photo.png");
    DocUpdateTitle(doc);
    EXPECT_STREQ(doc->title, L"photo.png");
    std::wstring longName(120, L'x');
    CopyWide(doc->path, 260, (L"C:\\" + longName).c_str());
    DocUpdateTitle(doc);
    EXPECT_EQ(wcslen(doc->title), 95u);
    DocDestroy(doc);
}

// Taken names get a " N" suffix, taking the first free number from 2 up: Sky and Sky 2 exist, so
// Sky 3 is returned. The ignored layer's own name does not count as taken. A 60-character base is
// first cut to 55 characters, and collisions are checked against the cut base, so the result
// becomes cut + " 2" once a layer holds it.
TEST_F(DocTest, UniqueNames) {
    Document *doc = DocWithNames({L"Sky", L"Sky 2", L"Tree"});
    EXPECT_EQ(Unique(doc, nullptr, L"Sky"), L"Sky 3");
    EXPECT_EQ(Unique(doc, doc->layers[2], L"Tree"), L"Tree");  // renaming to its own name
    EXPECT_EQ(Unique(doc, nullptr, L"Tree"), L"Tree 2");
    EXPECT_EQ(Unique(doc, nullptr, L"sky"), L"sky");  // case-sensitive
    std::wstring sixty(60, L'a'), cut(55, L'a');
    EXPECT_EQ(Unique(doc, nullptr, sixty.c_str()), cut);
    CopyWide(doc->layers[0]->name, 64, cut.c_str());
    EXPECT_EQ(Unique(doc, nullptr, sixty.c_str()), cut + L" 2");
    DocDestroy(doc);

    Document *empty = DocAlloc(4, 4, 72);
    EXPECT_EQ(Unique(empty, nullptr, sixty.c_str()), cut);
    DocDestroy(empty);
}

// Inserting at -1 with active layer 0 returns 1 and makes that layer active, sets modified, and
// sends ChangePixels then ChangePixels | ChangeLayers over the whole 4 x 4 canvas. An index equal
// to layerCount puts the layer on top. Worked capacity: eight layers fit in 8. The ninth, inserted
// at 0, doubles capacity to 16 and moves "top" from index 7 to 8.
TEST_F(DocTest, InsertionIndexRulesGrowthAndNotifications) {
    Document *doc = DocWithNames({L"a", L"b", L"c"});
    doc->activeLayer = 0;
    doc->modified = 0;
    gNotices.clear();
    EXPECT_EQ(DocInsertLayer(doc, LayerCreate(4, 4, L"above a"), -1), 1);
    EXPECT_EQ(doc->activeLayer, 1);
    EXPECT_EQ(doc->modified, 1);
    ASSERT_EQ(gNotices.size(), 2u);
    EXPECT_EQ(gNotices[0].flags, (u32)ChangePixels);
    EXPECT_EQ(gNotices[1].flags, (u32)(ChangePixels | ChangeLayers));
    EXPECT_EQ(gNotices[1].r.x1, 4);
    EXPECT_EQ(gNotices[1].r.y1, 4);
    EXPECT_EQ(DocInsertLayer(doc, LayerCreate(4, 4, L"top"), doc->layerCount), 4);
    doc->activeLayer = 2;
    EXPECT_EQ(DocInsertLayer(doc, LayerCreate(4, 4, L"beyond"), 99), 3);  // above the active
    EXPECT_STREQ(doc->layers[3]->name, L"beyond");
    EXPECT_STREQ(doc->layers[1]->name, L"above a");
    EXPECT_EQ(doc->layerCount, 6);
    EXPECT_EQ(doc->layerCapacity, 8);
    DocInsertLayer(doc, LayerCreate(4, 4, nullptr), -1);
    DocInsertLayer(doc, LayerCreate(4, 4, nullptr), -1);
    EXPECT_EQ(doc->layerCapacity, 8);
    DocInsertLayer(doc, LayerCreate(4, 4, L"ninth"), 0);
    EXPECT_EQ(doc->layerCapacity, 16);
    EXPECT_STREQ(doc->layers[0]->name, L"ninth");
    EXPECT_STREQ(doc->layers[8]->name, L"top");
    DocDestroy(doc);
}

// Trace: with a, b, c, d, removing active 3 leaves c (index 2) active. With 1 active, removing 0
// leaves b, c, and index 1 now names c. Removing 1 leaves only b. An active index of 5 is clamped
// to 0 on read. Indexes 5 and -1 do nothing and send no notice. Passing false hands the removed
// layer back to the caller, who must destroy it.
TEST_F(DocTest, RemovalKeepsTheActiveIndexValid) {
    Document *doc = DocWithNames({L"a", L"b", L"c", L"d"});
    EXPECT_EQ(doc->activeLayer, 3);
    DocRemoveLayer(doc, 3, true);  // active top layer: the new top becomes active
    EXPECT_EQ(doc->activeLayer, 2);
    doc->activeLayer = 1;
    DocRemoveLayer(doc, 0, true);  // below the active one: the index stays and names "c"
    EXPECT_EQ(doc->activeLayer, 1);
    EXPECT_STREQ(DocActiveLayer(doc)->name, L"c");
    DocRemoveLayer(doc, 1, true);
    doc->activeLayer = 5;
    EXPECT_STREQ(DocActiveLayer(doc)->name, L"b");
    EXPECT_EQ(doc->activeLayer, 0);  // clamped and stored back
    gNotices.clear();
    DocRemoveLayer(doc, 5, true);
    DocRemoveLayer(doc, -1, true);
    EXPECT_TRUE(gNotices.empty());
    Layer *kept = doc->layers[0];
    DocRemoveLayer(doc, 0, false);  // taken out, not destroyed
    EXPECT_EQ(doc->layerCount, 0);
    EXPECT_EQ(doc->activeLayer, 0);
    EXPECT_EQ(DocActiveLayer(doc), nullptr);
    EXPECT_EQ(DocActiveLayer(nullptr), nullptr);
    EXPECT_STREQ(kept->name, L"b");
    LayerDestroy(kept);
    DocDestroy(doc);
}

// At an unchanged size the selection mask is kept, a layer that appears in the new list stays
// alive, and the top layer becomes active; the last notice carries exactly flags 23. Passing the
// document's own array with count 0 empties it and clamps active 7 to 0. Resizing to 6 x 5 frees
// the mask, zeroes selBounds and keeps capacity 8.
TEST_F(DocTest, ReplaceLayersDropsSelectionOnlyOnResizeAndKeepsCarriedLayers) {
    Document *doc = DocWithNames({L"a", L"b"});
    doc->selMask = (u8 *)XCalloc(16, 1);
    doc->selBounds = Rect{1, 1, 2, 2};
    Layer *carried = doc->layers[1];
    Layer *list[2] = {LayerCreate(4, 4, L"new"), carried};
    gNotices.clear();
    DocReplaceLayers(doc, list, 2, 4, 4);
    EXPECT_NE(doc->selMask, nullptr);
    EXPECT_STREQ(doc->layers[1]->name, L"b");  // still alive: ASan would object otherwise
    EXPECT_EQ(doc->activeLayer, 1);
    ASSERT_FALSE(gNotices.empty());
    EXPECT_EQ(gNotices.back().flags, 23u);

    Layer *big = LayerCreate(6, 5, L"big");
    doc->activeLayer = 7;
    DocReplaceLayers(doc, doc->layers, 0, 6, 5);  // the document's own array, now empty
    EXPECT_EQ(doc->layerCount, 0);
    EXPECT_EQ(doc->activeLayer, 0);
    DocReplaceLayers(doc, &big, 1, 6, 5);
    EXPECT_EQ(doc->width, 6);
    EXPECT_EQ(doc->selMask, nullptr);
    EXPECT_EQ(doc->selBounds.x1, 0);
    EXPECT_EQ(doc->layerCapacity, 8);
    EXPECT_EQ(doc->layers[0]->fxDirty.x1, 6);
    DocDestroy(doc);
}

// Rectangles wholly outside the 100 x 50 canvas are dropped without a notice. {-5,40,10,60} is
// clipped to {0,40,10,50} and sent as one ChangePixels notice. {90,5,95,6} is then united with it,
// giving a dirty area of {0,5,95,50}.
TEST_F(DocTest, InvalidateRectClipsUnitesAndIgnoresOutside) {
    Document *doc = DocAlloc(100, 50, 72);
    doc->shown = 1;
    doc->compositeDirty = Rect{0, 0, 0, 0};
    DocInvalidateRect(doc, Rect{100, 0, 120, 10});
    DocInvalidateRect(doc, Rect{-20, -20, -1, 5});
    EXPECT_TRUE(gNotices.empty());
    EXPECT_TRUE(RectIsEmpty(doc->compositeDirty));
    DocInvalidateRect(doc, Rect{-5, 40, 10, 60});
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].flags, (u32)ChangePixels);
    EXPECT_EQ(gNotices[0].r.x0, 0);
    EXPECT_EQ(gNotices[0].r.y1, 50);
    DocInvalidateRect(doc, Rect{90, 5, 95, 6});
    Rect d = doc->compositeDirty;
    EXPECT_EQ(d.x0, 0);
    EXPECT_EQ(d.y0, 5);
    EXPECT_EQ(d.x1, 95);
    EXPECT_EQ(d.y1, 50);
    DocDestroy(doc);
}

// A null name gives an empty name. A new layer is visible, fully opaque, has no effects enabled,
// and its effects are dirty over the whole layer; each effect block starts with the defaults
// listed.
TEST_F(DocTest, LayerDefaultsOfTheEffects) {
    Layer *l = LayerCreate(5, 3, nullptr);
    EXPECT_STREQ(l->name, L"");
    EXPECT_EQ(l->visible, 1);
    EXPECT_EQ(l->opacity, 255);
    EXPECT_FALSE(LayerHasEffects(l));
    EXPECT_EQ(l->fxDirty.x1, 5);
    EXPECT_EQ(l->fxDirty.y1, 3);
    const EffectBlock &s = l->dropShadow, &o = l->outerGlow, &g = l->innerGlow;
    EXPECT_EQ(std::vector<i32>({s.value1, s.value2, s.value3, (i32)s.color, s.opacity, s.flag}),
              std::vector<i32>({6, 6, 8, 0x000000, 60, 0}));
    EXPECT_EQ(std::vector<i32>({o.value1, o.value2, o.value3, (i32)o.color, o.opacity, o.flag}),
              std::vector<i32>({0, 0, 12, 0xFFD84A, 80, 0}));
    EXPECT_EQ(std::vector<i32>({g.value3, (i32)g.color, g.opacity, g.flag}),
              std::vector<i32>({12, 0xFFFFFF, 80, GlowEdgesInward}));
    EXPECT_EQ(std::vector<i32>({l->bevelDepth, l->bevelSize, l->bevelSoften, l->bevelAngle, l->bevelDirection}),
              std::vector<i32>({60, 8, 2, 135, BevelUp}));
    EXPECT_EQ(std::vector<u32>({l->colorOverlayColor, l->gradientColor1, l->gradientColor2, l->strokeColor,
                                l->bloomColor}),
              std::vector<u32>({0xFF3366, 0xFF8800, 0x3355FF, 0x000000, 0x2F7CFF}));
    EXPECT_EQ(std::vector<i32>({l->gradientAngle, l->gradientStyle, l->gradientReverse, l->strokeThickness,
                                l->strokeSmoothness, l->strokePosition}),
              std::vector<i32>({90, GradientLinear, 0, 3, 1, StrokeOutside}));
    EXPECT_EQ(std::vector<i32>({l->bloomSpread, l->bloomIntensity, l->bloomCore, l->bloomSoftness, l->bloomGlow}),
              std::vector<i32>({30, 100, 70, 50, BloomInsideOutside}));
    EXPECT_STREQ(gBlendModeNames[BlendLinearDodge], L"Linear Dodge (Add)");
    LayerDestroy(l);
}

// The copy gets its own pixel and off-canvas buffers with equal contents and the same settings.
// The under buffer and thumbnail are not carried over: the thumbnail is marked stale, and fxDirty
// covers the whole layer even though the original's was empty. LayerDestroyIfSet accepts null.
TEST_F(DocTest, DuplicateIsDeepAndLeavesRenderBuffersBehind) {
    Layer *l = LayerCreate(4, 4, L"orig");
    l->pixels[3] = 0xFF00FF00;
    l->opacity = 99;
    l->strokeEnabled = 1;
    l->underBuffer = (u32 *)XCalloc(16, 4);
    l->thumbnail = XMalloc(8);
    l->fxDirty = Rect{0, 0, 0, 0};
    l->offCanvas = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
    l->offCanvas->width = 2;
    l->offCanvas->height = 1;
    l->offCanvas->pixels = (u32 *)XCalloc(2, 4);
    l->offCanvas->pixels[1] = 7;
    Layer *d = LayerDuplicate(l);
    EXPECT_NE(d->pixels, l->pixels);
    EXPECT_EQ(d->pixels[3], 0xFF00FF00u);
    EXPECT_STREQ(d->name, L"orig");
    EXPECT_EQ(d->opacity, 99);
    EXPECT_EQ(d->strokeEnabled, 1);
    EXPECT_EQ(d->underBuffer, nullptr);
    EXPECT_EQ(d->thumbnail, nullptr);
    EXPECT_EQ(d->thumbnailStale, 1);
    EXPECT_EQ(d->fxDirty.x1, 4);
    ASSERT_NE(d->offCanvas, nullptr);
    EXPECT_NE(d->offCanvas->pixels, l->offCanvas->pixels);
    EXPECT_EQ(d->offCanvas->pixels[1], 7u);
    LayerDestroy(l);
    LayerDestroyIfSet(d);
    LayerDestroyIfSet(nullptr);
}

// The canvas is cleared, then the on-canvas part of the 3 x 3 content at (-1, 1) is copied.
// Content column 0 falls left of the canvas and content row 2 lands at y = 3, below it. So canvas
// row 1 gets values 1 and 2, row 2 gets 4 and 5, and the white row 0 becomes clear.
TEST_F(DocTest, OffCanvasContentRendersItsOnCanvasPart) {
    Layer *l = LayerCreate(4, 3, nullptr);
    LayerFill(l, 0xFFFFFFFF);
    OffCanvasContent *o = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
    o->width = 3;
    o->height = 3;
    o->x = -1;
    o->y = 1;
    o->pixels = (u32 *)XMalloc(9 * 4);
    for (u32 i = 0; i < 9; i++) o->pixels[i] = 0xFF000000 | i;
    l->offCanvas = o;
    LayerRenderOffCanvas(l);
    const u32 want[12] = {0, 0, 0, 0,
                          0xFF000001, 0xFF000002, 0, 0,
                          0xFF000004, 0xFF000005, 0, 0};
    EXPECT_EQ(std::vector<u32>(l->pixels, l->pixels + 12), std::vector<u32>(want, want + 12));
    o->x = 10;  // wholly off the canvas: all clear
    LayerRenderOffCanvas(l);
    EXPECT_EQ(l->pixels[4], 0u);
    // Dropping frees the content and nulls the pointer; a null layer is accepted.
    LayerDropOffCanvas(l);
    EXPECT_EQ(l->offCanvas, nullptr);
    LayerDropOffCanvas(nullptr);
    LayerDestroy(l);
}

// Every layer's fxDirty and the composite dirty area are reset to the full canvas, with a single
// ChangePixels notice for the whole call.
TEST_F(DocTest, InvalidateAllMarksEveryLayersEffects) {
    Document *doc = DocWithNames({L"a", L"b"});
    doc->layers[0]->fxDirty = Rect{0, 0, 0, 0};
    doc->compositeDirty = Rect{0, 0, 0, 0};
    gNotices.clear();
    DocInvalidateAll(doc);
    EXPECT_EQ(doc->layers[0]->fxDirty.x1, 4);
    EXPECT_EQ(doc->compositeDirty.y1, 4);
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].flags, (u32)ChangePixels);
    DocDestroy(doc);
}

// A document being read or converted in a batch is in no tab: its changes reach nobody, and it
// may be worked on from any one thread. Once the tab list shows it, they reach the shell.
TEST_F(DocTest, DocumentNotShownInATabNotifiesNobody) {
    Document *doc = DocAlloc(4, 4, 72);
    DocInsertLayer(doc, LayerCreate(4, 4, L"a"), 0);
    // The worker changes the unshown document; nothing is recorded until shown is set, after which
    // one notice names this document.
    std::thread worker([doc] {
        DocInsertLayer(doc, LayerCreate(4, 4, L"b"), 1);
        DocInvalidateRect(doc, Rect{0, 0, 2, 2});
    });
    worker.join();
    DocInvalidateAll(doc);
    EXPECT_TRUE(gNotices.empty());
    doc->shown = 1;
    DocInvalidateRect(doc, Rect{0, 0, 2, 2});
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].doc, doc);
    DocDestroy(doc);
}

// The notification repaints windows and refreshes panels: only the UI thread may send it. From
// another thread it stops the program rather than let a worker touch the interface.
TEST(NotifyDeathTest, ShownDocumentNotifiedFromAnotherThreadStops) {
    Document *doc = DocAlloc(2, 2, 72);
    doc->shown = 1;
    // In gtest the statement runs in a child process, so the UI thread is marked there. The
    // worker's notice is expected to end that child; the empty pattern accepts any message.
    EXPECT_DEATH(
        {
            EngineSetUiThread();
            std::thread worker([doc] { EngineNotifyChange(doc, ChangePixels, Rect{0, 0, 1, 1}); });
            worker.join();
        },
        "");
    DocDestroy(doc);
}

// The path field holds 259 characters: a longer path is refused whole, never cut to another
// file's name, and the document keeps its file and title.
TEST_F(DocTest, PathTooLongForTheFieldIsRefused) {
    // DocSetPath returns false for a 264-character path and leaves path and title unchanged. A
    // 259-character path is stored whole. A null path gives the title Untitled-1.
    Document *doc = DocAlloc(2, 2, 72);
    ASSERT_TRUE(DocSetPath(doc, L"D:\\pics\\photo.png"));
    EXPECT_STREQ(doc->title, L"photo.png");
    std::wstring longPath = L"D:\\" + std::wstring(250, L'a') + L"\\photo.png";  // 264 characters
    EXPECT_FALSE(DocSetPath(doc, longPath.c_str()));
    EXPECT_STREQ(doc->path, L"D:\\pics\\photo.png");
    EXPECT_STREQ(doc->title, L"photo.png");
    std::wstring fits = L"D:\\" + std::wstring(245, L'b') + L"\\photo.png";  // 259 characters
    ASSERT_TRUE(DocSetPath(doc, fits.c_str()));
    EXPECT_EQ(std::wstring(doc->path), fits);
    ASSERT_TRUE(DocSetPath(doc, nullptr));
    EXPECT_STREQ(doc->title, L"Untitled-1");
    DocDestroy(doc);
}

}  // namespace
