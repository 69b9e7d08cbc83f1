#include "platform/carbon/Processes.h"

#include "platform/carbon/FilesInternal.h"
#include "platform/carbon/Timing.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

constexpr OSType kTypeApplication = 0x4150504C; // 'APPL'
constexpr OSType kTypeFinder = 0x464E4452;      // 'FNDR'
constexpr OSType kCreatorFinder = 0x4D414353;   // 'MACS'
constexpr OSType kUnknownCreator = 0x3F3F3F3F;  // '????'
constexpr UInt32 kFirstSerial = 100;

struct Process {
    Process(ProcessSerialNumber p, OSType t, OSType c, std::string n)
        : psn(p), type(t), creator(c), name(std::move(n)) {}
    ProcessSerialNumber psn;
    OSType type;
    OSType creator;
    std::string name;
    bool hasBundle = false;
    FSRef bundle{};
    std::string executable;  // empty: not a launched program
    std::vector<pid_t> pids; // started for it and not yet reaped
    bool comesForward = true;
    UInt32 launchTicks = 0;
};

struct Table {
    std::mutex mutex;
    std::vector<Process> processes; // in launch order; guarded by mutex
    ProcessSerialNumber front{};    // guarded by mutex
    UInt32 next = kFirstSerial;     // guarded by mutex
    OSType currentType = kTypeApplication;
    OSType currentCreator = kUnknownCreator;
    Table() { resetLocked(); }

    ProcessSerialNumber nextSerial() { return ProcessSerialNumber{0, next++}; }
    void resetLocked() {
        processes.clear();
        Process self{nextSerial(), currentType, currentCreator, "self"};
        self.pids.push_back(::getpid());
        processes.push_back(self);
        processes.push_back(Process{nextSerial(), kTypeFinder, kCreatorFinder, "Finder"});
        front = processes.front().psn;
    }
};

Table& table() {
    static Table t;
    return t;
}

bool same(const ProcessSerialNumber& a, const ProcessSerialNumber& b) {
    return a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
}

// kCurrentProcess names this process, whose entry is always the first one.
ProcessSerialNumber canonical(Table& t, const ProcessSerialNumber& psn) {
    if (psn.highLongOfPSN == 0 && psn.lowLongOfPSN == kCurrentProcess && !t.processes.empty())
        return t.processes.front().psn;
    return psn;
}

Process* find(Table& t, const ProcessSerialNumber* psn) {
    if (!psn)
        return nullptr;
    const ProcessSerialNumber p = canonical(t, *psn);
    for (Process& e : t.processes)
        if (same(e.psn, p))
            return &e;
    return nullptr;
}

// Reaps the ended programs of launched processes and drops the processes none of whose
// programs run any more (a walk of the table sees only live processes).
void reapLocked(Table& t) {
    for (Process& e : t.processes) {
        if (e.executable.empty())
            continue;
        e.pids.erase(std::remove_if(e.pids.begin(), e.pids.end(),
                                    [](pid_t pid) {
                                        int status = 0;
                                        const pid_t r = ::waitpid(pid, &status, WNOHANG);
                                        return r == pid || (r < 0 && errno == ECHILD);
                                    }),
                     e.pids.end());
    }
    t.processes.erase(std::remove_if(t.processes.begin() + 1, t.processes.end(),
                                     [](const Process& e) { return !e.executable.empty() && e.pids.empty(); }),
                      t.processes.end());
    if (!find(t, &t.front))
        t.front = t.processes.front().psn;
}

std::string pathOf(const FSRef& ref) {
    std::vector<UInt8> buf(PATH_MAX + 1);
    if (FSRefMakePath(&ref, buf.data(), static_cast<UInt32>(buf.size())) != noErr)
        return {};
    return reinterpret_cast<const char*>(buf.data());
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stripApp(const std::string& name) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0)
        return name.substr(0, name.size() - 4);
    return name;
}

// The program of an application item: the file itself, or a bundle's Contents/MacOS/<name>.
OSErr executableFor(const std::string& item, std::string& exe) {
    struct stat st {};
    if (::stat(item.c_str(), &st) != 0)
        return fnfErr;
    if (S_ISDIR(st.st_mode)) {
        exe = item + "/Contents/MacOS/" + stripApp(lastComponent(item));
        return isExecutableFile(exe) ? OSErr(noErr) : OSErr(permErr);
    }
    exe = item;
    return isExecutableFile(exe) ? OSErr(noErr) : OSErr(permErr);
}

OSErr spawn(const std::string& exe, const std::vector<std::string>& args, pid_t* pid) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int r = ::posix_spawn(pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
    return r == 0 ? OSErr(noErr) : carbon::statusFromErrno(r);
}

OSType creatorOf(const FSRef& ref) {
    FSCatalogInfo info{};
    if (FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) != noErr)
        return kUnknownCreator;
    FileInfo fi;
    std::memcpy(&fi, info.finderInfo, sizeof fi);
    return fi.fileCreator ? fi.fileCreator : kUnknownCreator;
}

} // namespace

extern "C" {

OSErr GetNextProcess(ProcessSerialNumber* psn) {
    if (!psn)
        return paramErr;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    reapLocked(t);
    const ProcessSerialNumber p = canonical(t, *psn);
    if (same(p, ProcessSerialNumber{0, kNoProcess})) {
        *psn = t.processes.front().psn;
        return noErr;
    }
    for (size_t i = 0; i < t.processes.size(); ++i) {
        if (!same(t.processes[i].psn, p))
            continue;
        if (i + 1 < t.processes.size()) {
            *psn = t.processes[i + 1].psn;
            return noErr;
        }
        *psn = ProcessSerialNumber{0, kNoProcess};
        return procNotFound;
    }
    return procNotFound;
}

OSErr GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info) {
    if (!psn || !info || info->processInfoLength < sizeof(ProcessInfoRec))
        return paramErr;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const Process* e = find(t, psn);
    if (!e)
        return procNotFound;
    info->processNumber = e->psn;
    info->processType = e->type;
    info->processSignature = e->creator;
    info->processMode = 0;
    info->processLocation = nullptr;
    info->processSize = 0;
    info->processFreeMem = 0;
    info->processLauncher = t.processes.front().psn;
    info->processLaunchDate = e->launchTicks;
    info->processActiveTime = 0;
    if (info->processName) {
        const size_t n = std::min<size_t>(e->name.size(), 31);
        info->processName[0] = static_cast<unsigned char>(n);
        std::memcpy(info->processName + 1, e->name.data(), n);
    }
    if (info->processAppSpec) {
        std::memset(info->processAppSpec, 0, sizeof *info->processAppSpec);
        if (e->hasBundle)
            FSGetCatalogInfo(&e->bundle, kFSCatInfoNone, nullptr, nullptr, info->processAppSpec, nullptr);
    }
    return noErr;
}

OSStatus GetProcessBundleLocation(const ProcessSerialNumber* psn, FSRef* location) {
    if (!psn || !location)
        return paramErr;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const Process* e = find(t, psn);
    if (!e)
        return procNotFound;
    if (!e->hasBundle)
        return fnfErr;
    *location = e->bundle;
    return noErr;
}

OSStatus GetProcessPID(const ProcessSerialNumber* psn, pid_t* pid) {
    if (!psn || !pid)
        return paramErr;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const Process* e = find(t, psn);
    if (!e)
        return procNotFound;
    if (e->pids.empty())
        return procNotFound;
    *pid = e->pids.front();
    return noErr;
}

OSErr GetCurrentProcess(ProcessSerialNumber* psn) {
    if (!psn)
        return paramErr;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    *psn = t.processes.front().psn;
    return noErr;
}

OSErr GetFrontProcess(ProcessSerialNumber* psn) {
    if (!psn)
        return paramErr;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    *psn = t.front;
    return noErr;
}

OSErr SetFrontProcess(const ProcessSerialNumber* psn) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const Process* e = find(t, psn);
    if (!e)
        return procNotFound;
    if (e->comesForward)
        t.front = e->psn;
    return noErr;
}

OSErr SameProcess(const ProcessSerialNumber* a, const ProcessSerialNumber* b, Boolean* result) {
    if (!a || !b || !result)
        return paramErr;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    *result = same(canonical(t, *a), canonical(t, *b));
    return noErr;
}

OSErr LaunchApplication(LaunchPBPtr pb) {
    if (!pb || pb->launchBlockID != extendedBlock || pb->launchEPBLength != extendedBlockLen || !pb->launchAppSpec ||
        pb->launchAppParameters)
        return paramErr;
    FSRef app;
    OSErr e = FSpMakeFSRef(pb->launchAppSpec, &app);
    if (e != noErr)
        return e;
    const std::string item = pathOf(app);
    if (item.empty())
        return fnfErr;
    std::string exe;
    e = executableFor(item, exe);
    if (e != noErr)
        return e;
    pid_t pid = 0;
    e = spawn(exe, {}, &pid);
    if (e != noErr)
        return e;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Process p{t.nextSerial(), kTypeApplication, creatorOf(app), stripApp(lastComponent(item))};
    p.hasBundle = true;
    p.bundle = app;
    p.executable = exe;
    p.pids.push_back(pid);
    p.launchTicks = TickCount();
    t.processes.push_back(p);
    if (!(pb->launchControlFlags & launchDontSwitch))
        t.front = p.psn;
    pb->launchProcessSN = p.psn;
    return noErr;
}

OSErr CarbonStandInSpawnForProcess(const ProcessSerialNumber* psn, const char* const* args, long count) {
    if (count < 0 || (count > 0 && !args))
        return paramErr;
    std::vector<std::string> list;
    for (long i = 0; i < count; ++i) {
        if (!args[i])
            return paramErr;
        list.emplace_back(args[i]);
    }
    Table& t = table();
    std::string exe;
    {
        std::lock_guard lock(t.mutex);
        const Process* e = find(t, psn);
        if (!e || e->executable.empty())
            return procNotFound;
        exe = e->executable;
    }
    pid_t pid = 0;
    const OSErr e = spawn(exe, list, &pid);
    if (e != noErr)
        return e;
    std::lock_guard lock(t.mutex);
    if (Process* p = find(t, psn))
        p->pids.push_back(pid);
    return noErr;
}

OSErr CarbonStandInTerminateProcess(const ProcessSerialNumber* psn) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Process* e = find(t, psn);
    if (!e || e->executable.empty())
        return procNotFound;
    for (pid_t pid : e->pids)
        ::kill(pid, SIGTERM);
    return noErr;
}

OSErr CarbonStandInAddProcess(OSType type, OSType creator, const FSRef* bundle, ProcessSerialNumber* psn) {
    if (!psn)
        return paramErr;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Process p{t.nextSerial(), type, creator, "process"};
    if (bundle) {
        p.hasBundle = true;
        p.bundle = *bundle;
        const std::string path = pathOf(*bundle);
        if (!path.empty())
            p.name = stripApp(lastComponent(path));
    }
    p.launchTicks = TickCount();
    t.processes.push_back(p);
    *psn = p.psn;
    return noErr;
}

OSErr CarbonStandInRemoveProcess(const ProcessSerialNumber* psn) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const Process* e = find(t, psn);
    if (!e || e == &t.processes.front())
        return procNotFound;
    t.processes.erase(t.processes.begin() + (e - t.processes.data()));
    if (!find(t, &t.front))
        t.front = t.processes.front().psn;
    return noErr;
}

OSErr CarbonStandInSetProcessComesForward(const ProcessSerialNumber* psn, Boolean comesForward) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Process* e = find(t, psn);
    if (!e)
        return procNotFound;
    e->comesForward = comesForward != 0;
    return noErr;
}

void CarbonStandInSetCurrentProcessSignature(OSType type, OSType creator) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.currentType = type;
    t.currentCreator = creator;
    t.processes.front().type = type;
    t.processes.front().creator = creator;
}

Boolean CarbonStandInWaitForProcessExit(const ProcessSerialNumber* psn, double realSeconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    Table& t = table();
    for (;;) {
        {
            std::lock_guard lock(t.mutex);
            reapLocked(t);
            const Process* e = find(t, psn);
            if (!e || e->pids.empty())
                return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void CarbonStandInResetProcesses(void) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    reapLocked(t);
    t.resetLocked();
}

} // extern "C"
