// What the program does with each file extension, through every place that asks: the reader
// that opens it, whether Browse lists it and batch conversion takes it, whether a plain Save
// writes back to it and as what, and the names and patterns the Open and Save As dialogs and
// the Batch Conversion dialog offer.
#include "files/fileops.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/document.h"
#include "files/batch.h"
#include "files/psd.h"
#include "files/webp.h"
#include "tests/files/browse_fixture.h"

namespace {

// One row for each path, holding the answer every query below must give for it. Both tests loop
// over kExtensions, so a new extension needs a row whose six fields agree with each other.
struct ExtensionCase {
    const wchar_t *name;
    FileReader reader;
    bool listed;     // Browse lists it, batch's "All supported image types" takes it
    bool writable;   // a plain Save writes back to it
    i32 saveFormat;  // the ImageFormat a flat save to it writes
    // Types 1 through 10 are each checked against this field, so a row can match exactly one of
    // them, or none when the field is 0.
    i32 batchType;   // the one batch source type besides "All" that takes it; 0 for none
};

// Every extension the program knows, in other letter cases too, and names it does not know.
const ExtensionCase kExtensions[] = {
    {L"a.png", FILE_READER_CODECS, true, true, IMAGE_FORMAT_PNG, BatchSourcePng},
    {L"a.PNG", FILE_READER_CODECS, true, true, IMAGE_FORMAT_PNG, BatchSourcePng},
    {L"a.jpg", FILE_READER_JPEG, true, true, IMAGE_FORMAT_JPEG, BatchSourceJpeg},
    {L"a.jpeg", FILE_READER_JPEG, true, true, IMAGE_FORMAT_JPEG, BatchSourceJpeg},
    {L"a.JPE", FILE_READER_JPEG, true, true, IMAGE_FORMAT_JPEG, BatchSourceJpeg},
    {L"a.jFiF", FILE_READER_JPEG, true, true, IMAGE_FORMAT_JPEG, BatchSourceJpeg},
    {L"a.bmp", FILE_READER_CODECS, true, true, IMAGE_FORMAT_BMP, BatchSourceBmp},
    {L"a.Dib", FILE_READER_CODECS, true, false, IMAGE_FORMAT_PNG, BatchSourceBmp},
    {L"a.gif", FILE_READER_CODECS, true, true, IMAGE_FORMAT_GIF, BatchSourceGif},
    {L"a.tif", FILE_READER_CODECS, true, true, IMAGE_FORMAT_TIFF, BatchSourceTiff},
    {L"a.TIFF", FILE_READER_CODECS, true, true, IMAGE_FORMAT_TIFF, BatchSourceTiff},
    {L"a.webp", FILE_READER_WEBP, true, true, IMAGE_FORMAT_WEBP, BatchSourceWebp},
    {L"a.WebP", FILE_READER_WEBP, true, true, IMAGE_FORMAT_WEBP, BatchSourceWebp},
    {L"a.ico", FILE_READER_CODECS, true, false, IMAGE_FORMAT_PNG, BatchSourceIcon},
    {L"a.hdr", FILE_READER_HDR, true, false, IMAGE_FORMAT_PNG, BatchSourceHdr},
    {L"a.pic", FILE_READER_HDR, false, false, IMAGE_FORMAT_PNG, 0},
    {L"a.PIC", FILE_READER_HDR, false, false, IMAGE_FORMAT_PNG, 0},
    {L"a.vly", FILE_READER_LAYERED, true, true, IMAGE_FORMAT_PNG, BatchSourceLayered},
    {L"a.VLL", FILE_READER_LAYERED, true, true, IMAGE_FORMAT_PNG, BatchSourceLayered},
    {L"a.psd", FILE_READER_PSD, true, false, IMAGE_FORMAT_PNG, BatchSourcePsd},
    {L"a.PsD", FILE_READER_PSD, true, false, IMAGE_FORMAT_PNG, BatchSourcePsd},
    {L"a.psb", FILE_READER_CODECS, false, false, IMAGE_FORMAT_PNG, 0},
    {L"a.jpgx", FILE_READER_CODECS, false, false, IMAGE_FORMAT_PNG, 0},
    {L"a.pn", FILE_READER_CODECS, false, false, IMAGE_FORMAT_PNG, 0},
    {L"a.txt", FILE_READER_CODECS, false, false, IMAGE_FORMAT_PNG, 0},
    {L"a.png.txt", FILE_READER_CODECS, false, false, IMAGE_FORMAT_PNG, 0},
    {L"a.txt.psd", FILE_READER_PSD, true, false, IMAGE_FORMAT_PNG, BatchSourcePsd},
    {L"C:\\x.webp\\a", FILE_READER_CODECS, false, false, IMAGE_FORMAT_PNG, 0},
    {L"C:\\x\\.gif", FILE_READER_CODECS, true, true, IMAGE_FORMAT_GIF, BatchSourceGif},
    {L"a.", FILE_READER_CODECS, false, false, IMAGE_FORMAT_PNG, 0},
    {L"a", FILE_READER_CODECS, false, false, IMAGE_FORMAT_PNG, 0},
    {L"", FILE_READER_CODECS, false, false, IMAGE_FORMAT_PNG, 0},
};

// Wrapping the path in std::wstring makes gtest print it quoted and escaped, which keeps the empty
// name and the backslashes readable in the trace.
std::string Shown(const wchar_t *path) { return testing::PrintToString(std::wstring(path)); }

// For each row, the test checks which reader is chosen and that all five format predicates agree
// with it. It also checks the listed and writable flags, the flat-save options, and batch matching
// for every source index and for one index past each end.
TEST(FileTypes, EachExtensionGoesToItsReaderListsAndWriter) {
    Document *doc = DocNew(4, 4, 72, 0xFF102030u, 0);  // colour count 0: no indexed output asked
    ASSERT_NE(doc, nullptr);
    for (const ExtensionCase &c : kExtensions) {
        SCOPED_TRACE(Shown(c.name));
        EXPECT_EQ(FileReaderFor(c.name), c.reader);
        // A row whose reader is FILE_READER_CODECS must get false from all five predicates,
        // because each predicate is compared against a different reader.
        EXPECT_EQ(CodecIsJpegPath(c.name), c.reader == FILE_READER_JPEG);
        EXPECT_EQ(PsdIsPsdPath(c.name), c.reader == FILE_READER_PSD);
        EXPECT_EQ(WebpIsWebpPath(c.name), c.reader == FILE_READER_WEBP);
        EXPECT_EQ(FileIsLayeredPath(c.name), c.reader == FILE_READER_LAYERED);
        EXPECT_EQ(FileIsHdrPath(c.name), c.reader == FILE_READER_HDR);
        EXPECT_EQ(FileIsSupportedImagePath(c.name), c.listed);
        EXPECT_EQ(FileIsWritablePath(c.name), c.writable);
        SaveOptions options = FileSaveOptionsFor(doc, c.name);
        EXPECT_EQ(options.format, c.saveFormat);
        // The options do not depend on the extension: quality 90, lossy, and with colour count 0
        // no palette.
        EXPECT_EQ(options.quality, 90);
        EXPECT_EQ(options.lossless, 0);
        EXPECT_EQ(options.paletteColors, 0);
        EXPECT_EQ(BatchMatchesType(c.name, BatchSourceAll), c.listed);
        // Indices 1 to 10 are every source type that BatchSourceTypeName names after index 0. At
        // most one of them may equal batchType.
        for (i32 type = 1; type < 11; type++)
            EXPECT_EQ(BatchMatchesType(c.name, type), type == c.batchType) << BatchSourceTypeName(type);
        // Indices out of range match no name, not even a listed one.
        EXPECT_FALSE(BatchMatchesType(c.name, -1));
        EXPECT_FALSE(BatchMatchesType(c.name, 11));
    }
    // A nonzero colour count passes straight through as the palette size. One TIFF path shows it.
    doc->colorCount = 16;
    EXPECT_EQ(FileSaveOptionsFor(doc, L"a.tif").paletteColors, 16);
    DocDestroy(doc);
}

// Names are compared by index, so their stored order is part of what the dialog offers. An index
// out of range gives an empty string rather than a failure.
TEST(FileTypes, BatchOffersItsSourceTypesAndOutputFormatsInTheirStoredOrder) {
    static const wchar_t *const kSources[] = {L"All supported image types",
                                              L"PNG (*.png)",
                                              L"JPEG (*.jpg, *.jpeg)",
                                              L"Bitmap (*.bmp)",
                                              L"GIF (*.gif)",
                                              L"TIFF (*.tif, *.tiff)",
                                              L"WebP (*.webp)",
                                              L"Icon (*.ico)",
                                              L"Radiance HDR (*.hdr)",
                                              L"Velmora layered (*.vly, *.vll)",
                                              L"Photoshop (*.psd)"};
    static const wchar_t *const kOutputs[] = {L"PNG (*.png)",  L"JPEG (*.jpg)", L"Bitmap (*.bmp)",
                                              L"GIF (*.gif)",  L"TIFF (*.tif)", L"WebP (*.webp)"};
    for (i32 i = 0; i < 11; i++) EXPECT_STREQ(BatchSourceTypeName(i), kSources[i]) << i;
    EXPECT_STREQ(BatchSourceTypeName(-1), L"");
    EXPECT_STREQ(BatchSourceTypeName(11), L"");
    // The output format list stops at 6 entries, the last of them WebP.
    EXPECT_EQ(BatchOutputFormatCount, 6);
    for (i32 i = 0; i < 6; i++) EXPECT_STREQ(BatchOutputFormatName(i), kOutputs[i]) << i;
    EXPECT_STREQ(BatchOutputFormatName(-1), L"");
    EXPECT_STREQ(BatchOutputFormatName(6), L"");
}

// A dialog filter list up to and with its closing second null.
std::wstring FilterList(const wchar_t *filter) {
    // The walk jumps from string to string until it lands on an empty one. Example: for
    // "A\0*.a\0\0", p moves 0 → 2 → 6 and stops on the final null, and p + 1 keeps that null,
    // giving 7 characters.
    const wchar_t *p = filter;
    while (*p) p += wcslen(p) + 1;
    // An empty filter comes back as a single null.
    return std::wstring(filter, p + 1);
}

TEST(FileTypes, OpenAndSaveAsOfferTheirTypesInTheirOrder) {
    // The literal's own terminating null follows the last explicit \0. Taking sizeof therefore
    // gives the same double null that FilterList keeps, and the two strings are compared character
    // for character, order included.
    static const wchar_t kOpen[] =
        L"All images\0*.png;*.jpg;*.jpeg;*.jpe;*.jfif;*.bmp;*.gif;*.tif;*.tiff;*.ico;*.webp;*.hdr;*.vly;*.vll;*.psd\0"
        L"PNG\0*.png\0"
        L"JPEG\0*.jpg;*.jpeg;*.jpe;*.jfif\0"
        L"Bitmap\0*.bmp\0"
        L"GIF\0*.gif\0"
        L"TIFF\0*.tif;*.tiff\0"
        L"WebP\0*.webp\0"
        L"Radiance HDR\0*.hdr\0"
        L"Photoshop\0*.psd\0"
        L"Velmora layered\0*.vly;*.vll\0"
        L"All files\0*.*\0";
    // Only the writable types are offered here, each with a single pattern. The layered type
    // offers .vly alone.
    static const wchar_t kSave[] =
        L"PNG (*.png)\0*.png\0"
        L"JPEG (*.jpg)\0*.jpg\0"
        L"Bitmap (*.bmp)\0*.bmp\0"
        L"GIF (*.gif)\0*.gif\0"
        L"TIFF (*.tif)\0*.tif\0"
        L"WebP (*.webp)\0*.webp\0"
        L"Velmora layered (*.vly)\0*.vly\0";
    EXPECT_EQ(FilterList(FileOpenFilter()), std::wstring(kOpen, sizeof kOpen / sizeof(wchar_t)));
    EXPECT_EQ(FilterList(FileSaveFilter()), std::wstring(kSave, sizeof kSave / sizeof(wchar_t)));
}

// An empty subclass lets these tests use GuiTest's setup under their own suite name.
class FileTypesBrowse : public GuiTest {};

// Browse shows exactly the files whose extension is listed, whatever their content.
TEST_F(FileTypesBrowse, BrowseListsTheListedExtensionsOnly) {
    std::wstring folder = GuiScratchPath(L"types", true);
    std::set<std::wstring> expected;
    for (const ExtensionCase &c : kExtensions) {
        const wchar_t *name = PathFileName(c.name);
        // The empty name and paths containing a backslash are skipped, so no row creates a folder
        // or a file somewhere else.
        if (!*name || wcschr(c.name, L'\\')) continue;  // a folder's name, not a file's
        std::wstring file = std::wstring(L"f") + name;   // the cases differ in case only: one file each
        // Names are matched without regard to case, so a later row differing only in case finds
        // the file an earlier row created. Skipping it keeps one file and one expected name for
        // each extension, spelled as the first such row gives it.
        if (GetFileAttributesW(browse_test::Join(folder, file).c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        // The content is the same for every file and none of it is an image, so a file can be
        // listed only because of its name.
        browse_test::WriteText(browse_test::Join(folder, file), "x");
        if (c.listed) expected.insert(file);
    }
    browse_test::StartOn(folder);
    std::vector<std::wstring> names = browse_test::ItemNames();
    std::set<std::wstring> listed(names.begin(), names.end());
    // Equal sizes mean Browse listed no name twice.
    EXPECT_EQ(listed.size(), names.size());
    // The listed set must hold exactly the rows marked listed, so an unlisted extension appearing
    // in Browse fails here as well.
    EXPECT_EQ(listed, expected);
}

}  // namespace
