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


// ---------------------------------------------------------------- loader, version, files, registry, boxes
// (Loader.cpp, System.cpp). What a process reads at library load (OS version, version resource, module paths)
// comes from the machine-description file named by ORVANTA_WIN32_MACHINE (format in README.md); the rest has
// in-process setters in Win32StandIn.h.

typedef struct Win32Module* HMODULE;
typedef HMODULE HINSTANCE;
typedef void (*FARPROC)(void);
typedef struct Win32Key* HKEY;
typedef HKEY* PHKEY;
typedef LONG LSTATUS;
typedef void* HLOCAL;
typedef uint16_t WCHAR;

#define MAX_PATH 260
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_BAD_EXE_FORMAT 193u
#define ERROR_MORE_DATA 234u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define KEY_READ 0x20019u
#define REG_DWORD 4u

#define MB_OK 0x00000000u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONEXCLAMATION MB_ICONWARNING
#define IDOK 1

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _FILETIME {
    DWORD dwLowDateTime; // 100 ns units since 1601-01-01 UTC
    DWORD dwHighDateTime;
} FILETIME;

typedef struct _SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME;

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 } GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA;

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

#define IS_TEXT_UNICODE_UNICODE_MASK 0x000Fu

// The module registered under this name (Win32StandIn.h) or loaded under it; "powrprof.dll" is built in.
WIN32_API HMODULE GetModuleHandleA(LPCSTR name);
// The module's file: the path the machine description gives for it, else the real path of its shared object.
WIN32_API DWORD GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size);
// Absolute paths only ("C:\..." and "/..."); a bare or relative name is refused with ERROR_MOD_NOT_FOUND and
// never reaches dlopen. A name ending in ".dll" opens the same path with ".so"; the system directory's
// "powrprof.dll" is the stand-in's own. DONT_RESOLVE_DLL_REFERENCES only checks that the file exists.
WIN32_API HMODULE LoadLibraryA(LPCSTR path);
WIN32_API HMODULE LoadLibraryExA(LPCSTR path, HANDLE reserved, DWORD flags);
WIN32_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
WIN32_API BOOL FreeLibrary(HMODULE module);
WIN32_API BOOL DisableThreadLibraryCalls(HMODULE module);
// "C:\Windows\System32".
WIN32_API UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
WIN32_API HLOCAL LocalFree(HLOCAL memory);

WIN32_API BOOL GetVersionExA(LPOSVERSIONINFOA info);
WIN32_API BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info);
WIN32_API BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
WIN32_API DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle);
WIN32_API BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD length, LPVOID data);
WIN32_API BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
WIN32_API BOOL IsTextUnicode(const void* text, int length, int* tests);

WIN32_API LSTATUS RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, DWORD access, PHKEY result);
WIN32_API LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, BYTE* data,
                                   LPDWORD size);
WIN32_API LSTATUS RegCloseKey(HKEY key);

typedef struct Win32Window* HWND;
// Recorded (Win32StandIn.h); answers IDOK at once.
WIN32_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---------------------------------------------------------------- user32 (User32.cpp)
// Windows belong to the thread that created them; posted and sent messages go through that thread's queue, which
// GetMessageA serves (a message sent from another thread is handled inside the owner's GetMessageA).

typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t LONG_PTR;
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef struct Win32Brush* HBRUSH;
typedef struct Win32Icon* HICON;
typedef struct Win32Cursor* HCURSOR;
typedef struct Win32Menu* HMENU;
typedef uint16_t ATOM;
typedef void* HDEVNOTIFY;

typedef struct tagWNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA;

typedef struct tagCREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA;

typedef struct tagPOINT {
    LONG x, y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_DEVICECHANGE 0x0219u
#define WM_USER 0x0400u
#define SW_HIDE 0
#define COLOR_WINDOW 5
// The pointer-sized user data of a window (64-bit Windows' GWLP_USERDATA; never a truncated pointer).
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000u

WIN32_API ATOM RegisterClassExA(const WNDCLASSEXA* wc);
WIN32_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
WIN32_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                               int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
WIN32_API BOOL DestroyWindow(HWND window);
WIN32_API BOOL EnableWindow(HWND window, BOOL enable);
WIN32_API BOOL ShowWindow(HWND window, int command);
WIN32_API LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
WIN32_API LONG_PTR GetWindowLongPtrA(HWND window, int index);
#define SetWindowLongA SetWindowLongPtrA
#define GetWindowLongA GetWindowLongPtrA
WIN32_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WIN32_API BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last);
WIN32_API BOOL TranslateMessage(const MSG* msg);
WIN32_API LRESULT DispatchMessageA(const MSG* msg);
WIN32_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WIN32_API BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WIN32_API void PostQuitMessage(int exitCode);
// filter: a DEV_BROADCAST_DEVICEINTERFACE_A (dbt.h) naming the class whose arrivals and removals the window gets.
// The recipient is a window (DEVICE_NOTIFY_WINDOW_HANDLE, the only kind offered).
WIN32_API HDEVNOTIFY RegisterDeviceNotificationA(HWND recipient, LPVOID filter, DWORD flags);
WIN32_API BOOL UnregisterDeviceNotification(HDEVNOTIFY notification);

#ifdef __cplusplus
}
#endif
