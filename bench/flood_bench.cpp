// The long pass of the decode bounds' flood check: every record kind of every format with
// counts and sizes as large as attacks use, through every decode (opening, a pasted block, a
// thumbnail), each in a probe process of its own beside an ordinary file of its format and size.
// Prints one line per case and decode: format, kind, N, the walk's verdict and decodeBytes, time
// and peak working set against their bounds, and for a flood refused for its cost when opened,
// what its decoders alone would have cost. Fails the run (exit status 1) when any case is beyond
// its bound, refused for its cost though cheap, or refused though real. Windows only; runs when
// named: velmora-bench flood.
#ifdef _WIN32
#include "bench.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/decode_flood.h"
#include "tests/support/delete_tree.h"
#include "tests/support/other_process.h"

namespace {

void FloodLongPass() {
    std::vector<FloodCase> cases = FloodMakeCases(VELMORA_FLOOD_SEEDS, FloodLong);
    if (cases.empty()) {
        printf("flood: the seeds are missing from %s\n", VELMORA_FLOOD_SEEDS);
        BenchFail();
        return;
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring scratch = std::wstring(temp) + L"velmora-flood-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(scratch.c_str(), nullptr);
    FloodRunner runner(HostPath(DECODE_PROBE_EXE), VELMORA_FLOOD_SEEDS, scratch);
    int failures = 0;
    for (const FloodCase &c : cases) {
        bool failed = false;
        for (FloodMode mode : {FloodOpen, FloodPaste, FloodThumb}) {
            if (!FloodModeApplies(c, mode)) continue;
            FloodResult r = runner.Run(c, mode, mode == FloodOpen);
            printf("%s\n", FloodFormatResult(r).c_str());
            fflush(stdout);
            failed |= r.failed;
            if (!r.walk.allowed) break;
        }
        failures += failed;
    }
    printf("flood: %d of %zu cases beyond their bound in some decode, refused for their cost though cheap, or "
           "refused though real\n",
           failures, cases.size());
    if (failures) BenchFail();
    DeleteTree(scratch);
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("flood", FloodLongPass);
#endif
