// Holds the structure walk to the platform's decoders by measurement: floods of every kind of
// record of every format the decoders read, made from small real files (repeated, enlarged,
// overlapping, with counts that wrap, declaring more than they hold), each asked of the walk
// and, where the walk lets it through, decoded by the real decoders in a process of its own
// (tests/tools/decode_probe.cpp) that is watched and ended at its bound. Real files of the
// kinds a walk has refused before go through the same runner and must be let through.
#pragma once
#include <string>
#include <vector>

#include "engine/util.h"
#include "files/image_header.h"

// The probe's exit status.
enum DecodeProbeStatus { DecodeProbeDecoded = 0, DecodeProbeRefused = 1, DecodeProbeUsage = 2 };

// The decode a probe runs: opening a file, a pasted "PNG" block, a Browse thumbnail.
enum FloodMode { FloodOpen, FloodPaste, FloodThumb };
const char *FloodModeName(FloodMode mode);

// The short pass runs in the test command; the long one from the benchmark, with counts and
// sizes up to what real attacks use.
enum FloodScale { FloodShort, FloodLong };

struct FloodCase {
    std::string format;  // "PNG", "JPEG", ...
    std::string kind;    // the record and what was done to it
    u64 n;               // the count or size it was made with; 0 for a real file as it is
    bool real;           // a real file: the walk must let it through
    std::string like;    // the seed an ordinary decode of which it is compared with
    std::string ext;     // the file name's extension, which some decode steps look at
    std::vector<u8> bytes;
};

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

// One probe run: whether it ended by itself (and its exit status), its wall time in seconds
// and the largest working set seen. A run that passed a limit was ended there.
struct FloodRun {
    bool ended;
    int status;            // the exit status, or a negative value when the probe did not start
    unsigned long startError;  // the system's error when it did not
    double seconds;
    u64 peakBytes;
    bool overTime, overMemory;
};
FloodRun FloodRunProbe(const std::wstring &probe, FloodMode mode, const std::wstring &path, double timeLimit,
                       u64 memoryLimit);

// What one case may cost: its time beside the ordinary decode of its seed, and its memory
// beside the probe's own and the walk's decodeBytes.
struct FloodBound {
    double seconds;
    u64 bytes;
};

// One case through one decode: the walk's verdict, the run's figures (none when the walk refused
// and the case was not run) and the bound (the report limits for a refused case run for its
// figures). `failed`: a real file refused, or a case the walk
// allowed that passed its bound three times in a row.
struct FloodResult {
    const FloodCase *c;
    FloodMode mode;
    FloodWalk walk;
    bool ran;
    FloodRun run;
    FloodBound bound;
    bool failed;
};

// Runs cases through the probe one at a time, with the ordinary decodes measured in the same
// run. `reportRefused`: cases the walk refuses are run too, for their figures only, within
// fixed report limits.
class FloodRunner {
  public:
    FloodRunner(const std::wstring &probe, const std::string &seedDir, const std::wstring &scratch);
    FloodResult Run(const FloodCase &c, FloodMode mode, bool reportRefused = false);
    // The ordinary decode of a seed, measured on first use.
    const FloodRun &Ordinary(const std::string &seed, FloodMode mode);

  private:
    FloodRun OrdinaryRun(const std::string &seed, FloodMode mode);
    std::wstring probe_, scratch_;
    std::string seedDir_;
    std::vector<std::pair<std::string, FloodRun>> ordinary_;
    int serial_ = 0;
};

// One line of the table both passes print: format, kind, N, mode, the walk's verdict and
// decodeBytes, time and peak against their bounds.
std::string FloodFormatResult(const FloodResult &r);
