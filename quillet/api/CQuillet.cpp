/*
 * Manages the connected cameras and stands between the callers and the bus library. cameras_ is
 * packed in slots 0 to count_ - 1: connecting appends an entry and fills in its properties from
 * the type table, closing removes it. The bus library is given a raw CKamera or CQuillet pointer
 * with each callback, and the static callbacks at the end turn it back into the object. Image
 * parameters go to a camera's own processing or to a shared one. The camera list is used here
 * without a lock, so calls that change it must not overlap with others.
 */
#include "quillet/api/CQuillet.h"

#include "quillet/api/BuildVersion.h"
#include "quillet/api/CZuordnung.h"
#include "quillet/api/CameraAnswers.h"
#include "quillet/api/CameraTypeTable.h"
#include "vexilink/VexilinkIdentities.h"
#include "vexilink/vexilink.h"

#include <climits>
#include <condition_variable>
#include <cstring>
#include <unordered_set>

// OperateCommand, SendCommand and vexil_resp_cb cast between the two records, so a changed size or
// a moved answer or timeout has to stop the build. The other fields are not checked here and must
// be kept in step by hand.
static_assert(sizeof(QLET_REQUEST) == sizeof(Vexil_REQUEST) &&
                  offsetof(QLET_REQUEST, pAnswer) == offsetof(Vexil_REQUEST, answer) &&
                  offsetof(QLET_REQUEST, Timeout) == offsetof(Vexil_REQUEST, timeout),
              "a QLET_REQUEST is handed to the bus library as it stands");
static_assert(sizeof(QLET_VERSION) == sizeof(Vexil_VERSION) &&
                  offsetof(QLET_VERSION, Text) == offsetof(Vexil_VERSION, text),
              "the bus library fills a QLET_VERSION as it stands");

namespace {

// The general notices come on the bus library's thread, which outlives the library object at process
// exit: the adapter reaches only an object that is alive, and the destructor waits for a running one.
struct GeneralGate {
    std::mutex mutex;
    std::condition_variable left;
    std::unordered_set<const CQuillet*> alive; // guarded by mutex
    int inside = 0;                            // guarded by mutex
};

// Never destroyed: the bus library's thread may knock after the static destructors ran.
GeneralGate& generalGate() {
    static GeneralGate* g = new GeneralGate;
    return *g;
}

// The number of general notices running on this thread, which lets a callback destroy the object
// without waiting for itself.
thread_local int tlsInGeneral = 0;

// The result is signed: 0xFFFFFFFF would become -1 without the limit and becomes 2147483647 with
// it.
int32_t busTimeout(uint32_t ms) {
    return ms > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(ms);
}

constexpr int kSwitchableRowsOui = VLK_OUI_MAKER;
constexpr int kColourLetterId = 85;

} // namespace

CQuillet::CQuillet() {
    GeneralGate& g = generalGate();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.alive.insert(this);
}

CQuillet::~CQuillet() noexcept {
    GeneralGate& g = generalGate();
    std::unique_lock<std::mutex> lock(g.mutex);
    // Taking the object off the list first turns later notices away; the wait then covers those
    // already inside. Called from within a callback, inside 1 and tlsInGeneral 1 let it pass at
    // once; on another thread tlsInGeneral is 0, so it waits until that callback has left.
    g.alive.erase(this);
    g.left.wait(lock, [&] { return g.inside <= tlsInGeneral; });
}

CKamera* CQuillet::find(uint64_t guid) const {
    const int i = indexOf(guid);
    return i < 0 ? nullptr : cameras_[i].get();
}

int CQuillet::indexOf(uint64_t guid) const {
    for (int i = 0; i < count_; ++i) {
        if (cameras_[i]->testguid(guid) == 0)
            return i;
    }
    return -1;
}

// The caller must have checked that a slot is free. The new entry is always the last one, which
// setz_eigenschaften relies on.
int CQuillet::registerCamera(uint64_t guid) {
    const int index = count_;
    cameras_[index] = std::make_unique<CKamera>();
    ++count_;
    if (cameras_[index]->open(guid) != 0) {
        removeEntry(index);
        return -1;
    }
    return index;
}

void CQuillet::removeEntry(int index) {
    // Removing entry 1 of 4 moves 2 to 1 and 3 to 2 and leaves count 3. The camera is destroyed
    // last, when the list is already consistent again. The objects themselves do not move, so the
    // pointers held by the bus library for other cameras stay valid.
    std::unique_ptr<CKamera> gone = std::move(cameras_[index]);
    for (int i = index + 1; i < count_; ++i)
        cameras_[i - 1] = std::move(cameras_[i]);
    --count_;
    cameras_[count_].reset();
    gone.reset();
}

bool CQuillet::onAnyCameraThread() const {
    for (int i = 0; i < count_; ++i) {
        if (cameras_[i]->onOwnThread())
            return true;
    }
    return false;
}

int CQuillet::Init(QLET_STATUS_CALLBACK callback, void* user) {
    {
        // Stored before Vexil_Init, so that a notice arriving during that call already finds the
        // new callback and its user pointer.
        std::lock_guard<std::mutex> lock(statusMutex_);
        statusCallback_ = callback;
        statusUser_ = user;
    }
    return vexilink_status(Vexil_Init(&CQuillet::vexil_init_gen_cb, this));
}

int CQuillet::Exit() {
    // Neither a camera's own thread nor the bus library's callback thread may wait for itself to end.
    if (onAnyCameraThread() || CKamera::insideBusCall())
        return 0;
    if (processing_)
        processing_->closetolunbv();
    // Backwards, because CloseCamera removes the entry: taking the last one shifts nothing, and
    // the lower indexes stay right.
    for (int i = count_ - 1; i >= 0; --i)
        CloseCamera(cameras_[i]->getguid());
    Vexil_Exit();
    processing_.reset();
    return 0;
}

int CQuillet::FindCameras(uint64_t mask, uint32_t* count, uint64_t* guids) {
    return vexilink_status(Vexil_FindCameras(mask, count, guids));
}

int CQuillet::ConnectCamera(uint64_t guid, QLET_DEVICE_CALLBACK callback, void* user) {
    if (find(guid) != nullptr && CloseCamera(guid) == 2)
        return 2;
    // Checked after the close, which may just have freed a slot.
    if (count_ == kMaxCameras)
        return 9;
    const int index = registerCamera(guid);
    if (index < 0)
        return 1;
    CKamera* k = cameras_[index].get();
    int result = Vexil_ConnectCamera(guid, &CQuillet::vexil_cam_cb, k);
    if (result != 0)
        result = Vexil_ConnectCamera(guid, &CQuillet::vexil_cam_cb, k);
    result = vexilink_status(result);
    if (result != 0)
        return result;
    k->setDeviceCallback(callback, user);
    return setz_eigenschaften(guid);
}

int CQuillet::OpenCamera(uint64_t guid, const void* fpga, long length, QLET_DEVICE_CALLBACK callback, void* user) {
    const int before = count_;
    // Used for comparing addresses only, since ConnectCamera may destroy this object.
    const CKamera* old = find(guid);
    const int connected = ConnectCamera(guid, callback, user);
    CKamera* k = find(guid);
    if (connected != 0) {
        // Undoes the entry only when this call made it. If ConnectCamera refused because it ran on
        // the camera's own thread, k is still the old camera and stays connected.
        if (k != nullptr && k != old && count_ >= before) {
            const int index = indexOf(guid);
            Vexil_DisconnectCamera(guid);
            k->retire();
            k->close();
            removeEntry(index);
        }
        return connected;
    }
    // After a failed upload the camera stays connected and listed, so CloseCamera can still find
    // it.
    const int uploaded = k->Upload_FPGA(fpga, length);
    if (uploaded != 0)
        return uploaded;
    const int result = k->GetAllFeatures();
    // Set whatever GetAllFeatures answered; getimgprocess passes the border only to cameras listed
    // at the time of its call.
    k->imageProcessing.set_oneshot_border(oneShotBorder_);
    return result;
}

int CQuillet::ConnectLoader(uint64_t guid) {
    if (find(guid) != nullptr && CloseCamera(guid) == 2)
        return 2;
    if (count_ == kMaxCameras)
        return 9;
    const int index = registerCamera(guid);
    if (index < 0)
        return 1;
    const int result = Vexil_ConnectLoader(guid);
    if (result == 0)
        return setz_eigenschaften(guid);
    removeEntry(index);
    return vexilink_status(result);
}

int CQuillet::CloseCamera(uint64_t guid) {
    const int index = indexOf(guid);
    if (index < 0)
        return 0;
    CKamera* k = cameras_[index].get();
    if (k->onOwnThread())
        return 2;
    // The bus library holds k as its callback argument, so the disconnect comes before the object
    // is destroyed. Its error is returned but does not keep the entry in the list.
    const int result = vexilink_status(Vexil_DisconnectCamera(guid));
    k->retire();
    k->close();
    removeEntry(index);
    return result;
}

int CQuillet::GetVersion(int type, QLET_VERSION* version) {
    if (version == nullptr)
        return 2;
    switch (type) {
    case 1:
        quillet_build_version(version);
        return 0;
    case 2:
        return vexilink_status(Vexil_GetVersion(0, reinterpret_cast<Vexil_VERSION*>(version)));
    case 3:
        return vexilink_status(Vexil_GetVersion(1, reinterpret_cast<Vexil_VERSION*>(version)));
    default:
        return 2;
    }
}

int CQuillet::GetCameraInfo(uint64_t guid, QLET_CAMERA_INFO* info) {
    if (info == nullptr)
        return 2;
    const int r = camera_type_index(guid);
    if (r < 0)
        return 8;
    const CameraTypeRow& row = kCameraTypes[r];
    // At most 39 characters, zero bytes after a shorter text; the 40th byte stays the caller's.
    auto copyText = [](char* field, const char* text) {
        const size_t n = std::strlen(text);
        for (size_t i = 0; i < 39; ++i)
            field[i] = i < n ? text[i] : '\0';
    };
    copyText(info->ModelName, row.modelName);
    copyText(info->FpgaFile, row.fpgaFile);
    info->Width = row.width;
    info->Height = row.height;
    info->BitsPerPixel = row.bits;
    info->ColorType = colour_type_of(row.colourCode);
    int read = 0;
    if (readmonochrom(guid, &read) == 1)
        info->ColorType = read;
    // These are row positions in kCameraTypes, not type numbers: inserting a row before one of
    // them means changing the numbers here. The fixed values replace those taken from the row
    // above.
    if (r == 16 || r == 28 || r == 32 || r == 39 || r == 42) {
        info->Width = 4008;
        info->Height = 2672;
        info->BitsPerPixel = 14;
    }
    return 0;
}

// Answers 1 when colourType was written, 0 when the caller should keep the table's value: for a
// camera not in the list, another model, a failed read or an unknown letter. It costs a bus read,
// but only for the two switchable models.
int CQuillet::readmonochrom(uint64_t guid, int* colourType) {
    if (find(guid) == nullptr || VLK_GUID_OUI(guid) != unsigned(kSwitchableRowsOui))
        return 0;
    const unsigned model = VLK_GUID_MODEL(guid);
    if (model != VLK_MODEL_ORVANTA_T121 && model != VLK_MODEL_ORVANTA_T122)
        return 0;
    uint8_t letter[4] = {};
    const uint8_t user[8] = {26, 0, 0, 0, 0, 0, 0, 0};
    if (vexilink_status(Vexil_ReadDataFromCamera(guid, sizeof letter, letter, kColourLetterId, 0, user, 3000)) != 0) {
        return 0;
    }
    switch (colour_letter_kind(letter[0])) {
    case 0:
        *colourType = 0;
        return 1;
    case 1: {
        // Both switchable models are one sensor: in colour it has the colour model's mosaic.
        const int colourRow = camera_type_index(unsigned(kSwitchableRowsOui), VLK_MODEL_ORVANTA_T122);
        if (colourRow < 0)
            return 0;
        *colourType = colour_type_of(kCameraTypes[colourRow].colourCode);
        return 1;
    }
    default:
        return 0;
    }
}

int CQuillet::setz_eigenschaften(uint64_t guid) {
    const int r = camera_type_index(guid);
    if (r < 0 || count_ == 0)
        return 8;
    const CameraTypeRow& row = kCameraTypes[r];
    int colourType = colour_type_of(row.colourCode);
    int read = 0;
    if (readmonochrom(guid, &read) == 1)
        colourType = read;
    const int type = row.typeNumber;
    // Writes to the newest entry, while guid merely picks the table row, so this has to run right
    // after registerCamera for the same camera. Type 20 gets 2 as its second colour type whatever
    // the first one is.
    cameras_[count_ - 1]->setz_eigenschaften(row.width, row.height, row.fullWidth, row.fullHeight, row.bits,
                                             effective_bits(row), colourType, type == 20 ? 2 : colourType,
                                             frames_per_image(r), type);
    return 0;
}

int CQuillet::OperateCommand(uint64_t guid, QLET_REQUEST* request) {
    if (request == nullptr)
        return 2;
    return vexilink_status(Vexil_OperateCommand(guid, reinterpret_cast<Vexil_REQUEST*>(request)));
}

int CQuillet::SendCommand(uint64_t guid, uint32_t count, QLET_REQUEST** requests, QLET_RESPONSE_CALLBACK callback,
                          void* user) {
    CKamera* k = find(guid);
    if (k == nullptr)
        return 9;
    if (count > uint32_t(INT32_MAX))
        return 2;
    // Set before sending, so that an answer arriving before Vexil_SendCommands returns finds its
    // callback.
    k->setResponseCallback(callback, user);
    return vexilink_status(Vexil_SendCommands(guid, int32_t(count), reinterpret_cast<Vexil_REQUEST**>(requests),
                                              &CQuillet::vexil_resp_cb, k));
}

int CQuillet::WriteDataToCamera(uint64_t guid, uint32_t length, uint8_t* data, uint32_t dataId, uint32_t setNumber,
                                uint8_t* userBytes, uint32_t timeoutMs) {
    CKamera* k = find(guid);
    if (k == nullptr)
        return 9;
    const int result = vexilink_status(
        Vexil_WriteDataToCamera(guid, length, data, dataId, setNumber, userBytes, busTimeout(timeoutMs)));
    int colourType = 0;
    // The id is tested first, so other writes cause no extra bus read. The letter is read back
    // even after a failed write, so the three format fields follow what the camera reports; the
    // caller still gets the result of the write.
    if (dataId == uint32_t(kColourLetterId) && readmonochrom(guid, &colourType) == 1) {
        k->formatCode = colourType;
        k->formatCode2 = colourType;
        k->runFormat = colourType;
    }
    return result;
}

int CQuillet::ReadDataFromCamera(uint64_t guid, uint32_t length, uint8_t* buffer, uint32_t dataId, uint32_t setNumber,
                                 uint8_t* userBytes, uint32_t timeoutMs) {
    if (find(guid) == nullptr)
        return 9;
    return vexilink_status(
        Vexil_ReadDataFromCamera(guid, length, buffer, dataId, setNumber, userBytes, busTimeout(timeoutMs)));
}

CImageProcessing* CQuillet::getimgprocess() {
    // Created on first use and again after Exit has released it, so a pointer returned earlier is
    // not valid beyond Exit. Each call also hands the current border on to the listed cameras.
    if (!processing_)
        processing_ = std::make_unique<CImageProcessing>();
    for (int i = 0; i < count_; ++i)
        cameras_[i]->imageProcessing.set_oneshot_border(oneShotBorder_);
    processing_->set_oneshot_border(oneShotBorder_);
    return processing_.get();
}

namespace {
bool libraryWide(uint64_t guid, int id) {
    // An id in block 1 or 501 goes to the shared processing even when guid names a camera, which
    // then need not be connected.
    const int block = CImageProcessing::parametertyp(id);
    return guid == 0 || block == 1 || block == 501;
}
} // namespace

int CQuillet::GetBVParameter(uint64_t guid, int id, int* ints, int* intCount, double* doubles, int* doubleCount) {
    if (libraryWide(guid, id)) {
        getimgprocess()->GetBVParameter(id, ints, intCount, doubles, doubleCount);
        return 0;
    }
    CKamera* k = find(guid);
    if (k == nullptr)
        return 9;
    return k->GetBVParameter(id, ints, intCount, doubles, doubleCount);
}

int CQuillet::SetBVParameter(uint64_t guid, int id, int slot, int* ints, double* doubles) {
    if (!libraryWide(guid, id)) {
        CKamera* k = find(guid);
        if (k == nullptr)
            return 9;
        return k->SetBVParameter(id, unsigned(slot), ints, doubles);
    }
    CImageProcessing* p = getimgprocess();
    int n = 0;
    int m = 0;
    // Null arrays ask for the counts alone. The caller passes no lengths, so these counts decide
    // how many values are read from ints and doubles.
    p->GetBVParameter(id, nullptr, &n, nullptr, &m);
    // These two ids take effect in the shared processing at once; the others are only put into
    // store_, whose answer 0, 1 or 2 is returned as it is.
    if (id == 1002 || id == 1003) {
        if ((n > 0 && ints == nullptr) || (m > 0 && doubles == nullptr))
            return 2;
        p->SetBVParameter(id, ints, doubles);
        return 0;
    }
    return store_.prm_setz(id, ints, n, doubles, m);
}

void CQuillet::vexil_init_gen_cb(uint32_t status, void* user, uint32_t value1, uint32_t value2, uint64_t guid) {
    auto* lib = static_cast<CQuillet*>(user);
    GeneralGate& g = generalGate();
    QLET_STATUS_CALLBACK callback = nullptr;
    void* callbackUser = nullptr;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        // The pointer is only looked up, not followed, until it is known to be alive. Raising
        // inside under the same lock keeps the destructor from slipping in between.
        if (g.alive.count(lib) == 0)
            return;
        ++g.inside;
        ++tlsInGeneral;
        std::lock_guard<std::mutex> statusLock(lib->statusMutex_);
        callback = lib->statusCallback_;
        callbackUser = lib->statusUser_;
    }
    // Both locks are released by now, so the callback may call Init, which takes statusMutex_, or
    // destroy the object.
    if (callback != nullptr)
        callback(vexilgen_status(int(status)), callbackUser, value1, value2, guid);
    // From here on lib must not be used, because the callback may have destroyed it; the gate
    // itself is never destroyed.
    std::lock_guard<std::mutex> lock(g.mutex);
    --tlsInGeneral;
    if (--g.inside == 0)
        g.left.notify_all();
}

void CQuillet::vexil_cam_cb(uint32_t status, void* user, uint8_t* message) {
    auto* k = static_cast<CKamera*>(user);
    CKamera::BusCallScope scope(k);
    // When the scope refuses, the notice is dropped. Otherwise the scope lasts until the function
    // ends and so covers the whole delivery.
    if (!scope)
        return;
    k->deliverDeviceNotice(vexildev_status(int(status)), message);
}

void CQuillet::vexil_resp_cb(uint32_t status, void* user, Vexil_REQUEST* request) {
    auto* k = static_cast<CKamera*>(user);
    CKamera::BusCallScope scope(k);
    if (!scope)
        return;
    // Unlike the device notice, the status is passed on untranslated. The cast reverses the one
    // made in SendCommand.
    k->deliverResponse(status, reinterpret_cast<QLET_REQUEST*>(request));
}
