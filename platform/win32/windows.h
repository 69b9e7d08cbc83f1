// Win32 stand-in, kernel part: the types, constants and functions of kernel32 (and _beginthreadex of the C
// run-time) that the Windows build of the bus library calls, over POSIX threads. Every wait, sleep and tick
// count runs on the process's simulated clock (platform/simbus/simbus_time.h), so one scale factor speeds up
// everything that waits. Test hooks are in Win32StandIn.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(WIN32_STANDIN_BUILD)
#define WIN32_API __attribute__((visibility("default")))
#else
#define WIN32_API
#endif

#define WINAPI
#define CALLBACK
#define __stdcall

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char CHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef DWORD* LPDWORD;

// A kernel object (event or thread); the object behind it is owned by the handle count and freed by the last
// CloseHandle (a running thread keeps its own reference until it ends).
typedef struct Win32KernelObject* HANDLE;
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;

// Re-entrant lock. The record only points at the lock that InitializeCriticalSection makes and
// DeleteCriticalSection frees.
typedef struct _CRITICAL_SECTION {
    void* impl;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

#define TRUE 1
#define FALSE 0
#define INFINITE 0xFFFFFFFFu

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

#define ERROR_SUCCESS 0u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u

#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define CREATE_SUSPENDED 0x4u

WIN32_API void InitializeCriticalSection(LPCRITICAL_SECTION cs);
WIN32_API void EnterCriticalSection(LPCRITICAL_SECTION cs);
WIN32_API void LeaveCriticalSection(LPCRITICAL_SECTION cs);
WIN32_API void DeleteCriticalSection(LPCRITICAL_SECTION cs);

WIN32_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
WIN32_API BOOL SetEvent(HANDLE event);
WIN32_API BOOL ResetEvent(HANDLE event);
// Events and threads (signalled once the thread has ended). Time-out in simulated milliseconds.
WIN32_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
WIN32_API BOOL CloseHandle(HANDLE handle);

// The thread's handle as an integer (0 on failure, with errno-like detail in GetLastError). CREATE_SUSPENDED
// is not offered.
WIN32_API uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                                   unsigned initFlag, unsigned* threadId);
WIN32_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Recorded only: POSIX scheduling is left alone.
WIN32_API BOOL SetThreadPriority(HANDLE thread, int priority);
WIN32_API int GetThreadPriority(HANDLE thread);
WIN32_API DWORD GetCurrentThreadId(void);

WIN32_API DWORD GetLastError(void);
WIN32_API void SetLastError(DWORD error);

// To the installed debug sink: standard error unless a test records it.
WIN32_API void OutputDebugStringA(LPCSTR text);

WIN32_API void Sleep(DWORD milliseconds);
// Simulated milliseconds since the process's clock started, wrapping at 32 bits.
WIN32_API DWORD GetTickCount(void);

#ifdef __cplusplus
}
#endif
