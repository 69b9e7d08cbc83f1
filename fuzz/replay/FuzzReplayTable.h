#pragma once
// The harnesses of one replay program. Each harness source is compiled with
//   -DLLVMFuzzerTestOneInput=FuzzReplay_<name> [-DLLVMFuzzerInitialize=FuzzReplayInit_<name>]
// so that many harnesses link into one program; the build generates the table that names them.
#include <cstddef>
#include <cstdint>

struct FuzzReplayHarness {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
    int (*init)(int* argc, char*** argv); // null when the harness has none
};

extern const FuzzReplayHarness kFuzzReplayHarnesses[];
extern const size_t kFuzzReplayHarnessCount;

// Range-for over the table.
struct FuzzReplayHarnesses {
    const FuzzReplayHarness* begin() const { return kFuzzReplayHarnesses; }
    const FuzzReplayHarness* end() const { return kFuzzReplayHarnesses + kFuzzReplayHarnessCount; }
};
inline constexpr FuzzReplayHarnesses kFuzzReplayHarnessesRange{};
