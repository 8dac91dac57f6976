// A PNG's still image, decoded alone where its other chunks are many or large. The platform's
// PNG decoders read every chunk of a file they open into their metadata, a few milliseconds
// each under Wine, and inflate its text and profile, so an animated PNG (two or more chunks a
// frame), one annotated by the thousand or one whose text inflates to gigabytes would take
// seconds to open; beyond ImageMaxPngChunks chunks, or ImageMaxPngInflatedBytes of what they
// may inflate, they are handed a PNG of the chunks that make the image the program shows
// instead (see ImageHeaderPngStillBytes).
#include "files/codecs_p.h"

#include <cstring>
#include "files/image_header.h"

static void CopyChunk(void *records, u64 at, u64 bytes) { CodecRecordsCopy((CodecRecords *)records, at, bytes); }

// A memory stream of the PNG in `source` of its still image alone, `bytes` long as
// ImageHeaderPngStillBytes counted it; null when it cannot be made.
IStream *CodecPngStillStream(const ImageByteSource *source, u64 bytes) {
    static const u8 kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    CodecRecords records;
    if (!CodecRecordsInit(&records, source, bytes)) return nullptr;
    ImageHeaderPngStillChunks(source, CopyChunk, &records);
    u8 *end = CodecRecordsAppend(&records, sizeof kEnd);
    if (end) memcpy(end, kEnd, sizeof kEnd);
    return CodecRecordsFinish(&records);
}
