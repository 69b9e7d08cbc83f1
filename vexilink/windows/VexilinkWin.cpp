// The 31 exports of the Windows form: thin wrappers that route each call to the library state or to the backend
// that claims or holds the camera. Nothing throws across them.

#include "vexilink/windows/VexilinkWin.h"

#include "platform/win32/Win32StandIn.h"
#include "vexilink/windows/DispatchAdmin.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// The library's entry on load: what DllMain does on DLL_PROCESS_ATTACH.
BOOL dllMain(HINSTANCE instance, DWORD reason) {
    // Reasons other than DLL_PROCESS_ATTACH are accepted with nothing done, so the library state
    // is touched on attach alone.
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    return DispatchAdmin::Instance().Attach(instance) ? TRUE : FALSE;
}

// The constructor attribute makes the loader run this when the library is mapped in, before main
// or before dlopen returns, which is the moment DllMain would be called on Windows. The function
// passes its own address because that address lies inside this library's image.
__attribute__((constructor)) void onLoad() {
    dllMain(win32::registerModule("Vexilink.dll", reinterpret_cast<const void*>(&onLoad)), DLL_PROCESS_ATTACH);
}

// Gives the one DispatchAdmin that the exports share; onLoad has already attached it by the time a
// caller can reach an export.
DispatchAdmin& state() {
    return DispatchAdmin::Instance();
}

// Runs f and turns an exception into a result code, because unwinding into a C caller is not
// defined. Running out of memory gives `failure`, by default 4, and anything else gives 1. A
// caller whose results already use 4 for something else, or have no such code, passes its own
// value.
template <class F> int guarded(F&& f, int failure = 4) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return failure;
    } catch (...) {
        return 1;
    }
}

// Expands to the whole return statement of an export. It picks up guidLow and guidHigh by name, so
// a function that uses it must keep those parameter names. With no owner the result is 13 and no
// backend is called. The commas inside the call's own parentheses do not split the macro argument,
// and capturing by reference is enough because the lambda runs before the export returns.
#define ROUTED(call)                                                                                                  \
    return guarded([&] {                                                                                              \
        DevAdmin* b = state().Owner(guidLow, guidHigh);                                                               \
        return b ? b->call : 13;                                                                                      \
    })

// calloc returns null on failure instead of throwing, so the allocation exports need no guarded().
// The zero fill means fields a caller leaves alone read as 0 or null.
void* allocate(size_t bytes) {
    return std::calloc(1, bytes);
}

} // namespace

Vexil_RES Vexil_Init(Vexil_WIN_GEN_CALLBACK callback, void* user) {
    return guarded([&] { return state().Init(callback, user); });
}

Vexil_RES Vexil_Exit(void) {
    return guarded([&] { return state().Exit(); });
}

Vexil_RES Vexil_CanHandle(uint32_t guidLow, uint32_t guidHigh) {
    return guarded([&] { return state().CanHandle(guidLow, guidHigh); });
}

Vexil_RES Vexil_GetVersion(int32_t type, Vexil_VERSION* version) {
    return guarded([&] { return state().GetVersion(type, version); });
}

Vexil_RES Vexil_FindCameras(uint32_t maskLow, uint32_t maskHigh, int32_t* count, uint64_t* guids) {
    return guarded([&] { return state().FindCameras(maskLow, maskHigh, count, guids); });
}

// Goes to the state and not through ROUTED, since choosing the backend for a camera is part of
// connecting it. The final false is what sets this entry apart from Vexil_ConnectLoader.
Vexil_RES Vexil_ConnectCamera(uint32_t guidLow, uint32_t guidHigh, Vexil_DEV_CALLBACK callback, void* user) {
    return guarded([&] { return state().Connect(guidLow, guidHigh, callback, user, false); });
}

// Takes the same path as Vexil_ConnectCamera with true at the end. The signature has no device
// callback, so null is handed on for both the callback and its user data.
Vexil_RES Vexil_ConnectLoader(uint32_t guidLow, uint32_t guidHigh) {
    return guarded([&] { return state().Connect(guidLow, guidHigh, nullptr, nullptr, true); });
}

Vexil_RES Vexil_DisconnectCamera(uint32_t guidLow, uint32_t guidHigh) {
    return guarded([&] { return state().Disconnect(guidLow, guidHigh); });
}

Vexil_RES Vexil_Get1394DriverVersion(uint32_t guidLow, uint32_t guidHigh, Vexil_VERSION* version) {
    ROUTED(Get1394DriverVersion(guidLow, guidHigh, version));
}

Vexil_RES Vexil_GetCameraVersion(uint32_t guidLow, uint32_t guidHigh, Vexil_CAMERA_VERSION* version) {
    ROUTED(GetCameraVersion(guidLow, guidHigh, version));
}

Vexil_RES Vexil_OperateCommand(uint32_t guidLow, uint32_t guidHigh, Vexil_REQUEST* request) {
    ROUTED(OperateCommand(guidLow, guidHigh, request));
}

Vexil_RES Vexil_SendCommands(uint32_t guidLow, uint32_t guidHigh, int32_t count, Vexil_REQUEST** requests,
                             Vexil_RESP_CALLBACK callback, void* user) {
    ROUTED(SendCommands(guidLow, guidHigh, count, requests, callback, user));
}

Vexil_RES Vexil_WriteDataToCamera(uint32_t guidLow, uint32_t guidHigh, uint32_t length, uint8_t* data,
                                  uint32_t dataId, uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs) {
    ROUTED(WriteDataToCamera(guidLow, guidHigh, length, data, dataId, setNumber, userBytes, timeoutMs));
}

Vexil_RES Vexil_ReadDataFromCamera(uint32_t guidLow, uint32_t guidHigh, uint32_t length, uint8_t* data,
                                   uint32_t dataId, uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs) {
    ROUTED(ReadDataFromCamera(guidLow, guidHigh, length, data, dataId, setNumber, userBytes, timeoutMs));
}

Vexil_RES Vexil_ConfigureFrameInterim(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) {
    ROUTED(ConfigureFrameInterim(guidLow, guidHigh, features));
}

Vexil_RES Vexil_ConfigureFrame(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) {
    ROUTED(ConfigureFrame(guidLow, guidHigh, features));
}

Vexil_RES Vexil_ConfigureFrameEx(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features, int32_t mode) {
    ROUTED(ConfigureFrameEx(guidLow, guidHigh, features, mode));
}

Vexil_RES Vexil_QueryFrame(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) {
    ROUTED(QueryFrame(guidLow, guidHigh, features));
}

Vexil_RES Vexil_OpenFrameTransfer(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_SEQUENCE* sequence) {
    ROUTED(OpenFrameTransfer(guidLow, guidHigh, sequence));
}

Vexil_RES Vexil_CloseFrameTransfer(uint32_t guidLow, uint32_t guidHigh) {
    ROUTED(CloseFrameTransfer(guidLow, guidHigh));
}

// Written out by hand because the result is a mode and not an error code: ROUTED's 13 for an
// unknown camera and the default 4 for lack of memory would be read as modes. Both cases give -2
// here.
Vexil_RES Vexil_GetFrameTransferMode(uint32_t guidLow, uint32_t guidHigh) {
    return guarded(
        [&] {
            DevAdmin* b = state().Owner(guidLow, guidHigh);
            return b ? b->GetFrameTransferMode(guidLow, guidHigh) : -2;
        },
        -2);
}

Vexil_RES Vexil_StartAcquisition(uint32_t guidLow, uint32_t guidHigh, Vexil_ACQPARA* parameters) {
    ROUTED(StartAcquisition(guidLow, guidHigh, parameters));
}

Vexil_RES Vexil_AbortAcquisition(uint32_t guidLow, uint32_t guidHigh) {
    ROUTED(AbortAcquisition(guidLow, guidHigh));
}

// The value is passed on without being read, because for some ids the pointer itself carries a
// number; looking through it here would read from an address such as 1. The state gets the id too,
// before any backend is chosen.
Vexil_RES Vexil_InternConfig(uint32_t guidLow, uint32_t guidHigh, int32_t* value, uint32_t id) {
    return guarded([&] { return state().InternConfig(guidLow, guidHigh, value, id); });
}

Vexil_RES Vexil_GetFPGAStatus(uint32_t guidLow, uint32_t guidHigh, int32_t* status) {
    ROUTED(GetFPGAStatus(guidLow, guidHigh, status));
}

Vexil_RES Vexil_GetFPGALoadCapabilities(uint32_t guidLow, uint32_t guidHigh, int32_t* capabilities) {
    ROUTED(GetFPGALoadCapabilities(guidLow, guidHigh, capabilities));
}

// The record ends in an array, so its size is the offset of that array plus n entries: n = 3 gives
// the fixed part and three Vexil_FEATURE. Raising 0 to 1 keeps entry[0] inside the block.
Vexil_FRAME_FEATURES* Vexil_Alloc_FRAME_FEATURES(uint32_t n) {
    return static_cast<Vexil_FRAME_FEATURES*>(allocate(offsetof(Vexil_FRAME_FEATURES, entry) +
                                                       sizeof(Vexil_FEATURE) * size_t(n ? n : 1)));
}

// Same sizing as for the features. The count field comes back as 0, whatever n was, so the caller
// sets it before using the record.
Vexil_FRAME_SEQUENCE* Vexil_Alloc_FRAME_SEQUENCE(uint32_t n) {
    return static_cast<Vexil_FRAME_SEQUENCE*>(allocate(offsetof(Vexil_FRAME_SEQUENCE, entry) +
                                                       sizeof(Vexil_SEQUENCE_ENTRY) * size_t(n ? n : 1)));
}

// Here n counts the sequence indices and not the frame buffers, which are reached through a
// separate pointer that the caller fills in.
Vexil_ACQPARA* Vexil_Alloc_ACQPARA(uint32_t n) {
    // Sized for this build's pointers: the fixed part up to the sequence, then n indices.
    return static_cast<Vexil_ACQPARA*>(allocate(offsetof(Vexil_ACQPARA, sequence) + sizeof(uint32_t) * size_t(n ? n : 1)));
}

// Pairs with the calloc in allocate(), so records go back to the allocator they came from. Null is
// accepted, as free does nothing with it. Memory the record points to, such as the frame buffers,
// stays with the caller.
void Vexil_Free(void* record) {
    std::free(record);
}

Vexil_RES Vexil_UnRegisterGenCB(Vexil_WIN_GEN_CALLBACK callback, void* user) {
    return guarded([&] { return state().UnRegisterGenCB(callback, user); });
}
