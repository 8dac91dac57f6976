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
#include <utility>
#include <vector>

#include "engine/document.h"
#include "files/batch.h"
#include "files/formats/file_types.h"
#include "files/formats/psd.h"
#include "files/formats/webp.h"
#include "tests/files/browse_fixture.h"

namespace {

// One row of the expectation table: a path and what every extension-driven query should answer for
// it. Wherever writable is false, saveFormat is IMAGE_FORMAT_PNG, so FileSaveOptionsFor is
// expected to fall back to PNG for names no writer claims, such as a.Dib, a.ico and a.psd.
struct ExtensionCase {
    const wchar_t *name;
    FileReader reader;
    bool listed;     // Browse lists it, batch's "All supported image types" takes it
    bool writable;   // a plain Save writes back to it
    i32 saveFormat;  // the ImageFormat a flat save to it writes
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

// Wraps a wide path in a std::wstring so that gtest prints it readably in trace messages,
// including the empty path.
std::string Shown(const wchar_t *path) { return testing::PrintToString(std::wstring(path)); }

TEST(FileTypes, EachExtensionGoesToItsReaderListsAndWriter) {
    Document *doc = DocNew(4, 4, 72, 0xFF102030u, 0);  // colour count 0: no indexed output asked
    ASSERT_NE(doc, nullptr);
    for (const ExtensionCase &c : kExtensions) {
        SCOPED_TRACE(Shown(c.name));
        // The five format predicates must each agree exactly with the reader choice, so a path
        // that two predicates claimed would fail one of these lines.
        EXPECT_EQ(FileReaderFor(c.name), c.reader);
        EXPECT_EQ(CodecIsJpegPath(c.name), c.reader == FILE_READER_JPEG);
        EXPECT_EQ(PsdIsPsdPath(c.name), c.reader == FILE_READER_PSD);
        EXPECT_EQ(WebpIsWebpPath(c.name), c.reader == FILE_READER_WEBP);
        EXPECT_EQ(FileIsLayeredPath(c.name), c.reader == FILE_READER_LAYERED);
        EXPECT_EQ(FileIsHdrPath(c.name), c.reader == FILE_READER_HDR);
        EXPECT_EQ(FileIsSupportedImagePath(c.name), c.listed);
        EXPECT_EQ(FileIsWritablePath(c.name), c.writable);
        // The option defaults (quality 90, lossless 0, no palette) must hold for every name; only
        // the format follows the extension.
        SaveOptions options = FileSaveOptionsFor(doc, c.name);
        EXPECT_EQ(options.format, c.saveFormat);
        EXPECT_EQ(options.quality, 90);
        EXPECT_EQ(options.lossless, 0);
        EXPECT_EQ(options.paletteColors, 0);
        EXPECT_EQ(BatchMatchesType(c.name, BatchSourceAll), c.listed);
        // Types 1 to 10 are the single-type sources: exactly the row's batchType may match, so a
        // row with batchType 0 matches none of them.
        for (i32 type = 1; type < 11; type++)
            EXPECT_EQ(BatchMatchesType(c.name, type), type == c.batchType) << BatchSourceTypeName(type);
        // Values outside 0 to 10 name no source and must match nothing, not even an image name.
        EXPECT_FALSE(BatchMatchesType(c.name, -1));
        EXPECT_FALSE(BatchMatchesType(c.name, 11));
    }
    // Raising the document's colour count to 16 shows that paletteColors is taken from the
    // document, here for a TIFF name.
    doc->colorCount = 16;
    EXPECT_EQ(FileSaveOptionsFor(doc, L"a.tif").paletteColors, 16);
    DocDestroy(doc);
}

TEST(FileTypes, BatchOffersItsSourceTypesAndOutputFormatsInTheirStoredOrder) {
    // Index 0 is the "All" entry and indexes 1 to 10 follow in the order the table above relies
    // on; out-of-range indexes give an empty string, not null, so EXPECT_STREQ against L"" holds.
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
    // These six match the Save As labels in kSave except the layered one, since batch output only
    // covers the types the codecs write.
    static const wchar_t *const kOutputs[] = {L"PNG (*.png)",  L"JPEG (*.jpg)", L"Bitmap (*.bmp)",
                                              L"GIF (*.gif)",  L"TIFF (*.tif)", L"WebP (*.webp)"};
    for (i32 i = 0; i < 11; i++) EXPECT_STREQ(BatchSourceTypeName(i), kSources[i]) << i;
    EXPECT_STREQ(BatchSourceTypeName(-1), L"");
    EXPECT_STREQ(BatchSourceTypeName(11), L"");
    EXPECT_EQ(BatchOutputFormatCount, 6);
    for (i32 i = 0; i < 6; i++) EXPECT_STREQ(BatchOutputFormatName(i), kOutputs[i]) << i;
    EXPECT_STREQ(BatchOutputFormatName(-1), L"");
    EXPECT_STREQ(BatchOutputFormatName(6), L"");
}

// A dialog filter list up to and with its closing second null.
std::wstring FilterList(const wchar_t *filter) {
    // Steps over each null-terminated entry until it reaches an empty one: for L"A\0*.a\0\0" p
    // moves 0, 2, 6 and stops on the final null.
    const wchar_t *p = filter;
    while (*p) p += wcslen(p) + 1;
    // p + 1 takes that second null into the string (length 7 in the example), so the comparison
    // also checks the double-null end of the list.
    return std::wstring(filter, p + 1);
}

TEST(FileTypes, OpenAndSaveAsOfferTheirTypesInTheirOrder) {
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
    static const wchar_t kSave[] =
        L"PNG (*.png)\0*.png\0"
        L"JPEG (*.jpg)\0*.jpg\0"
        L"Bitmap (*.bmp)\0*.bmp\0"
        L"GIF (*.gif)\0*.gif\0"
        L"TIFF (*.tif)\0*.tif\0"
        L"WebP (*.webp)\0*.webp\0"
        L"Velmora layered (*.vly)\0*.vly\0";
    // sizeof counts the literal's implicit trailing null too, so the expected string also ends in
    // two nulls, as FilterList's result does.
    EXPECT_EQ(FilterList(FileOpenFilter()), std::wstring(kOpen, sizeof kOpen / sizeof(wchar_t)));
    EXPECT_EQ(FilterList(FileSaveFilter()), std::wstring(kSave, sizeof kSave / sizeof(wchar_t)));
}

// Every list above is read from the rows: what one row says of a type must agree with itself
// and with the others, whatever rows are added.
TEST(FileTypes, EachRowAgreesWithItselfAndTheOthers) {
    i32 count = FileTypeCount();
    ASSERT_GT(count, 0);
    EXPECT_EQ(FileTypeAt(-1), nullptr);
    EXPECT_EQ(FileTypeAt(count), nullptr);
    // One batch source per file type plus the "All supported image types" entry at index 0.
    EXPECT_EQ(BatchSourceTypeCount(), 1 + count);
    std::set<std::wstring> extensions;
    std::set<i32> openPlaces, allImagesPlaces;
    i32 codecWriters = 0, layeredWriters = 0, openEntries = 0;
    for (i32 i = 0; i < count; i++) {
        const FileType *t = FileTypeAt(i);
        SCOPED_TRACE(testing::PrintToString(std::wstring(t->label)));
        ASSERT_NE(t->extensions[0], nullptr);
        std::wstring first = t->extensions[0];
        std::wstring named = std::wstring(t->label) + L" (*" + first;
        // The batch label must begin with the label, " (*" and the first extension, e.g. "JPEG
        // (*.jpg" is the start of "JPEG (*.jpg, *.jpeg)"; the Save As label is exactly that prefix
        // plus ")".
        EXPECT_EQ(std::wstring(t->typeLabel).compare(0, named.size(), named), 0) << "batch's label names the type";
        EXPECT_EQ(t->saveLabel != nullptr, t->writer != FILE_WRITER_NONE);
        if (t->saveLabel) {
            EXPECT_EQ(std::wstring(t->saveLabel), named + L")");
        }
        if (t->writer == FILE_WRITER_CODECS) {
            codecWriters++;
            EXPECT_TRUE(t->format >= IMAGE_FORMAT_PNG && t->format <= IMAGE_FORMAT_WEBP && t->format != 5);
            // Codec-written rows appear in the same order as the batch outputs: the nth such row's
            // Save As label is output n - 1.
            EXPECT_EQ(BatchOutputFormatName(codecWriters - 1), std::wstring(t->saveLabel));
        }
        if (t->writer == FILE_WRITER_LAYERED) layeredWriters++;
        EXPECT_EQ(t->writer == FILE_WRITER_LAYERED, t->reader == FILE_READER_LAYERED);
        EXPECT_EQ(BatchSourceTypeName(i + 1), std::wstring(t->typeLabel));
        if (t->openPlace) openEntries++;
        // An openPlace of 0 means the type has no Open entry of its own; any nonzero place and
        // every allImagesPlace must be held by one row only.
        EXPECT_TRUE(t->openPlace == 0 || openPlaces.insert(t->openPlace).second) << "two types share an Open entry";
        EXPECT_TRUE(allImagesPlaces.insert(t->allImagesPlace).second) << "two types share a place in All images";
        // Each extension: lower case, one dot, named by no other row, and reaching as far as
        // its field says.
        std::vector<std::pair<const wchar_t *, int>> own;  // 0 offered, 1 listed, 2 read only
        for (const wchar_t *const *e = t->extensions; *e; e++) own.push_back({*e, 0});
        if (t->listedExtension) own.push_back({t->listedExtension, 1});
        if (t->readExtension) own.push_back({t->readExtension, 2});
        for (const auto &e : own) {
            std::wstring ext = e.first;
            SCOPED_TRACE(testing::PrintToString(ext));
            EXPECT_TRUE(ext.size() >= 2 && ext[0] == L'.' && ext.find(L'.', 1) == std::wstring::npos);
            EXPECT_TRUE(std::none_of(ext.begin(), ext.end(), [](wchar_t c) { return c >= L'A' && c <= L'Z'; }));
            EXPECT_TRUE(extensions.insert(ext).second) << "named by two rows";
            // A folder and a bare file name b around the extension, so that only the extension can
            // decide the answers below.
            std::wstring path = L"C:\\a\\b" + ext;
            EXPECT_EQ(FileTypeNaming(path.c_str()), t);
            EXPECT_EQ(FileReaderFor(path.c_str()), t->reader);
            // Listing reaches extensions of reach 0 and 1, writing only reach 0 on a row with a
            // writer, and the row's own batch source matches exactly the listed ones.
            EXPECT_EQ(FileTypeListing(path.c_str()), e.second < 2 ? t : nullptr);
            EXPECT_EQ(FileTypeWriting(path.c_str()), e.second == 0 && t->writer != FILE_WRITER_NONE ? t : nullptr);
            EXPECT_EQ(BatchMatchesType(path.c_str(), i + 1), e.second < 2);
        }
    }
    // Together with the order check above, this pairs every batch output with exactly one
    // codec-written type; one past the last output gives an empty name.
    EXPECT_EQ(codecWriters, (i32)BatchOutputFormatCount) << "every type the codecs write has its batch output";
    EXPECT_EQ(BatchOutputFormatName(codecWriters), std::wstring());
    EXPECT_EQ(layeredWriters, 1);
    // The places run from 1 without a gap, and every type stands in "All images".
    EXPECT_EQ(openPlaces.empty() ? 0 : *openPlaces.rbegin(), openEntries);
    // Distinct places whose smallest is 1 and largest is the row count are exactly 1..count, one
    // per row.
    EXPECT_EQ(*allImagesPlaces.begin(), 1);
    EXPECT_EQ(*allImagesPlaces.rbegin(), count);
}

// An empty subclass, so the Browse check runs as its own GuiTest fixture.
class FileTypesBrowse : public GuiTest {};

// Browse shows exactly the files whose extension is listed, whatever their content.
TEST_F(FileTypesBrowse, BrowseListsTheListedExtensionsOnly) {
    std::wstring folder = GuiScratchPath(L"types", true);
    std::set<std::wstring> expected;
    for (const ExtensionCase &c : kExtensions) {
        const wchar_t *name = PathFileName(c.name);
        // Rows whose path has a backslash, or whose file name is empty, are skipped, so C:\x\.gif
        // and the empty path produce no file.
        if (!*name || wcschr(c.name, L'\\')) continue;  // a folder's name, not a file's
        // The "f" prefix keeps names like "a" non-empty; a.png and a.PNG differ only in case and
        // name the same file on a case-insensitive volume, so the check below keeps the first row
        // and writes one file.
        std::wstring file = std::wstring(L"f") + name;   // the cases differ in case only: one file each
        if (GetFileAttributesW(browse_test::Join(folder, file).c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        // Every file holds just "x", not image data, so whether Browse lists it can only depend on
        // its name.
        browse_test::WriteText(browse_test::Join(folder, file), "x");
        if (c.listed) expected.insert(file);
    }
    browse_test::StartOn(folder);
    std::vector<std::wstring> names = browse_test::ItemNames();
    std::set<std::wstring> listed(names.begin(), names.end());
    // Equal sizes mean no name appears twice in Browse; the set comparison then requires exactly
    // the listed files, no more and no fewer.
    EXPECT_EQ(listed.size(), names.size());
    EXPECT_EQ(listed, expected);
}

}  // namespace
