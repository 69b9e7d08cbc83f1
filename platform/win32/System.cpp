// Loader, machine description, version resource, file times, registry, message boxes and power of the Win32
// stand-in.

#include "platform/win32/Win32StandIn.h"
#include "platform/win32/powrprof.h"
#include "platform/win32/windows.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Answers a set of Win32 calls on a POSIX host from two locked stores: a list of modules, and one
// state holding the machine description, registry, recorded calls and power settings. The
// description comes from a text file that is read when the state is first needed. Module handles
// and registry keys are the addresses of C++ objects kept here. Code that needs both locks takes
// the module lock first and the state lock second. The hooks in win32 fill the stores, arrange
// failures and return copies of what was recorded.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The size test comes first because the subtraction is unsigned and would wrap for a string
// shorter than the tail.
bool endsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && lower(s.substr(s.size() - tail.size())) == lower(tail);
}

// Cuts at the last separator of either kind, so "/opt/a.dll" and "C:\x\a.dll" both give "a.dll". A
// path that ends in a separator gives an empty string.
std::string baseName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// GetSystemDirectoryA reports this directory and LoadLibraryExA compares against it, so a powrprof
// path built from the reported directory is recognised.
constexpr const char* kSystemDirectory = "C:\\Windows\\System32";

// ---------------------------------------------------------------- machine description

struct Machine {
    // The version reported when the description has no os line.
    DWORD osMajor = 6, osMinor = 1;
    std::map<std::string, std::string> modulePaths; // lower-case module name -> path
    bool hasVersion = false;
    DWORD versionMS = 0, versionLS = 0;
    bool hasOriginal = false, hasSpecial = false;
    std::string original, special;
    bool hasFileTime = false;
    // Meaningful only while hasFileTime is set.
    int year = 0, month = 0, day = 0;
};

// Ends the process with status 2, so a malformed description cannot be half applied and then run
// with defaults for the rest.
[[noreturn]] void machineError(const std::string& file, int line, const std::string& why) {
    std::fprintf(stderr, "win32: %s: line %d: %s\n", file.c_str(), line, why.c_str());
    std::exit(2);
}

// Parses one "key value" pair per line. A later line for the same key overwrites the earlier one,
// except that module lines add up under different names.
Machine readMachine() {
    Machine m;
    const char* file = std::getenv("ORVANTA_WIN32_MACHINE");
    // Without a description the defaults of Machine stand: os 6.1, no version resource, and real
    // paths and file times.
    if (!file || !*file)
        return m;
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "win32: %s: cannot be read\n", file);
        std::exit(2);
    }
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
        ++n;
        // getline leaves the carriage return of a CRLF file in place, and it would otherwise end
        // up inside names and paths.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        const size_t start = text.find_first_not_of(" \t");
        // A '#' counts as a comment only as the first non-blank character; later in a line it
        // belongs to the value.
        if (start == std::string::npos || text[start] == '#')
            continue;
        std::istringstream line(text.substr(start));
        std::string key;
        line >> key;
        std::string rest;
        // The value is the whole rest of the line with leading blanks removed, so a file name or
        // build text may contain spaces.
        std::getline(line, rest);
        const size_t r = rest.find_first_not_of(" \t");
        rest = r == std::string::npos ? std::string() : rest.substr(r);
        if (key == "os") {
            unsigned a, b;
            char dot;
            std::istringstream v(rest);
            // For "5.1" this reads 5, the dot and 1. Reading the separator as a character lets
            // "5,1" be refused.
            if (!(v >> a >> dot >> b) || dot != '.' || a > 99 || b > 99)
                machineError(file, n, "bad os version");
            m.osMajor = a;
            m.osMinor = b;
        } else if (key == "module") {
            std::istringstream v(rest);
            std::string name, path;
            if (!(v >> name >> path) || path.empty() || path[0] != '/')
                machineError(file, n, "module needs a name and an absolute path");
            // Stored in lower case because GetModuleFileNameA looks up the lower-case base name.
            m.modulePaths[lower(name)] = path;
        } else if (key == "file_version") {
            unsigned a, b, c, d;
            // Each part must fit 16 bits, since two of them are packed into one DWORD below.
            if (std::sscanf(rest.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 0xFFFF || b > 0xFFFF ||
                c > 0xFFFF || d > 0xFFFF)
                machineError(file, n, "bad file version");
            m.hasVersion = true;
            m.versionMS = (a << 16) | b;
            m.versionLS = (c << 16) | d;
        } else if (key == "original_filename") {
            m.hasOriginal = true;
            m.original = rest;
        } else if (key == "special_build") {
            m.hasSpecial = true;
            m.special = rest;
        } else if (key == "file_time") {
            // File times count from 1601, so an earlier year would make the unsigned result of
            // fileTimeOf wrap.
            if (std::sscanf(rest.c_str(), "%d-%d-%d", &m.year, &m.month, &m.day) != 3 || m.year < 1601 ||
                m.year > 9999 || m.month < 1 || m.month > 12 || m.day < 1 || m.day > 31)
                machineError(file, n, "bad file time");
            m.hasFileTime = true;
        } else {
            machineError(file, n, "unknown key '" + key + "'");
        }
    }
    return m;
}

// Never destroyed: threads may ask during process exit.
struct State {
    // Guards the members below. machine.modulePaths is also read without it, which works because
    // nothing changes that map once state() has built it.
    std::mutex m;
    Machine machine;                     // read once, then os version changed only by the setter
    std::vector<std::string> dlopenCalls; // guarded by m
    std::vector<std::string> refused;     // guarded by m
    std::vector<win32::MessageBoxRecord> boxes;
    std::map<std::string, std::map<std::string, DWORD>> registry; // lower-case key -> value name -> DWORD
    // Keyed by the value name exactly as the caller spelled it, unlike the registry itself.
    std::map<std::string, int> registryReads;
    // power
    GUID activeScheme{};
    // Index 0 is the Ac policy and index 1 the Dc policy.
    PROCESSOR_POWER_POLICY policy[2]{};
    std::vector<std::string> powerCalls;
    // Failures still to come for each call text: positive counts down, negative lasts until it is
    // changed or cleared.
    std::map<std::string, int> powerFailures;
};

// The static initialiser runs once even when several threads arrive together. Nothing inside it
// may call state(), because it would re-enter its own initialisation.
State& state() {
    static State* s = [] {
        auto* st = new State;
        st->machine = readMachine();
        st->activeScheme = win32::kBalancedScheme;
        for (auto& p : st->policy) {
            p.Revision = 1;
            p.PolicyCount = 3;
            for (auto& e : p.Policy) {
                e.AllowDemotion = 1;
                e.AllowPromotion = 1;
            }
        }
        return st;
    }();
    return *s;
}

} // namespace

// ---------------------------------------------------------------- modules

struct Win32Module {
    // Registered modules were announced by registerModule, Loaded ones hold a dlopen handle, Probe
    // ones were only checked for existence, and Powrprof is served by functions in this program.
    enum class Kind { Registered, Loaded, Probe, Powrprof } kind;
    std::string name; // how it was registered or loaded
    std::string path; // the real file
    // Set only for Loaded modules, and closed by FreeLibrary.
    void* dl = nullptr;
};

namespace {

struct Modules {
    std::mutex m;
    // Handles are the addresses of these objects. Holding them by unique_ptr keeps the addresses
    // valid when the vector grows or an entry is erased.
    std::vector<std::unique_ptr<Win32Module>> all; // guarded by m
};
Modules& modules() {
    static Modules* s = new Modules;
    return *s;
}

// The caller must hold modules().m. The handle is compared but not dereferenced, so a stale or
// foreign one simply yields null.
Win32Module* findModule(HMODULE h) {
    for (auto& p : modules().all)
        if (p.get() == h)
            return p.get();
    return nullptr;
}

// "C:\x" and "c:/x" qualify; "C:x" and "\\server\x" do not.
bool isWindowsAbsolute(const std::string& p) {
    return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
}

} // namespace

// Matches on base names without regard to case, so a module registered as "Cam.dll" is found by
// "C:\x\CAM.DLL". With several matches the oldest entry wins. A null name is refused here, and the
// handle carries no extra reference.
HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string want = lower(baseName(name));
    std::lock_guard lock(modules().m);
    // Probe entries are skipped because their code was not loaded.
    for (auto& p : modules().all)
        if (p->kind != Win32Module::Kind::Probe && lower(baseName(p->name)) == want)
            return p.get();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Reports the path from the machine description if it names this module, otherwise the real file.
// The answer is copied out under the lock, so the module may be freed while the buffer is filled.
DWORD GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size) {
    std::string answer;
    {
        std::lock_guard lock(modules().m);
        Win32Module* m = findModule(module);
        if (!m) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        const auto& overrides = state().machine.modulePaths;
        auto it = overrides.find(lower(baseName(m->name)));
        answer = it != overrides.end() ? it->second : m->path;
    }
    if (!path || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // An answer of 10 characters needs a size of 11. With size 10, 9 characters and a terminator
    // are written and 10 is returned, so a result equal to size means the path was cut.
    if (answer.size() >= size) {
        std::memcpy(path, answer.data(), size - 1);
        path[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(path, answer.c_str(), answer.size() + 1);
    return DWORD(answer.size());
}

HMODULE LoadLibraryA(LPCSTR path) {
    return LoadLibraryExA(path, nullptr, 0);
}

// Each successful call adds a new entry, even for a path already loaded, and each entry needs its
// own FreeLibrary. The powrprof path is served internally, other paths must start with '/', and a
// ".dll" ending is mapped to ".so".
HMODULE LoadLibraryExA(LPCSTR name, HANDLE, DWORD flags) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string given = name;
    std::lock_guard lock(modules().m);
    // The whole path must match, ignoring case. A bare "powrprof.dll" falls through to the refusal
    // below.
    if (lower(given) == lower(std::string(kSystemDirectory) + "\\powrprof.dll")) {
        auto m = std::make_unique<Win32Module>();
        m->kind = Win32Module::Kind::Powrprof;
        m->name = "powrprof.dll";
        m->path = given;
        modules().all.push_back(std::move(m));
        return modules().all.back().get();
    }
    if (given[0] != '/') {
        // A bare or relative name would be searched for along a path: never handed on.
        std::lock_guard s(state().m);
        // Kept for refusedLoads(), so a test can see which names were asked for.
        state().refused.push_back(given);
        SetLastError(isWindowsAbsolute(given) ? ERROR_FILE_NOT_FOUND : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string file = given;
    // "/opt/Cam.DLL" becomes "/opt/Cam.so", whatever the case of the ending.
    if (endsWithNoCase(file, ".dll"))
        file = file.substr(0, file.size() - 4) + ".so";
    struct stat st;
    // Used to refuse a missing probe file, and to choose the error code when dlopen fails.
    const bool exists = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    auto m = std::make_unique<Win32Module>();
    m->name = given;
    m->path = file;
    // A probe runs none of the library's code. It yields a handle whose path can be asked for, but
    // GetProcAddress finds nothing in it.
    if (flags & DONT_RESOLVE_DLL_REFERENCES) {
        if (!exists) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        m->kind = Win32Module::Kind::Probe;
    } else {
        {
            // The state lock is taken inside the module lock. Code that takes both in the opposite
            // order could deadlock with this.
            std::lock_guard s(state().m);
            // Recorded before the attempt, so failed loads show up in dlopenCalls() too.
            state().dlopenCalls.push_back(file);
        }
        m->dl = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m->dl) {
            // A file that is present but cannot be loaded is told apart from one that is missing.
            SetLastError(exists ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        m->kind = Win32Module::Kind::Loaded;
    }
    modules().all.push_back(std::move(m));
    return modules().all.back().get();
}

// Powrprof modules answer with the functions defined below and Loaded ones through dlsym.
// Registered and Probe modules have no dl handle, so every name ends in ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    std::lock_guard lock(modules().m);
    Win32Module* m = findModule(module);
    if (!m || !name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* p = nullptr;
    if (m->kind == Win32Module::Kind::Powrprof) {
        if (std::strcmp(name, "PowerGetActiveScheme") == 0)
            p = reinterpret_cast<void*>(&PowerGetActiveScheme);
        else if (std::strcmp(name, "PowerSetActiveScheme") == 0)
            p = reinterpret_cast<void*>(&PowerSetActiveScheme);
    } else if (m->dl) {
        p = ::dlsym(m->dl, name);
    }
    if (!p)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(p);
}

// Takes the entry off the list under the lock and lets the local pointer destroy it at the end,
// after which the handle is unknown to the other calls.
BOOL FreeLibrary(HMODULE module) {
    std::unique_ptr<Win32Module> gone;
    {
        std::lock_guard lock(modules().m);
        auto& all = modules().all;
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.get() == module; });
        // Registered modules were not loaded through this list, so they cannot be unloaded through
        // it.
        if (it == all.end() || (*it)->kind == Win32Module::Kind::Registered) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        gone = std::move(*it);
        all.erase(it);
    }
    // Done after the lock is released, because the library's own termination code may call back
    // into the module functions.
    if (gone->dl)
        ::dlclose(gone->dl);
    return TRUE;
}

BOOL DisableThreadLibraryCalls(HMODULE module) {
    return module ? TRUE : FALSE;
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
    const UINT n = UINT(std::strlen(kSystemDirectory));
    // The directory has 19 characters, so a size of 20 fits and returns 19. A smaller size returns
    // 20, the room needed with the terminator.
    if (!buffer || size <= n)
        return n + 1;
    std::memcpy(buffer, kSystemDirectory, n + 1);
    return n;
}

// Pairs with the malloc in PowerGetActiveScheme; memory obtained any other way must not be passed
// in. Null does nothing.
HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

// ---------------------------------------------------------------- version and files

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    // The caller must fill in dwOSVersionInfoSize beforehand; a larger structure is accepted too.
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::lock_guard lock(state().m);
    info->dwMajorVersion = state().machine.osMajor;
    info->dwMinorVersion = state().machine.osMinor;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = 2;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

namespace {

// Gives 100-nanosecond units since 1601-01-01. For 1970-01-01 the day difference is 134774, which
// makes 11644473600 seconds and a result of 116444736000000000.
uint64_t fileTimeOf(int y, int mo, int d, int64_t secondsOfDay) {
    // Days from 1601-01-01 (civil calendar).
    auto days = [](int64_t yy, int64_t mm, int64_t dd) {
        // Years are counted from March, so January and February belong to the previous one and a
        // leap day falls at the end of the year.
        yy -= mm <= 2;
        const int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
        const int64_t yoe = yy - era * 400;
        // Day within the March-based year: 1 March gives 0, and 1 January gives (153 * 10 + 2) / 5
        // = 306.
        const int64_t doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
        const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe;
    };
    const int64_t n = days(y, mo, d) - days(1601, 1, 1);
    return uint64_t(n * 86400 + secondsOfDay) * 10000000ull;
}

// The private layout that GetFileVersionInfoA writes into the caller's buffer and VerQueryValueA
// reads back. Both must agree on it, and GetFileVersionInfoSizeA reports its size.
struct VersionBlock {
    char magic[8];
    VS_FIXEDFILEINFO fixed;
    BYTE hasOriginal, hasSpecial;
    char original[256];
    char special[256];
};

} // namespace

BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID out) {
    struct stat st;
    // Null arguments and an unsupported level are reported with the same error as a missing file.
    if (!path || !out || level != GetFileExInfoStandard || ::stat(path, &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    auto* info = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(out);
    std::memset(info, 0, sizeof *info);
    uint64_t t;
    {
        std::lock_guard lock(state().m);
        const Machine& m = state().machine;
        // A configured date is reported as 12:00 on that day for every path. Otherwise the file's
        // own modification time, in seconds since 1970, is shifted to the 1601 epoch.
        t = m.hasFileTime ? fileTimeOf(m.year, m.month, m.day, 12 * 3600)
                          : fileTimeOf(1970, 1, 1, 0) + uint64_t(st.st_mtime) * 10000000ull;
    }
    info->ftLastWriteTime.dwLowDateTime = DWORD(t);
    info->ftLastWriteTime.dwHighDateTime = DWORD(t >> 32);
    // One time serves for all three fields, so creation and access times carry no information of
    // their own.
    info->ftCreationTime = info->ftLastAccessTime = info->ftLastWriteTime;
    info->nFileSizeLow = DWORD(uint64_t(st.st_size));
    info->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
    info->dwFileAttributes = S_ISDIR(st.st_mode) ? 0x10u : 0x80u;
    return TRUE;
}

// Reverses fileTimeOf and works for times with a fraction of a second as well. The value
// 116444736000000000 gives day 134774 and comes out as 1970-01-01 00:00, a Thursday.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* out) {
    if (!fileTime || !out)
        return FALSE;
    const uint64_t t = (uint64_t(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    const int64_t secs = int64_t(t / 10000000ull);
    const int64_t sod = secs % 86400;
    // Civil date from the days since 1970-01-01 (1601-01-01 lies 134774 days before it).
    const int64_t z = secs / 86400 - 134774 + 719468;
    // The Gregorian calendar repeats after 400 years, which is 146097 days.
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index counted from March. Day 306 of such a year gives (1530 + 2) / 153 = 10, which
    // the lines below turn into January, day 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year, so 1 is added for them.
    const int64_t y = yoe + era * 400 + (m <= 2);
    out->wYear = WORD(y);
    out->wMonth = WORD(m);
    out->wDay = WORD(d);
    out->wDayOfWeek = WORD((secs / 86400 + 1) % 7); // 1601-01-01 was a Monday
    out->wHour = WORD(sod / 3600);
    out->wMinute = WORD(sod / 60 % 60);
    out->wSecond = WORD(sod % 60);
    // 10000 units of 100 nanoseconds make one millisecond.
    out->wMilliseconds = WORD(t / 10000 % 1000);
    return TRUE;
}

// Returns 0 unless the path exists and the description has a file_version line. The version
// belongs to the machine description, so every existing path gets the same one.
DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) {
    if (handle)
        *handle = 0;
    struct stat st;
    std::lock_guard lock(state().m);
    if (!path || ::stat(path, &st) != 0 || !state().machine.hasVersion) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return sizeof(VersionBlock);
}

BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD length, LPVOID data) {
    // GetFileVersionInfoSizeA locks the state itself, so it has to run before the lock below; the
    // mutex is not recursive.
    if (!data || length < sizeof(VersionBlock) || GetFileVersionInfoSizeA(path, nullptr) == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    VersionBlock b{};
    // Seven letters and the terminator fill the field, and VerQueryValueA compares all 8 bytes.
    std::memcpy(b.magic, "VSVERSN", 8);
    {
        std::lock_guard lock(state().m);
        const Machine& m = state().machine;
        b.fixed.dwSignature = 0xFEEF04BDu;
        b.fixed.dwStrucVersion = 0x00010000u;
        b.fixed.dwFileVersionMS = b.fixed.dwProductVersionMS = m.versionMS;
        b.fixed.dwFileVersionLS = b.fixed.dwProductVersionLS = m.versionLS;
        b.hasOriginal = m.hasOriginal;
        b.hasSpecial = m.hasSpecial;
        // A text longer than 255 characters is cut and still terminated.
        std::snprintf(b.original, sizeof b.original, "%s", m.original.c_str());
        std::snprintf(b.special, sizeof b.special, "%s", m.special.c_str());
    }
    std::memcpy(data, &b, sizeof b);
    return TRUE;
}

// Hands out pointers into the caller's block without copying, so they last only as long as the
// block does. The query text must match exactly, including case.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
    if (!block || !subBlock || !buffer || !length)
        return FALSE;
    auto* b = static_cast<VersionBlock*>(const_cast<void*>(block));
    // Rejects a buffer that GetFileVersionInfoA has not filled.
    if (std::memcmp(b->magic, "VSVERSN", 8) != 0)
        return FALSE;
    const std::string q = subBlock;
    if (q == "\\") {
        *buffer = &b->fixed;
        *length = sizeof b->fixed;
        return TRUE;
    }
    if (q == "\\StringFileInfo\\040704b0\\OriginalFilename" && b->hasOriginal) {
        *buffer = b->original;
        *length = UINT(std::strlen(b->original) + 1);
        return TRUE;
    }
    if (q == "\\StringFileInfo\\040704b0\\SpecialBuild" && b->hasSpecial) {
        *buffer = b->special;
        *length = UINT(std::strlen(b->special) + 1);
        return TRUE;
    }
    return FALSE;
}

BOOL IsTextUnicode(const void* text, int length, int* tests) {
    // Little-endian UTF-16 of Latin text: every second byte zero.
    const auto* p = static_cast<const uint8_t*>(text);
    bool unicode = p && length >= 2;
    // "A\0B\0" passes and "AB" fails. A pair of two zero bytes fails as well, so a terminator must
    // not be included in the length, and the last byte of an odd length is ignored.
    for (int i = 1; unicode && i < length; i += 2)
        unicode = p[i] == 0 && p[i - 1] != 0;
    if (tests)
        *tests = unicode ? 1 : 0;
    return unicode ? TRUE : FALSE;
}

// ---------------------------------------------------------------- registry

struct Win32Key {
    // Holds the path and no pointer into the registry, so an open key survives registryClear() and
    // later queries just find nothing.
    std::string path; // lower case
};

// Only keys below HKEY_CURRENT_USER that registrySetDword created can be opened. The caller owns
// the new key and must pass it to RegCloseKey.
LSTATUS RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, DWORD, PHKEY result) {
    if (!result || !subKey || root != HKEY_CURRENT_USER)
        return LSTATUS(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(state().m);
    const std::string path = lower(subKey);
    if (state().registry.count(path) == 0)
        return LSTATUS(ERROR_FILE_NOT_FOUND);
    *result = new Win32Key{path};
    return LSTATUS(ERROR_SUCCESS);
}

// Every stored value is a DWORD. With a null data pointer the call only reports the type and the
// size of 4.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, BYTE* data, LPDWORD size) {
    if (!key || !name)
        return LSTATUS(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(state().m);
    // Counted before the lookup, so queries for absent values are included.
    ++state().registryReads[name];
    auto k = state().registry.find(key->path);
    if (k == state().registry.end())
        return LSTATUS(ERROR_FILE_NOT_FOUND);
    auto v = k->second.find(lower(name));
    if (v == k->second.end())
        return LSTATUS(ERROR_FILE_NOT_FOUND);
    if (type)
        *type = REG_DWORD;
    if (data) {
        // The needed size is passed back when there is somewhere to put it, and data stays
        // untouched.
        if (!size || *size < 4) {
            if (size)
                *size = 4;
            return LSTATUS(ERROR_MORE_DATA);
        }
        std::memcpy(data, &v->second, 4);
    }
    if (size)
        *size = 4;
    return LSTATUS(ERROR_SUCCESS);
}

LSTATUS RegCloseKey(HKEY key) {
    // The predefined root is a constant and not an allocated Win32Key, so it must not reach the
    // delete.
    if (!key || key == HKEY_CURRENT_USER)
        return LSTATUS(ERROR_INVALID_HANDLE);
    delete key;
    return LSTATUS(ERROR_SUCCESS);
}

// ---------------------------------------------------------------- message boxes

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    std::lock_guard lock(state().m);
    // Nothing is shown and nobody is waited for: the box is recorded with null texts as empty
    // strings, and the answer is always IDOK.
    state().boxes.push_back({text ? text : "", caption ? caption : "", type, owner != nullptr});
    return IDOK;
}

// ---------------------------------------------------------------- power

namespace {

// True when the next call of this kind is to fail (and counts it down).
bool powerFails(State& s, const std::string& call) {
    // Logged before the failure check, so a call that is made to fail still appears in
    // powerCalls(). The caller holds the state lock.
    s.powerCalls.push_back(call);
    auto it = s.powerFailures.find(call);
    if (it == s.powerFailures.end() || it->second == 0)
        return false;
    // A negative count is left alone and so keeps failing. After a count of 2 the next two calls
    // fail and the third succeeds.
    if (it->second > 0)
        --it->second;
    return true;
}

} // namespace

// The scheme is returned in malloc memory that the caller releases with LocalFree. A null argument
// is refused before the call is logged.
DWORD PowerGetActiveScheme(HKEY, GUID** active) {
    State& s = state();
    std::lock_guard lock(s.m);
    if (!active)
        return ERROR_INVALID_PARAMETER;
    if (powerFails(s, "PowerGetActiveScheme"))
        return ERROR_ACCESS_DENIED;
    *active = static_cast<GUID*>(std::malloc(sizeof(GUID)));
    if (!*active)
        return ERROR_NOT_ENOUGH_MEMORY;
    **active = s.activeScheme;
    return ERROR_SUCCESS;
}

DWORD PowerSetActiveScheme(HKEY, const GUID* scheme) {
    State& s = state();
    std::lock_guard lock(s.m);
    if (!scheme)
        return ERROR_INVALID_PARAMETER;
    // The scheme is part of the call text, so a failure can be arranged for one particular scheme.
    if (powerFails(s, "PowerSetActiveScheme " + win32::guidText(*scheme)))
        return ERROR_ACCESS_DENIED;
    s.activeScheme = *scheme;
    return ERROR_SUCCESS;
}

// A non-null input means write, and output is then ignored; otherwise the policy is read. Length
// errors return before powerFails, so they are not logged and use up no arranged failure.
NTSTATUS CallNtPowerInformation(POWER_INFORMATION_LEVEL level, void* input, ULONG inputLength, void* output,
                                ULONG outputLength) {
    State& s = state();
    std::lock_guard lock(s.m);
    if (level != ProcessorPowerPolicyAc && level != ProcessorPowerPolicyDc)
        return STATUS_ACCESS_DENIED;
    const int which = level == ProcessorPowerPolicyAc ? 0 : 1;
    // Builds the call texts "WriteAc", "WriteDc", "ReadAc" and "ReadDc", the names failPowerCall
    // must be given.
    const std::string side = which == 0 ? "Ac" : "Dc";
    if (input) {
        if (inputLength < sizeof(PROCESSOR_POWER_POLICY))
            return STATUS_BUFFER_TOO_SMALL;
        if (powerFails(s, "Write" + side))
            return STATUS_ACCESS_DENIED;
        std::memcpy(&s.policy[which], input, sizeof(PROCESSOR_POWER_POLICY));
        return STATUS_SUCCESS;
    }
    if (!output || outputLength < sizeof(PROCESSOR_POWER_POLICY))
        return STATUS_BUFFER_TOO_SMALL;
    if (powerFails(s, "Read" + side))
        return STATUS_ACCESS_DENIED;
    std::memcpy(output, &s.policy[which], sizeof(PROCESSOR_POWER_POLICY));
    return STATUS_SUCCESS;
}

// ---------------------------------------------------------------- test hooks

namespace win32 {

// Upper-case digits without braces, 36 characters in all. PowerSetActiveScheme uses this text in
// its log entries and failure keys, so changing the form changes both.
std::string guidText(const GUID& g) {
    char t[40];
    std::snprintf(t, sizeof t, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return t;
}

// Finds the file by asking dladdr which loaded object contains the address. A second registration
// under the same name, ignoring case, returns the first entry with its original path.
HMODULE registerModule(const char* name, const void* address) {
    Dl_info info{};
    if (!name || !address || !::dladdr(address, &info) || !info.dli_fname)
        return nullptr;
    std::string path = info.dli_fname;
    // Resolves links and relative parts where possible; if that fails, the name from dladdr is
    // kept.
    if (char* real = ::realpath(info.dli_fname, nullptr)) {
        path = real;
        std::free(real);
    }
    std::lock_guard lock(modules().m);
    for (auto& p : modules().all)
        if (p->kind == Win32Module::Kind::Registered && lower(p->name) == lower(name))
            return p.get();
    auto m = std::make_unique<Win32Module>();
    m->kind = Win32Module::Kind::Registered;
    m->name = name;
    m->path = path;
    modules().all.push_back(std::move(m));
    return modules().all.back().get();
}

// Takes effect on the next GetVersionExA call, and so also changes the form of the 1394 device
// paths built from then on.
void setOsVersion(DWORD major, DWORD minor) {
    std::lock_guard lock(state().m);
    state().machine.osMajor = major;
    state().machine.osMinor = minor;
}

std::vector<std::string> dlopenCalls() {
    std::lock_guard lock(state().m);
    return state().dlopenCalls;
}

std::vector<std::string> refusedLoads() {
    std::lock_guard lock(state().m);
    return state().refused;
}

// Creates the key if needed. Both names are stored in lower case, as the lookups in RegOpenKeyExA
// and RegQueryValueExA expect.
void registrySetDword(const std::string& key, const std::string& name, DWORD value) {
    std::lock_guard lock(state().m);
    state().registry[lower(key)][lower(name)] = value;
}

// Resets the read counts along with the keys.
void registryClear() {
    std::lock_guard lock(state().m);
    state().registry.clear();
    state().registryReads.clear();
}

// The name must be spelled as in the query: reads of "Mode" are not counted under "mode".
int registryReads(const std::string& name) {
    std::lock_guard lock(state().m);
    auto it = state().registryReads.find(name);
    return it == state().registryReads.end() ? 0 : it->second;
}

std::vector<MessageBoxRecord> messageBoxes() {
    std::lock_guard lock(state().m);
    return state().boxes;
}

std::vector<std::string> powerCalls() {
    std::lock_guard lock(state().m);
    return state().powerCalls;
}

// Also drops the failures arranged by failPowerCall.
void clearPowerCalls() {
    std::lock_guard lock(state().m);
    state().powerCalls.clear();
    state().powerFailures.clear();
}

// Replaces the remaining count for this call text; 0 switches the failure off.
void failPowerCall(const std::string& call, int count) {
    std::lock_guard lock(state().m);
    state().powerFailures[call] = count;
}

GUID activeScheme() {
    std::lock_guard lock(state().m);
    return state().activeScheme;
}

// Sets the scheme directly, without a log entry and without regard to arranged failures.
void setActiveScheme(const GUID& scheme) {
    std::lock_guard lock(state().m);
    state().activeScheme = scheme;
}

PROCESSOR_POWER_POLICY processorPolicy(bool ac) {
    std::lock_guard lock(state().m);
    return state().policy[ac ? 0 : 1];
}

void setProcessorPolicy(bool ac, const PROCESSOR_POWER_POLICY& policy) {
    std::lock_guard lock(state().m);
    state().policy[ac ? 0 : 1] = policy;
}

} // namespace win32
