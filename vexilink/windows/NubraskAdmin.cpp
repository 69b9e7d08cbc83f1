/*
 * Passes the camera calls of the DevAdmin interface on to a separately loaded library through a
 * table of function pointers. The table starts out filled with local defaults, so a call made
 * before loading, after a failed load or for a name the library lacks still lands in a real
 * function. Get builds the one instance and runs Load once; Load picks the file by Windows
 * version, looks up every name and replaces the defaults it can. Each forwarding method then casts
 * its slot back to the function's real type and calls it. The table belongs to the whole process
 * and has no lock: only Load writes it, so obtain the instance through Get before using it from
 * several threads.
 */
#include "vexilink/windows/NubraskAdmin.h"

#include "vexilink/VexilinkIdentities.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

namespace {

using Init_t = int (*)(WinGenCallback, void*);
using Void0_t = int (*)();
using Finalize_t = void (*)();
using Count_t = int (*)();
using Find_t = int (*)(uint32_t, uint32_t, int*, uint64_t*);
using Connect_t = int (*)(uint32_t, uint32_t, Vexil_DEV_CALLBACK, void*);
using Guid_t = int (*)(uint32_t, uint32_t);
using Version_t = int (*)(uint32_t, uint32_t, Vexil_VERSION*);
using Request_t = int (*)(uint32_t, uint32_t, Vexil_REQUEST*);
using Send_t = int (*)(uint32_t, uint32_t, int, Vexil_REQUEST**, Vexil_RESP_CALLBACK, void*);
using Data_t = int (*)(uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t, uint8_t*, uint32_t);
using Features_t = int (*)(uint32_t, uint32_t, Vexil_FRAME_FEATURES*);
using FeaturesEx_t = int (*)(uint32_t, uint32_t, Vexil_FRAME_FEATURES*, int);
using Sequence_t = int (*)(uint32_t, uint32_t, Vexil_FRAME_SEQUENCE*);
using Acq_t = int (*)(uint32_t, uint32_t, Vexil_ACQPARA*);
using Config_t = int (*)(uint32_t, uint32_t, int32_t*, uint32_t);
using Int_t = int (*)(uint32_t, uint32_t, int*);
using Generic_t = int (*)();

// Defaults for a name the library does not export.
int d1Init(WinGenCallback, void*) { return 1; }
int d1Void() { return 1; }
void dNothing() {}
// Gives ConnectedCount a plain zero, since a 1 here would read as one connected camera and not as
// an error.
int d0Count() { return 0; }
int d1Find(uint32_t, uint32_t, int*, uint64_t*) { return 1; }
int d1Connect(uint32_t, uint32_t, Vexil_DEV_CALLBACK, void*) { return 1; }
int d1Guid(uint32_t, uint32_t) { return 1; }
// Owns takes 0 as connected, so the default has to be non-zero: with 13 no camera is ever reported
// as held here.
int d13Guid(uint32_t, uint32_t) { return 13; }
int d0Guid(uint32_t, uint32_t) { return 0; }
int d1Version(uint32_t, uint32_t, Vexil_VERSION*) { return 1; }
int d1Request(uint32_t, uint32_t, Vexil_REQUEST*) { return 1; }
int d1Send(uint32_t, uint32_t, int, Vexil_REQUEST**, Vexil_RESP_CALLBACK, void*) { return 1; }
int d1Data(uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t, uint8_t*, uint32_t) { return 1; }
int d1Features(uint32_t, uint32_t, Vexil_FRAME_FEATURES*) { return 1; }
int d1FeaturesEx(uint32_t, uint32_t, Vexil_FRAME_FEATURES*, int) { return 1; }
int d1Sequence(uint32_t, uint32_t, Vexil_FRAME_SEQUENCE*) { return 1; }
int d1Acq(uint32_t, uint32_t, Vexil_ACQPARA*) { return 1; }
int d1Config(uint32_t, uint32_t, int32_t*, uint32_t) { return 1; }
int d1Int(uint32_t, uint32_t, int*) { return 1; }
// The names resolved and counted only: never called through their entry.
int d1Generic() { return 1; }
int d0Generic() { return 0; }
// The allocators' default yields null and the matching free does nothing, so the pair stays
// consistent if both names are absent.
void* dNull(uint32_t) { return nullptr; }
void dFree(void*) {}

// Erases the signature so that functions of different types fit one table. The pointer may be
// called only after a cast back to its exact original type, which call does.
template <class F> FARPROC fp(F f) {
    return reinterpret_cast<FARPROC>(f);
}

struct Entry {
    // Set once the name has been looked up, whether or not it was found; compare fn with def to
    // learn if the export exists.
    bool resolved;
    // Never null: it holds the default from static initialization on, and Load puts the default
    // back when a lookup fails. That is why no caller tests it.
    FARPROC fn;
    // Must have the same signature as the export, because both are called through the same cast.
    const FARPROC def;
    const char* name;
};

// Each value is an index into gTable, so both lists must keep the same order. The assertion below
// the table compares only the counts: two swapped rows would still compile and send calls to the
// wrong function. Add a new name at the same position in both and raise kFunctions with it.
enum Fn {
    kInit, kCanHandle, kGetVersion, kConnectLoader, kDisconnectCamera, kCloseFrameTransfer, kAbortAcquisition,
    kTerminateCapture, kDeleteImagesInRAM, kAbortManualWhiteBalance, kExit, kFindCameras, kConnectCamera,
    kConfigureFrameEx, kInternConfig, kGetCameraDescription, kGetCameraSerialNumber, kGetQuendoSet,
    kSetPtpProperties, kGetPtpProperties, kGetActualImage, kGetImageDimensions, kGetCameraVersion,
    kGet1394DriverVersion, kGetFPGAStatus, kGetFPGALoadCapabilities, kOperateCommand, kConfigureFrameInterim,
    kConfigureFrame, kQueryFrame, kOpenFrameTransfer, kStartAcquisition, kGetQuendoDescriptionSet, kSendCommands,
    kStartCapture, kWriteDataToCamera, kReadDataFromCamera, kPrepareCapture, kGetActualThumbNail, kDataExchange,
    kIsConnected, kGetFrameTransferMode, kGetLastHResult, kGetLastHError, kAllocFeatures, kAllocSequence,
    kAllocAcqpara, kGetDeviceCount, kFree, kFinalizeDevices, kCount
};

// clang-format off
Entry gTable[] = {
    {false, fp(d1Init), fp(d1Init), "Nubr_Init"},
    {false, fp(d1Guid), fp(d1Guid), "Nubr_CanHandle"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_GetVersion"},
    {false, fp(d1Guid), fp(d1Guid), "Nubr_ConnectLoader"},
    {false, fp(d1Guid), fp(d1Guid), "Nubr_DisconnectCamera"},
    {false, fp(d1Guid), fp(d1Guid), "Nubr_CloseFrameTransfer"},
    {false, fp(d1Guid), fp(d1Guid), "Nubr_AbortAcquisition"},
    {false, fp(d1Guid), fp(d1Guid), "Nubr_TerminateCapture"},
    {false, fp(d1Guid), fp(d1Guid), "Nubr_DeleteImagesInRAM"},
    {false, fp(d1Guid), fp(d1Guid), "Nubr_AbortManualWhiteBalance"},
    {false, fp(d1Void), fp(d1Void), "Nubr_Exit"},
    {false, fp(d1Find), fp(d1Find), "Nubr_FindCameras"},
    {false, fp(d1Connect), fp(d1Connect), "Nubr_ConnectCamera"},
    {false, fp(d1FeaturesEx), fp(d1FeaturesEx), "Nubr_ConfigureFrameEx"},
    {false, fp(d1Config), fp(d1Config), "Nubr_InternConfig"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_GetCameraDescription"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_GetCameraSerialNumber"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_GetQuendoSet"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_SetPtpProperties"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_GetPtpProperties"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_GetActualImage"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_GetImageDimensions"},
    {false, fp(d1Version), fp(d1Version), "Nubr_GetCameraVersion"},
    {false, fp(d1Version), fp(d1Version), "Nubr_Get1394DriverVersion"},
    {false, fp(d1Int), fp(d1Int), "Nubr_GetFPGAStatus"},
    {false, fp(d1Int), fp(d1Int), "Nubr_GetFPGALoadCapabilities"},
    {false, fp(d1Request), fp(d1Request), "Nubr_OperateCommand"},
    {false, fp(d1Features), fp(d1Features), "Nubr_ConfigureFrameInterim"},
    {false, fp(d1Features), fp(d1Features), "Nubr_ConfigureFrame"},
    {false, fp(d1Features), fp(d1Features), "Nubr_QueryFrame"},
    {false, fp(d1Sequence), fp(d1Sequence), "Nubr_OpenFrameTransfer"},
    {false, fp(d1Acq), fp(d1Acq), "Nubr_StartAcquisition"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_GetQuendoDescriptionSet"},
    {false, fp(d1Send), fp(d1Send), "Nubr_SendCommands"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_StartCapture"},
    {false, fp(d1Data), fp(d1Data), "Nubr_WriteDataToCamera"},
    {false, fp(d1Data), fp(d1Data), "Nubr_ReadDataFromCamera"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_PrepareCapture"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_GetActualThumbNail"},
    {false, fp(d1Generic), fp(d1Generic), "Nubr_DataExchange"},
    {false, fp(d13Guid), fp(d13Guid), "Nubr_IsConnected"},
    {false, fp(d0Guid), fp(d0Guid), "Nubr_GetFrameTransferMode"},
    {false, fp(d0Generic), fp(d0Generic), "Nubr_GetLastHResult"},
    {false, fp(d0Generic), fp(d0Generic), "Nubr_GetLastHError"},
    {false, fp(dNull), fp(dNull), "Nubr_Alloc_FRAME_FEATURES"},
    {false, fp(dNull), fp(dNull), "Nubr_Alloc_FRAME_SEQUENCE"},
    {false, fp(dNull), fp(dNull), "Nubr_Alloc_ACQPARA"},
    {false, fp(d0Count), fp(d0Count), "Nubr_GetDeviceCount"},
    {false, fp(dFree), fp(dFree), "Nubr_Free"},
    {false, fp(dNothing), fp(dNothing), "Nubr_FinalizeDevices"},
};
// clang-format on
static_assert(sizeof gTable / sizeof gTable[0] == kCount && kCount == NubraskAdmin::kFunctions);

// F is not checked against the slot: the caller must name the type that belongs to f, or the
// arguments are passed wrongly. The types state no calling convention, so the build's default one
// has to match that of the library's exports.
template <class F> F call(Fn f) {
    return reinterpret_cast<F>(gTable[f].fn);
}

} // namespace

NubraskAdmin::NubraskAdmin() {
    OSVERSIONINFOA v{};
    // GetVersionExA fails unless the structure's size is filled in first.
    v.dwOSVersionInfoSize = sizeof v;
    if (GetVersionExA(&v)) {
        osMajor_ = v.dwMajorVersion;
        osMinor_ = v.dwMinorVersion;
    }
}

// Returns null when the library could not be used. The outcome is final for the process: call_once
// does not run Load again after a failure.
NubraskAdmin* NubraskAdmin::Get() {
    static NubraskAdmin* instance = new NubraskAdmin; // the library stays loaded until the process ends
    static std::once_flag once;
    // Threads arriving during the load wait here until it ends, so none of them sees a half-filled
    // table or an unsettled state_.
    std::call_once(once, [] { instance->Load(); });
    return instance->state_ == kLoaded ? instance : nullptr;
}

// The upper 24 bits of the high word must be the maker's number and its low byte must lie in 0xF0
// to 0xFF. A low byte of 0xEF is refused, 0xF0 is accepted.
bool NubraskAdmin::UsbGuid(uint32_t high) {
    return (high >> 8) == VLK_OUI_MAKER && (high & 0xFFu) >= 0xF0u;
}

void NubraskAdmin::Load() {
    const char* file = nullptr;
    // Versions 5.1 and 5.2 take the first file and 6.x the second. 5.0, and any major version
    // other than 5 or 6, leave file null and end in kFailed.
    if (osMajor_ == 5 && osMinor_ != 0)
        file = "Nubrask.dll";
    else if (osMajor_ == 6)
        file = "Nubrask_WPD.dll";
    if (!file) {
        state_ = kFailed;
        return;
    }
    // Only a file in the library's own folder is loaded: without that folder nothing is, so no search path can
    // hand us another library of that name.
    char module[MAX_PATH] = {};
    HMODULE self = GetModuleHandleA("Vexilink.dll");
    const DWORD n = self ? GetModuleFileNameA(self, module, sizeof module) : 0;
    // Zero means the call failed; a result equal to the buffer size means the path was cut off.
    // Neither gives a usable folder.
    if (n == 0 || n >= sizeof module) {
        state_ = kFailed;
        return;
    }
    std::string path = module;
    const size_t flen = std::strlen(file);
    // The path is kept when it already ends in the wanted name, ignoring case. Otherwise the last
    // component is exchanged: for C:\App\Vexilink.dll the last separator is at index 6, so the
    // first 7 characters, C:\App\, stay and file is appended. The size test comes first because
    // the subtraction would wrap for a path shorter than the name.
    if (!(path.size() >= flen && strcasecmp(path.c_str() + path.size() - flen, file) == 0)) {
        const size_t cut = path.find_last_of("/\\");
        if (cut == std::string::npos) {
            state_ = kFailed;
            return;
        }
        path = path.substr(0, cut + 1) + file;
    }
    const std::string folder = path.substr(0, path.find_last_of("/\\") + 1);
    // With a full path, this flag makes Windows look for the library's own dependencies in the
    // library's folder instead of the program's folder.
    module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module_) {
        int found = 0;
        for (Entry& e : gTable) {
            e.resolved = true;
            FARPROC p = GetProcAddress(module_, e.name);
            // A missing export is not an error by itself; its calls go to the default from here
            // on.
            e.fn = p ? p : e.def;
            found += p != nullptr;
        }
        resolved_ = found;
        // One export found is enough to count as loaded. With none, the file is treated as the
        // wrong library, and the table holds nothing but defaults.
        state_ = found > 0 ? kLoaded : kFailed;
        return;
    }
    // Not loaded: when the file is there, say which of its run-time libraries are missing.
    auto present = [](const std::string& p) {
        // Maps the file without loading its dependencies or running its entry point. It therefore
        // succeeds for a library whose own imports are missing, which is the case to be told apart
        // here from an absent file.
        HMODULE h = LoadLibraryExA(p.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        if (h)
            FreeLibrary(h);
        return h != nullptr;
    };
    if (present(path)) {
        char line[300];
        std::snprintf(line, sizeof line, "%s found\n", file);
        OutputDebugStringA(line);
        std::string missing;
        if (!present(folder + "msvcr71.dll"))
            missing += "msvcr71.dll ";
        if (!present(folder + "msvcp71.dll"))
            missing += "msvcp71.dll ";
        // The box appears inside call_once, so other threads calling Get stay blocked until the
        // user closes it. If both run-time files are present, the load fails without a box.
        if (!missing.empty())
            MessageBoxA(nullptr, (missing + " missing").c_str(), "Loading Nubrask.dll", MB_OK | MB_ICONWARNING);
    }
    state_ = kFailed;
}

// Answers 1 for a camera of this backend and 0 otherwise, loading the library on the first
// question. A non-null classGuid must have room for 16 bytes; it is zeroed even when the camera is
// then refused, but left untouched when the library is not loaded.
int NubraskAdmin::Claims(uint32_t, uint32_t guidHigh, uint8_t* classGuid) {
    if (state_ == kNotTried)
        Get();
    if (state_ != kLoaded)
        return 0;
    if (classGuid)
        std::memset(classGuid, 0, 16);
    return UsbGuid(guidHigh) ? 1 : 0;
}

void NubraskAdmin::SetReportBits(uint32_t bits) {
    // The bits travel as the pointer's own value, not as the address of a variable. Both GUID
    // halves are zero, so no camera is named, and the result is dropped.
    call<Config_t>(kInternConfig)(0, 0, reinterpret_cast<int32_t*>(intptr_t(bits)), 3);
}

void NubraskAdmin::SetTransferMode(int) {}

int NubraskAdmin::ConnectedCount() {
    return call<Count_t>(kGetDeviceCount)();
}

// If the export is missing, the result is 1 and neither count nor guids is written, so look at the
// result before reading them.
int NubraskAdmin::FindCameras(uint32_t maskLow, uint32_t maskHigh, int* count, uint64_t* guids) {
    return call<Find_t>(kFindCameras)(maskLow, maskHigh, count, guids);
}

// The last two arguments of the interface are ignored; the library's connect function has no
// parameters for them.
int NubraskAdmin::ConnectCamera(uint32_t guidLow, uint32_t guidHigh, Vexil_DEV_CALLBACK callback, void* user,
                                uint8_t, const uint8_t*) {
    return call<Connect_t>(kConnectCamera)(guidLow, guidHigh, callback, user);
}

int NubraskAdmin::DisconnectCamera(uint32_t guidLow, uint32_t guidHigh) {
    return call<Guid_t>(kDisconnectCamera)(guidLow, guidHigh);
}

int NubraskAdmin::GetCameraVersion(uint32_t guidLow, uint32_t guidHigh, Vexil_CAMERA_VERSION* version) {
    return call<Version_t>(kGetCameraVersion)(guidLow, guidHigh, version);
}

int NubraskAdmin::Get1394DriverVersion(uint32_t guidLow, uint32_t guidHigh, Vexil_VERSION* version) {
    return call<Version_t>(kGet1394DriverVersion)(guidLow, guidHigh, version);
}

int NubraskAdmin::OperateCommand(uint32_t guidLow, uint32_t guidHigh, Vexil_REQUEST* request) {
    return call<Request_t>(kOperateCommand)(guidLow, guidHigh, request);
}

int NubraskAdmin::SendCommands(uint32_t guidLow, uint32_t guidHigh, int count, Vexil_REQUEST** requests,
                               Vexil_RESP_CALLBACK callback, void* user) {
    return call<Send_t>(kSendCommands)(guidLow, guidHigh, count, requests, callback, user);
}

int NubraskAdmin::WriteDataToCamera(uint32_t guidLow, uint32_t guidHigh, uint32_t length, uint8_t* data,
                                    uint32_t dataId, uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs) {
    return call<Data_t>(kWriteDataToCamera)(guidLow, guidHigh, length, data, dataId, setNumber, userBytes, timeoutMs);
}

// The default returns 1 without touching data, so the buffer then still holds what the caller had
// in it.
int NubraskAdmin::ReadDataFromCamera(uint32_t guidLow, uint32_t guidHigh, uint32_t length, uint8_t* data,
                                     uint32_t dataId, uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs) {
    return call<Data_t>(kReadDataFromCamera)(guidLow, guidHigh, length, data, dataId, setNumber, userBytes,
                                             timeoutMs);
}

int NubraskAdmin::ConfigureFrameInterim(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) {
    return call<Features_t>(kConfigureFrameInterim)(guidLow, guidHigh, features);
}

int NubraskAdmin::ConfigureFrame(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) {
    return call<Features_t>(kConfigureFrame)(guidLow, guidHigh, features);
}

int NubraskAdmin::ConfigureFrameEx(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features, int mode) {
    return call<FeaturesEx_t>(kConfigureFrameEx)(guidLow, guidHigh, features, mode);
}

int NubraskAdmin::QueryFrame(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) {
    return call<Features_t>(kQueryFrame)(guidLow, guidHigh, features);
}

int NubraskAdmin::OpenFrameTransfer(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_SEQUENCE* sequence) {
    return call<Sequence_t>(kOpenFrameTransfer)(guidLow, guidHigh, sequence);
}

int NubraskAdmin::CloseFrameTransfer(uint32_t guidLow, uint32_t guidHigh) {
    return call<Guid_t>(kCloseFrameTransfer)(guidLow, guidHigh);
}

// Answers 1 for every camera without asking the library, even though the table has a slot for this
// name.
int NubraskAdmin::GetFrameTransferMode(uint32_t, uint32_t) {
    return 1;
}

int NubraskAdmin::StartAcquisition(uint32_t guidLow, uint32_t guidHigh, Vexil_ACQPARA* acqpara) {
    return call<Acq_t>(kStartAcquisition)(guidLow, guidHigh, acqpara);
}

int NubraskAdmin::AbortAcquisition(uint32_t guidLow, uint32_t guidHigh) {
    return call<Guid_t>(kAbortAcquisition)(guidLow, guidHigh);
}

int NubraskAdmin::InternConfig(uint32_t guidLow, uint32_t guidHigh, intptr_t value, uint32_t id) {
    // The value passes unchanged through the pointer parameter, so it can carry a plain number as
    // well as an address.
    return call<Config_t>(kInternConfig)(guidLow, guidHigh, reinterpret_cast<int32_t*>(value), id);
}

int NubraskAdmin::GetFPGAStatus(uint32_t guidLow, uint32_t guidHigh, int* status) {
    return call<Int_t>(kGetFPGAStatus)(guidLow, guidHigh, status);
}

int NubraskAdmin::GetFPGALoadCapabilities(uint32_t guidLow, uint32_t guidHigh, int* capabilities) {
    return call<Int_t>(kGetFPGALoadCapabilities)(guidLow, guidHigh, capabilities);
}

// The returned pointer is this same process-wide instance; the caller must not delete it.
DevAdmin* NubraskAdmin::Owns(uint32_t guidLow, uint32_t guidHigh) {
    return call<Guid_t>(kIsConnected)(guidLow, guidHigh) == 0 ? this : nullptr;
}

// The devices are finalized before the library's exit, and only the exit's result is returned. The
// module stays loaded and the table keeps its pointers, so later calls still reach the library's
// code.
int NubraskAdmin::Finalize() {
    call<Finalize_t>(kFinalizeDevices)();
    return call<Void0_t>(kExit)();
}

// Registering is done through the library's init function. Its result is dropped, and the pair
// comes back exactly as given.
DevAdmin::GenCallback NubraskAdmin::RegisterGenCB(WinGenCallback callback, void* user) {
    call<Init_t>(kInit)(callback, user);
    return {callback, user};
}
