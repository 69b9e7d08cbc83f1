// The exported functions that need neither the event thread nor a connected camera.
#include "vexilink/vexilink.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexilink/camera_table.h"
#include "vexilink/vexilinkprivate.h"

namespace {

constexpr int32_t kVersionMajor = 1;
constexpr int32_t kVersionMinor = 8;

// Month 1..12 of a __DATE__ text ("Mmm dd yyyy"); 0 if unknown.
int32_t monthOf(const char* date) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (int32_t m = 0; m < 12; ++m) {
    if (std::strncmp(date, kMonths + 3 * m, 3) == 0) return m + 1;
  }
  return 0;
}

template <class Record, class Entry>
Record* allocRecord(size_t headerBytes, uint32_t n) {
  // A record of n = 0 entries still has room for one.
  const size_t entries = n == 0 ? 1 : n;
  return static_cast<Record*>(std::malloc(headerBytes + entries * sizeof(Entry)));
}

}  // namespace

// Fills the library version: 1.8, the build date, and "Built using gcc <version>, <date>, <time>".
// 0; 2 not initialised; 5 for a type other than 0 or a null record.
extern "C" VEXIL_API Vexil_RES Vexil_GetVersion(int32_t type, Vexil_VERSION* version) {
  VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_GetVersion()");
  if (!vlk_is_initialised()) return Vexil_RES_NOT_INITIALIZED;
  if (type != 0 || !version) return Vexil_RES_INVALID_PARAMETER;
  static const char kDate[] = __DATE__;  // "Mmm dd yyyy", day padded with a space
  version->major = kVersionMajor;
  version->minor = kVersionMinor;
  version->year = static_cast<int32_t>(std::strtol(kDate + 7, nullptr, 10));
  version->month = monthOf(kDate);
  version->day = static_cast<int32_t>(std::strtol(kDate + 4, nullptr, 10));
  std::snprintf(version->text, sizeof version->text, "Built using gcc %s, %s, %s", __VERSION__, __DATE__,
                __TIME__);
  return Vexil_RES_SUCCESS;
}

// 0 when the camera type table knows the GUID's vendor and model, else 1. Needs no initialisation.
extern "C" VEXIL_API Vexil_RES Vexil_CanHandle(uint64_t guid) {
  VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_CanHandle()");
  return vlk_is_supported_camera(guid) ? 0 : 1;
}

// Uninitialised memory for a record of n entries (n = 0 counts as 1), or null. Release with Vexil_Free.
extern "C" VEXIL_API Vexil_FRAME_FEATURES* Vexil_Alloc_FRAME_FEATURES(uint32_t n) {
  VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_Alloc_FRAME_FEATURES()");
  return allocRecord<Vexil_FRAME_FEATURES, Vexil_FEATURE>(offsetof(Vexil_FRAME_FEATURES, entry), n);
}

extern "C" VEXIL_API Vexil_FRAME_SEQUENCE* Vexil_Alloc_FRAME_SEQUENCE(uint32_t n) {
  VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_Alloc_FRAME_SEQUENCE()");
  return allocRecord<Vexil_FRAME_SEQUENCE, Vexil_SEQUENCE_ENTRY>(offsetof(Vexil_FRAME_SEQUENCE, entry), n);
}

extern "C" VEXIL_API Vexil_ACQPARA* Vexil_Alloc_ACQPARA(uint32_t n) {
  VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_Alloc_ACQPARA()");
  return allocRecord<Vexil_ACQPARA, uint32_t>(offsetof(Vexil_ACQPARA, sequence), n);
}

// Frees a record of the three allocators; null is accepted.
extern "C" VEXIL_API void Vexil_Free(void* record) {
  VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_Free()");
  std::free(record);
}

// Page-locks the buffer's memory. 0; 1 for a null buffer or address or when the lock fails.
extern "C" VEXIL_API Vexil_RES Vexil_LockBuffer(Vexil_BUFFER* buffer) {
  VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_LockBuffer()");
  if (!buffer || !buffer->address) return 1;
  return mlock(buffer->address, buffer->length) == 0 ? 0 : 1;
}

// Unlocks it. 0; 1 for a null buffer or address.
extern "C" VEXIL_API Vexil_RES Vexil_UnlockBuffer(Vexil_BUFFER* buffer) {
  VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_UnlockBuffer()");
  if (!buffer || !buffer->address) return 1;
  munlock(buffer->address, buffer->length);
  return 0;
}

// Installs the log callback (a null callback removes it): traced functions then pass their "name()" when
// the category is in categoryMask and level is at least the message's level. 0; 2 not initialised.
extern "C" VEXIL_API Vexil_RES Vexil_SetErrorCallback(Vexil_ERROR_CALLBACK callback, int32_t categoryMask,
                                                      int32_t level, void* user) {
  VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_SetErrorCallback()");
  if (!vlk_is_initialised()) return Vexil_RES_NOT_INITIALIZED;
  vlk_log_install(callback, categoryMask, level, user);
  return Vexil_RES_SUCCESS;
}
