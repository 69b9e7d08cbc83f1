// The ORVANTA_SIMBUS config parser over arbitrary text: a bus or a refusal with its reason, never a crash.
#include "platform/simbus/SimBus.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    (void)simbus::SimBus::fromConfig(std::string(reinterpret_cast<const char*>(data), size), &error);
    return 0;
}
