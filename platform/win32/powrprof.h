// Win32 stand-in, power part: the power schemes of powrprof.dll and the processor power policies of
// CallNtPowerInformation. Recorded only: nothing on this machine changes (test hooks in Win32StandIn.h).
#pragma once

#include "platform/win32/windows.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef LONG NTSTATUS;
#define STATUS_SUCCESS ((NTSTATUS)0)
#define STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022)
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023)

typedef enum {
    ProcessorPowerPolicyAc = 18,
    ProcessorPowerPolicyDc = 19,
} POWER_INFORMATION_LEVEL;

typedef struct _PROCESSOR_POWER_POLICY_INFO {
    DWORD TimeCheck;
    DWORD DemoteLimit;
    DWORD PromoteLimit;
    BYTE DemotePercent;
    BYTE PromotePercent;
    BYTE Spare[2];
    DWORD AllowDemotion : 1;
    DWORD AllowPromotion : 1;
    DWORD Reserved : 30;
} PROCESSOR_POWER_POLICY_INFO;

typedef struct _PROCESSOR_POWER_POLICY {
    DWORD Revision;
    BYTE DynamicThrottle;
    BYTE Spare[3];
    DWORD DisableCStates : 1;
    DWORD Reserved : 31;
    DWORD PolicyCount;
    PROCESSOR_POWER_POLICY_INFO Policy[3];
} PROCESSOR_POWER_POLICY;

#ifdef __cplusplus
static_assert(sizeof(PROCESSOR_POWER_POLICY_INFO) == 20, "PROCESSOR_POWER_POLICY_INFO");
static_assert(sizeof(PROCESSOR_POWER_POLICY) == 76, "PROCESSOR_POWER_POLICY");
#endif

// Also reached through GetProcAddress on the system directory's "powrprof.dll". The scheme block is freed
// with LocalFree.
WIN32_API DWORD PowerGetActiveScheme(HKEY userRootPowerKey, GUID** activePolicyGuid);
WIN32_API DWORD PowerSetActiveScheme(HKEY userRootPowerKey, const GUID* schemeGuid);
// Reads (input null) or writes (output null) a 76-byte policy.
WIN32_API NTSTATUS CallNtPowerInformation(POWER_INFORMATION_LEVEL level, void* input, ULONG inputLength,
                                          void* output, ULONG outputLength);

typedef DWORD(WINAPI* PowerGetActiveScheme_t)(HKEY, GUID**);
typedef DWORD(WINAPI* PowerSetActiveScheme_t)(HKEY, const GUID*);

#ifdef __cplusplus
}
#endif
