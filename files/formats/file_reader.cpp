// The reader a path goes to: that of the file type its extension names, from the text after the
// last dot of its file name, in any letter case.
#include "files/formats/file_reader.h"

#include "files/formats/file_types.h"

FileReader FileReaderFor(const wchar_t *path) {
    const FileType *type = FileTypeNaming(path);
    return type ? type->reader : FILE_READER_CODECS;
}
