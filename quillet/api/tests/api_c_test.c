/* Every export of the C API called from C, over a simulated camera the C++ driver connected to the bus. */
#include <string.h>

#include "quillet/api/Quillet.h"

static int responses;
static void onStatus(int status, void* user, uint32_t v1, uint32_t v2, uint64_t guid) {
    (void)status, (void)user, (void)v1, (void)v2, (void)guid;
}
static void onDevice(int status, void* user, uint8_t (*message)[128]) { (void)status, (void)user, (void)message; }
static void onResponse(int status, void* user, QLET_REQUEST* request) {
    (void)user, (void)request;
    if (status == 0) ++responses;
}

static void onTransfer(int status, QLET_TRANSFER_DATA* data, void* user) { (void)status, (void)data, (void)user; }

/* 0 when every call gave what it should; else the number of the first call that did not. */
int qlet_c_calls(uint64_t guid) {
    QLET_VERSION version;
    QLET_CAMERA_INFO info;
    uint8_t answer[128];
    QLET_REQUEST request;
    QLET_REQUEST* list[1];
    /* Written to the camera and later read back; the first byte is the colour letter the check
       looks for. */
    uint8_t letter[4] = {'M', 'O', 'L', 0};
    uint8_t user[8] = {26, 0, 0, 0, 0, 0, 0, 0};
    uint64_t guids[8];
    uint32_t count = 8;
    int n = 0, m = 0;
    uint8_t fpga[5] = {1, 0, 0, 0, 0x80};
    uint32_t size = 0, features = 0;
    QLET_FRAME_FEATURE feature[4];
    QLET_BLOCK block[2];
    QLET_BLOCK* blocks[2] = {&block[0], &block[1]};
    QLET_ACQCTRL ctrl;
    QLET_TRANSFER_DATA transfer;

    /* The return numbers are labels and not positions: 17 follows 14 and 44 follows 22. A new
       check needs a number that is not used yet, or a failure could not be traced to one call. */
    if (QLET_SetApiVersion(0) != 0) return 1;
    if (QLET_GetVersion(1, &version) != 0 || version.Major != 3 || version.Minor != 5) return 2;
    if (QLET_Init(onStatus, 0) != 0) return 3;
    memset(guids, 0, sizeof guids);
    /* count goes in as the room in guids and comes back as the number of cameras found. */
    if (QLET_FindCameras(0, &count, guids) != 0 || count < 1) return 4;
    if (QLET_ConnectCamera(guid, onDevice, 0) != 0) return 5;
    /* 0 means connected; after the close further down the same call gives 9. */
    if (QLET_IsConnected(guid) != 0) return 6;
    if (QLET_GetCameraInfo(guid, &info) != 0 || strcmp(info.ModelName, "OrvantaT121") != 0) return 7;
    memset(&request, 0, sizeof request);
    request.Command[0] = 1;
    request.pAnswer = answer;
    request.Timeout = 1000;
    /* The camera's answer repeats the command code in its first byte, here 1. */
    if (QLET_OperateCommand(guid, &request) != 0 || answer[0] != 1) return 8;
    list[0] = &request;
    if (QLET_SendCommands(guid, 1, list, onResponse, 0) != 0) return 9;
    if (QLET_WriteDataToCamera(guid, 4, letter, 85, 0, user, 3000) != 0) return 10;
    /* Cleared first, so an 'M' found afterwards must have come from the camera and not from the
       earlier write. */
    memset(letter, 0, sizeof letter);
    if (QLET_ReadDataFromCamera(guid, 4, letter, 85, 0, user, 3000) != 0 || letter[0] != 'M') return 11;
    /* With null value arrays the call gives just the two counts. */
    if (QLET_GetBVParameter(0, 1, 0, &n, 0, &m) != 0) return 12;
    if (QLET_SetBVParameter(guid, 2000, 40, 0, 0) != 2) return 13;
    if (QLET_CloseCamera(guid) != 0 || QLET_IsConnected(guid) != 9) return 14;
    /* The camera was closed above, so it is opened again here, this time with the five bytes of
       fpga; the calls below need this connection. */
    if (QLET_OpenCamera(guid, fpga, 5, onDevice, 0) != 0) return 17;
    if (QLET_GetCameraVersion(guid, 0, &version) != 0 || version.Major != 1) return 18;
    if (QLET_GetDataSize(guid, 0, &size) != 0 || size == 0) return 19;
    if (QLET_GetFeatureList(guid, feature, 4, &features) != 0 || features != 4) return 20;
    /* The block count and the pointer list must agree, since the list holds two blocks. */
    ctrl.NumberOfBlocks = 2;
    ctrl.OutputSelection = 0;
    ctrl.pBlockPointerList = blocks;
    if (QLET_GetAcqControl(guid, &ctrl) != 0 || QLET_GetAcqControlEx(guid, 1, &ctrl) != 0) return 21;
    if (QLET_Set_DIBLuts(guid, 0, 0, 0, 0, 1) != 2) return 22;
    /* Null data for a connected camera gives 2, while data for guid 0 gives 9. */
    if (QLET_Update_Firmware(guid, 0, 10, 0, 0) != 2 || QLET_Update_Firmware(0, answer, 10, 0, 0) != 9) return 44;
    if (QLET_StartDataTransfer(guid, 0, onTransfer, 0) != 2) return 24;
    memset(&transfer, 0, sizeof transfer);
    /* The zeroed record is filled by the call, which is why BufferSize must no longer be 0. */
    if (QLET_StartDataTransfer(guid, &transfer, onTransfer, 0) != 0 || transfer.BufferSize == 0) return 25;
    if (QLET_SetTransferMode(guid, 0) != 0) return 26;
    if (QLET_GetCameraImageInfo(guid, 0, 0, 0) != 2) return 40;
    if (QLET_StartImageAcquisition(guid, 0, 0, 0, 0, 0, 0) != 2) return 41;
    /* The acquisition start just above was refused, so there is no online run to continue. */
    if (QLET_ContinueOnline(guid, 0, 0) != 16) return 42;
    if (QLET_SetOnlineParameter(guid, 0, 0) != 2) return 43;
    if (QLET_AbortAcquisition(guid) != 0) return 27;
    if (QLET_CloseFrameTransfer(guid) != 0) return 28;
    if (QLET_CloseCamera(guid) != 0) return 23;
    if (QLET_ConnectLoader(guid) != 0) return 15;
    if (QLET_Exit() != 0) return 16;
    return 0;
}
