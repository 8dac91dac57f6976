// The reader a path goes to: chosen from the text after the last dot of its file name, in any
// letter case, the same choice for opening, batch conversion and Browse thumbnails.
#include "files/formats/file_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ReaderCase {
    const wchar_t *path;
    FileReader reader;
};

TEST(FileReader, ExtensionChoosesTheReader) {
    static const ReaderCase kCases[] = {
        {L"C:\\pics\\a.vly", FILE_READER_LAYERED},
        {L"C:\\pics\\a.VLL", FILE_READER_LAYERED},
        {L"C:\\pics\\a.psd", FILE_READER_PSD},
        {L"C:\\pics\\a.Psd", FILE_READER_PSD},
        {L"C:\\pics\\a.hdr", FILE_READER_HDR},
        {L"C:\\pics\\a.PIC", FILE_READER_HDR},
        {L"C:\\pics\\a.webp", FILE_READER_WEBP},
        {L"C:\\pics\\a.WebP", FILE_READER_WEBP},
        {L"C:\\pics\\a.jpg", FILE_READER_JPEG},
        {L"C:\\pics\\a.JPEG", FILE_READER_JPEG},
        {L"C:\\pics\\a.jpe", FILE_READER_JPEG},
        {L"C:\\pics\\a.jfif", FILE_READER_JPEG},
        {L"C:\\pics\\a.png", FILE_READER_CODECS},
        {L"C:\\pics\\a.gif", FILE_READER_CODECS},
        {L"C:\\pics\\a.tiff", FILE_READER_CODECS},
        {L"C:\\pics\\a.ico", FILE_READER_CODECS},
        {L"C:\\pics\\a.dib", FILE_READER_CODECS},
        // Only the last extension counts, and only that of the file name.
        {L"C:\\pics\\a.psd.png", FILE_READER_CODECS},
        {L"C:\\pics\\a.png.psd", FILE_READER_PSD},
        {L"C:\\pics.vly\\a", FILE_READER_CODECS},
        {L"C:\\pics.webp\\a.jpg", FILE_READER_JPEG},
        {L"a.jpgx", FILE_READER_CODECS},
        {L"a.vl", FILE_READER_CODECS},
        {L"", FILE_READER_CODECS},
    };
    for (const ReaderCase &c : kCases)
        EXPECT_EQ(FileReaderFor(c.path), c.reader) << testing::PrintToString(std::wstring(c.path));
}

}  // namespace
