// The file types the program knows, a row each: the extensions that name it, the reader that
// opens it, the writer that saves it, and the names the Open and Save As dialogs and batch
// conversion give it. Every list of extensions, filters and formats in the program is read from
// these rows, so that a new type is a new row.
#pragma once
#include "engine/util.h"
#include "files/formats/file_reader.h"

// The formats the codecs write; 5 is none.
enum ImageFormat : i32 {
    IMAGE_FORMAT_PNG = 0,
    IMAGE_FORMAT_JPEG = 1,
    IMAGE_FORMAT_BMP = 2,
    IMAGE_FORMAT_GIF = 3,
    IMAGE_FORMAT_TIFF = 4,
    IMAGE_FORMAT_WEBP = 6,
};

enum FileWriter : i32 {
    FILE_WRITER_NONE,     // read only: a plain Save asks for a name, batch cannot write it
    FILE_WRITER_CODECS,   // the codecs, as the row's ImageFormat: Save As and batch's outputs
    FILE_WRITER_LAYERED,  // the layered document writer: Save As only
};

// One file type. The texts are the program's own, shown as they stand.
struct FileType {
    const wchar_t *label;          // its entry in the Open dialog: "JPEG"
    const wchar_t *typeLabel;      // its entry in batch's source types: "JPEG (*.jpg, *.jpeg)"
    const wchar_t *saveLabel;      // its entry in Save As and batch's outputs: "JPEG (*.jpg)"; null without a writer
    // Lower case with the dot, null-terminated: offered by the dialogs, listed by Browse, taken
    // by batch, and written back to when the type has a writer. The first names what Save As
    // and batch write.
    const wchar_t *extensions[5];
    const wchar_t *listedExtension;  // listed and taken as those, but neither offered nor written (".dib"); or null
    const wchar_t *readExtension;    // opened with the reader, but neither listed, taken, offered nor written (".pic"); or null
    FileReader reader;
    FileWriter writer;
    ImageFormat format;   // what the codecs write, for FILE_WRITER_CODECS
    i32 openPlace;        // where its entry stands in the Open dialog after "All images", from 1; 0 for none
    i32 allImagesPlace;   // where its patterns stand in the Open dialog's "All images", from 1
};

i32 FileTypeCount();
const FileType *FileTypeAt(i32 index);
const FileType *FileTypeNaming(const wchar_t *path);
const FileType *FileTypeListing(const wchar_t *path);
const FileType *FileTypeWriting(const wchar_t *path);
