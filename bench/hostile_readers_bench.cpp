// The readers on files that declare far more than they hold (scripts/make-hostile-files.pl
// writes them into the build's folder of hostile files; VELMORA_HOSTILE_DIR names another
// folder), and real PSDs beside them: the time to open or refuse each, median of 3. The layered
// file is read as on a machine with 4.2 GB free, and with VELMORA_HOSTILE_OPEN set also with the
// memory this machine has.
#include "bench.h"

#include "engine/document.h"
#include "files/formats/layered.h"
#include "files/formats/psd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static bool Load(const std::string &path, std::vector<u8> *bytes) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    fseek(f, 0, SEEK_END);
    bytes->resize((size_t)ftell(f));
    rewind(f);
    bool ok = fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
    fclose(f);
    return ok;
}

static void Time(const char *dir, const char *name, Document *(*read)(const std::vector<u8> &)) {
    std::vector<u8> bytes;
    if (!Load(std::string(dir) + "/" + name, &bytes)) {
        printf("%-32s missing: run scripts/make-hostile-files.pl %s\n", name, dir);
        return;
    }
    bool opened = false;
    double s = BenchMedianSeconds(3, [&] {
        Document *doc = read(bytes);
        opened = doc != nullptr;
        DocDestroy(doc);
    });
    printf("%-32s %10.1f KB %10.3f ms  %s\n", name, bytes.size() / 1024.0, s * 1e3, opened ? "opened" : "refused");
    fflush(stdout);
}

// As opening reads them: walked and held to the decode gate first.
static Document *ReadPsd(const std::vector<u8> &bytes) {
    u8 *copy = (u8 *)malloc(bytes.size());
    memcpy(copy, bytes.data(), bytes.size());
    return PsdReadBytes(copy, bytes.size(), nullptr, nullptr);
}

static Document *ReadLayered(const std::vector<u8> &bytes) { return LayeredReadMemory(bytes.data(), bytes.size()); }

// As on a machine with 4.2 GB free: enough for the 4 GB of layers alone, not for the headroom.
static Document *ReadLayered42(const std::vector<u8> &bytes) {
    static const LayeredLimits limits = {30000, 250000000.0, 1000, 4200ull << 20};
    LayeredSetLimits(&limits);
    Document *doc = LayeredReadMemory(bytes.data(), bytes.size());
    LayeredSetLimits(nullptr);
    return doc;
}

static void HostileReadersBench() {
    const char *dir = getenv("VELMORA_HOSTILE_DIR");
    if (!dir || !*dir) dir = VELMORA_HOSTILE_DATA;
    Time(dir, "psd-record.psd", ReadPsd);
    Time(dir, "psd-records-40.psd", ReadPsd);
    Time(dir, "psd-layers-400-empty.psd", ReadPsd);
    Time(dir, "psd-layers-400-empty-grey.psd", ReadPsd);
    Time(dir, "psd-layers-400-bad-run.psd", ReadPsd);
    Time(dir, "psd-layers-400-dots.psd", ReadPsd);
    Time(dir, "legit-photo-376x282.psd", ReadPsd);
    Time(dir, "legit-layers-20.psd", ReadPsd);
    Time(dir, "layered-4gb.vly", ReadLayered42);
    // With the memory the machine has: it opens where more than 4.5 GB are free (4 GB each run).
    if (getenv("VELMORA_HOSTILE_OPEN")) Time(dir, "layered-4gb.vly", ReadLayered);
}
VELMORA_BENCH_NAMED_ONLY("hostile-readers", HostileReadersBench);
