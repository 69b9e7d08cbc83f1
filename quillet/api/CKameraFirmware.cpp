// The camera's firmware and boot loader, through the loader of this library.
#include "quillet/api/CKamera.h"
#include "quillet/api/CLoadHexfile.h"
#include "quillet/api/CQuillet.h"
#include "quillet/api/CZuordnung.h"

// Closes the connection and opens it again with the same callback and this object as its context.
// A failed connect is tried once more, and then the second result counts.
int CKamera::reconnectAfterLoader() {
    Vexil_DisconnectCamera(guid);
    int result = Vexil_ConnectCamera(guid, &CQuillet::vexil_cam_cb, this);
    if (result != 0)
        result = Vexil_ConnectCamera(guid, &CQuillet::vexil_cam_cb, this);
    return vexilink_status(result);
}

int CKamera::Update_Firmware(const void* data, long length, QLET_FIRMWARE_PROGRESS progress, void* user) {
    if (data == nullptr || length <= 0)
        return 2;
    const int result = vexilink_status(quillet::DownloadHexfile(guid, data, length, progress, user));
    // The reconnect follows a successful download only. After a failure the loader's status is
    // returned and the connection is not touched here.
    return result != 0 ? result : reconnectAfterLoader();
}

int CKamera::ReadLoaderVersion(QLET_VERSION* version) {
    if (version == nullptr)
        return 2;
    const int result = vexilink_status(quillet::GetLoaderVersion(guid, version));
    return result != 0 ? result : reconnectAfterLoader();
}
