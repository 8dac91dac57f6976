// Holds the program's opens and decodes to what a file of their size costs, by measurement:
// floods of every kind of record of every format the program reads, made from small real files
// (repeated, enlarged, overlapping, with counts that wrap, declaring more than they hold, data
// that yields far more than its image), each loaded through the program's own path (the reader
// its extension chooses with its structure walk and gate, and for an open the new tab shown and
// painted) in a process of its own (tests/tools/decode_probe.cpp) that is watched and ended at
// its bound. The bound is an ordinary file of the same format and byte size, written by
// ImageMagick, cjpeg, cwebp or the program's own layered writer and loaded the same way beside
// it: a flood may take twice its time and hold its memory and what the flood's own image data
// needs. A damaged file that declares no more than a small image must not be refused for its
// cost. Real files of the kinds a walk has refused before go through the same runner and must be
// let through.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "engine/util.h"
#include "files/walk/image_header.h"

// The probe's exit status: decoded; refused as unreadable or damaged, or failed in the decoders;
// refused for what its decode would cost; started with arguments it cannot use.
enum DecodeProbeStatus {
    DecodeProbeDecoded = 0,
    DecodeProbeRefused = 1,
    DecodeProbeUsage = 2,
    DecodeProbeTooCostly = 3,
};

// The folder in the temp folder whose settings an "open" probe's program starts with, named for
// the probe's process: the probe removes it as it ends, the runner when it ends the probe first.
inline std::wstring DecodeProbeSettingsFolder(DWORD processId) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"velmora-probe-" + std::to_wstring(processId);
}

// What a probe runs: opening a file into a tab, the decode of a pasted "PNG" block, the load of
// a Browse thumbnail.
enum FloodMode { FloodOpen, FloodPaste, FloodThumb };
const char *FloodModeName(FloodMode mode);

// The short pass runs in the test command; the long one from the benchmark, with counts and
// sizes up to what real attacks use.
enum FloodScale { FloodShort, FloodLong };

// What a case must show.
enum FloodExpect {
    // A flood: through every decode it costs within its bound; a refusal is cheap and counts.
    FloodBounded,
    // A damaged file that declares nothing dearer than a small image, so that whatever the
    // decoders make of its data its decode costs no more than an ordinary file: within its bound,
    // and never refused for its cost while its decoders alone stay within it.
    FloodCheap,
    // A real file: the program lets it through, whatever it costs beside a file of its size (a
    // real file of few bytes may declare many pixels and cost them honestly).
    FloodReal,
};

struct FloodCase {
    std::string format;  // "PNG", "JPEG", ...
    std::string kind;    // the record and what was done to it
    u64 n;               // the count or size it was made with; 0 for a real file as it is
    FloodExpect expect;
    std::string ext;     // the file name's extension, which some decode steps look at
    // The pixels the file's image data can fill: those of the real image whose data it carries
    // (the seed it was made from, or part of it), 0 when it carries none, whatever it declares.
    u64 covered;
    std::vector<u8> bytes;
};

// Whether the program reads a case's format that way: every format opens; a pasted block and a
// Browse thumbnail go through the codecs, which read neither PSD, Radiance HDR nor the layered
// format (a PSD's thumbnail is the PSD reader's merged image, the others have none).
bool FloodModeApplies(const FloodCase &c, FloodMode mode);

// Every case of the scale from the seeds in `seedDir` (scripts/make-flood-samples.sh): the floods
// of each format's record kinds, the seeds themselves and the real files. Empty when a seed is
// missing.
std::vector<FloodCase> FloodMakeCases(const std::string &seedDir, FloodScale scale);

// What the walk makes of the bytes and whether the decode gate lets them through: a file of a
// known format within the limits, or of no format the walk knows (left to the decoders).
struct FloodWalk {
    bool allowed;
    ImageHeaderInfo info;
};
FloodWalk FloodAskWalk(const std::vector<u8> &bytes);

// One probe run: whether it ended by itself (and its exit status), the seconds its decode took
// (from the probe's "decoding" line, so without the start of the process) and the largest
// working set seen. A run that passed a limit was ended there.
struct FloodRun {
    bool ended;
    int status;                // a DecodeProbeStatus, or a negative value when the probe did not start
    unsigned long startError;  // the system's error when it did not
    double seconds;
    u64 peakBytes;
    bool overTime, overMemory;
};
FloodRun FloodRunProbe(const std::wstring &probe, FloodMode mode, const std::wstring &path, double timeLimit,
                       u64 memoryLimit, bool unchecked = false);

// What one case may cost through one decode: twice the seconds of the ordinary file of its format
// and size, never less than a quarter of a second (more while a small file's decode shows the
// machine busy), and the ordinary file's memory with what the case's covered pixels need; and
// beside that, for the pixels its data leaves uncovered, their share of ImageMaxUncoveredPixels
// of what opening an ordinary 24-megapixel photograph costs.
struct FloodBound {
    double seconds;
    u64 bytes;
};

// An ordinary file of one format made for a byte size, and its decode through one mode.
struct FloodOrdinary {
    std::wstring path;
    u64 bytes;
    // Where no ordinary file of the format is as large as the case (an icon's bitmaps are 255
    // pixels a side at the most, and no ordinary file is made larger than a 24-megapixel
    // photograph), the case's bytes over the largest one's: its time is taken that many times.
    // 1 otherwise.
    double scale;
    FloodRun run;
    // How it was loaded, as the case is: an open starts the program first.
    FloodMode mode = FloodPaste;
};
FloodBound FloodBoundFor(const FloodOrdinary &o, const FloodCase &c, u64 uncovered = 0,
                         const FloodRun *photograph = nullptr);

// One case through one decode: the walk's verdict, the run's figures, the ordinary file it was
// held to and the bound (none for a real file). Where the program refused the case for its cost
// and `ranDecoders`, `decoders` is the run of its decoders without the gate. `failed`: a flood
// beyond its bound three times in a row, each beside the ordinary file measured again just
// before; a cheap file refused for its cost whose decoders alone stay within its bound; a real
// file the program does not let through; a decode that crashed.
struct FloodResult {
    const FloodCase *c;
    FloodMode mode;
    FloodWalk walk;
    FloodOrdinary ordinary;
    FloodRun run;
    bool ranDecoders;
    FloodRun decoders;
    FloodBound bound;
    bool failed;
};

// Runs cases through the probe one at a time, each beside its ordinary file, which it makes in
// `scratch` on first need from the seeds' photograph (scripts/make-flood-samples.sh).
// `reportRefusals`: the decoders of every flood refused for its cost run too, within the report
// limits, so that the line shows what the refusal saved.
class FloodRunner {
  public:
    FloodRunner(const std::wstring &probe, const std::string &seedDir, const std::wstring &scratch);
    FloodResult Run(const FloodCase &c, FloodMode mode, bool reportRefusals = false);
    // For the runner's own test: the cases are decoded without the gate from here on, as the
    // program would decode them without its walk (the ordinary files still go through it).
    void LeaveOutTheGate() { gate_ = false; }

  private:
    struct Made {
        std::string format;
        std::wstring path;
        u64 bytes;
        u32 side;  // pixels a side
    };
    struct Measured {
        std::wstring path;
        FloodMode mode;
        FloodRun run;
    };
    const Made &Ordinary(const FloodCase &c);
    double BytesPerPixel(const std::string &format) const;
    bool Make(const std::string &format, u32 side, const std::wstring &path, u64 *bytes);
    FloodRun Measure(const std::wstring &path, FloodMode mode);
    const FloodRun &MeasureOnce(const std::wstring &path, FloodMode mode);
    const FloodRun *Photograph();
    std::wstring probe_, scratch_;
    std::string seedDir_;
    std::vector<Made> made_;
    bool photographMade_ = false;
    std::vector<Measured> measured_;
    int serial_ = 0;
    bool gate_ = true;
};

// One line of the table both passes print: format, kind, N, mode, the walk's verdict and
// decodeBytes, the ordinary file's size, time and peak against their bounds, what became of the
// file and, for a refusal for cost, what its decoders did.
std::string FloodFormatResult(const FloodResult &r);
